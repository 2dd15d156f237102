/*
 * Pins how a position is split into a whole pixel and a quarter-pixel phase, and how
 * CacheKey::make builds glyph keys from such splits.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "lumbra_text/glyph_cache.hpp"

namespace lumbra_text::glyph_cache {
namespace {

using P = SubpixelPhase;

TEST(GlyphKey, BinsToTheNearestQuarter) {
  const struct {
    float v;
    std::int32_t whole;
    P phase;
  } cases[] = {
      {3.1f, 3, P::Zero},          {3.2f, 3, P::Quarter},      {3.5f, 3, P::Half},
      {3.9f, 4, P::Zero},          {3.7f, 3, P::ThreeQuarters}, {0.0f, 0, P::Zero},
      {-0.0f, 0, P::Zero},         {-0.1f, 0, P::Zero},         {-0.5f, -1, P::Half},
      {-0.95f, -1, P::Zero},       {-0.3f, -1, P::ThreeQuarters}, {-0.7f, -1, P::Quarter},
      {0.125f, 0, P::Quarter},     {-0.125f, -1, P::ThreeQuarters}, {0.875f, 1, P::Zero},
      {0.375f, 0, P::Half},        {-0.875f, -1, P::Zero},      {-2.25f, -3, P::ThreeQuarters},
      {1e10f, INT32_MAX, P::Zero}, {-1e10f, INT32_MIN, P::Zero}, {NAN, 0, P::Zero},
  };
  // The value is rounded to the nearest quarter, ties away from zero, then split with the whole
  // part rounded down. So 0.125 becomes 0.25, or 0 and Quarter, while -0.125 becomes -0.25, or -1
  // and ThreeQuarters. Values out of range saturate with phase Zero, and NaN counts as 0.
  for (const auto& c : cases) {
    Binned b = bin(c.v);
    EXPECT_EQ(b.whole, c.whole) << c.v;
    EXPECT_EQ(b.phase, c.phase) << c.v;
  }
}

TEST(GlyphKey, MakeKeepsBothSizesAndWholePixels) {
  auto placed = CacheKey::make(font::FaceId{7}, 42, 700, CacheKeyFlags{CacheKeyFlags::FAKE_ITALIC | 64}, 13.5f,
                               10.3f, -4.6f);
  EXPECT_EQ(placed.key.font_size_bits, std::bit_cast<std::uint32_t>(13.5f));
  EXPECT_EQ(placed.key.instance_size_bits, placed.key.font_size_bits);
  EXPECT_EQ(placed.key.font_size(), 13.5f);
  // 10.3 rounds to 10.25, and -4.6 to -4.5, which is -5 plus a half. The whole pixels stay outside
  // the key, so equal phases at different places can share one cached glyph.
  EXPECT_EQ(placed.x, 10);
  EXPECT_EQ(placed.key.x_phase, P::Quarter);
  EXPECT_EQ(placed.y, -5);
  EXPECT_EQ(placed.key.y_phase, P::Half);
  EXPECT_EQ(placed.key.flags.bits, CacheKeyFlags::FAKE_ITALIC | 64u) << "unknown flag bits are kept";

  auto other = CacheKey::make(font::FaceId{7}, 42, 700, CacheKeyFlags{CacheKeyFlags::FAKE_ITALIC}, 13.5f, 10.3f, -4.6f);
  EXPECT_NE(placed.key, other.key) << "unknown flag bits take part in equality";
  hash::Keyed<CacheKey> h;
  EXPECT_EQ(h(placed.key), h(CacheKey::make(font::FaceId{7}, 42, 700, placed.key.flags, 13.5f, 10.3f, -4.6f).key));
}

}  // namespace
}  // namespace lumbra_text::glyph_cache
