/*
 * Checks that wiping strings leave no text behind in memory they free or vacate, and that growth,
 * moves and self-referencing edits keep the right content. The fixture's probe watches the blocks
 * released during a test, and tests look blocks up by the address they noted earlier.
 */
#include "platform/support/wiping.hpp"
#include "platform/support/wiping_probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using platform::WipingString;

// The probe is built before the test body and outlives it, so strings local to the body are
// released under its watch.
class Wiping : public testing::Test {
 protected:
  platform::wiping::ReleaseProbe probe;
};

TEST_F(Wiping, EveryFreedBlockThatHeldTheTextIsZeroed) {
  // These addresses are only compared with the probe's records, never read through after the free.
  const void* dropped = nullptr;
  const void* grown = nullptr;
  const void* overwritten = nullptr;
  const void* copied_over = nullptr;
  {
    WipingString s("hunter2");
    dropped = s.data();
  }
  {
    WipingString s("0123456789abcdef");  // exactly one 16-byte block
    grown = s.data();
    // The seventeenth byte does not fit, so the text moves to a 32-byte block and the old one is
    // freed.
    s.push_back('!');
    EXPECT_EQ(s, "0123456789abcdef!");
  }
  {
    WipingString target("old secret");
    overwritten = target.data();
    target = WipingString("new");
  }
  {
    WipingString target("short");
    copied_over = target.data();
    const WipingString longer("a text longer than sixteen bytes");
    // The 32 characters exceed the 16-byte block of "short", so the copy has to replace that
    // block.
    target = longer;
    EXPECT_EQ(target, longer);
  }
  for (const void* block : {dropped, grown, overwritten, copied_over}) {
    const auto* f = probe.find(block);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->zeroed);
  }
  EXPECT_TRUE(probe.all_zeroed());
}

TEST_F(Wiping, MovedFromStringsHandOverTheirBlock) {
  WipingString a("secret");
  const char* block = a.data();
  WipingString b(std::move(a));
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b, "secret");
  EXPECT_TRUE(a.empty());  // NOLINT: the moved-from state is specified
  // Moving passes the pointer on, so nothing is freed and no second copy of the text exists.
  EXPECT_TRUE(probe.freed().empty());
}

TEST_F(Wiping, WipeZeroesTheWholeAllocationAndKeepsIt) {
  WipingString s("pass word");
  // Size 9 plus 40 needs 49 bytes, more than twice 16, so the capacity becomes 49.
  s.reserve_wiping(40);
  const std::size_t capacity = s.capacity();
  const std::size_t freed_before = probe.freed().size();
  s.wipe();
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.capacity(), capacity);
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(s.data()[i], '\0') << i;
  EXPECT_EQ(probe.freed().size(), freed_before);
}

TEST_F(Wiping, EditsZeroTheBytesTheyVacate) {
  WipingString s("abcdefgh");
  s.erase(2, 3);  // "abfgh"
  EXPECT_EQ(s, "abfgh");
  s.truncate(2);
  EXPECT_EQ(s, "ab");
  // Reading past size() is valid here, because the bytes still lie within the capacity. After both
  // edits offsets 2 to 7 must be zero.
  for (std::size_t i = s.size(); i < 8; ++i) EXPECT_EQ(s.data()[i], '\0') << i;
}

TEST_F(Wiping, GrowthAtLeastDoublesWithSixteenAtLeast) {
  struct Case {
    std::size_t size, reserve, additional, capacity;
  } cases[] = {
      {0, 0, 1, 16},     // the first block holds 16 bytes
      {0, 0, 40, 40},    // more than 16 at once
      {3, 16, 13, 16},   // still fits: unchanged
      {3, 16, 14, 32},   // twice the old capacity
      {3, 16, 100, 103}, // more than twice: exactly what is needed
  };
  for (const auto& c : cases) {
    WipingString s(std::string(c.size, 'x'));
    if (c.reserve > s.capacity()) s.reserve_wiping(c.reserve - s.size());
    s.reserve_wiping(c.additional);
    // For size 3 and capacity 16, adding 14 needs 17 bytes, and the largest of 17, 32 and 16 is
    // taken.
    EXPECT_EQ(s.capacity(), c.capacity) << c.size << " + " << c.additional;
    EXPECT_EQ(s, std::string(c.size, 'x'));
  }
}

TEST_F(Wiping, TextFromTheStringItselfIsCopiedBeforeTheBlockMoves) {
  WipingString s("0123456789abcdef");
  s.insert(4, s.view());  // grows: the source lives in the old block
  EXPECT_EQ(s, "01230123456789abcdef456789abcdef");
  // The source is offsets 4 to 9 of the same block, so assign moves it to the front without a new
  // allocation.
  s.assign(s.view().substr(4, 6));
  EXPECT_EQ(s, "012345");
  // Doubles the text from its own view; insert takes a temporary copy first, and that copy must be
  // zeroed when freed too.
  s.append(s.view());
  EXPECT_EQ(s, "012345012345");
  EXPECT_TRUE(probe.all_zeroed());
}

}  // namespace
