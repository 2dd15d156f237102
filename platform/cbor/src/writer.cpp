/*
 * Encodes a head by picking the smallest argument width that fits, then filling in the bytes from
 * the highest down. Major type 4 with 1000 gives 99 03 E8: 4 << 5 is 0x80, and 25 announces two
 * bytes.
 */
#include "platform/cbor/writer.hpp"

namespace platform::cbor {

EncodedHead encode_head(std::uint8_t major, std::uint64_t argument) {
  // A major type above 7 would lose its upper bits here.
  const auto initial = static_cast<std::uint8_t>(major << 5);
  EncodedHead head;
  unsigned nbytes;
  if (argument < 24) {
    head.bytes[0] = static_cast<std::uint8_t>(initial | argument);
    head.size = 1;
    return head;
  } else if (argument <= 0xFF) {
    head.bytes[0] = initial | 24;
    nbytes = 1;
  } else if (argument <= 0xFFFF) {
    head.bytes[0] = initial | 25;
    nbytes = 2;
  } else if (argument <= 0xFFFFFFFF) {
    head.bytes[0] = initial | 26;
    nbytes = 4;
  } else {
    head.bytes[0] = initial | 27;
    nbytes = 8;
  }
  for (unsigned i = 0; i < nbytes; ++i) head.bytes[1 + i] = static_cast<std::uint8_t>(argument >> (8 * (nbytes - 1 - i)));
  head.size = 1 + nbytes;
  return head;
}

void write_head(std::uint8_t major, std::uint64_t argument, Bytes& out) {
  const auto head = encode_head(major, argument);
  out.insert(out.end(), head.bytes.begin(), head.bytes.begin() + head.size);
}

}  // namespace platform::cbor
