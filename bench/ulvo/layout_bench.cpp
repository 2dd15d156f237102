// The first layout pass over a page of about 2,000 boxes with text (sections of a flex header,
// a paragraph with inline elements, a grid of cells and a list), with the embedded Noto Sans:
// from scratch (empty shape cache); after the width changed by 1 px and after one word of one
// paragraph changed, the kept pass laid out again in place, and for comparison the whole pass
// again (every shaped text from the shape cache). Then the second pass over the kept first
// pass with 1,000 hit tests spread over the page, as a frame of pointer movement does them.
// `layout_bench --print-page` prints the page and its sheet, separated by a line "--", for the
// Chromium side (bench/ulvo/layout_chromium.py).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/support/fs.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

constexpr int SECTIONS = 100;

constexpr const char* SHEET =
    ".section { padding: 8px; border-bottom: 1px solid #ccc }\n"
    ".head { display: flex; justify-content: space-between; align-items: center; gap: 8px }\n"
    ".cells { display: grid; grid-template-columns: 1fr 1fr 2fr; gap: 4px }\n"
    ".cell { padding: 2px 4px; border: 1px solid #ddd }\n"
    "ul { padding-left: 20px; margin: 4px 0 }\n"
    "p { margin: 4px 0 }\n";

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

  Page() {
    text.add_font(platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 64u << 20).value())
        .value();
    doc = ulvo_testing::xml_document(page()).value();
    host.append(SHEET);
    word = doc.children(*ulvo_testing::by_id(doc, "p" + std::to_string(SECTIONS / 2)))[0];
    restyle();
  }
  void restyle() {
    ulvo::style::cascade::CascadeInputs inputs;
    inputs.host_sheets = host.sheets;
    inputs.fonts = &text;
    cascade.set_font_bindings(text.bindings());
    cascade.update_at(doc, inputs, 1, ulvo::style::cascade::Viewport{800, 600});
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
  void change_word(bool changed) {
    const std::string t = changed ? "This paragraph of section changed " : "This paragraph of section ";
    doc.apply(doc.revision(), {{ulvo::document::op::SetText{word, t + std::to_string(SECTIONS / 2) + " holds "}}}).value();
    restyle();
  }
};

Page& shared_page() {
  static Page* p = new Page;
  return *p;
}

void BM_LayoutPageCold(benchmark::State& state) {
  Page& p = shared_page();
  for (auto _ : state) {
    state.PauseTiming();
    p.release();
    p.forget_shaped_text();
    state.ResumeTiming();
    p.lay_out();
  }
  state.counters["boxes"] = double(p.base.tree.boxes.size());
}
BENCHMARK(BM_LayoutPageCold)->Unit(benchmark::kMillisecond);

// The whole pass again each round, after `change` (timer paused) has changed the page and
// given back the width to lay it out at.
template <class Change>
void relayout_rounds(benchmark::State& state, Change change) {
  Page& p = shared_page();
  p.release();
  p.lay_out();
  for (auto _ : state) {
    state.PauseTiming();
    const float width = change(p);
    p.release();
    state.ResumeTiming();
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

// After one word of one paragraph changed, the kept first pass laid out again in place (what
// the renderer does for a change of text alone).
void BM_LayoutPageOneWordChanged(benchmark::State& state) {
  bool changed = false;
  in_place_rounds(state, [&](Page& p) {
    changed = !changed;
    p.change_word(changed);
    return std::pair{800.0f, std::vector<ulvo::document::NodeId>{p.word}};
  });
}
BENCHMARK(BM_LayoutPageOneWordChanged)->Unit(benchmark::kMicrosecond);

// The cascade's part of the same change (Chromium's forced layout includes its style update):
// the document patched outside the timer, the restyle timed.
void BM_RestyleAfterOneWordChanged(benchmark::State& state) {
  Page& p = shared_page();
  bool changed = false;
  for (auto _ : state) {
    state.PauseTiming();
    changed = !changed;
    const std::string t = changed ? "This paragraph of section changed " : "This paragraph of section ";
    p.doc.apply(p.doc.revision(), {{ulvo::document::op::SetText{p.word, t + std::to_string(SECTIONS / 2) + " holds "}}})
        .value();
    state.ResumeTiming();
    p.restyle();
  }
}
BENCHMARK(BM_RestyleAfterOneWordChanged)->Unit(benchmark::kMicrosecond);

// The same change with the whole first pass run again (contents from the shape cache).
void BM_LayoutPageOneWordChangedWholePass(benchmark::State& state) {
  bool changed = false;
  relayout_rounds(state, [&](Page& p) {
    changed = !changed;
    p.change_word(changed);
    return 800.0f;
  });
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

// The two halves alone.
void BM_FinishLayout(benchmark::State& state) {
  Page& p = shared_page();
  p.release();
  p.lay_out();
  ulvo::layout::ControlState control;
  for (auto _ : state) {
    auto result = ulvo::layout::base::finish_layout(p.base, p.doc, p.cascade.map(), &p.text, control, true, 2);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FinishLayout)->Unit(benchmark::kMillisecond);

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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--print-page") == 0) {
    std::printf("%s\n--\n%s", page().c_str(), SHEET);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
