// libFuzzer target of the validator: every mode on every input, checking that the walk stays
// inside the input and that a stricter mode never accepts what a looser one refuses.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "cbor8949/core.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// Walks the items one by one: offsets and string contents stay inside the input.
int walk(const std::uint8_t* data, std::size_t size, std::uint32_t flags) {
  cbor_decoder d;
  cbor_decoder_init(&d, data, size, flags);
  cbor_item item;
  int status;
  while ((status = cbor_decoder_next(&d, &item)) == CBOR_OK) {
    require(item.offset < size);
    require(item.depth <= CBOR_MAX_DEPTH);
    if (item.content != nullptr) {
      require(item.content >= data && item.content + item.argument <= data + size);
    }
  }
  require(d.pos >= d.start && d.pos <= d.end);
  return status == CBOR_END ? CBOR_OK : status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kStrictness[] = {0, CBOR_PREFERRED, CBOR_DETERMINISTIC, CBOR_DETERMINISTIC | CBOR_LENGTH_FIRST};
  for (std::uint32_t sequence : {0u, std::uint32_t{CBOR_SEQUENCE}}) {
    for (std::uint32_t utf8 : {0u, std::uint32_t{CBOR_UTF8}}) {
      int results[4];
      for (int i = 0; i < 4; ++i) {
        const std::uint32_t flags = sequence | utf8 | kStrictness[i];
        std::size_t offset = SIZE_MAX;
        results[i] = cbor_validate(data, size, flags, &offset);
        require(results[i] == CBOR_OK || offset <= size);
        require(walk(data, size, flags) == results[i]);
        if (results[i] == CBOR_OK) {
          require(cbor_validate(data, size, flags | CBOR_SEQUENCE, nullptr) == CBOR_OK);
          require(cbor_validate(data, size, flags & ~std::uint32_t{CBOR_UTF8}, nullptr) == CBOR_OK);
        }
      }
      if (results[1] == CBOR_OK) require(results[0] == CBOR_OK);
      if (results[2] == CBOR_OK || results[3] == CBOR_OK) require(results[1] == CBOR_OK);
    }
  }
  return 0;
}
