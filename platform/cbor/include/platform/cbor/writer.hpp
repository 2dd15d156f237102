#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/support/bytes.hpp"

namespace platform::cbor {

// One head in its shortest form: the major type (0 to 7) in the top three bits and the argument
// immediate (below 24) or in 1, 2, 4 or 8 big-endian bytes.
struct EncodedHead {
  std::array<std::uint8_t, 9> bytes{};
  std::size_t size = 0;

  ByteView view() const { return ByteView(bytes.data(), size); }
};

EncodedHead encode_head(std::uint8_t major, std::uint64_t argument);

// Appends encode_head(major, argument).
void write_head(std::uint8_t major, std::uint64_t argument, Bytes& out);

}  // namespace platform::cbor
