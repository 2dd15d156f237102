/*
 * Checks the fixed bit layout with chosen inputs, then the uniqueness and ordering of ids from the
 * real clock.
 */
#include "platform/uuid/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Uuid, LayoutOfTimeVersionAndVariant) {
  std::array<std::uint8_t, 10> random;
  random.fill(0xFF);
  auto id = platform::uuid::v7_at(0x0189'7A3B'4C5DULL, random);
  // With all random bits set, the masks show: byte 6 becomes 7f and byte 8 becomes bf.
  EXPECT_EQ(platform::uuid::to_string(id), "01897a3b-4c5d-7fff-bfff-ffffffffffff");
  random.fill(0);
  EXPECT_EQ(platform::uuid::to_string(platform::uuid::v7_at(0, random)),
            "00000000-0000-7000-8000-000000000000");
}

TEST(Uuid, FreshIdsDifferAndSortByTime) {
  std::set<std::string> seen;
  std::string previous;
  for (int i = 0; i < 100; ++i) {
    auto text = platform::uuid::to_string(platform::uuid::v7());
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '7');
    EXPECT_TRUE(seen.insert(text).second);
    // The first 13 characters hold the milliseconds; ids within one millisecond tie there.
    EXPECT_GE(text.substr(0, 13), previous.substr(0, std::min<std::size_t>(13, previous.size())));
    previous = text;
  }
}

}  // namespace
