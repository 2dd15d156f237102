/*
 * Pins down the boundary to the native compositor: the exact bytes of a UI command record, and, on
 * platforms other than Apple's, how the Metal entry points report failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/support/hex.hpp"
#include "ulvo_bitmap_metal/table.hpp"

namespace {

TEST(NativeRecords, CommandBytesAreTheSharedLayout) {
  ulvo_metal_ui_command c{};
  c.kind = 2;
  c.rect[0] = -16, c.rect[1] = 32, c.rect[2] = 300, c.rect[3] = 0x10000;
  c.color[0] = 255, c.color[1] = 128, c.color[2] = 1, c.color[3] = 200;
  c.origin[0] = -2, c.origin[1] = 7;
  c.extent[0] = 640, c.extent[1] = 480;
  c.data = 0x01020304;
  c.rounds_start = 5;
  c.rounds_count = 32;
  c.outer = {{1, 2, 3, 4}, 9, 0xabcdef};
  c.inner = {{5, 6, 7, 8}, 3, 0x100};
  c.area[0] = 1.5f, c.area[1] = 2.25f, c.area[2] = -3.0f, c.area[3] = 0.0f;
  // The size comes from the struct, so an added field or padding also breaks the comparison with
  // the 112 expected bytes.
  platform::Bytes bytes(sizeof c);
  std::memcpy(bytes.data(), &c, sizeof c);
  // Words are little-endian: -16 reads f0ffffff, 0x01020304 reads 04030201, and 1.5f (0x3fc00000)
  // reads 0000c03f.
  std::string expected =
      "02000000 f0ffffff 20000000 2c010000"
      "00000100 ff000000 80000000 01000000"
      "c8000000 feffffff 07000000 80020000"
      "e0010000 04030201 05000000 20000000"
      "01000000 02000000 03000000 04000000"
      "09000000 efcdab00 05000000 06000000"
      "07000000 08000000 03000000 00010000"
      "0000c03f 00001040 000040c0 00000000";
  std::erase(expected, ' ');
  EXPECT_EQ(platform::hex::encode(bytes), expected);
}

#if !defined(__APPLE__)
TEST(NativeRecords, TheMetalEntryPointsFindNoDeviceHere) {
  const auto& metal = ulvo_bitmap_metal::native::metal();
  char error[1024] = {};
  EXPECT_EQ(metal.create(error, sizeof error), nullptr);
  EXPECT_STREQ(error, "No Metal device available");
  ulvo_metal_render_stats stats;
  // Starts at a non-zero value so that the zero checked below proves render wrote it even though
  // it failed.
  std::int32_t submitted = 7;
  EXPECT_EQ(metal.render(nullptr, 1, 1, nullptr, 0, nullptr, &stats, &submitted, error, sizeof error), 1);
  EXPECT_EQ(submitted, 0);
  EXPECT_STREQ(error, "Invalid compositor argument or thread");
}
#endif

}  // namespace
