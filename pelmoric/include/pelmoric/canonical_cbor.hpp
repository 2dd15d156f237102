#pragma once
// The one CBOR form the package library writes: definite lengths, shortest heads, no floats and
// no tags, and map entries sorted by encoded key, shorter keys first, equal lengths bytewise.
// Because documents are compared byte for byte, these choices are part of the package format.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/support/bytes.hpp"

namespace pelmoric::canonical_cbor {

class Value {
 public:
  enum class Kind : std::uint8_t { Unsigned, Negative, Null, Bytes, Text, Array, Map, Bool };
  using Entry = std::pair<Value, Value>;

  static Value uint(std::uint64_t n);
  static Value negative(std::int64_t n);  // n must be below zero
  static Value null();
  static Value bytes(platform::ByteView bytes);
  static Value text(std::string_view text);
  static Value array(std::vector<Value> items);
  // A map with text keys, in the given order (the encoder sorts).
  static Value map(std::vector<std::pair<std::string, Value>> entries);
  // A map with keys of any kind, in the given order; equal keys are kept.
  static Value map_of(std::vector<Entry> entries);
  static Value boolean(bool flag);

  Kind kind() const { return kind_; }

 private:
  friend void encode_into(const Value& value, platform::Bytes& out);
  explicit Value(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint64_t argument_ = 0;  // Unsigned: n; Negative: -1 - n; Bool: 0 or 1
  std::string data_;            // Bytes, Text
  std::vector<Value> items_;    // Array
  std::vector<Entry> entries_;  // Map
};

// Appends the canonical encoding of `value`.
void encode_into(const Value& value, platform::Bytes& out);

// Appends one head: `major` (0 to 7) in the top three bits, `argument` in its shortest form.
void encode_argument(std::uint8_t major, std::uint64_t argument, platform::Bytes& out);

}  // namespace pelmoric::canonical_cbor
