/*
 * Stores buffers in a ShapeCache under keys made of text, fonts, spans and alignment, and checks
 * which take() calls get them back. put() adds a buffer unless a limit is reached, take() removes
 * one and counts a hit or a miss, and sweep() ends a generation and drops stale or emptied
 * entries. The last test reaches the cache through a TextSystem, where adding a font empties it.
 */
#include "ulvo/text/cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/support/fs.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::text::cache {
namespace {

using lumbra_text::buffer::Buffer;
using lumbra_text::buffer::Metrics;

// Builds a key with one font and one span over the whole text. Equal texts give equal keys, so
// tests vary a key by its text or by changing a field afterwards.
ShapeKey key(std::string text) {
  ShapeKey k;
  k.text = std::move(text);
  k.fonts.push_back(FontKey{"Noto Sans", 16, 20, 0, 400, 0});
  k.spans.push_back(SpanKey{0, static_cast<std::uint32_t>(k.text.size()), 0, 0, SpanKind::Text});
  return k;
}

// A buffer told apart by its line height.
Buffer buffer(float line_height = 20) { return Buffer::new_empty(Metrics{16, line_height}); }

TEST(ShapeCache, TakesTheLastBufferPutUnderAnEqualKey) {
  ShapeCache c;
  c.put(key("label"), buffer(21));
  c.put(key("label"), buffer(22));
  EXPECT_EQ(c.entries(), 1u);
  EXPECT_EQ(c.buffers(), 2u);
  // Key text is counted once per buffer, not per entry: two buffers under the five bytes of
  // "label" make 10.
  EXPECT_EQ(c.bytes(), 10u);
  EXPECT_EQ(c.take(key("label"))->metrics().line_height, 22);
  EXPECT_EQ(c.take(key("label"))->metrics().line_height, 21);
  EXPECT_FALSE(c.take(key("label")));
  EXPECT_EQ(c.hits(), 2u);
  EXPECT_EQ(c.misses(), 1u);
  EXPECT_EQ(c.buffers(), 0u);
  EXPECT_EQ(c.bytes(), 0u);
  EXPECT_EQ(c.entries(), 1u) << "take leaves the emptied entry to the sweep";
}

TEST(ShapeCache, TakingFromAnEmptyCacheIsAMiss) {
  ShapeCache c;
  EXPECT_FALSE(c.take(key("x")));
  EXPECT_EQ(c.misses(), 1u);
  EXPECT_EQ(c.hits(), 0u);
}

TEST(ShapeCache, KeysCompareEveryFieldAndFloatsByTheirBits) {
  ShapeKey base = key("text");
  struct Case {
    const char* name;
    void (*change)(ShapeKey&);
  };
  // Each case changes a single field. Taking the base key last shows that the buffer was there all
  // along and that the miss came from the key.
  const Case cases[] = {
      {"text", [](ShapeKey& k) { k.text = "texts"; }},
      {"font family", [](ShapeKey& k) { k.fonts[0].family = "Noto Serif"; }},
      {"font size", [](ShapeKey& k) { k.fonts[0].size = 17; }},
      {"line height", [](ShapeKey& k) { k.fonts[0].line_height = 21; }},
      {"letter spacing +0 and -0", [](ShapeKey& k) { k.fonts[0].letter_spacing = -0.0f; }},
      {"weight", [](ShapeKey& k) { k.fonts[0].weight = 700; }},
      {"style", [](ShapeKey& k) { k.fonts[0].style = 1; }},
      {"a second font", [](ShapeKey& k) { k.fonts.push_back(k.fonts[0]); }},
      {"span end", [](ShapeKey& k) { k.spans[0].end = 3; }},
      {"span font", [](ShapeKey& k) { k.spans[0].font = 1; }},
      {"span width", [](ShapeKey& k) { k.spans[0].width = 1; }},
      {"span kind", [](ShapeKey& k) { k.spans[0].kind = SpanKind::Atomic; }},
      {"alignment", [](ShapeKey& k) { k.alignment = 2; }},
  };
  for (const auto& c : cases) {
    ShapeCache cache;
    cache.put(base, buffer());
    ShapeKey other = base;
    c.change(other);
    EXPECT_FALSE(other == base) << c.name;
    EXPECT_FALSE(cache.take(other)) << c.name;
    EXPECT_TRUE(cache.take(base)) << c.name;
  }
  ShapeKey nan = base;
  // Under ordinary float comparison a NaN differs from itself, and a buffer stored with such a key
  // could not be found again.
  nan.fonts[0].letter_spacing = std::nanf("");
  ShapeCache cache;
  cache.put(nan, buffer());
  EXPECT_TRUE(cache.take(nan)) << "a NaN equals the same NaN";
}

TEST(ShapeCache, LimitsOfBuffersAndKeyText) {
  ShapeCache c;
  // All buffers go under one key, so the limit applies to buffers and not to entries.
  for (std::uint64_t i = 0; i < ShapeCache::MAX_BUFFERS; ++i) c.put(key("k"), buffer());
  EXPECT_EQ(c.buffers(), 65536u) << "the 65,536th buffer is accepted";
  c.put(key("k"), buffer());
  EXPECT_EQ(c.buffers(), 65536u) << "the 65,537th is refused";

  ShapeCache bytes;
  // 32 * 1024 * 1024 = 33,554,432 bytes. The cache holds a single buffer, so the refusal below
  // cannot come from the limit on buffers.
  bytes.put(key(std::string(33554432, 'a')), buffer());
  EXPECT_EQ(bytes.buffers(), 1u) << "exactly 32 MiB of key text fits an empty cache";
  bytes.put(key("b"), buffer());
  EXPECT_EQ(bytes.buffers(), 1u) << "one byte more is refused";
  EXPECT_EQ(bytes.bytes(), 33554432u);
}

TEST(ShapeCache, SweepDropsEntriesAfterTwoGenerations) {
  ShapeCache c;
  c.put(key("old"), buffer());  // stored in generation 0
  c.sweep();                    // ends 0
  EXPECT_TRUE(c.entries() == 1);
  c.sweep();  // ends 1
  EXPECT_EQ(c.entries(), 1u);
  c.sweep();  // ends 2
  EXPECT_EQ(c.entries(), 0u);
  EXPECT_EQ(c.buffers(), 0u);
  EXPECT_EQ(c.bytes(), 0u);
  EXPECT_EQ(c.generation(), 3u);

  // Storing again renews the stamp; an entry whose buffers were all taken goes at the next sweep.
  c.put(key("kept"), buffer());
  c.put(key("taken"), buffer());
  c.sweep();
  // "kept" was stored in generation 3 and is stamped again in 4, so it survives the sweeps ending
  // 4 and 5 and goes with the one ending 6. The stamp belongs to the entry, so its older buffer
  // stays as long as the newer one.
  c.put(key("kept"), buffer());
  ASSERT_TRUE(c.take(key("taken")));
  c.sweep();
  EXPECT_EQ(c.entries(), 1u);
  c.sweep();
  EXPECT_EQ(c.entries(), 1u);
  EXPECT_EQ(c.buffers(), 2u);
  c.sweep();
  EXPECT_EQ(c.entries(), 0u);
}

TEST(ShapeCache, TheTextSystemEmptiesItWhenAFontIsAdded) {
  TextSystem ts;
  ts.shape_cache().put(key("x"), buffer());
  ASSERT_EQ(ts.shape_cache().buffers(), 1u);
  auto bytes = platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 64u << 20);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(ts.add_font(std::move(*bytes)));
  EXPECT_EQ(ts.shape_cache().buffers(), 0u);
  EXPECT_FALSE(ts.shape_cache().take(key("x")));
}

}  // namespace
}  // namespace ulvo::text::cache
