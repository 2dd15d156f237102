#include "pelmoric/canonical_cbor.hpp"

#include <algorithm>
#include <cstring>

#include "platform/cbor/writer.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::canonical_cbor {

namespace {

// Shorter encoded keys first; keys of equal length bytewise (unsigned).
bool canonical_key_less(const platform::Bytes& a, const platform::Bytes& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

}  // namespace

Value Value::uint(std::uint64_t n) {
  Value v(Kind::Unsigned);
  v.argument_ = n;
  return v;
}

Value Value::negative(std::int64_t n) {
  PEL_ASSERT(n < 0);
  Value v(Kind::Negative);
  v.argument_ = static_cast<std::uint64_t>(~n);
  return v;
}

Value Value::null() {
  return Value(Kind::Null);
}

Value Value::bytes(platform::ByteView bytes) {
  Value v(Kind::Bytes);
  v.data_.assign(platform::as_text(bytes));
  return v;
}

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

Value Value::map(std::vector<std::pair<std::string, Value>> entries) {
  Value v(Kind::Map);
  v.entries_.reserve(entries.size());
  for (auto& [key, value] : entries) v.entries_.emplace_back(text(key), std::move(value));
  return v;
}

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
  PEL_ASSERT(major <= 7);
  platform::cbor::write_head(major, argument, out);
}

void encode_into(const Value& value, platform::Bytes& out) {
  switch (value.kind_) {
    case Value::Kind::Unsigned: encode_argument(0, value.argument_, out); break;
    case Value::Kind::Negative: encode_argument(1, value.argument_, out); break;
    case Value::Kind::Null: out.push_back(0xF6); break;
    case Value::Kind::Bool: out.push_back(value.argument_ ? 0xF5 : 0xF4); break;
    case Value::Kind::Bytes:
    case Value::Kind::Text: {
      encode_argument(value.kind_ == Value::Kind::Bytes ? 2 : 3, value.data_.size(), out);
      const auto bytes = platform::as_bytes(value.data_);
      out.insert(out.end(), bytes.begin(), bytes.end());
      break;
    }
    case Value::Kind::Array:
      encode_argument(4, value.items_.size(), out);
      for (const auto& item : value.items_) encode_into(item, out);
      break;
    case Value::Kind::Map: {
      struct Pair {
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
      encode_argument(5, pairs.size(), out);
      for (auto& pair : pairs) {
        out.insert(out.end(), pair.key.begin(), pair.key.end());
        platform::Bytes().swap(pair.key);
        encode_into(*pair.value, out);
      }
      break;
    }
  }
}

}  // namespace pelmoric::canonical_cbor
