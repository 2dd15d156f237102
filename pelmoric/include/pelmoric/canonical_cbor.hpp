#pragma once
// The one CBOR form the package library writes: definite lengths, shortest heads, no floats and
// no tags, and map entries sorted by encoded key, shorter keys first, equal lengths bytewise.
// Because documents are compared byte for byte, these choices are part of the package format.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/support/bytes.hpp"

namespace pelmoric::canonical_cbor {

class Writer;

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
  friend class Writer;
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

// Where a Writer's bytes go, piece by piece as they are produced.
class Sink {
 public:
  virtual void write(platform::ByteView bytes) = 0;

 protected:
  ~Sink() = default;
};

// Appends to a buffer.
class BufferSink final : public Sink {
 public:
  explicit BufferSink(platform::Bytes& out) : out_(out) {}
  void write(platform::ByteView bytes) override { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

 private:
  platform::Bytes& out_;
};

// Compares with the bytes that should be produced, as they come; nothing is kept.
class CompareSink final : public Sink {
 public:
  explicit CompareSink(platform::ByteView expected) : expected_(expected) {}
  void write(platform::ByteView bytes) override;
  // Everything written matched, and all of the expected bytes were written.
  bool equal() const { return same_ && pos_ == expected_.size(); }

 private:
  platform::ByteView expected_;
  std::size_t pos_ = 0;
  bool same_ = true;
};

// Writes canonical CBOR items to a sink in the order they are given, without building a tree:
// the caller gives a map's entries in canonical order (write_map sorts text-keyed ones).
class Writer {
 public:
  explicit Writer(Sink& sink) : sink_(sink) {}

  // One head, as encode_argument writes it.
  void head(std::uint8_t major, std::uint64_t argument);
  void uint(std::uint64_t n) { head(0, n); }
  void boolean(bool flag);
  void bytes(platform::ByteView bytes);
  void text(std::string_view text);
  // A whole tree, exactly as encode_into writes it.
  void value(const Value& value);

 private:
  Sink& sink_;
};

// An entry of a map with a text key; `value` writes its value once the entry's place is known.
struct TextEntry {
  std::string_view key;
  std::function<void(Writer&)> value;
};

// Writes a map from its text-keyed entries given in any order, in the order encode_into gives a
// map of the same entries.
void write_map(Writer& writer, std::vector<TextEntry> entries);

}  // namespace pelmoric::canonical_cbor
