// The frame painter over a 560 × 400 window document at scale 2 (1120 × 800 device pixels): a
// full frame, and a repaint of one changed list row (damage 1120 × 48). Beside them, in the same
// run, the time to write as many pixels with memset: the physical floor of each.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/support/fs.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

// Window size in CSS pixels, which layout works in; only painting sees SCALE. The .window rule in
// SHEET repeats 560 and 400, and DW and DH are the same sizes times SCALE (560 × 2 = 1120, 400 × 2
// = 800), so these must change together.
constexpr float W = 560, H = 400, SCALE = 2;
constexpr std::uint32_t DW = 1120, DH = 800;
// Already in device pixels: 2 * 176 = 352 and 2 * 24 = 48, so the damaged band runs from pixel row
// 352 up to, but not including, 400.
constexpr std::int32_t ROW_Y = 2 * 176, ROW_H = 2 * 24;  // the third list row

constexpr const char* SHEET =
    ".window { width: 560px; height: 400px; background-color: #f4f4f6 }\n"
    ".head { display: flex; align-items: center; justify-content: space-between; height: 48px; padding: 0 16px;"
    " background-color: #2d3a4f; color: #ffffff }\n"
    ".body { padding: 12px 16px }\n"
    ".row { display: flex; justify-content: space-between; height: 24px; padding: 0 8px;"
    " border-bottom: 1px solid #dddddd; background-color: #ffffff }\n"
    ".card { margin-top: 12px; padding: 8px; border-radius: 6px; background-color: #ffffff;"
    " box-shadow: 0px 2px 6px rgba(0, 0, 0, 0.25) }\n"
    ".bar { margin-top: 8px; height: 8px; border-radius: 4px; background-color: #dde3ea }\n"
    ".fill { width: 60%; height: 8px; border-radius: 4px; background-color: #3b82f6 }\n"
    ".buttons { display: flex; justify-content: flex-end; gap: 8px; margin-top: 12px }\n"
    ".button { padding: 6px 14px; border: 1px solid #9aa4b2; border-radius: 4px; background-color: #ffffff }\n"
    ".primary { background-color: #3b82f6; color: #ffffff; border-color: #2563eb }\n";

// The result is parsed as XML, so every element has to be closed, as the empty fill div is by its
// slash. Single-quoted attributes keep the C++ literals free of escapes.
std::string page() {
  std::string x =
      "<div class='window'><div class='head'><b>Install packages</b><span>step 2 of 3</span></div>"
      "<div class='body'><div>The following packages will be installed:</div>";
  const char* names[] = {"base-files 12.4", "core-tools 3.1.0", "net-client 8.2.1", "ui-kit 0.9.4",
                         "fonts-extra 2.0", "docs 1.2"};
  x += "<div style='margin-top: 8px'>";
  // The leading std::string makes each + a string concatenation; two bare char pointers could not
  // be added.
  for (const char* n : names) x += std::string("<div class='row'><span>") + n + "</span><span>1.2 MB</span></div>";
  x += "</div><div class='card'><div>Downloading net-client… 60%</div><div class='bar'><div class='fill'/></div></div>";
  x += "<div class='buttons'><div class='button'>Back</div><div class='button primary'>Install</div></div></div></div>";
  return x;
}

// Holds all that a paint call reads or writes. Styling and layout happen once in the constructor,
// so a timed loop that calls paint measures painting alone.
struct Frame {
  ulvo::text::TextSystem text;
  ulvo::document::Document doc;
  ulvo::resources::HostStyles host;
  ulvo::style::cascade::Cascade cascade;
  ulvo::layout::base::BaseLayout base;
  ulvo::paint::clip::MaskCache masks;
  // One entry per device pixel, 1120 * 800 = 896,000. The parentheses select the count
  // constructor, and a default member initialiser allows them only after an equals sign.
  std::vector<ulvo::paint::raster::Pixel> pixels = std::vector<ulvo::paint::raster::Pixel>(std::size_t{DW} * DH);

  Frame() {
    text.add_font(platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 64u << 20).value())
        .value();
    text.add_font(platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Bold.ttf", 64u << 20).value())
        .value();
    doc = ulvo_testing::xml_document(page()).value();
    host.append(SHEET);
    ulvo::style::cascade::CascadeInputs inputs;
    inputs.host_sheets = host.sheets;
    inputs.fonts = &text;
    // Taken after both add_font calls, so that the bindings cover the regular and the bold face
    // before the cascade resolves styles.
    cascade.set_font_bindings(text.bindings());
    cascade.update_at(doc, inputs, 1, ulvo::style::cascade::Viewport{W, H});
    // Layout reads the style map that update_at has just filled, so the cascade has to run first.
    base = ulvo::layout::base::build_base(doc, cascade.map(), &text, {}, nullptr, W, H);
    paint(nullptr);  // warm the glyph and shadow caches
  }
  // A null damage pointer paints the whole target; otherwise the listed rectangles limit the
  // repaint. The mask cache and the pixels persist from one call to the next.
  ulvo::paint::PaintStats paint(const std::vector<ulvo::paint::IntRect>* damage) {
    return ulvo::paint::paint_target(base.tree, nullptr, &text, pixels, DW, DH, masks, damage, SCALE, 0);
  }
};

// Built on the first call, which each benchmark makes before its loop, so set-up is never timed.
// The object is deliberately not deleted, and all four benchmarks write to the same pixel buffer.
Frame& shared() {
  static Frame* f = new Frame;
  return *f;
}

void BM_PaintFullFrame(benchmark::State& state) {
  Frame& f = shared();
  // Declared outside the loop so that the counters can report the last pass.
  ulvo::paint::PaintStats stats;
  for (auto _ : state) {
    stats = f.paint(nullptr);
    benchmark::DoNotOptimize(f.pixels.data());
  }
  state.counters["glyphs"] = double(stats.glyphs);
  state.counters["boxes"] = double(f.base.tree.boxes.size());
}
BENCHMARK(BM_PaintFullFrame)->Unit(benchmark::kMicrosecond);

void BM_PaintOneRow(benchmark::State& state) {
  Frame& f = shared();
  // The rectangle is given by its edges, not by width and height: left 0, top 352, right 1120,
  // bottom 400.
  const std::vector<ulvo::paint::IntRect> damage{{0, ROW_Y, static_cast<std::int32_t>(DW), ROW_Y + ROW_H}};
  for (auto _ : state) {
    f.paint(&damage);
    benchmark::DoNotOptimize(f.pixels.data());
  }
}
BENCHMARK(BM_PaintOneRow)->Unit(benchmark::kMicrosecond);

void BM_MemsetFullFrame(benchmark::State& state) {
  Frame& f = shared();
  for (auto _ : state) {
    std::memset(f.pixels.data(), 0x7f, f.pixels.size() * sizeof(ulvo::paint::raster::Pixel));
    // Makes the compiler treat the written pixels as observed, so it cannot drop the memset as a
    // dead store.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetFullFrame)->Unit(benchmark::kMicrosecond);

void BM_MemsetOneRow(benchmark::State& state) {
  Frame& f = shared();
  for (auto _ : state) {
    // The pointer offset counts pixels (352 * 1120 = 394,240), while memset counts bytes, so only
    // the length, 1120 * 48 = 53,760 pixels, is multiplied by the pixel size.
    std::memset(f.pixels.data() + std::size_t{ROW_Y} * DW, 0x7f, std::size_t{DW} * ROW_H * sizeof(ulvo::paint::raster::Pixel));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetOneRow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
