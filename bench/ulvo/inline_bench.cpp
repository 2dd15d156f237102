// Measure and finish of a page of 200 inline paragraphs: cold (every paragraph shaped), and again
// after one word of one paragraph changed (the other 199 buffers come back from the shape cache).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/support/fs.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/text/box.hpp"
#include "ulvo/text/system.hpp"

namespace {

using namespace ulvo::text;
using namespace ulvo::text::inline_;

constexpr int PARAGRAPHS = 200;

// Both variants give the same text for every index except 100, the middle one, so the unchanged
// paragraphs can be found again by their text.
std::string paragraph_text(int i, bool changed) {
  std::string t = "Paragraph " + std::to_string(i) +
                  " holds a few sentences of ordinary text, wrapped at the width of the page, with words of "
                  "several lengths so that lines break in different places.";
  if (changed && i == PARAGRAPHS / 2) t += " changed";
  return t;
}

// Builds one paragraph by hand: a single piece spans the whole text in the default style, and the
// font's ascent and descent serve both strut and piece. finish_building comes last, once text,
// pieces and nodes are in place.
InlineContent build(TextSystem& ts, const std::string& text) {
  ulvo::style::ComputedStyle style;
  InlineContent c;
  auto f = c.font_for(style, ts);
  c.strut_ascent = f->ascent;
  c.strut_descent = f->descent;
  c.has_fonts = true;
  Piece p;
  p.start = 0;
  p.end = text.size();
  c.text = text;
  p.offset_map = {{0, 0}};
  p.ascent = f->ascent;
  p.descent = f->descent;
  c.pieces.push_back(p);
  c.nodes.push_back(ulvo::document::NodeId{1});
  c.finish_building();
  return c;
}

void lay_out(TextSystem& ts, std::vector<InlineContent>& page, bool changed) {
  // Gives the shaped buffers back to the text system before the contents are dropped; the next
  // builds can then pick them up from the shape cache.
  for (auto& c : page) c.release(&ts);
  page.clear();
  for (int i = 0; i < PARAGRAPHS; ++i) page.push_back(build(ts, paragraph_text(i, changed)));
  float y = 0;
  for (auto& c : page) {
    // Each paragraph is measured three times: at its minimum, at its maximum and at 600 px. Only
    // the height of the last one is used, to place the paragraph and move y down.
    c.measure(&ts, Available::min());
    c.measure(&ts, Available::max());
    auto [w, h] = c.measure(&ts, Available::definite(600));
    auto done = finish(c, &ts, Rect{0, y, 600, h});
    benchmark::DoNotOptimize(done);
    y += h;
  }
}

// Both benchmarks share this one text system, and its shape cache outlives each of them. That is
// why every round begins with start_cold.
TextSystem& text_system() {
  static TextSystem* ts = [] {
    auto* t = new TextSystem;
    t->add_font(platform::fs::read_file(std::string("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"), 64u << 20).value())
        .value();
    return t;
  }();
  return *ts;
}

// Drops the page and every shaped buffer.
void start_cold(TextSystem& ts, std::vector<InlineContent>& page) {
  // Released without a text system, so the buffers are not handed back to the cache that is about
  // to be cleared.
  for (auto& c : page) c.release(nullptr);
  page.clear();
  ts.shape_cache().clear();
}

void BM_InlinePageCold(benchmark::State& state) {
  TextSystem& ts = text_system();
  std::vector<InlineContent> page;
  for (auto _ : state) {
    state.PauseTiming();
    start_cold(ts, page);
    state.ResumeTiming();
    lay_out(ts, page, false);
  }
}
BENCHMARK(BM_InlinePageCold)->Unit(benchmark::kMillisecond);

void BM_InlinePageOneWordChanged(benchmark::State& state) {
  TextSystem& ts = text_system();
  std::vector<InlineContent> page;
  for (auto _ : state) {
    state.PauseTiming();
    start_cold(ts, page);
    // Lays out the unchanged page untimed, so that its shaped buffers exist when the timed pass
    // begins.
    lay_out(ts, page, false);
    ts.shape_cache().sweep();
    state.ResumeTiming();
    // The timed part includes releasing the 200 old contents; 199 texts then match and paragraph
    // 100 is shaped anew.
    lay_out(ts, page, true);
  }
  state.counters["cache_hits"] = double(ts.shape_cache().hits());
}
BENCHMARK(BM_InlinePageOneWordChanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
