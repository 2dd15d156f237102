// Input at the far end of its sizes, each at growing sizes in one run so that the smallest is the
// baseline of the others (what stays flat or linear is read off the figures):
//  - a descendant selector of 8, 1,000 and 1,000,000 compounds matched against every element of
//    a 1,000-deep document: the time of one element test;
//  - the full cascade of a block holding 25,000 to 200,000 sibling spans, each with a text, and
//    the first layout pass over them: the time per span;
//  - the first layout pass of one line of 128 KiB to 1 MiB of words: the time, and the heap
//    bytes the base layout holds per character (counter `bytes_per_char`; `buffer_bytes_per_char`
//    of them are the inline contents' shaped buffers).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "platform/support/fs.hpp"
#include "ulvo/css/selector.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/pseudo.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/text/system.hpp"

namespace {

namespace d = ulvo::document;
namespace o = ulvo::document::op;
namespace sel = ulvo::css::selector;
namespace cas = ulvo::style::cascade;

d::Document build(const std::vector<o::Op>& ops) {
  d::Document doc;
  if (!doc.apply(doc.revision(), ops)) std::abort();
  return doc;
}

void BM_DescendantSelectorPerElement(benchmark::State& state) {
  constexpr std::uint64_t DEPTH = 1000;
  std::vector<o::Op> ops;
  for (std::uint64_t n = 1; n <= DEPTH; ++n) {
    ops.push_back(o::CreateElement{d::NodeId{n}, "div"});
    ops.push_back(o::Insert{d::NodeId{n}, n == 1 ? std::nullopt : std::optional<d::NodeId>(d::NodeId{n - 1}), {}});
  }
  const d::Document doc = build(ops);
  const ulvo::pseudo::PseudoMap pseudo;
  const sel::MatchContext context(doc, pseudo);
  // `p div div … div`: every element is a candidate, and the chain fails at its far end.
  std::string text = "p";
  for (std::int64_t k = 1; k < state.range(0); ++k) text += " div";
  auto parsed = sel::parse_list(text);
  if (!parsed) std::abort();
  const sel::Selector& selector = (*parsed)[0];
  std::uint64_t matched = 0;
  for (auto _ : state) {
    for (std::uint64_t n = 1; n <= DEPTH; ++n)
      matched += selector.matches_generated(context, d::NodeId{n}, sel::Target::Element);
  }
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(state.iterations() * DEPTH);
}
BENCHMARK(BM_DescendantSelectorPerElement)->Arg(8)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_SiblingSpansCascade(benchmark::State& state) {
  const auto spans = static_cast<std::uint64_t>(state.range(0));
  std::vector<o::Op> ops;
  ops.push_back(o::CreateElement{d::NodeId{1}, "div"});
  ops.push_back(o::Insert{d::NodeId{1}, std::nullopt, {}});
  for (std::uint64_t k = 0; k < spans; ++k) {
    const d::NodeId span{2 + 2 * k}, text{3 + 2 * k};
    ops.push_back(o::CreateElement{span, "span"});
    ops.push_back(o::CreateText{text, "word "});
    ops.push_back(o::Insert{text, span, {}});
    ops.push_back(o::Insert{span, d::NodeId{1}, {}});
  }
  const d::Document doc = build(ops);
  for (auto _ : state) {
    cas::Cascade cascade;
    cas::CascadeInputs inputs;
    benchmark::DoNotOptimize(cascade.update_at(doc, inputs, 1, cas::Viewport{800, 600}));
  }
  state.SetItemsProcessed(state.iterations() * spans);
}
BENCHMARK(BM_SiblingSpansCascade)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The same spans through the first layout pass (Noto Sans, 800 px wide: about 1,500 lines at
// 200,000 spans), where every line places the fragments of the spans on it.
void BM_SiblingSpansFirstPass(benchmark::State& state) {
  const auto spans = static_cast<std::uint64_t>(state.range(0));
  std::vector<o::Op> ops;
  ops.push_back(o::CreateElement{d::NodeId{1}, "div"});
  ops.push_back(o::Insert{d::NodeId{1}, std::nullopt, {}});
  for (std::uint64_t k = 0; k < spans; ++k) {
    const d::NodeId span{2 + 2 * k}, text{3 + 2 * k};
    ops.push_back(o::CreateElement{span, "span"});
    ops.push_back(o::CreateText{text, "word "});
    ops.push_back(o::Insert{text, span, {}});
    ops.push_back(o::Insert{span, d::NodeId{1}, {}});
  }
  const d::Document doc = build(ops);
  ulvo::text::TextSystem text;
  auto font = platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 1 << 24);
  if (!font || !text.add_font(std::move(*font))) std::abort();
  cas::Cascade cascade;
  cascade.set_font_bindings(text.bindings());
  cas::CascadeInputs inputs;
  inputs.fonts = &text;
  cascade.update_at(doc, inputs, 1, cas::Viewport{800, 600});
  for (auto _ : state) {
    auto base = ulvo::layout::base::build_base(doc, cascade.map(), &text, {}, nullptr, 800, 600);
    benchmark::DoNotOptimize(base);
    state.PauseTiming();
    for (auto& c : base.contexts) c.content.release(nullptr);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * spans);
}
BENCHMARK(BM_SiblingSpansFirstPass)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The bytes the heap has handed out, the blocks it mapped on their own (large vectors) included.
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_OneHugeLine(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::string line;
  line.reserve(bytes + 8);
  for (std::size_t k = 0; line.size() < bytes; ++k) line += k % 3 ? "words " : "layout ";
  line.resize(bytes);
  const d::Document doc = build({o::CreateElement{d::NodeId{1}, "div"}, o::CreateText{d::NodeId{2}, line},
                                 o::Insert{d::NodeId{2}, d::NodeId{1}, {}}, o::Insert{d::NodeId{1}, std::nullopt, {}}});
  ulvo::text::TextSystem text;
  auto font = platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 1 << 24);
  if (!font || !text.add_font(std::move(*font))) std::abort();
  cas::Cascade cascade;
  cascade.set_font_bindings(text.bindings());
  cas::CascadeInputs inputs;
  inputs.fonts = &text;
  cascade.update_at(doc, inputs, 1, cas::Viewport{800, 600});
  double held = 0, shaped = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    auto base = ulvo::layout::base::build_base(doc, cascade.map(), &text, {}, nullptr, 800, 600);
    const std::size_t built = heap_in_use();
    held = static_cast<double>(built - before);
    benchmark::DoNotOptimize(base);
    state.PauseTiming();
    for (auto& c : base.contexts) c.content.release(nullptr);
    shaped = static_cast<double>(built - heap_in_use());
    state.ResumeTiming();
  }
  state.counters["bytes_per_char"] = held / static_cast<double>(bytes);
  // Of those, the shaped and wrapped buffers the inline contents keep (the rest is the tree).
  state.counters["buffer_bytes_per_char"] = shaped / static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_OneHugeLine)->Arg(128 << 10)->Arg(512 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
