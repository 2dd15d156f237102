// A 5,000-element SVG (shapes, strokes, dashes, gradients, opacity groups, a clip and use
// instances) cascaded and built into a scene, and the scene rasterised at 1024 × 1024; and the
// whole road from the file's text (XML read, cascade, scene, pixels), the work Chromium does
// past its start-up. The same file is drawn by headless Chromium in the same run
// (bench/ulvo/svg_chromium.py: screenshots of the file and of an empty SVG, the difference of
// their medians), after our median of as many whole roads; both figures and their ratio are
// printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "ulvo/style/cascade.hpp"
#include "ulvo/svg/scene.hpp"
#include "ulvo/svg/style.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

namespace fs = std::filesystem;
using ulvo::svg::scene::Scene;

// 50 groups of 99 shapes (5,000 elements), the root and 10 elements of defs.
std::string picture() {
  // The ids g, r and c are what the url(#...) references in the groups below point at, so an id
  // changed here must be changed there too.
  std::string s = R"X(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024">)X"
                  R"X(<defs><linearGradient id="g"><stop offset="0" stop-color="#f80"/><stop offset="1" stop-color="#08f"/></linearGradient>)X"
                  R"X(<radialGradient id="r"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#333"/></radialGradient>)X"
                  R"X(<clipPath id="c"><circle cx="512" cy="512" r="480"/></clipPath></defs>)X";
  for (int g = 0; g < 50; ++g) {
    // Ten groups to a row, five rows: g = 23 lands at (306, 408). The steps leave room for a
    // group's 9 columns of 11 units and 11 rows of 18, so neighbouring groups don't overlap.
    const int gx = (g % 10) * 102, gy = (g / 10) * 204;
    // Opacity is tested first, so groups 0 and 35, which divide by both 5 and 7, get opacity and
    // no clip. That gives 10 translucent groups and 6 clipped ones (7, 14, 21, 28, 42, 49).
    s += fmt::format(R"X(<g transform="translate({} {})"{}>)X", gx, gy,
                     g % 5 == 0 ? R"X( opacity="0.8")X" : (g % 7 == 0 ? R"X( clip-path="url(#c)")X" : ""));
    for (int i = 0; i < 99; ++i) {
      const int x = (i % 9) * 11, y = (i / 9) * 18;
      switch (i % 6) {
        // The remainder keeps the colour within three hexadecimal digits, the short #rgb form: g =
        // 2 and i = 6 give 194 + 78 = 272, written #110.
        case 0: s += fmt::format(R"X(<rect x="{}" y="{}" width="10" height="16" fill="#{:03x}"/>)X", x, y, (g * 97 + i * 13) % 4096); break;
        case 1: s += fmt::format(R"X(<circle cx="{}" cy="{}" r="5" fill="url(#r)"/>)X", x + 5, y + 8); break;
        case 2: s += fmt::format(R"X(<path d="M{} {} l10 8 l-10 8 z" fill="url(#g)" stroke="#222" stroke-width="0.5"/>)X", x, y); break;
        case 3: s += fmt::format(R"X(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="#a22" stroke-dasharray="2 1"/>)X", x, y, x + 10, y + 16); break;
        case 4: s += fmt::format(R"X(<ellipse cx="{}" cy="{}" rx="5" ry="7" fill="none" stroke="#2a2" stroke-width="1.5"/>)X", x + 5, y + 8); break;
        default: s += fmt::format(R"X(<rect x="{}" y="{}" width="10" height="16" rx="3" fill="#48c" fill-opacity="0.6"/>)X", x, y); break;
      }
    }
    s += "</g>";
  }
  s += "</svg>";
  return s;
}

// What a scene build reads, kept together so that a benchmark can prepare it once outside its
// timed loop.
struct Loaded {
  ulvo::document::Document document;
  ulvo::style::StyleMap styles;
};

// Aborts when the text doesn't parse, so no benchmark that loads through here goes on to time an
// empty document.
Loaded load(const std::string& xml) {
  ulvo::svg::style::install();
  auto doc = ulvo_testing::xml_document(xml);
  if (!doc) std::abort();
  Loaded out{std::move(*doc), {}};
  ulvo::style::cascade::Cascade cascade;
  cascade.update_at(out.document, ulvo::style::cascade::CascadeInputs{}, 0, std::nullopt);
  // The cascade ends with this function, so its styles are handed over to the result.
  out.styles = cascade.map();
  return out;
}

// The document is parsed once, outside the timing. Each round starts with a new Cascade, so no
// round can profit from styles the previous one worked out.
void BM_CascadeAndBuild(benchmark::State& state) {
  const std::string xml = picture();
  auto doc = ulvo_testing::xml_document(xml);
  for (auto _ : state) {
    ulvo::style::cascade::Cascade cascade;
    cascade.update_at(*doc, ulvo::style::cascade::CascadeInputs{}, 0, std::nullopt);
    Scene s = Scene::build_with_assets(*doc, cascade.map(), *doc->root(), {}, nullptr, {}, 1024, 1024);
    benchmark::DoNotOptimize(s.draws.size());
  }
}
BENCHMARK(BM_CascadeAndBuild)->Unit(benchmark::kMillisecond);

// With the styles ready beforehand, only the scene build is timed; the gap to BM_CascadeAndBuild
// is roughly the cost of the cascade.
void BM_Build(benchmark::State& state) {
  const Loaded l = load(picture());
  for (auto _ : state) {
    Scene s = Scene::build_with_assets(l.document, l.styles, *l.document.root(), {}, nullptr, {}, 1024, 1024);
    benchmark::DoNotOptimize(s.draws.size());
  }
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

// One scene serves all rounds, so the time is that of drawing alone.
void BM_Rasterize(benchmark::State& state) {
  const Loaded l = load(picture());
  const Scene s = Scene::build_with_assets(l.document, l.styles, *l.document.root(), {}, nullptr, {}, 1024, 1024);
  for (auto _ : state) {
    auto p = Scene::rasterize(s, 1024, 1024, {}, 1, 0, 0, 1);
    benchmark::DoNotOptimize(p->data().data());
  }
}
BENCHMARK(BM_Rasterize)->Unit(benchmark::kMillisecond);

// From the text to the pixels.
std::size_t whole_road(const std::string& xml) {
  auto doc = ulvo_testing::xml_document(xml);
  if (!doc) std::abort();
  ulvo::style::cascade::Cascade cascade;
  cascade.update_at(*doc, ulvo::style::cascade::CascadeInputs{}, 0, std::nullopt);
  const Scene s = Scene::build_with_assets(*doc, cascade.map(), *doc->root(), {}, nullptr, {}, 1024, 1024);
  auto p = Scene::rasterize(s, 1024, 1024, {}, 1, 0, 0, 1);
  // The byte count gives callers a result that depends on the pixels, for DoNotOptimize to hold on
  // to; 0 means that rasterising gave nothing. The document, cascade, scene and pixels are
  // destroyed before the return completes, so the callers time that as well.
  return p ? p->data().size() : 0;
}

void BM_WholeRoad(benchmark::State& state) {
  ulvo::svg::style::install();
  const std::string xml = picture();
  for (auto _ : state) benchmark::DoNotOptimize(whole_road(xml));
}
BENCHMARK(BM_WholeRoad)->Unit(benchmark::kMillisecond);

// Runs outside the benchmark library with its own clock, because its figure has to be set against
// one that a separate process prints.
void chromium_baseline() {
  ulvo::svg::style::install();
  const std::string xml = picture();
  std::vector<double> ours;
  for (int i = 0; i < 7; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(whole_road(xml));
    ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ours.begin(), ours.end());
  // Of the seven sorted times, index 3 is the median, which one slow round can't shift.
  std::printf("ours-whole-road-ms %.1f\n", ours[ours.size() / 2]);
  // The script is looked for beside this source file, by the path the compiler was given, so the
  // source tree must still be there at run time.
  const fs::path root = fs::path(__FILE__).parent_path();
  const fs::path file = fs::temp_directory_path() / "svg-scene-bench.svg";
  // The unnamed stream is closed at the end of this statement, so the whole picture is on disk
  // before the script starts.
  std::ofstream(file) << picture();
  const std::string cmd = "python3 '" + (root / "svg_chromium.py").string() + "' '" + file.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return;
  std::string out;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), p)) out += buf.data();
  // pclose waits for the script to end, so the file is removed only once nothing reads it.
  const int status = pclose(p);
  fs::remove(file);
  std::printf("%s", status == 0 ? out.c_str() : ("Chromium baseline unavailable: " + out).c_str());
  double chromium = 0;
  // The label must open the script's output for the figure to be read. A ratio above 1 means that
  // ours took longer.
  if (status == 0 && std::sscanf(out.c_str(), "chromium-svg-ms %lf", &chromium) == 1 && chromium > 0)
    std::printf("ours / Chromium (whole road, net of start-up) %.2f\n", ours[ours.size() / 2] / chromium);
}

}  // namespace

int main(int argc, char** argv) {
  // `--no-chromium` (first) leaves the baseline out, for profiling ours alone.
  const bool baseline = !(argc > 1 && std::string(argv[1]) == "--no-chromium");
  // Drops the flag before the library sees it and reports it as unrecognized: {bench,
  // --no-chromium, --x} becomes {bench, --x}, with argc going from 3 to 2.
  if (!baseline) {
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (baseline) chromium_baseline();
  return 0;
}
