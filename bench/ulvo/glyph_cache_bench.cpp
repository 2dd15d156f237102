// Rasterising the glyphs of a page of 10,000 characters (Noto Sans Regular at 16 px, lines of at
// most 800 px, pen positions in quarter pixels as text boxes give them): once into an empty glyph
// cache (each distinct key rendered once), and again from a cache that holds them all.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/support/fs.hpp"
#include "platform/support/utf8.hpp"
#include "ulvo/text/glyph_cache.hpp"
#include "ulvo/text/system.hpp"

namespace {

using lumbra_text::glyph_cache::CacheKey;

std::vector<std::uint8_t> read_font() {
  std::string here = __FILE__;
  std::string path = here.substr(0, here.rfind('/')) + "/../../ulvo/fonts/NotoSans-Regular.ttf";
  return platform::fs::read_file(path, 16u << 20).value();
}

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
    const double k = 16.0 / font->metrics().units_per_em;
    double x = 0, y = 16;
    while (keys.size() < 10000) {
      for (std::size_t i = 0; i < words.size() && keys.size() < 10000;) {
        char32_t c = 0;
        std::size_t n = platform::utf8::decode(words, i, c);
        i += n ? n : 1;
        auto glyph = font->glyph_for(c).value_or(0);
        double advance = font->advance(glyph) * k;
        if (x + advance > 800) x = 0, y += 22;
        keys.push_back(CacheKey::make(id, glyph, 400, {}, 16.0f, float(x), float(y)).key);
        x += advance;
      }
    }
  }
};

Page& page() {
  static Page p;
  return p;
}

void BM_PageCold(benchmark::State& state) {
  Page& p = page();
  std::size_t misses = 0;
  for (auto _ : state) {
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
  for (const auto& key : p.keys) cache.get(p.ts.font_system(), key);
  for (auto _ : state) {
    for (const auto& key : p.keys) benchmark::DoNotOptimize(cache.get(p.ts.font_system(), key));
    cache.end_pass();
  }
  state.counters["glyphs"] = double(p.keys.size());
}
BENCHMARK(BM_PageFromCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
