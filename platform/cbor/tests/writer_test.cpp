/*
 * Checks the CBOR head encoder against fixed bytes, pairing arguments on both sides of each point
 * where the head grows.
 */
#include "platform/cbor/writer.hpp"

#include <gtest/gtest.h>

#include "platform/support/hex.hpp"

namespace {

TEST(CborWriter, HeadsTakeTheirShortestForm) {
  struct Case {
    std::uint8_t major;
    std::uint64_t argument;
    // The major type fills the top three bits of the first byte: major 3 with argument 24 gives
    // 0x60 + 24 = 78, then 18.
    const char* hex;
  } cases[] = {
      {0, 0, "00"},
      {0, 23, "17"},
      {0, 24, "1818"},
      {0, 255, "18ff"},
      {0, 256, "190100"},
      {0, 65535, "19ffff"},
      {0, 65536, "1a00010000"},
      {0, 4294967295, "1affffffff"},
      {0, 4294967296, "1b0000000100000000"},
      {0, UINT64_MAX, "1bffffffffffffffff"},
      {1, 0, "20"},
      {2, 3, "43"},
      {3, 24, "7818"},
      {4, 256, "990100"},
      {5, 1, "a1"},
      {6, 55799, "d9d9f7"},
      {7, 22, "f6"},
  };
  for (const auto& c : cases) {
    platform::Bytes out{0xEE};  // appended after what is there
    platform::cbor::write_head(c.major, c.argument, out);
    EXPECT_EQ(platform::hex::encode(out), std::string("ee") + c.hex) << int(c.major) << " " << c.argument;
  }
}

}  // namespace
