// Applies 10,000 patches of 10 ops each to a document of 5,000 nodes. Every patch sets
// attributes and texts, moves a paragraph, and creates, inserts and removes a span, so the node
// count stays at 5,000. Reports ops per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"

namespace {

namespace d = ulvo::document;
namespace o = ulvo::document::op;

// The counts add up to 5,000 nodes: 1 root, 48 sections, 2 × 2,475 = 4,950 paragraph and text
// nodes, and 1 span. ApplyPatches works out the same sum for its check, so a changed constant
// carries through.
constexpr std::uint64_t SECTIONS = 48;
constexpr std::uint64_t PARAGRAPHS = 2475;
constexpr std::size_t PATCHES = 10000;

// Ids: 1 root, 2.. sections, then paragraph i and its text at P0 + 2i and P0 + 2i + 1, then spans.
constexpr std::uint64_t FIRST_SECTION = 2;
constexpr std::uint64_t FIRST_PARAGRAPH = FIRST_SECTION + SECTIONS;
// With the values above, paragraphs start at 50 and spans at 50 + 4,950 = 5,000. Spans must stay
// the last range, because every patch takes a new span id and the ids run on upwards.
constexpr std::uint64_t FIRST_SPAN = FIRST_PARAGRAPH + 2 * PARAGRAPHS;

d::NodeId section(std::uint64_t i) { return d::NodeId{FIRST_SECTION + i}; }
d::NodeId paragraph(std::uint64_t i) { return d::NodeId{FIRST_PARAGRAPH + 2 * i}; }
// A paragraph and its text sit on neighbouring ids: paragraph 3 is 56 and its text 57.
d::NodeId text_of(std::uint64_t i) { return d::NodeId{FIRST_PARAGRAPH + 2 * i + 1}; }

// Each node is created before it is inserted, and a text goes into its paragraph while that
// paragraph is still outside the tree. The root is the one node inserted with an empty parent.
std::vector<o::Op> initial_document() {
  std::vector<o::Op> ops;
  ops.push_back(o::CreateElement{d::NodeId{1}, "main"});
  ops.push_back(o::Insert{d::NodeId{1}, {}, {}});
  for (std::uint64_t s = 0; s < SECTIONS; ++s) {
    ops.push_back(o::CreateElement{section(s), "section"});
    ops.push_back(o::Insert{section(s), d::NodeId{1}, {}});
  }
  for (std::uint64_t p = 0; p < PARAGRAPHS; ++p) {
    ops.push_back(o::CreateElement{paragraph(p), "p"});
    ops.push_back(o::CreateText{text_of(p), "paragraph " + std::to_string(p)});
    ops.push_back(o::Insert{text_of(p), paragraph(p), {}});
    // Paragraphs are dealt round the sections. 2,475 = 48 × 51 + 27, so the first 27 sections
    // start with 52 and the others with 51.
    ops.push_back(o::Insert{paragraph(p), section(p % SECTIONS), {}});
  }
  // The span that the first patch removes; without it that patch would have no old span to name.
  ops.push_back(o::CreateElement{d::NodeId{FIRST_SPAN}, "span"});
  ops.push_back(o::Insert{d::NodeId{FIRST_SPAN}, paragraph(0), {}});
  return ops;
}

std::vector<std::vector<o::Op>> patches() {
  // A fixed seed gives the same patches in every run, so figures can be compared.
  std::mt19937_64 random(2024);
  auto any_paragraph = [&] { return random() % PARAGRAPHS; };
  static const char* const classes[] = {"lead", "muted", "small", "step", "step step--done", "alert", "grow", "x"};
  std::vector<std::vector<o::Op>> out(PATCHES);
  for (std::size_t i = 0; i < PATCHES; ++i) {
    // Patch i creates span 5,001 + i and removes span 5,000 + i, which the patch before it made
    // (for patch 0, the initial document). The patches therefore work only in this order and only
    // once per document.
    const d::NodeId span{FIRST_SPAN + 1 + i};
    const d::NodeId old_span{FIRST_SPAN + i};
    auto& ops = out[i];
    // Ten is also the factor in SetItemsProcessed below; an op added to or taken from a patch has
    // to change both.
    ops.reserve(10);
    ops.push_back(o::SetAttribute{paragraph(any_paragraph()), "class", classes[i % 8]});
    ops.push_back(o::SetAttribute{paragraph(any_paragraph()), "data-n", std::to_string(i)});
    ops.push_back(o::SetText{text_of(any_paragraph()), "changed " + std::to_string(i)});
    ops.push_back(o::SetText{text_of(any_paragraph()), "again " + std::to_string(i)});
    ops.push_back(o::SetAttribute{section(random() % SECTIONS), "title", std::to_string(i)});
    ops.push_back(o::Insert{paragraph(any_paragraph()), section(random() % SECTIONS), {}});
    ops.push_back(o::CreateElement{span, "span"});
    ops.push_back(o::Insert{span, paragraph(any_paragraph()), {}});
    ops.push_back(o::Remove{old_span});
    ops.push_back(o::SetAttribute{span, "class", "fresh"});
  }
  return out;
}

void ApplyPatches(benchmark::State& state) {
  const auto setup = initial_document();
  const auto work = patches();
  for (auto _ : state) {
    state.PauseTiming();
    // Each round needs a new document, since the patches create ids that the previous round has
    // already used. Building it stays outside the timing.
    d::Document doc;
    if (!doc.apply(doc.revision(), setup)) state.SkipWithError("setup patch failed");
    state.ResumeTiming();
    for (const auto& patch : work) {
      auto r = doc.apply(doc.revision(), patch);
      if (!r) {
        state.SkipWithError(r.error().display().c_str());
        break;
      }
    }
    benchmark::DoNotOptimize(doc.revision());
    state.PauseTiming();
    // Every patch adds one span and removes one, so any other count means an op did not do its
    // work.
    if (doc.live().size() != 1 + SECTIONS + 2 * PARAGRAPHS + 1) state.SkipWithError("node count drifted");
    state.ResumeTiming();
  }
  // One round counts as 10,000 × 10 = 100,000 items; the ops of the setup are left out.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PATCHES * 10));
  state.counters["nodes"] = static_cast<double>(1 + SECTIONS + 2 * PARAGRAPHS + 1);
}

BENCHMARK(ApplyPatches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
