#pragma once
// A pull reader over one JSON text, for records read straight from the text: the caller walks the
// values in document order and the first fault in that order, of the syntax or of the record, is
// the one reported, at the place where reading stopped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace platform::json {

// A value that is not a container, as peek() read it.
struct Scalar {
  Kind kind = Kind::Null;
  bool boolean = false;               // Bool
  std::uint64_t unsigned_value = 0;   // Unsigned
  std::int64_t signed_value = 0;      // Signed
  double float_value = 0;             // Float
  std::string_view text;              // String: decoded; numbers: the literal as written
};

// Views of keys and strings point into the text or into the reader: a scalar's text lasts until
// the next value is read, a key until the next key is read, also inside skip() and read_tree().
// After a failure the reader must not be used again.
class Reader {
 public:
  // The text must outlive the reader and every view it hands out.
  explicit Reader(std::string_view text) : text_(text) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The kind of the next value. A scalar is read whole here (a malformed string or number fails
  // here, and its value waits in scalar()); an array or object is only looked at. After a key,
  // this first reads the `:`.
  Result<Kind, JsonError> peek();
  // The scalar that peek() read; its text stays valid until the reader moves on.
  const Scalar& scalar() const { return scalar_; }
  // Takes the scalar that peek() read.
  const Scalar& take_scalar();

  // After peek() gave Array: reads `[` (one nesting level).
  Result<void, JsonError> enter_array();
  // True when another element follows (read it before asking again); false once `]` was read.
  Result<bool, JsonError> next_element();
  // After peek() gave Object: reads `{` (one nesting level).
  Result<void, JsonError> enter_object();
  // The key of the next member, escapes decoded; its value follows. Nothing once `}` was read.
  Result<std::optional<std::string_view>, JsonError> next_key();

  // Reads the next value whole and drops it.
  Result<void, JsonError> skip();
  // Reads the next value whole into a tree that keeps its positions in this text.
  Result<Document, JsonError> read_tree();
  // After the last value: only whitespace may remain ("trailing characters").
  Result<void, JsonError> finish();

  // Where reading stopped: the line and column of the last byte read or looked at, and the number
  // of bytes read.
  Position position() const;
  // A fault of a record at the place where reading stopped.
  JsonError error(std::string message) const { return JsonError::at(std::move(message), position()); }
  // Containers entered and not yet left.
  std::uint32_t depth() const { return depth_; }

 private:
  friend Result<Document, JsonError> parse(std::string_view text);
  enum class Pending : std::uint8_t { None, Scalar, Container };

  void skip_whitespace();
  JsonError fail_at(std::size_t index, const char* message) const;
  JsonError fail_eof(const char* message) const;
  Result<void, JsonError> enter(bool object);
  Result<void, JsonError> read_string(std::string& scratch, std::string_view& out);
  Result<void, JsonError> read_number();
  Result<void, JsonError> read_literal(std::string_view word);
  bool in_object() const { return (in_object_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64)) & 1; }
  template <class Sink>
  Result<void, JsonError> walk(Sink& sink);
  Result<Document, JsonError> read_tree(std::size_t reserve);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::size_t line_start_ = 0;
  std::size_t value_start_ = 0;  // first byte of the value peek() saw
  std::size_t key_start_ = 0;    // opening quote of the last key
  std::uint32_t depth_ = 0;
  std::uint64_t in_object_[2] = {0, 0};  // per level: an object (1) or an array (0)
  bool expect_value_ = true;    // a value is due: at the start, after a key or before an element
  bool after_open_ = false;     // nothing read yet in the innermost container
  bool colon_pending_ = false;  // a key was read; its `:` was not
  Pending pending_ = Pending::None;
  Kind pending_kind_ = Kind::Null;
  Scalar scalar_;
  std::string scratch_;      // a value string that holds escapes
  std::string key_scratch_;  // a key that holds escapes
  std::vector<std::uint64_t>* line_feeds_ = nullptr;  // set while a tree is read
};

}  // namespace platform::json
