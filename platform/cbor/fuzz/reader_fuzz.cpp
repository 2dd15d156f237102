// libFuzzer target of the CBOR reader: whatever it accepts is one well-formed item spanning the
// input (the validator agrees), and every item's place lies inside the input.
#include <cstddef>
#include <cstdint>

#include "cbor8949/core.hpp"
#include "platform/cbor/reader.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void check_places(const platform::cbor::Value& v, std::size_t begin, std::size_t end) {
  using Kind = platform::cbor::Value::Kind;
  require(begin <= v.offset() && v.offset() < v.end() && v.end() <= end);
  if (v.is(Kind::Array)) {
    for (const auto& item : v.items()) check_places(item, v.offset(), v.end());
  } else if (v.is(Kind::Map)) {
    for (const auto& entry : v.entries()) {
      check_places(entry.key, v.offset(), v.end());
      check_places(entry.value, entry.key.end(), v.end());
    }
  } else if (v.is(Kind::Tag)) {
    check_places(v.content(), v.offset(), v.end());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = platform::cbor::decode(platform::ByteView(data, size));
  if (!value) {
    require(value.error().offset <= size);
    return 0;
  }
  require(value->offset() == 0 && value->end() == size);
  check_places(*value, 0, size);
  require(cbor_validate(data, size, 0, nullptr) == CBOR_OK);
  return 0;
}
