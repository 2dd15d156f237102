/*
 * Reads back what Reader stored in a tree. Each item has fields for all kinds, and one its kind
 * doesn't use just holds its default, so the accessors assert the kind before returning.
 */
#include "platform/cbor/value.hpp"

#include "platform/support/result.hpp"

namespace platform::cbor {

std::uint64_t Value::argument() const {
  PEL_ASSERT(kind_ == Kind::Unsigned || kind_ == Kind::Negative || kind_ == Kind::Tag);
  return argument_;
}

bool Value::boolean() const {
  PEL_ASSERT(kind_ == Kind::Bool);
  return argument_ != 0;
}

double Value::real() const {
  PEL_ASSERT(kind_ == Kind::Float);
  return real_;
}

std::string_view Value::text() const {
  PEL_ASSERT(kind_ == Kind::Text || kind_ == Kind::Bytes);
  return data_;
}

const std::vector<Value>& Value::items() const {
  PEL_ASSERT(kind_ == Kind::Array);
  return items_;
}

const std::vector<Value::Entry>& Value::entries() const {
  PEL_ASSERT(kind_ == Kind::Map);
  return entries_;
}

const Value& Value::content() const {
  PEL_ASSERT(kind_ == Kind::Tag && items_.size() == 1);
  return items_.front();
}

// For 24(2("abc")) this stops at the text. The reference points into this tree and lives no longer
// than it.
const Value& Value::untagged() const {
  const Value* v = this;
  while (v->kind_ == Kind::Tag) v = &v->items_.front();
  return *v;
}

}  // namespace platform::cbor
