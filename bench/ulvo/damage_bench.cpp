// The frame comparison over a 2,000-box frame after one box changed colour, and the union step
// of finishing 5,000 damage rectangles: our sweep against the plain restart-after-every-join scan,
// in the same run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ulvo/layout/tree.hpp"
#include "ulvo/paint/damage.hpp"

namespace {

using ulvo::paint::IntRect;
namespace damage = ulvo::paint::damage;

// A root holding rows of 40 small boxes each.
ulvo::layout::LayoutTree frame(std::size_t count) {
  ulvo::layout::LayoutTree t;
  for (std::size_t i = 0; i < count; ++i) {
    ulvo::layout::LayoutBox b;
    b.node = ulvo::document::NodeId{static_cast<std::uint32_t>(i + 1)};
    b.rect = i == 0 ? ulvo::text::Rect{0, 0, 1200, 900}
                    : ulvo::text::Rect{static_cast<float>((i % 40) * 30), static_cast<float>((i / 40) * 18), 26, 14};
    b.edit_style().background_color = ulvo::style::Color{200, 200, 220, 255};
    b.edit_style().font_size = 12;
    b.parent = i == 0 ? std::nullopt : std::optional<std::size_t>{0};
    b.end = i == 0 ? count : i + 1;
    t.box_of.edit()[b.node] = i;
    t.boxes.push_back(std::move(b));
  }
  return t;
}

void BM_DamageOneChange(benchmark::State& state) {
  const auto before = frame(2000);
  auto after = before;
  after.boxes.edit(1234).edit_style().background_color = ulvo::style::Color{255, 0, 0, 255};
  for (auto _ : state) {
    auto d = damage::damage(before, after, 1200, 900, 1);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DamageOneChange)->Unit(benchmark::kMicrosecond);

// 5,000 small rectangles scattered over a 4000 × 4000 target, about a third touching another.
std::vector<IntRect> scattered() {
  std::mt19937 rng(5000);
  std::uniform_int_distribution<int> pos(0, 3990), size(2, 30);
  std::vector<IntRect> out;
  for (int i = 0; i < 5000; ++i) {
    const int x = pos(rng), y = pos(rng);
    out.push_back({x, y, x + size(rng), y + size(rng)});
  }
  return out;
}

void BM_UniteFast(benchmark::State& state) {
  const auto rects = scattered();
  for (auto _ : state) {
    auto out = damage::unite_touching(rects);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_UniteFast)->Unit(benchmark::kMillisecond);

void BM_UnitePlain(benchmark::State& state) {
  const auto rects = scattered();
  for (auto _ : state) {
    auto out = damage::unite_touching_plain(rects);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_UnitePlain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
