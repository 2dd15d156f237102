// The first layout pass over a page of about 2,000 boxes with text (sections of a flex header,
// a paragraph with inline elements, a grid of cells and a list), with the embedded Noto Sans:
// from scratch (empty shape cache); after the width changed by 1 px and after one word of one
// paragraph changed, the kept pass laid out again in place, and for comparison the whole pass
// again (every shaped text from the shape cache). Then the second pass over the kept first
// pass with 1,000 hit tests spread over the page, as a frame of pointer movement does them.
// `layout_bench --print-page` prints the page and its sheet, separated by a line "--", for the
// Chromium side (bench/ulvo/layout_chromium.py).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/support/fs.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

// Twenty boxes a section: 100 sections make about 2,000 boxes; `--sections N` sets another size.
int SECTIONS = 100;

constexpr const char* SHEET =
    ".section { padding: 8px; border-bottom: 1px solid #ccc }\n"
    ".head { display: flex; justify-content: space-between; align-items: center; gap: 8px }\n"
    ".cells { display: grid; grid-template-columns: 1fr 1fr 2fr; gap: 4px }\n"
    ".cell { padding: 2px 4px; border: 1px solid #ddd }\n"
    "ul { padding-left: 20px; margin: 4px 0 }\n"
    "p { margin: 4px 0 }\n"
    "p.on { color: #a00000 }\n";

std::string page() {
  std::string x = "<div id='root'>";
  for (int s = 0; s < SECTIONS; ++s) {
    const std::string n = std::to_string(s);
    x += "<div class='section'><div class='head'><span>Section " + n + "</span><span>version 1." + n +
         "</span><b>ready</b></div>";
    x += "<p id='p" + n + "'>This paragraph of section " + n +
         " holds <b>bold words</b>, <i>a few italic ones</i> and plain text long enough to wrap on a narrow "
         "page.</p>";
    x += "<div class='cells'>";
    for (int c = 0; c < 6; ++c) x += "<div class='cell'>cell " + std::to_string(c) + "</div>";
    x += "</div><ul><li>first item</li><li>second item</li><li>third <span>item</span></li></ul></div>";
  }
  return x + "</div>";
}

struct Page {
  ulvo::text::TextSystem text;
  ulvo::document::Document doc;
  ulvo::resources::HostStyles host;
  ulvo::style::cascade::Cascade cascade;
  ulvo::layout::base::BaseLayout base;
  ulvo::document::NodeId word;  // the text node of the middle paragraph
  ulvo::document::NodeId middle;  // the middle paragraph
  std::size_t generation = 1;

  Page() {
    text.add_font(platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 64u << 20).value())
        .value();
    doc = ulvo_testing::xml_document(page()).value();
    host.append(SHEET);
    middle = *ulvo_testing::by_id(doc, "p" + std::to_string(SECTIONS / 2));
    word = doc.children(middle)[0];
    restyle();
  }
  void restyle() {
    ulvo::style::cascade::CascadeInputs inputs;
    inputs.host_sheets = host.sheets;
    inputs.fonts = &text;
    cascade.set_font_bindings(text.bindings());
    cascade.update_at(doc, inputs, generation, ulvo::style::cascade::Viewport{800, 600});
  }
  // Gives the shaped text back to the shape cache and drops the previous result (the renderer
  // keeps it until the new one is made; its teardown is not part of the pass).
  void release() {
    for (auto& c : base.contexts) c.content.release(&text);
    base = ulvo::layout::base::BaseLayout::empty(800, 600);
  }
  // Nothing shaped survives: neither the contents' buffers nor the words the shaper keeps.
  void forget_shaped_text() {
    text.shape_cache().clear();
    text.font_system().shape_buffer().forget_shaped_runs();
  }
  void lay_out(float width = 800) {
    base = ulvo::layout::base::build_base(doc, cascade.map(), &text, {}, nullptr, width, 600);
  }
  // The document patched; the restyle is the caller's.
  void change_word(bool changed) {
    const std::string t = changed ? "This paragraph of section changed " : "This paragraph of section ";
    doc.apply(doc.revision(), {{ulvo::document::op::SetText{word, t + std::to_string(SECTIONS / 2) + " holds "}}}).value();
  }
};

// Minor page faults of this process so far (fresh pages the allocator hands out are faulted in on
// their first write).
double page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt + usage.ru_majflt);
}

Page& shared_page() {
  static Page* p = new Page;
  return *p;
}

void BM_LayoutPageCold(benchmark::State& state) {
  Page& p = shared_page();
  double faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.release();
    p.forget_shaped_text();
    const double before = page_faults();
    state.ResumeTiming();
    p.lay_out();
    state.PauseTiming();
    faults += page_faults() - before;
    state.ResumeTiming();
  }
  state.counters["boxes"] = double(p.base.tree.boxes.size());
  state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LayoutPageCold)->Unit(benchmark::kMillisecond);

// Every element restyled: a new generation of the host sheets each round.
void BM_FullCascade(benchmark::State& state) {
  Page& p = shared_page();
  for (auto _ : state) {
    ++p.generation;
    p.restyle();
  }
}
BENCHMARK(BM_FullCascade)->Unit(benchmark::kMillisecond);

// The class "on" toggled on the middle paragraph (a colour rule reads it), the restyle timed.
void BM_RestyleAfterOneClassChanged(benchmark::State& state) {
  Page& p = shared_page();
  bool on = false;
  for (auto _ : state) {
    state.PauseTiming();
    on = !on;
    p.doc.apply(p.doc.revision(), {{ulvo::document::op::SetAttribute{p.middle, "class", on ? "on" : ""}}}).value();
    state.ResumeTiming();
    p.restyle();
  }
  if (on) {
    p.doc.apply(p.doc.revision(), {{ulvo::document::op::SetAttribute{p.middle, "class", ""}}}).value();
    p.restyle();
  }
}
BENCHMARK(BM_RestyleAfterOneClassChanged)->Unit(benchmark::kMicrosecond);

// The whole pass again each round, after `change` (timer paused) has changed the page and
// given back the width to lay it out at; with `restyle`, the restyle is timed before it.
template <class Change>
void relayout_rounds(benchmark::State& state, Change change, bool restyle = false) {
  Page& p = shared_page();
  p.release();
  p.lay_out();
  for (auto _ : state) {
    state.PauseTiming();
    const float width = change(p);
    p.release();
    state.ResumeTiming();
    if (restyle) p.restyle();
    p.lay_out(width);
  }
}

// The kept first pass laid out again in place each round, after `change` (timer paused) has
// changed the page and given back the width and the changed text nodes.
template <class Change>
void in_place_rounds(benchmark::State& state, Change change) {
  Page& p = shared_page();
  p.release();
  p.lay_out();
  for (auto _ : state) {
    state.PauseTiming();
    const auto [width, texts] = change(p);
    state.ResumeTiming();
    if (!ulvo::layout::base::relayout(p.base, p.doc, p.cascade.map(), &p.text, {}, nullptr, width, 600, texts)) {
      state.SkipWithError("the change was not laid out in place");
      break;
    }
  }
}

// After one word of one paragraph changed, the restyle and the kept first pass laid out again in
// place (what the renderer does for a change of text alone): the document patched outside the
// timer, as Chromium's timer starts after the text node's data is set and holds its style update
// and layout.
void BM_LayoutPageOneWordChanged(benchmark::State& state) {
  Page& p = shared_page();
  p.release();
  p.lay_out();
  bool changed = false;
  const std::vector<ulvo::document::NodeId> texts{p.word};
  for (auto _ : state) {
    state.PauseTiming();
    changed = !changed;
    const std::string t = changed ? "This paragraph of section changed " : "This paragraph of section ";
    p.change_word(changed);
    state.ResumeTiming();
    p.restyle();
    if (!ulvo::layout::base::relayout(p.base, p.doc, p.cascade.map(), &p.text, {}, nullptr, 800, 600, texts)) {
      state.SkipWithError("the change was not laid out in place");
      break;
    }
  }
}
BENCHMARK(BM_LayoutPageOneWordChanged)->Unit(benchmark::kMicrosecond);

// The cascade's part of the same change alone: the document patched outside the timer, the
// restyle timed.
void BM_RestyleAfterOneWordChanged(benchmark::State& state) {
  Page& p = shared_page();
  bool changed = false;
  for (auto _ : state) {
    state.PauseTiming();
    changed = !changed;
    p.change_word(changed);
    state.ResumeTiming();
    p.restyle();
  }
}
BENCHMARK(BM_RestyleAfterOneWordChanged)->Unit(benchmark::kMicrosecond);

// The same change, restyle and the whole first pass run again (contents from the shape cache).
void BM_LayoutPageOneWordChangedWholePass(benchmark::State& state) {
  bool changed = false;
  relayout_rounds(
      state,
      [&](Page& p) {
        changed = !changed;
        p.change_word(changed);
        return 800.0f;
      },
      true);
}
BENCHMARK(BM_LayoutPageOneWordChangedWholePass)->Unit(benchmark::kMillisecond);

// After the page's width changed between 800 and 801 px, the kept first pass laid out again in
// place (what the renderer does when a window is resized): the work of Chromium's relayout after
// the same width change.
void BM_LayoutPageWidthChanged(benchmark::State& state) {
  bool wider = false;
  in_place_rounds(state, [&](Page&) {
    wider = !wider;
    return std::pair{wider ? 801.0f : 800.0f, std::vector<ulvo::document::NodeId>{}};
  });
}
BENCHMARK(BM_LayoutPageWidthChanged)->Unit(benchmark::kMillisecond);

// The whole pass again after the same width change, every shaped text from the shape cache.
void BM_LayoutPageWidthChangedWholePass(benchmark::State& state) {
  bool wider = false;
  relayout_rounds(state, [&](Page&) {
    wider = !wider;
    return wider ? 801.0f : 800.0f;
  });
}
BENCHMARK(BM_LayoutPageWidthChangedWholePass)->Unit(benchmark::kMillisecond);

// The second pass over the kept first pass and 1,000 hit
// tests on a 25 × 40 grid of points over the first screen.
void BM_FinishLayoutAndHitTests(benchmark::State& state) {
  Page& p = shared_page();
  p.release();
  p.lay_out();
  ulvo::layout::ControlState control;
  std::size_t hits = 0;
  for (auto _ : state) {
    auto [tree, geom] = ulvo::layout::base::finish_layout(p.base, p.doc, p.cascade.map(), &p.text, control, true, 2);
    for (int i = 0; i < 1000; ++i) {
      const float x = 16.0f + 32.0f * static_cast<float>(i % 25), y = 7.5f + 15.0f * static_cast<float>(i / 25);
      hits += ulvo::layout::hit_test(tree, x, y).has_value();
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["boxes"] = double(p.base.tree.boxes.size());
}
BENCHMARK(BM_FinishLayoutAndHitTests)->Unit(benchmark::kMillisecond);

// The two halves alone. The second pass as the renderer runs it, into the storage of a tree two
// frames old; and into fresh storage, as the first frame does.
void BM_FinishLayout(benchmark::State& state) {
  Page& p = shared_page();
  p.release();
  p.lay_out();
  ulvo::layout::ControlState control;
  ulvo::layout::LayoutTree spare =
      ulvo::layout::base::finish_layout(p.base, p.doc, p.cascade.map(), &p.text, control, true, 2).first;
  for (auto _ : state) {
    auto result = ulvo::layout::base::finish_layout(p.base, p.doc, p.cascade.map(), &p.text, control, true, 2, &spare);
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    spare = std::move(result.first);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FinishLayout)->Unit(benchmark::kMillisecond);

void BM_FinishLayoutFresh(benchmark::State& state) {
  Page& p = shared_page();
  p.release();
  p.lay_out();
  ulvo::layout::ControlState control;
  for (auto _ : state) {
    auto result = ulvo::layout::base::finish_layout(p.base, p.doc, p.cascade.map(), &p.text, control, true, 2);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FinishLayoutFresh)->Unit(benchmark::kMillisecond);

void BM_ThousandHitTests(benchmark::State& state) {
  Page& p = shared_page();
  p.release();
  p.lay_out();
  const auto [tree, geom] =
      ulvo::layout::base::finish_layout(p.base, p.doc, p.cascade.map(), &p.text, ulvo::layout::ControlState{}, true, 2);
  std::size_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const float x = 16.0f + 32.0f * static_cast<float>(i % 25), y = 7.5f + 15.0f * static_cast<float>(i / 25);
      hits += ulvo::layout::hit_test(tree, x, y).has_value();
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_ThousandHitTests)->Unit(benchmark::kMicrosecond);

// A frame of the first 800 × 600 of the page at scale 1, whatever the page's length, painted as
// the renderer paints it: the finished tree over its first pass, with the index built once for
// the tree (BM_PaintIndex times that). The work should follow what the view shows.
struct FinishedPage {
  Page& p;
  std::pair<ulvo::layout::LayoutTree, ulvo::layout::base::PaintGeom> finished;
  FinishedPage(Page& page)
      : p(page),
        finished(ulvo::layout::base::finish_layout(p.base, p.doc, p.cascade.map(), &p.text,
                                                   ulvo::layout::ControlState{}, true, 1)) {}
  ulvo::paint::FrameSource source(const ulvo::paint::PaintIndex* index) const {
    return ulvo::paint::FrameSource{p.base, finished.second, index};
  }
};

void BM_PaintFixedView(benchmark::State& state) {
  Page& page = shared_page();
  page.release();
  page.lay_out();
  const FinishedPage f(page);
  const auto plain = f.source(nullptr);
  const ulvo::paint::PaintIndex index = ulvo::paint::index_frame(f.finished.first, &plain, 1);
  const auto source = f.source(&index);
  ulvo::paint::clip::MaskCache masks;
  std::vector<ulvo::paint::raster::Pixel> pixels(std::size_t{800} * 600);
  auto paint = [&] {
    return ulvo::paint::paint_target(f.finished.first, &source, &page.text, pixels, 800, 600, masks, nullptr, 1, 0);
  };
  ulvo::paint::PaintStats stats = paint();  // the glyph cache warmed
  for (auto _ : state) {
    stats = paint();
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["glyphs"] = double(stats.glyphs);
}
BENCHMARK(BM_PaintFixedView)->Unit(benchmark::kMillisecond);

// The index of the finished tree, built once a frame (linear in the tree), as the renderer builds
// it: into the previous frame's index, over a first pass that did not change since (its records
// of the boxes and text boxes kept). BM_PaintIndexFresh: into a new index, as for the first frame
// after a first pass, every box and text box read.
void BM_PaintIndex(benchmark::State& state) {
  Page& page = shared_page();
  page.release();
  page.lay_out();
  const FinishedPage f(page);
  const auto plain = f.source(nullptr);
  ulvo::paint::PaintIndex index = ulvo::paint::index_frame(f.finished.first, &plain, 1);
  for (auto _ : state) {
    ulvo::paint::index_frame(index, f.finished.first, &plain, 1);
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_PaintIndex)->Unit(benchmark::kMillisecond);

void BM_PaintIndexFresh(benchmark::State& state) {
  Page& page = shared_page();
  page.release();
  page.lay_out();
  const FinishedPage f(page);
  const auto plain = f.source(nullptr);
  for (auto _ : state) {
    auto index = ulvo::paint::index_frame(f.finished.first, &plain, 1);
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_PaintIndexFresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // `--sections N` is taken out before the benchmark library reads the rest.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--sections") != 0) continue;
    SECTIONS = std::max(1, std::atoi(argv[i + 1]));
    for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
    argc -= 2;
    break;
  }
  if (argc > 1 && std::strcmp(argv[1], "--print-page") == 0) {
    std::printf("%s\n--\n%s", page().c_str(), SHEET);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
