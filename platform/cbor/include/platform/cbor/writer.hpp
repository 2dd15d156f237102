#pragma once
#include <cstdint>

#include "platform/support/bytes.hpp"

namespace platform::cbor {

// Appends one head in its shortest form: the major type (0 to 7) in the top three bits and the
// argument immediate (below 24) or in 1, 2, 4 or 8 big-endian bytes.
void write_head(std::uint8_t major, std::uint64_t argument, Bytes& out);

}  // namespace platform::cbor
