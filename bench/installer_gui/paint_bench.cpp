// The frame painter over the installer window's document (the window component with six steps,
// five done, the kit's stylesheet and icons, the two embedded Noto Sans faces) at scale 2
// (1120 × 800 device pixels): a full frame, and a repaint of one step row (its box's device
// rectangle across the window). Beside them, in the same run, the time to write as many pixels
// with memset: the physical floor of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "installer/gui/app.hpp"
#include "running_window.hpp"
#include "ulvo/assets/image_store.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_kit/kit.hpp"

namespace {

namespace gui = pelmoric_installer::gui;

// Layout works in W × H units and painting in device pixels, so DW = 560 · 2 = 1120 and DH = 400 ·
// 2 = 800; a change to one has to be carried to the others.
constexpr float W = 560, H = 400, SCALE = 2;
constexpr std::uint32_t DW = 1120, DH = 800;

// The constructor takes the window once through flush, cascade, layout and paint index and keeps
// the results here, so that paint() can be timed without any of that work.
struct Frame {
  std::unique_ptr<gui::InstallerWindow> app;
  ulvo::text::TextSystem text;
  ulvo::resources::HostStyles host;
  ulvo::assets::ImageStore images;
  ulvo::style::cascade::Cascade cascade;
  ulvo::layout::base::BaseLayout base;
  ulvo::layout::LayoutTree tree;
  ulvo::layout::base::PaintGeom geom;
  ulvo::paint::PaintIndex index;
  ulvo::paint::clip::MaskCache masks;
  // Pixels lie row after row, so row y starts at y · DW; the row fill below relies on this.
  std::vector<ulvo::paint::raster::Pixel> pixels = std::vector<ulvo::paint::raster::Pixel>(std::size_t{DW} * DH);
  ulvo::paint::IntRect row{};

  Frame() {
    // show_running leaves the flush to its caller, and it has to happen before the cascade and
    // layout read the document, or the six steps would not be in it.
    app = bench_window::new_window();
    (void)bench_window::show_running(*app);
    (void)app->window().flush_with_adoptions(app->document_for_change());
    const ulvo::document::Document& doc = app->document();

    for (auto face : {gui::noto_sans_regular(), gui::noto_sans_bold()})
      text.add_font(std::vector<std::uint8_t>(face.begin(), face.end())).value();
    for (const ulvo_kit::Icon& icon : ulvo_kit::icons()) (void)images.insert(icon.name, icon.png);
    host.append(std::string(ulvo_kit::stylesheet()));
    ulvo::style::cascade::CascadeInputs inputs;
    // The kit's stylesheet is appended before this so that the sheets handed to the cascade
    // include it.
    inputs.host_sheets = host.sheets;
    inputs.fonts = &text;
    cascade.set_font_bindings(text.bindings());
    cascade.update_at(doc, inputs, 1, ulvo::style::cascade::Viewport{W, H});
    base = ulvo::layout::base::build_base(doc, cascade.map(), &text, {}, &images, W, H);
    auto finished = ulvo::layout::base::finish_layout(base, doc, cascade.map(), &text, {}, true, SCALE);
    tree = std::move(finished.first);
    geom = std::move(finished.second);
    // This source carries no index because the next call is what builds it; paint() passes the
    // finished one.
    const ulvo::paint::FrameSource plain{base, geom};
    index = ulvo::paint::index_frame(tree, &plain, SCALE);

    // The third step row.
    auto walk = doc.walk_from(*doc.root());
    // The size check guards the read of the third child. The box is widened to whole device rows:
    // y 100.25 and height 40.5 would give floor(200.5) = 200 and ceil(281.5) = 282, that is 82
    // rows with y1 excluded.
    while (auto n = walk.next())
      if (doc.attribute(*n, "class") == "steps" && doc.children(*n).size() >= 3)
        if (const auto* b = tree.get(doc.children(*n)[2]))
          row = {0, static_cast<std::int32_t>(std::floor(b->rect.y * SCALE)), static_cast<std::int32_t>(DW),
                 static_cast<std::int32_t>(std::ceil((b->rect.y + b->rect.height) * SCALE))};
    // If no box was found, row is still all zero and the two row benchmarks would have nothing to
    // measure.
    if (row.y1 <= row.y0) std::abort();
    paint(nullptr);  // warm the glyph and shadow caches
  }
  ulvo::paint::PaintStats paint(const std::vector<ulvo::paint::IntRect>* damage) {
    const ulvo::paint::FrameSource source{base, geom, &index};
    return ulvo::paint::paint_target(tree, &source, &text, pixels, DW, DH, masks, damage, SCALE, 0);
  }
};

// Built at the first call and shared by the four benchmarks, which fetch it before their loops so
// that the setup stays untimed. It is never deleted, so its destructor does not run at exit.
Frame& shared() {
  static Frame* f = new Frame;
  return *f;
}

void BM_PaintFullFrame(benchmark::State& state) {
  Frame& f = shared();
  ulvo::paint::PaintStats stats;
  for (auto _ : state) {
    stats = f.paint(nullptr);
    benchmark::DoNotOptimize(f.pixels.data());
  }
  state.counters["glyphs"] = double(stats.glyphs);
  state.counters["boxes"] = double(f.tree.boxes.size());
}
BENCHMARK(BM_PaintFullFrame)->Unit(benchmark::kMicrosecond);

void BM_PaintOneRow(benchmark::State& state) {
  Frame& f = shared();
  const std::vector<ulvo::paint::IntRect> damage{f.row};
  for (auto _ : state) {
    f.paint(&damage);
    benchmark::DoNotOptimize(f.pixels.data());
  }
  state.counters["rows"] = double(f.row.y1 - f.row.y0);
}
BENCHMARK(BM_PaintOneRow)->Unit(benchmark::kMicrosecond);

void BM_MemsetFullFrame(benchmark::State& state) {
  Frame& f = shared();
  for (auto _ : state) {
    std::memset(f.pixels.data(), 0x7f, f.pixels.size() * sizeof(ulvo::paint::raster::Pixel));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetFullFrame)->Unit(benchmark::kMicrosecond);

void BM_MemsetOneRow(benchmark::State& state) {
  Frame& f = shared();
  for (auto _ : state) {
    // The row spans the full width, so its pixels are contiguous and one memset covers them: 82
    // rows would be 82 · 1120 = 91,840 pixels.
    std::memset(f.pixels.data() + std::size_t(f.row.y0) * DW, 0x7f,
                std::size_t{DW} * std::size_t(f.row.y1 - f.row.y0) * sizeof(ulvo::paint::raster::Pixel));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetOneRow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
