#pragma once
// Strict JSON (RFC 8259) values: the error of the reader, and a parsed tree that keeps every object
// member in document order, repeated keys included, with the position of every value in its text.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"

namespace platform::json {

// Arrays and objects nest at most this deep, the outermost counted; one level more fails with
// "recursion limit exceeded".
inline constexpr std::uint32_t max_depth = 127;

// A place in a text. `line` counts from 1; `column` is the byte column on that line, counting from 1
// (0 when nothing of the line has been read); `offset` counts bytes from the start of the text.
struct Position {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t offset = 0;
};

// A failure of the reader (syntax) or of a record read from JSON (shape). `line` is 0 when the
// failure has no place in a text, as when a record is converted from an already parsed tree.
struct JsonError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  static JsonError at(std::string message, Position where) {
    return JsonError{std::move(message), where.line, where.column};
  }
  // "{message} at line {line} column {column}", or the message alone when it has no place.
  std::string display() const;
};

// The kind of a value. Numbers are classed by how they are written: an integer without a minus
// sign that fits 64 unsigned bits is `Unsigned`; a negative integer that fits 64 signed bits is
// `Signed`; every other number (a fraction, an exponent, an integer out of those ranges, and "-0",
// whose sign only a double keeps) is `Float`. So every integer value has exactly one kind.
enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

class Document;
class Member;
class Value;

// A forward range over the elements of an array (Item = Value) or the members of an object
// (Item = Member), in document order.
template <class Item>
class Children {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Item;
    iterator() = default;
    Item operator*() const { return Item(doc_, index_); }
    iterator& operator++() {
      index_ = Item::next(doc_, index_);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    friend class Children;
    iterator(const Document* doc, std::size_t index) : doc_(doc), index_(index) {}
    const Document* doc_ = nullptr;
    std::size_t index_ = 0;
  };
  iterator begin() const { return {doc_, first_}; }
  iterator end() const { return {doc_, last_}; }

 private:
  friend class Value;
  Children(const Document* doc, std::size_t first, std::size_t last) : doc_(doc), first_(first), last_(last) {}
  const Document* doc_;
  std::size_t first_, last_;
};

// A value inside a Document: a small handle, valid while its Document lives and is not moved from
// or assigned to. The accessors of one kind must only be called on a value of that kind.
class Value {
 public:
  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  // Where the value's first byte stands in the text it was read from.
  Position position() const;

  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  // Float: the nearest double; a value too small for a double is 0 (with the literal's sign).
  double as_float() const;
  // Unsigned, Signed and Float: the number exactly as written ("1.0", "18446744073709551615").
  std::string_view literal() const;
  // String: the text with its escapes decoded (valid UTF-8; may hold NUL).
  std::string_view as_string() const;

  // Array: the number of elements. Object: the number of members, repeated keys counted.
  std::size_t size() const;

  // Array: the elements in document order.
  Children<Value> elements() const;
  // Object: the members in document order, every repeated key kept where it stood.
  Children<Member> members() const;

 private:
  friend class Document;
  friend class Member;
  friend class Children<Value>::iterator;
  Value(const Document* doc, std::size_t index) : doc_(doc), index_(index) {}
  static std::size_t next(const Document* doc, std::size_t index);  // past the value's subtree
  const Document* doc_;
  std::size_t index_;
};

// One member of an object: its key (escapes decoded), the key's position and the value.
class Member {
 public:
  std::string_view key() const;
  Position key_position() const;
  Value value() const { return Value(doc_, key_index_ + 1); }

 private:
  friend class Value;
  friend class Children<Member>::iterator;
  Member(const Document* doc, std::size_t key_index) : doc_(doc), key_index_(key_index) {}
  static std::size_t next(const Document* doc, std::size_t key_index);  // past the key and value
  const Document* doc_;
  std::size_t key_index_;
};

// An owned JSON value tree. A default Document holds null. Values are stored flat, each followed by
// its children; strings live in one buffer, so reading a tree allocates per tree, not per value.
class Document {
 public:
  Document();
  Value root() const { return Value(this, 0); }
  // An owned copy of `value` and everything below it, keeping their positions.
  static Document copy_of(Value value);

 private:
  friend class Value;
  friend class Member;
  friend class Reader;
  friend class TreeBuilder;

  struct Node {
    std::uint64_t payload = 0;  // bool, integer bits, double bits, or the number of children
    std::uint64_t offset = 0;   // of the value's first byte in the text
    std::size_t str = 0;        // string, key or number literal: start in `strings_`
    std::size_t len = 0;        //   and length
    std::size_t end = 0;        // index one past the node's last descendant
    Kind kind = Kind::Null;
  };
  Position position_of(std::uint64_t offset) const;
  std::string_view text_of(const Node& node) const { return std::string_view(strings_).substr(node.str, node.len); }

  std::vector<Node> nodes_;  // an object's children alternate key (a String node) and value
  std::string strings_;
  // Lines of the text: the line and the offset of the line's start at the first value, then the
  // offset of every line feed after it.
  std::uint64_t first_line_ = 1;
  std::uint64_t first_line_start_ = 0;
  std::vector<std::uint64_t> line_feeds_;
};

// Reads a whole text as one JSON value; only blanks, tabs, line feeds and carriage returns may
// stand around it.
Result<Document, JsonError> parse(std::string_view text);

}  // namespace platform::json
