// Block layout of a 10,001-box tree: 100 sections of 9 rows of 10 leaves, with paddings,
// borders, collapsing margins, auto-margin centring, min/max limits and text-like leaves.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../../platform/boxlayout/tests/node_tree.hpp"

namespace {

using namespace platform::boxlayout;
using platform::boxlayout::testing::NodeTree;

// A paragraph-like leaf: 40 px at its narrowest, 160 px on one line, 18 px per line.
Size<float> words(Size<std::optional<float>> known, Size<AvailableSpace> available) {
  float w = 160;
  if (known.width) w = *known.width;
  else if (available.width.kind() == AvailableSpace::Kind::MinContent) w = 40;
  else if (available.width.is_definite()) w = std::fmin(160.0f, std::fmax(40.0f, *available.width.value()));
  return {w, known.height.value_or(18.0f * std::ceil(160.0f / std::fmax(w, 40.0f)))};
}

struct Page {
  NodeTree tree;
  NodeId root = 0;
  NodeId some_leaf = 0;
};

Page make_page() {
  Page p;
  std::vector<NodeId> sections;
  for (int s = 0; s < 100; ++s) {
    std::vector<NodeId> rows;
    for (int r = 0; r < 9; ++r) {
      std::vector<NodeId> leaves;
      for (int l = 0; l < 10; ++l) {
        Style leaf;
        leaf.margin.top = LengthPercentageAuto::length(static_cast<float>(l % 3) * 4);
        leaf.margin.bottom = LengthPercentageAuto::length(6);
        leaf.padding.left = LengthPercentage::percent(0.02f);
        if (l % 4 == 0) leaf.size.height = Dimension::length(24);
        if (l % 5 == 0) leaf.max_size.width = Dimension::percent(0.6f);
        const NodeId id = p.tree.add(leaf, {}, l % 2 ? NodeTree::Measure(words) : NodeTree::Measure());
        if (s == 50 && r == 4 && l == 5) p.some_leaf = id;
        leaves.push_back(id);
      }
      Style row;
      row.margin = {LengthPercentageAuto::automatic(), LengthPercentageAuto::automatic(),
                    LengthPercentageAuto::length(8), LengthPercentageAuto::length(8)};
      row.max_size.width = Dimension::length(640);
      row.padding = {LengthPercentage::length(4), LengthPercentage::length(4), LengthPercentage::length(0),
                     LengthPercentage::length(0)};
      rows.push_back(p.tree.add(row, std::move(leaves)));
    }
    Style section;
    section.border = {LengthPercentage::length(1), LengthPercentage::length(1), LengthPercentage::length(1),
                      LengthPercentage::length(1)};
    section.padding.top = LengthPercentage::length(10);
    section.margin.bottom = LengthPercentageAuto::length(12);
    sections.push_back(p.tree.add(section, std::move(rows)));
  }
  p.root = p.tree.add(Style{}, std::move(sections));
  return p;
}

// Every box laid out anew: the room's width changes on each iteration, as in a resize.
void BM_BlockTreeFullLayout(benchmark::State& state) {
  Page p = make_page();
  float width = 800;
  for (auto _ : state) {
    width = width == 800 ? 801 : 800;
    benchmark::DoNotOptimize(
        compute_root_layout(p.tree, p.root, {AvailableSpace::definite(width), AvailableSpace::definite(600)}));
  }
  state.counters["boxes"] = static_cast<double>(p.tree.size());
}
BENCHMARK(BM_BlockTreeFullLayout)->Unit(benchmark::kMicrosecond);

// One leaf's style changes: only the path to the root is cleared, the rest comes from caches.
void BM_BlockTreeRelayoutAfterOneChange(benchmark::State& state) {
  Page p = make_page();
  const Size<AvailableSpace> room{AvailableSpace::definite(800), AvailableSpace::definite(600)};
  compute_root_layout(p.tree, p.root, room);
  float pad = 0;
  for (auto _ : state) {
    pad = pad == 0 ? 1 : 0;
    Style s = p.tree.style(p.some_leaf);
    s.padding.right = LengthPercentage::length(pad);
    p.tree.set_style(p.some_leaf, s);
    benchmark::DoNotOptimize(compute_root_layout(p.tree, p.root, room));
  }
}
BENCHMARK(BM_BlockTreeRelayoutAfterOneChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
