#pragma once
// A decoded CBOR data item as a tree. Every item knows where it stood in the input; maps keep
// their entries in stored order, repeated keys included; tags stay in the tree around their
// content. Only platform::cbor::Reader builds values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/bytes.hpp"

namespace platform::cbor {

class Reader;

class Value {
 public:
  enum class Kind : std::uint8_t {
    Unsigned,   // major type 0
    Negative,   // major type 1: the value -1 - argument()
    Bytes,      // major type 2
    Text,       // major type 3, valid UTF-8
    Array,      // major type 4
    Map,        // major type 5
    Tag,        // major type 6 around content()
    Bool,       // false, true
    Null,       // simple value 22
    Undefined,  // simple value 23
    Float,      // half, single or double precision, widened
  };
  struct Entry;

  Kind kind() const { return kind_; }
  bool is(Kind kind) const { return kind_ == kind; }
  // Offset of the item's first byte (a tag's own head for a tag) and one past its last byte.
  std::size_t offset() const { return offset_; }
  std::size_t end() const { return end_; }
  // Given with an indefinite length (strings, arrays, maps).
  bool indefinite() const { return indefinite_; }

  // Unsigned: the number; Negative: n of the value -1 - n; Tag: the tag number.
  std::uint64_t argument() const;
  bool boolean() const;
  double real() const;
  // The bytes of a byte string or a text string (an indefinite one's chunks joined).
  std::string_view text() const;
  ByteView bytes() const { return as_bytes(text()); }
  const std::vector<Value>& items() const;
  const std::vector<Entry>& entries() const;
  const Value& content() const;

  // A tag's content with every tag around it removed; the value itself when it is no tag.
  const Value& untagged() const;

 private:
  friend class Reader;
  Value(Kind kind, std::size_t offset);

  Kind kind_;
  bool indefinite_ = false;
  std::size_t offset_ = 0;
  std::size_t end_ = 0;
  std::uint64_t argument_ = 0;  // Unsigned, Negative, Tag; Bool: 0 or 1
  double real_ = 0;             // Float
  std::string data_;             // Bytes, Text
  std::vector<Value> items_;     // Array; Tag: its one content
  std::vector<Entry> entries_;   // Map
};

struct Value::Entry {
  Value key;
  Value value;
};

inline Value::Value(Kind kind, std::size_t offset) : kind_(kind), offset_(offset) {}

}  // namespace platform::cbor
