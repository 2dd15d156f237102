#include "platform/cbor/writer.hpp"

namespace platform::cbor {

void write_head(std::uint8_t major, std::uint64_t argument, Bytes& out) {
  const auto initial = static_cast<std::uint8_t>(major << 5);
  unsigned nbytes;
  if (argument < 24) {
    out.push_back(static_cast<std::uint8_t>(initial | argument));
    return;
  } else if (argument <= 0xFF) {
    out.push_back(initial | 24);
    nbytes = 1;
  } else if (argument <= 0xFFFF) {
    out.push_back(initial | 25);
    nbytes = 2;
  } else if (argument <= 0xFFFFFFFF) {
    out.push_back(initial | 26);
    nbytes = 4;
  } else {
    out.push_back(initial | 27);
    nbytes = 8;
  }
  for (unsigned i = nbytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
}

}  // namespace platform::cbor
