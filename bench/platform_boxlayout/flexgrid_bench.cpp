// Flex and grid layout of a page of 2,000-odd boxes: 20 sections, each a grid of a sidebar
// (a column of links) and a main area (an auto-fill grid of cards, each a flex column with a
// title, a growing body and a footer row). The same page, written in the fixture dialect, is
// laid out by Chromium through tools/layout-oracle --time in the same run. Two figures of the
// engine: a layout from scratch (every node's cache cleared first) and a relayout after the
// room's width changed between 800 and 801 px (the caches kept), each against Chromium's
// forced layout after the same width change; the engine's runs and Chromium's alternate, and
// the medians of the rounds are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../platform/boxlayout/tests/fixture.cpp"  // the page reader of the fixture tests

namespace {

using namespace platform::boxlayout;
using platform::boxlayout::testing::Fixture;

std::string page_html() {
  std::string h = "<div style=\"display: flex; flex-direction: column; padding: 16px; row-gap: 24px\">\n";
  for (int s = 0; s < 20; ++s) {
    h += " <div style=\"display: grid; grid-template-columns: 180px 1fr; column-gap: 16px\">\n";
    h += "  <div style=\"display: flex; flex-direction: column; row-gap: 6px; padding: 8px; border: 1px solid\">\n";
    for (int l = 0; l < 5; ++l) h += "   <div style=\"height: 18px; margin-left: " + std::to_string(l % 2 * 8) + "px\"></div>\n";
    h += "  </div>\n";
    h += "  <div style=\"display: grid; grid-template-columns: repeat(auto-fill, minmax(140px, 1fr)); gap: 10px\">\n";
    for (int c = 0; c < 16; ++c) {
      h += "   <div style=\"display: flex; flex-direction: column; padding: 6px; border: 1px solid\">\n";
      h += "    <div style=\"height: 20px; margin-bottom: 4px\"></div>\n";
      h += "    <div style=\"flex: 1; min-height: " + std::to_string(30 + c % 3 * 10) + "px\"></div>\n";
      h += "    <div style=\"display: flex; justify-content: space-between; align-items: center\">";
      h += "<div style=\"width: 40px; height: 16px\"></div><div style=\"width: 24px; height: 24px\"></div></div>\n";
      h += "   </div>\n";
    }
    h += "  </div>\n";
    h += " </div>\n";
  }
  h += "</div>\n";
  return h;
}

Size<AvailableSpace> room(float width) { return {AvailableSpace::definite(width), AvailableSpace::definite(600)}; }

void clear_caches(Fixture& fx) {
  for (NodeId node = 0; node < fx.tree.size(); ++node) fx.tree.cache(node).clear();
}

void BM_FlexGridPageFromScratch(benchmark::State& state) {
  Fixture fx = testing::parse_fixture(page_html());
  for (auto _ : state) {
    clear_caches(fx);
    benchmark::DoNotOptimize(compute_root_layout(fx.tree, fx.root, room(800)));
  }
  state.counters["boxes"] = static_cast<double>(fx.tree.size());
}
BENCHMARK(BM_FlexGridPageFromScratch)->Unit(benchmark::kMicrosecond);

void BM_FlexGridPageRelayout(benchmark::State& state) {
  Fixture fx = testing::parse_fixture(page_html());
  float width = 800;
  for (auto _ : state) {
    width = width == 800 ? 801 : 800;
    benchmark::DoNotOptimize(compute_root_layout(fx.tree, fx.root, room(width)));
  }
  state.counters["boxes"] = static_cast<double>(fx.tree.size());
}
BENCHMARK(BM_FlexGridPageRelayout)->Unit(benchmark::kMicrosecond);

// The engine's mean time of one layout in milliseconds, from scratch or as a relayout after
// the width changed, timed like Chromium's (clearing the caches is not timed).
double engine_ms(int runs, bool from_scratch) {
  Fixture fx = testing::parse_fixture(page_html());
  compute_root_layout(fx.tree, fx.root, room(800));
  double total = 0;
  for (int i = 0; i < runs; ++i) {
    if (from_scratch) clear_caches(fx);
    const auto t0 = std::chrono::steady_clock::now();
    compute_root_layout(fx.tree, fx.root, room(i % 2 ? 800.0f : 801.0f));
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  return total / runs;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Chromium's, from tools/layout-oracle --time over the same page; negative when it cannot run.
double chromium_ms(int runs) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  const fs::path page = fs::temp_directory_path() / "flexgrid-bench-page.html";
  std::ofstream(page) << page_html();
  const std::string cmd = "python3 '" + (root / "tools" / "layout-oracle").string() + "' --time '" + page.string() +
                          "' --runs " + std::to_string(runs) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), p)) out += buf.data();
  const int status = pclose(p);
  fs::remove(page);
  double ms = -1;
  if (status != 0 || std::sscanf(out.c_str(), "chromium-layout-ms %lf", &ms) != 1) {
    std::fprintf(stderr, "Chromium baseline unavailable: %s\n", out.c_str());
    return -1;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  constexpr int runs = 200, rounds = 5;
  std::vector<double> scratch, relayout, chromium;
  for (int r = 0; r < rounds; ++r) {
    scratch.push_back(engine_ms(runs, true));
    const double theirs = chromium_ms(runs);
    if (theirs > 0) chromium.push_back(theirs);
    relayout.push_back(engine_ms(runs, false));
  }
  const double s = median(scratch), l = median(relayout);
  std::printf("flex/grid page, median of %d rounds of %d layouts: engine from scratch %.3f ms, relayout %.3f ms", rounds,
              runs, s, l);
  if (!chromium.empty()) {
    const double c = median(chromium);
    std::printf(", Chromium %.3f ms: Chromium / engine %.2f from scratch, %.2f relayout", c, c / s, c / l);
  }
  std::printf("\n");
  return 0;
}
