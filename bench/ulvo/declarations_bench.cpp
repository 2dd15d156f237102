// Parses the declaration blocks of a 2,000-rule stylesheet (as the sheet parser hands each rule
// body to the declaration parser), and applies the kept declarations of every rule to a style
// (as the cascade does for one element each rule matches).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "ulvo/style/custom.hpp"
#include "ulvo/style/parse.hpp"

namespace {

namespace p = ulvo::style::parse;

constexpr int RULES = 2000;

// Rule bodies of the kind a component theme has: boxes, text, flex and grid, borders, shadows,
// colours and a few custom-property references.
std::vector<std::string> rule_bodies() {
  static const char* const templates[] = {
      "display: flex; flex-direction: column; gap: {0}px; padding: {0}px {1}px; margin: 0 auto; "
      "background-color: #{2:06x}; color: rgb({3}, {4}, {5})",
      "font: {6} {0}px/1.4 Georgia, serif; letter-spacing: 0.{1}px; text-align: center; "
      "text-transform: uppercase; white-space: nowrap; text-overflow: ellipsis",
      "width: calc(100% - {0}px); max-width: {1}em; min-height: {2}vh; border: 1px solid #{2:06x}; "
      "border-radius: {3}px; box-shadow: 0 {4}px {5}px rgba(0, 0, 0, 0.2)",
      "display: grid; grid-template-columns: repeat(auto-fill, minmax({0}px, 1fr)); grid-row: 1 / -1; "
      "align-items: center; justify-content: space-between",
      "padding: var(--kit-pad, {0}px) var(--kit-gap); color: var(--kit-fg); background: var(--kit-bg); "
      "border-color: var(--kit-border, #ccc)",
      "position: relative; top: {0}px; left: -{1}px; opacity: 0.{2}; cursor: pointer; "
      "overflow: hidden auto; flex: 1 1 {3}px",
  };
  std::vector<std::string> bodies;
  bodies.reserve(RULES);
  for (int i = 0; i < RULES; ++i) {
    const int t = i % 6;
    bodies.push_back(fmt::format(fmt::runtime(templates[t]), 1 + i % 17, 2 + i % 13, (i * 2654435761u) & 0xffffff,
                                 i % 256, (i * 7) % 256, (i * 13) % 256, i % 2 ? "bold" : "italic"));
  }
  return bodies;
}

const ulvo::style::custom::Customs& customs() {
  static const ulvo::style::custom::Customs values = {
      {"--kit-pad", "8px"}, {"--kit-gap", "12px"}, {"--kit-fg", "#222"}, {"--kit-bg", "white"}};
  return values;
}

void ParseBlocks(benchmark::State& state) {
  const std::vector<std::string> bodies = rule_bodies();
  std::size_t declarations = 0;
  for (auto _ : state) {
    declarations = 0;
    for (const std::string& body : bodies) {
      const p::Block block = p::block(body);
      declarations += block.declarations.size();
      benchmark::DoNotOptimize(block);
    }
  }
  state.counters["declarations"] = static_cast<double>(declarations);
}
BENCHMARK(ParseBlocks)->Unit(benchmark::kMillisecond);

void ApplyDeclarations(benchmark::State& state) {
  std::vector<p::Block> blocks;
  for (const std::string& body : rule_bodies()) blocks.push_back(p::block(body));
  p::ApplyContext context;
  context.parent_font_size = 16;
  context.root_font_size = 16;
  context.viewport = {{1024, 768}};
  for (auto _ : state) {
    for (const p::Block& block : blocks) {
      ulvo::style::ComputedStyle style;
      for (const p::Declaration& d : block.declarations) {
        benchmark::DoNotOptimize(p::apply_declaration(style, d, customs(), context));
      }
      benchmark::DoNotOptimize(style);
    }
  }
}
BENCHMARK(ApplyDeclarations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
