// The cascade of a 5,000-element document under a 200-rule sheet: a full restyle, and the
// restyle after one element's class changes. Both sides make the same changes: the class "alt"
// on the root toggled (a universal descendant rule reads it, so every element is restyled), and
// the class "on" toggled on one element's own classes. The same page is restyled by headless
// Chromium in the same run (tools/style-oracle --time, each change followed by
// getComputedStyle, after as many untimed rounds to warm it up), and both mean times are
// printed: five rounds, ours and Chromium in turn, and the medians of the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ulvo/document/op.hpp"
#include "ulvo/style/cascade.hpp"

namespace {

namespace cas = ulvo::style::cascade;
namespace o = ulvo::document::op;
using ulvo::document::NodeId;

// One element of the page: its parent (index), tag and class.
struct Spec {
  int parent;
  const char* tag;
  std::string cls;
};

// 49 sections of a title and 10 rows of 10 cells, a footer and the root: 5,000 elements.
std::vector<Spec> page() {
  std::vector<Spec> out = {{-1, "div", "doc"}};
  for (int s = 0; s < 49; ++s) {
    const int section = static_cast<int>(out.size());
    out.push_back({0, "section", "section s" + std::to_string(s % 7)});
    out.push_back({section, "h2", "title"});
    for (int r = 0; r < 10; ++r) {
      const int row = static_cast<int>(out.size());
      out.push_back({section, "div", "row r" + std::to_string(r % 4) + (r % 3 == 0 ? " wide" : "")});
      for (int c = 0; c < 9; ++c) {
        const char* tag = c % 3 == 0 ? "span" : c % 3 == 1 ? "b" : "div";
        out.push_back({row, tag, "cell c" + std::to_string(c) + (c == 4 ? " on" : "")});
      }
    }
  }
  out.push_back({0, "footer", "footer"});
  return out;
}

// 200 rules of the usual kinds: classes, types, descendants and children, structural
// pseudo-classes, attributes, custom properties, em sizes.
std::string sheet() {
  std::string out = ".doc { --accent: rgb(30, 90, 200); --gap: 4px; font-size: 15px; color: rgb(20, 20, 20) }\n";
  out += ".alt * { outline-offset: 1px }\n";
  const char* colours[] = {"rgb(200, 0, 0)", "rgb(0, 120, 0)", "var(--accent)", "rgba(0, 0, 0, 0.5)", "#336699"};
  int n = 2;
  for (int i = 0; n < 200; ++i) {
    const std::string k = std::to_string(i % 9);
    const std::string r = std::to_string(i % 4);
    const std::string s = std::to_string(i % 7);
    switch (i % 10) {
      case 0:
        out += ".c" + k + " { color: " + colours[i % 5] + "; padding: " + std::to_string(i % 5) + "px }\n";
        break;
      case 1:
        out += ".r" + r + " > .c" + k + " { margin-left: var(--gap); width: " + std::to_string(10 + i % 40) + "px }\n";
        break;
      case 2:
        out += ".s" + s + " .row .cell { font-size: 0.9em; line-height: 1.4 }\n";
        break;
      case 3:
        out += ".row:nth-child(2n+1) .c" + k + " { background-color: " + colours[(i + 1) % 5] + " }\n";
        break;
      case 4:
        out += "section.s" + s + " > h2 { font-size: 1.5em; font-weight: 600; margin: 0 0 var(--gap) }\n";
        break;
      case 5:
        out += ".wide .c" + k + ":first-child { display: inline-block; min-width: 2em }\n";
        break;
      case 6:
        out += "div.cell.c" + k + " { border: 1px solid " + colours[i % 5] + " }\n";
        break;
      case 7:
        out += ".on.c" + k + " { color: var(--accent); text-decoration: underline }\n";
        break;
      case 8:
        out += ".row.r" + r + " b { letter-spacing: 0.05em; opacity: 0.9 }\n";
        break;
      default:
        out += ".section .title + .row { padding-top: " + std::to_string(i % 6) + "px; --gap: " + std::to_string(2 + i % 5) + "px }\n";
        break;
    }
    ++n;
  }
  return out;
}

struct World {
  ulvo::document::Document doc;
  std::vector<ulvo::css::StyleSheet> host;
  cas::CascadeInputs inputs;
  cas::Cascade cascade;
  NodeId target;  // the element whose class the one-class restyle changes
  std::string target_class;
  std::string root_class;
  std::size_t generation = 1;

  World() {
    const auto specs = page();
    std::vector<o::Op> ops;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      const NodeId id{i + 1};
      ops.push_back(o::CreateElement{id, specs[i].tag});
      ops.push_back(o::SetAttribute{id, "class", specs[i].cls});
      if (specs[i].parent < 0) {
        ops.push_back(o::Insert{id, std::nullopt, std::nullopt});
      } else {
        ops.push_back(o::Insert{id, NodeId{static_cast<std::uint64_t>(specs[i].parent) + 1}, std::nullopt});
      }
    }
    (void)doc.apply(doc.revision(), ops);
    host.push_back(ulvo::css::StyleSheet::parse_mode(sheet(), 0).sheet);
    inputs.host_sheets = host;
    target = NodeId{specs.size() / 2};
    target_class = specs[specs.size() / 2 - 1].cls;
    root_class = specs[0].cls;
    cascade.update_at(doc, inputs, generation, cas::Viewport{800, 600});
  }

  // The class "alt" toggled on the root: every element below is restyled.
  std::size_t full() {
    alt = !alt;
    (void)doc.apply(doc.revision(), std::vector<o::Op>{o::SetAttribute{NodeId{1}, "class", alt ? root_class + " alt" : root_class}});
    return cascade.update_at(doc, inputs, generation, cas::Viewport{800, 600}).computed;
  }

  std::size_t one_class(bool on) {
    (void)doc.apply(doc.revision(), std::vector<o::Op>{o::SetAttribute{target, "class", on ? target_class + " on" : target_class}});
    return cascade.update_at(doc, inputs, generation, cas::Viewport{800, 600}).computed;
  }
  bool alt = false;
};

void BM_FullCascade(benchmark::State& state) {
  World w;
  for (auto _ : state) benchmark::DoNotOptimize(w.full());
  state.counters["elements"] = static_cast<double>(w.cascade.map().styles.size());
  state.counters["rules"] = static_cast<double>(w.host[0].rules.size());
}
BENCHMARK(BM_FullCascade)->Unit(benchmark::kMillisecond);

void BM_OneClassRestyle(benchmark::State& state) {
  World w;
  bool on = false;
  for (auto _ : state) benchmark::DoNotOptimize(w.one_class(on = !on));
}
BENCHMARK(BM_OneClassRestyle)->Unit(benchmark::kMicrosecond);

template <class F>
double mean_ms(int runs, F f) {
  double total = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f(i));
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  return total / runs;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

std::string page_html() {
  const auto specs = page();
  std::vector<std::vector<std::size_t>> children(specs.size());
  for (std::size_t i = 1; i < specs.size(); ++i) children[static_cast<std::size_t>(specs[i].parent)].push_back(i);
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>\n" + sheet() + "</style></head><body>\n";
  std::vector<std::pair<std::size_t, bool>> stack = {{0, false}};
  while (!stack.empty()) {
    auto [i, closing] = stack.back();
    stack.pop_back();
    if (closing) {
      html += std::string("</") + specs[i].tag + ">";
      continue;
    }
    html += std::string("<") + specs[i].tag + " id=\"e" + std::to_string(i + 1) + "\" class=\"" + specs[i].cls + "\">";
    stack.emplace_back(i, true);
    for (auto it = children[i].rbegin(); it != children[i].rend(); ++it) stack.emplace_back(*it, false);
  }
  return html + "\n</body></html>\n";
}

// Chromium's means from tools/style-oracle --time; negative when it cannot run.
std::pair<double, double> chromium_ms(int runs, std::size_t target) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  const fs::path file = fs::temp_directory_path() / "cascade-bench-page.html";
  std::ofstream(file) << page_html();
  const std::string cmd = "python3 '" + (root / "tools" / "style-oracle").string() + "' --time '" + file.string() +
                          "' --runs " + std::to_string(runs) + " --target e" + std::to_string(target) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, -1};
  std::string out;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), p)) out += buf.data();
  const int status = pclose(p);
  fs::remove(file);
  double full = -1;
  double one = -1;
  if (status != 0 || std::sscanf(out.c_str(), "chromium-full-ms %lf chromium-restyle-ms %lf", &full, &one) != 2) {
    std::fprintf(stderr, "Chromium baseline unavailable: %s\n", out.c_str());
    return {-1, -1};
  }
  return {full, one};
}

}  // namespace

int main(int argc, char** argv) {
  // --no-baseline: the Google Benchmark cases only (for a profiler), no interleaved rounds.
  bool baseline = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-baseline") {
      baseline = false;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!baseline) return 0;

  // Ours and Chromium in turn, five rounds; the medians of the rounds' means are compared.
  constexpr int runs = 100;
  constexpr int rounds = 5;
  World w;
  std::vector<double> full, one, chromium_full, chromium_one;
  for (int r = 0; r < rounds; ++r) {
    full.push_back(mean_ms(runs, [&](int) { return w.full(); }));
    one.push_back(mean_ms(runs * 10, [&](int i) { return w.one_class(i % 2 == 0); }));
    const auto [cf, co] = chromium_ms(runs, w.target.value);
    if (cf > 0) {
      chromium_full.push_back(cf);
      chromium_one.push_back(co);
    }
  }
  const double f = median(full);
  const double o = median(one);
  std::printf("%zu elements, %zu rules; median of %d rounds of %d: full cascade %.3f ms, one-class restyle %.4f ms\n",
              w.cascade.map().styles.size(), w.host[0].rules.size(), rounds, runs, f, o);
  if (!chromium_full.empty()) {
    const double cf = median(chromium_full);
    const double co = median(chromium_one);
    std::printf("Chromium: full %.3f ms (Chromium / ours %.2f), one-class %.4f ms (Chromium / ours %.2f)\n", cf,
                cf / f, co, co / o);
  }
  return 0;
}
