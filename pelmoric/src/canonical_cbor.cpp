/*
 * Encodes values as CBOR with map entries in a fixed order, so that maps with the same distinct
 * keys and values give the same bytes however they were put together. Callers either build a Value
 * tree, which encode_into passes through a Writer into a buffer, or drive a Writer themselves and
 * use write_map, whose entries write their own values. The Writer sends its output to a sink piece
 * by piece, so CompareSink can check an encoding against expected bytes without building it in
 * memory.
 */
#include "pelmoric/canonical_cbor.hpp"

#include <algorithm>
#include <cstring>

#include "platform/cbor/writer.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::canonical_cbor {

namespace {

// Shorter encoded keys first; keys of equal length bytewise (unsigned).
bool canonical_key_less(const platform::Bytes& a, const platform::Bytes& b) {
  // Length decides first, so "b" (61 62) comes before "aa" (62 61 61). It also means that memcmp
  // runs only over keys of equal length.
  if (a.size() != b.size()) return a.size() < b.size();
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

}  // namespace

Value Value::uint(std::uint64_t n) {
  Value v(Kind::Unsigned);
  v.argument_ = n;
  return v;
}

// CBOR stores a negative n as -1 - n, which is ~n in two's complement: -1 becomes 0 and -500
// becomes 499. The lowest int64 value works too, where negating it would overflow.
Value Value::negative(std::int64_t n) {
  PEL_ASSERT(n < 0);
  Value v(Kind::Negative);
  v.argument_ = static_cast<std::uint64_t>(~n);
  return v;
}

Value Value::null() {
  return Value(Kind::Null);
}

// Shares data_ with text values; only the kind tells the Writer which head to write.
Value Value::bytes(platform::ByteView bytes) {
  Value v(Kind::Bytes);
  v.data_.assign(platform::as_text(bytes));
  return v;
}

// The text is not checked here, and CBOR requires text strings to be UTF-8, so the caller must
// supply that.
Value Value::text(std::string_view text) {
  Value v(Kind::Text);
  v.data_.assign(text);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v(Kind::Array);
  v.items_ = std::move(items);
  return v;
}

// Entries keep the order given; sorting waits until Writer::value encodes the map.
Value Value::map(std::vector<std::pair<std::string, Value>> entries) {
  Value v(Kind::Map);
  v.entries_.reserve(entries.size());
  for (auto& [key, value] : entries) v.entries_.emplace_back(text(key), std::move(value));
  return v;
}

// Unlike map, takes keys of any kind, for instance integers.
Value Value::map_of(std::vector<Entry> entries) {
  Value v(Kind::Map);
  v.entries_ = std::move(entries);
  return v;
}

Value Value::boolean(bool flag) {
  Value v(Kind::Bool);
  v.argument_ = flag ? 1 : 0;
  return v;
}

void encode_argument(std::uint8_t major, std::uint64_t argument, platform::Bytes& out) {
  // The major type fills the top three bits of a CBOR head, so 7 is the largest.
  PEL_ASSERT(major <= 7);
  platform::cbor::write_head(major, argument, out);
}

void encode_into(const Value& value, platform::Bytes& out) {
  BufferSink sink(out);
  Writer(sink).value(value);
}

// The first mismatch clears same_, and later writes are then ignored. pos_ moves only past bytes
// that matched, so the subtraction cannot wrap: with 10 bytes expected and 8 matched, a write of 3
// exceeds the 2 left and fails. Output that stops early leaves same_ true, so equality also needs
// pos_ at the end.
void CompareSink::write(platform::ByteView bytes) {
  if (!same_ || bytes.empty()) return;
  // Bytes written from where they are expected (a content read in place) match themselves.
  same_ = bytes.size() <= expected_.size() - pos_ &&
          (expected_.data() + pos_ == bytes.data() || std::memcmp(expected_.data() + pos_, bytes.data(), bytes.size()) == 0);
  if (same_) pos_ += bytes.size();
}

void Writer::head(std::uint8_t major, std::uint64_t argument) {
  PEL_ASSERT(major <= 7);
  sink_.write(platform::cbor::encode_head(major, argument).view());
}

void Writer::boolean(bool flag) {
  const std::uint8_t byte = flag ? 0xF5 : 0xF4;
  sink_.write({&byte, 1});
}

void Writer::bytes(platform::ByteView bytes) {
  head(2, bytes.size());
  sink_.write(bytes);
}

void Writer::text(std::string_view text) {
  head(3, text.size());
  sink_.write(platform::as_bytes(text));
}

// Calls itself for array items and map values, so stack use grows with the nesting depth.
void Writer::value(const Value& value) {
  switch (value.kind_) {
    case Value::Kind::Unsigned: head(0, value.argument_); break;
    // The argument already holds -1 - n, so it is written unchanged.
    case Value::Kind::Negative: head(1, value.argument_); break;
    case Value::Kind::Null: {
      const std::uint8_t null = 0xF6;
      sink_.write({&null, 1});
      break;
    }
    case Value::Kind::Bool: boolean(value.argument_ != 0); break;
    case Value::Kind::Bytes: bytes(platform::as_bytes(value.data_)); break;
    case Value::Kind::Text: text(value.data_); break;
    case Value::Kind::Array:
      head(4, value.items_.size());
      for (const auto& item : value.items_) this->value(item);
      break;
    case Value::Kind::Map: {
      struct Pair {
        // Keys may be of any kind, so each is encoded into its own buffer before sorting. The
        // value is only pointed to, inside the map's entries_, which stay untouched meanwhile.
        platform::Bytes key;
        const Value* value;
      };
      std::vector<Pair> pairs;
      pairs.reserve(value.entries_.size());
      for (const auto& [key, item] : value.entries_) {
        Pair pair{{}, &item};
        encode_into(key, pair.key);
        pairs.push_back(std::move(pair));
      }
      // Stable: equal keys keep the order in which they were given.
      std::stable_sort(pairs.begin(), pairs.end(),
                       [](const Pair& a, const Pair& b) { return canonical_key_less(a.key, b.key); });
      head(5, pairs.size());
      for (auto& pair : pairs) {
        sink_.write(pair.key);
        // Frees the key's memory before descending, so that nested maps do not add to keys already
        // written. Clearing it could keep the allocation.
        platform::Bytes().swap(pair.key);
        this->value(*pair.value);
      }
      break;
    }
  }
}

void write_map(Writer& writer, std::vector<TextEntry> entries) {
  // A text key's encoding is its head and then its bytes, and a longer text never has a shorter
  // head, so the encoded keys sort as the texts do by length first and then bytewise.
  std::stable_sort(entries.begin(), entries.end(), [](const TextEntry& a, const TextEntry& b) {
    if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
    return a.key.compare(b.key) < 0;  // as unsigned bytes
  });
  // The count goes out before the entries, so each callback must write exactly one item, or the
  // rest of the output would be misread. Duplicate keys are not merged: both are counted and
  // written.
  writer.head(5, entries.size());
  for (const auto& entry : entries) {
    writer.text(entry.key);
    entry.value(writer);
  }
}

}  // namespace pelmoric::canonical_cbor
