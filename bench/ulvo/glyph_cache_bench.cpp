// Rasterising the glyphs of a page of 10,000 characters (Noto Sans Regular at 16 px, lines of at
// most 800 px, pen positions in quarter pixels as text boxes give them): once into an empty glyph
// cache (each distinct key rendered once), and again from a cache that holds them all. Baseline:
// FreeType alone rendering the same distinct glyphs and offsets once, from a face opened each
// round and sized once, each coverage copied out as the cache keeps it.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/support/fs.hpp"
#include "platform/support/utf8.hpp"
#include "ulvo/text/glyph_cache.hpp"
#include "ulvo/text/system.hpp"

namespace {

using lumbra_text::glyph_cache::CacheKey;

// Finds the font relative to the directory of this source file. Page and the FreeType baseline
// both read it here, so they render from the same bytes.
std::vector<std::uint8_t> read_font() {
  std::string here = __FILE__;
  std::string path = here.substr(0, here.rfind('/')) + "/../../ulvo/fonts/NotoSans-Regular.ttf";
  return platform::fs::read_file(path, 16u << 20).value();
}

// The text system and the keys belong together: each key carries a face id handed out by this text
// system, so lookups have to pass its font system.
struct Page {
  ulvo::text::TextSystem ts;
  std::vector<CacheKey> keys;

  Page() {
    ts.add_font(read_font()).value();
    auto id = ts.face_ids()[0];
    auto font = ts.font_system().get_font_for_size(id, 400, 16.0f);
    const std::string words =
        "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs! "
        "Sphinx of black quartz, judge my vow. 0123456789 (ÀÉÎÕÜ àéîõü ß) — “quotes” & symbols: #$%@*+=/? ";
    // Turns font units into pixels at 16 px per em. In a font of 1,000 units per em, an advance of
    // 600 becomes 9.6 px.
    const double k = 16.0 / font->metrics().units_per_em;
    double x = 0, y = 16;
    while (keys.size() < 10000) {
      // The count is tested here as well as in the outer loop, so the page stops at exactly 10,000
      // keys even in the middle of the text.
      for (std::size_t i = 0; i < words.size() && keys.size() < 10000;) {
        char32_t c = 0;
        std::size_t n = platform::utf8::decode(words, i, c);
        // A decode that consumes nothing still moves on one byte, otherwise the loop would never
        // end.
        i += n ? n : 1;
        auto glyph = font->glyph_for(c).value_or(0);
        double advance = font->advance(glyph) * k;
        // Breaks before the glyph that would cross 800 px, even inside a word: at x = 795 an
        // advance of 9.6 gives 804.6, so the glyph goes to x = 0, 22 px lower. y stays whole, so
        // only x brings in fractional positions.
        if (x + advance > 800) x = 0, y += 22;
        keys.push_back(CacheKey::make(id, glyph, 400, {}, 16.0f, float(x), float(y)).key);
        x += advance;
      }
    }
  }
};

// Built on the first call, which each benchmark makes before its timed loop.
Page& page() {
  static Page p;
  return p;
}

void BM_PageCold(benchmark::State& state) {
  Page& p = page();
  std::size_t misses = 0;
  for (auto _ : state) {
    // A new cache each round keeps every round cold, while the text system and its opened font
    // carry over.
    ulvo::text::GlyphCache cache;
    for (const auto& key : p.keys) benchmark::DoNotOptimize(cache.get(p.ts.font_system(), key));
    misses = cache.misses();
  }
  state.counters["glyphs"] = double(p.keys.size());
  state.counters["rendered"] = double(misses);
}
BENCHMARK(BM_PageCold)->Unit(benchmark::kMillisecond);

void BM_PageFromCache(benchmark::State& state) {
  Page& p = page();
  ulvo::text::GlyphCache cache;
  // Fills the cache before the timing starts, so the loop below looks up only keys already
  // requested once.
  for (const auto& key : p.keys) cache.get(p.ts.font_system(), key);
  for (auto _ : state) {
    for (const auto& key : p.keys) benchmark::DoNotOptimize(cache.get(p.ts.font_system(), key));
    cache.end_pass();
  }
  state.counters["glyphs"] = double(p.keys.size());
}
BENCHMARK(BM_PageFromCache)->Unit(benchmark::kMillisecond);

void BM_FreeTypeAloneSameGlyphs(benchmark::State& state) {
  Page& p = page();
  const std::vector<std::uint8_t> bytes = read_font();
  // Glyph and phases are enough to tell the keys apart, because face, weight and size are the same
  // for the whole page.
  std::set<std::tuple<std::uint16_t, int, int>> distinct;
  for (const auto& key : p.keys) distinct.emplace(key.glyph_id, static_cast<int>(key.x_phase), static_cast<int>(key.y_phase));
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  for (auto _ : state) {
    FT_Face face = nullptr;
    // FreeType does not copy the font data, so `bytes` has to outlive the face.
    FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 16 × 64 is 16 px. The width of 0
    // means the same as the height.
    FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
    for (const auto& [glyph, x, y] : distinct) {
      // A phase counts quarter pixels and FreeType's vector counts 1/64 pixels, hence the 16:
      // phase 3 becomes 48/64 = 0.75 px. The transform must be set before the load, which applies
      // it to the outline.
      FT_Vector delta{x * 16, y * 16};
      FT_Set_Transform(face, nullptr, &delta);
      if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP) != 0) continue;
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
      const FT_Bitmap& b = face->glyph->bitmap;
      std::vector<std::uint8_t> copy(std::size_t{b.width} * b.rows);
      // Copied row by row because `pitch`, the step between rows, can differ from the width; the
      // copy is packed without padding. The glyph slot is reused by the next load.
      for (unsigned r = 0; r < b.rows; ++r)
        std::copy(b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch, b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch + b.width,
                  copy.begin() + std::size_t{r} * b.width);
      benchmark::DoNotOptimize(copy.data());
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  state.counters["rendered"] = double(distinct.size());
}
BENCHMARK(BM_FreeTypeAloneSameGlyphs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
