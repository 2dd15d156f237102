#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "paint_helpers.hpp"
#include "ulvo/paint/clip.hpp"

namespace paint_clip_test {

using namespace paint_test;
using ulvo::paint::clip::Clip;
using ulvo::paint::clip::MaskCache;
using ulvo::paint::clip::RoundRect;

std::vector<int> corner_bytes(float r) {
  const auto c = ulvo::paint::clip::build_corner(r);
  return {c.bytes.begin(), c.bytes.end()};
}

TEST(CornerMasks, AreExactAcrossAndSampledFourTimesDown) {
  EXPECT_EQ(corner_bytes(0.5f), (std::vector<int>{243}));
  EXPECT_EQ(corner_bytes(2), (std::vector<int>{81, 236, 233, 255}));
  EXPECT_EQ(corner_bytes(0), (std::vector<int>{}));
  EXPECT_EQ(corner_bytes(-3), (std::vector<int>{}));
  EXPECT_EQ(corner_bytes(NAN), (std::vector<int>{}));
  // A larger mask is symmetric about its diagonal only as far as the vertical sampling allows:
  // its last row and column are fully covered, its first byte least.
  const auto big = ulvo::paint::clip::build_corner(7.3f);
  EXPECT_EQ(big.n, 8u);
  EXPECT_EQ(big.at(7, 7), 255);
  EXPECT_LT(big.at(0, 0), big.at(0, 7));
}

TEST(CornerMasks, AreSharedPerRadiusBitPattern) {
  MaskCache cache;
  const auto a = cache.corner(3), b = cache.corner(3.0f);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(cache.corner(3.0000002f).get(), a.get());
  EXPECT_EQ(cache.corners().size(), 2u);
}

TEST(EffectiveRadius, IsLimitedToHalfTheRectangle) {
  struct Case {
    float radius;
    IntRect rect;
    float out;
  } cases[] = {
      {10, {0, 0, 20, 3}, 1.5f}, {4, {0, 0, 20, 30}, 4}, {-2, {0, 0, 5, 5}, 0},
      {NAN, {0, 0, 5, 5}, 0},    {5, {0, 0, -4, 10}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ulvo::paint::clip::effective_radius(c.radius, c.rect), c.out);
}

TEST(RoundRects, AShortRectangleGetsBothCornersOnItsMiddleRow) {
  // 3 pixels high with radius 10: limited to 1.5, corner size 2; row 1 is the second row from the
  // top and from the bottom, so both apply (minimum mode).
  MaskCache cache;
  const IntRect rect{0, 0, 6, 3};
  const RoundRect rr{cache.corner(ulvo::paint::clip::effective_radius(10, rect)), rect};
  ASSERT_EQ(rr.corner->n, 2u);
  std::vector<std::uint8_t> top(6, 255), middle(6, 255);
  rr.apply_row(0, 0, top, false);
  rr.apply_row(1, 0, middle, false);
  const auto& m = *rr.corner;
  EXPECT_EQ(std::vector<int>(top.begin(), top.end()),
            (std::vector<int>{m.at(0, 0), m.at(0, 1), 255, 255, m.at(0, 1), m.at(0, 0)}));
  EXPECT_EQ(std::vector<int>(middle.begin(), middle.end()),
            (std::vector<int>{m.at(1, 0), m.at(1, 1), 255, 255, m.at(1, 1), m.at(1, 0)}));
  // Outside the rows everything is 0; outside the columns too.
  std::vector<std::uint8_t> outside(10, 255);
  rr.apply_row(5, -2, outside, true);
  EXPECT_EQ(std::vector<int>(outside.begin(), outside.end()), std::vector<int>(10, 0));
  std::vector<std::uint8_t> wide(10, 200);
  rr.apply_row(1, -2, wide, true);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide[9], 0);
  EXPECT_EQ(wide[4], 200);
}

TEST(ClipRows, OnlySpansTouchingACornerGetCoverage) {
  MaskCache cache;
  const Clip clip = Clip::child(clip_of({0, 0, 100, 100}), {10, 10, 50, 50}, cache, 2);
  std::vector<std::uint8_t> buf(20, 7);
  EXPECT_FALSE(clip.row(30, 10, buf));  // a middle row
  EXPECT_EQ(buf[0], 7);
  EXPECT_FALSE(clip.row(10, 20, buf));  // a corner row, but between the corners
  ASSERT_TRUE(clip.row(10, 10, buf));   // touches the top-left corner
  EXPECT_EQ(buf[0], 81);
  EXPECT_EQ(buf[1], 236);
  EXPECT_EQ(buf[2], 255);
  EXPECT_EQ(clip.rect, (IntRect{10, 10, 50, 50}));
  // Radius 0 adds no rounded rectangle, only narrows the rectangle.
  const Clip square = Clip::child(clip, {0, 0, 30, 30}, cache, 0);
  EXPECT_EQ(square.rounds.size(), 1u);
  EXPECT_EQ(square.rect, (IntRect{10, 10, 30, 30}));
}

TEST(ClipRows, NestedRoundedClipsMultiply) {
  // Two clips whose corner masks give 128 at the same pixel: 128 and then 64.
  MaskCache cache;
  Clip clip = clip_of({0, 0, 10, 10});
  const auto c = std::make_shared<const ulvo::paint::clip::Corner>(ulvo::paint::clip::Corner{1, {128}});
  clip.rounds.push_back({c, {0, 0, 10, 10}});
  std::vector<std::uint8_t> buf(1);
  ASSERT_TRUE(clip.row(0, 0, buf));
  EXPECT_EQ(buf[0], 128);
  clip.rounds.push_back({c, {0, 0, 10, 10}});
  ASSERT_TRUE(clip.row(0, 0, buf));
  EXPECT_EQ(buf[0], 64);
}

TEST(MaskCacheSweep, EvictsStaleCornersOnlyOverTheBudget) {
  // Frame 5 builds a corner no one uses again; it survives frame 6's sweep and goes at frame 7's,
  // but only while the corners hold more than 1,048,576 bytes.
  for (const bool over_budget : {false, true}) {
    MaskCache cache;
    for (int i = 0; i < 5; ++i) cache.sweep();
    ASSERT_EQ(cache.now(), 5u);
    cache.corner(3.5f);
    cache.sweep();                           // end of frame 5
    if (over_budget) cache.corner(1024.0f);  // 1,048,576 bytes, used every frame
    if (over_budget) cache.corner(1.5f);
    cache.sweep();  // end of frame 6
    EXPECT_EQ(cache.corners().count(std::bit_cast<std::uint32_t>(3.5f)), 1u);
    if (over_budget) cache.corner(1024.0f);
    cache.sweep();  // end of frame 7
    EXPECT_EQ(cache.corners().count(std::bit_cast<std::uint32_t>(3.5f)), over_budget ? 0u : 1u);
    EXPECT_EQ(cache.corners().count(std::bit_cast<std::uint32_t>(1024.0f)), over_budget ? 1u : 0u);
  }
}

TEST(MaskCacheSweep, EvictsStaleBandsOverTheirBudget) {
  MaskCache cache;
  auto& shadows = cache.shadows();
  auto band = [](std::size_t bytes) {
    auto b = std::make_shared<ulvo::paint::effects::Band>();
    b->bytes.assign(bytes, 1);
    b->rows = 1;
    return b;
  };
  shadows.bands[{{10, 10}, 0}] = {0, band(20000000)};
  shadows.bands[{{10, 10}, 1}] = {0, nullptr};  // a band with nothing to draw
  shadows.bands[{{20, 10}, 0}] = {2, band(6000000)};
  shadows.total_bytes = 26000000;
  cache.sweep();
  cache.sweep();
  EXPECT_EQ(shadows.bands.size(), 3u);  // nothing is stale before frame 2 ends
  cache.sweep();                        // now = 2 → 3: stamps 0 go
  EXPECT_EQ(shadows.bands.size(), 1u);
  EXPECT_EQ(shadows.total_bytes, 6000000u);
}

}  // namespace paint_clip_test
