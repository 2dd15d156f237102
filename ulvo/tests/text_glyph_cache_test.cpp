#include "platform/support/fs.hpp"
#include "ulvo/text/glyph_cache.hpp"
#include "ulvo/text/system.hpp"

#include <gtest/gtest.h>


namespace ulvo::text {
namespace {

using lumbra_text::font::FaceId;
using lumbra_text::glyph_cache::CacheKey;
using lumbra_text::glyph_cache::CacheKeyFlags;

struct Fixture {
  lumbra_text::font::system::FontSystem fs = lumbra_text::font::system::FontSystem::new_with_locale_and_db_and_fallback(
      "en-US", lumbra_text::font::Database(), std::make_unique<NoFallback>());
  FaceId id;
  std::uint16_t square = 0;  // a glyph of one em square
  Fixture() {
    auto bytes = lumbra_text::font::owned_bytes(
        platform::fs::read_file(std::string(LUMBRA_TEST_FONTS_DIR) + "/nozero.ttf", 1 << 20).value());
    id = fs.db_mut().load_font_data(bytes).at(0);
    square = fs.get_font(id, 400)->glyph_for(U'\u25A0').value();
  }
  // The square at n px: an image of n × n bytes. Weights pick distinct keys of one face.
  CacheKey key(float px, std::uint16_t weight = 400) {
    return CacheKey::make(id, square, weight, CacheKeyFlags{CacheKeyFlags::DISABLE_HINTING}, px, 0, 0).key;
  }
};

TEST(GlyphCache, RendersOnceAndCountsMisses) {
  Fixture f;
  GlyphCache cache;
  const auto* first = cache.get(f.fs, f.key(10));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->placement.width, 10u);
  EXPECT_EQ(cache.misses(), 1u);
  EXPECT_EQ(cache.bytes(), 100u);
  EXPECT_EQ(cache.get(f.fs, f.key(10)), first) << "a hit hands back the stored image";
  EXPECT_EQ(cache.misses(), 1u);

  // With a font instance the entry is its own, even for the same key.
  auto font = f.fs.get_font_for_size(f.id, 400, 10.0f);
  const auto* with_font = cache.get(f.fs, f.key(10), font.get());
  ASSERT_NE(with_font, nullptr);
  EXPECT_NE(with_font, first);
  EXPECT_EQ(cache.misses(), 2u);
  EXPECT_EQ(cache.len(), 2u);

  // A face that is gone renders nothing; the empty entry is kept.
  CacheKey gone = f.key(10);
  gone.font_id = FaceId{999};
  EXPECT_EQ(cache.get(f.fs, gone), nullptr);
  EXPECT_EQ(cache.get(f.fs, gone), nullptr);
  EXPECT_EQ(cache.misses(), 3u);
  EXPECT_EQ(cache.len(), 3u);
  EXPECT_EQ(cache.bytes(), 200u);
}

TEST(GlyphCache, TrimsIdleEntriesOnlyOverTheBudget) {
  Fixture f;
  GlyphCache cache;
  // Two images of 2048 × 2048 bytes: exactly the budget.
  ASSERT_NE(cache.get(f.fs, f.key(2048, 400)), nullptr);
  ASSERT_NE(cache.get(f.fs, f.key(2048, 401)), nullptr);
  ASSERT_EQ(cache.bytes(), GlyphCache::BUDGET_BYTES);
  cache.end_pass();
  cache.end_pass();
  EXPECT_EQ(cache.len(), 2u) << "at the budget nothing goes";
  ASSERT_NE(cache.get(f.fs, f.key(2048, 400)), nullptr);  // pass 2: the first one used again
  cache.end_pass();
  EXPECT_EQ(cache.len(), 2u);

  // Pass 3: one byte more. The second image, idle since pass 0, goes; the first, used in the
  // pass before, and the new one stay.
  ASSERT_NE(cache.get(f.fs, f.key(1, 402)), nullptr);
  EXPECT_EQ(cache.bytes(), GlyphCache::BUDGET_BYTES + 1);
  cache.end_pass();
  EXPECT_EQ(cache.len(), 2u);
  EXPECT_EQ(cache.bytes(), 2048u * 2048u + 1u);
  EXPECT_EQ(cache.pass(), 4u);
  EXPECT_NE(cache.get(f.fs, f.key(2048, 400)), nullptr);
  EXPECT_EQ(cache.misses(), 3u) << "the kept image is still there";
}

}  // namespace
}  // namespace ulvo::text
