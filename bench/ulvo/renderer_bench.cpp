// Frames of the installer-window-like document (ulvo/tests/data/renderer) through the renderer at
// scale 2 (1120 × 800 device pixels): the first frame of a new renderer, an unchanged frame, the
// frame after one step row was appended to the list (the row taken out again, and that frame
// rendered, outside the timing), and the frame after a patch changed one button's colours
// against a full frame of the same page (laid out and painted whole, warm caches: the target's
// height alternates by one CSS pixel).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/support/fs.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

namespace op = ulvo::document::op;
using ulvo::document::NodeId;

// Target size in device pixels; with the scale of 2 from set_up the page gets 560 × 400 CSS
// pixels.
constexpr std::uint32_t DW = 1120, DH = 800;

// The string is built while the bytes just read are still alive, so the result does not depend on
// that temporary.
std::string text_of(const std::string& path) {
  return std::string(platform::as_text(platform::fs::read_file(path, 1 << 24).value()));
}

std::vector<std::uint8_t> bytes_of(const std::string& path) { return platform::fs::read_file(path, 1 << 24).value(); }

// Reads the page, fonts and sheet once, on construction, which keeps file access out of the timed
// loops. Benchmarks that patch the document hold a non-const Window; the others hold a const one.
struct Window {
  ulvo::document::Document doc = ulvo_testing::xml_document(text_of(RENDERER_DATA_DIR "/window.xml")).value();
  std::vector<std::uint8_t> regular = bytes_of(ULVO_FONTS_DIR "/NotoSans-Regular.ttf");
  std::vector<std::uint8_t> bold = bytes_of(ULVO_FONTS_DIR "/NotoSans-Bold.ttf");
  std::string sheet = text_of(RENDERER_DATA_DIR "/window.css");

  // Called on each new renderer before its first render, so that even the first frame has the
  // fonts, the sheet and the scale. It is const, so one Window can prepare many renderers.
  void set_up(ulvo::Renderer& r) const {
    (void)r.add_font(regular);
    (void)r.add_font(bold);
    r.add_stylesheet(sheet);
    r.set_scale(2);
  }
  // Returns the first match in walk order, or a default NodeId when no element carries the id. The
  // document must have a root, as it is dereferenced directly.
  NodeId by_id(std::string_view id) const {
    auto walk = doc.walk_from(*doc.root());
    while (auto n = walk.next()) {
      if (doc.attribute(*n, "id") == id) return *n;
    }
    return {};
  }
  NodeId steps() const { return by_id("steps"); }
};

void FirstFrame(benchmark::State& state) {
  const Window w;
  for (auto _ : state) {
    state.PauseTiming();
    // A new renderer for each pass, so nothing kept from an earlier frame can shorten this one.
    // Its construction, set-up and destruction all fall within paused timing.
    auto r = std::make_unique<ulvo::Renderer>();
    w.set_up(*r);
    state.ResumeTiming();
    benchmark::DoNotOptimize(r->render(w.doc, DW, DH).report);
    state.PauseTiming();
    r.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(FirstFrame)->Unit(benchmark::kMillisecond);

void UnchangedFrame(benchmark::State& state) {
  const Window w;
  ulvo::Renderer r;
  w.set_up(r);
  // Renders once before the loop, so that even the first timed pass repeats a frame the renderer
  // already knows.
  r.render(w.doc, DW, DH);
  for (auto _ : state) benchmark::DoNotOptimize(r.render(w.doc, DW, DH).report);
  // The report describes the latest render, so this checks the last pass; a layout path of 1
  // stands for a reused frame.
  if (r.last_report().layout_path != 1) state.SkipWithError("the frame was not reused");
}
BENCHMARK(UnchangedFrame)->Unit(benchmark::kMicrosecond);

void RowAppended(benchmark::State& state) {
  Window w;
  ulvo::Renderer r;
  w.set_up(r);
  r.render(w.doc, DW, DH);
  const NodeId steps = w.steps();
  // First node id for the appended row. It grows by 100 each pass (10000, 10100, 10200), so the
  // new nodes never take the ids of a row removed earlier.
  std::uint64_t first = 10000;
  for (auto _ : state) {
    state.PauseTiming();
    auto ops = ulvo_testing::xml_ops(
                   "<div class=\"row\"><span class=\"mark\"></span><span class=\"label\">Linking quill</span>"
                   "<span class=\"word\">ok</span></div>",
                   first)
                   .value();
    // The last operation must be the Insert of the row's outer element; its parent is redirected
    // to the list, and the row's spans follow with it.
    std::get<op::Insert>(ops.back()).parent = steps;
    if (!w.doc.apply(w.doc.revision(), ops)) state.SkipWithError("the row was not appended");
    state.ResumeTiming();
    benchmark::DoNotOptimize(r.render(w.doc, DW, DH).report);
    state.PauseTiming();
    if (r.last_report().layout_path == 1) state.SkipWithError("the frame was reused");
    state.counters["repaint"] = r.last_report().repaint;  // 2 damage rectangles, 4 everything
    state.counters["painted_px"] = static_cast<double>(r.last_report().painted_a);
    // The row's outer div has the id in first, so removing that node takes the whole row out. The
    // render after it brings the renderer back to the short list, and the next pass again differs
    // by exactly one row.
    if (!w.doc.apply(w.doc.revision(), std::vector<op::Op>{op::Remove{NodeId{first}}}))
      state.SkipWithError("the row was not removed");
    r.render(w.doc, DW, DH);
    first += 100;
    state.ResumeTiming();
  }
}
BENCHMARK(RowAppended)->Unit(benchmark::kMillisecond);

void ColourChanged(benchmark::State& state) {
  Window w;
  ulvo::Renderer r;
  w.set_up(r);
  r.render(w.doc, DW, DH);
  const NodeId cancel = w.by_id("cancel");
  bool dark = false;
  for (auto _ : state) {
    state.PauseTiming();
    // Flipping on each pass makes every patch a real change; setting the same style twice would
    // leave nothing to restyle.
    dark = !dark;
    const std::vector<op::Op> recolour{
        op::SetAttribute{cancel, "style", dark ? "color: #ffffff; background-color: #803030" : "color: #202020"}};
    if (!w.doc.apply(w.doc.revision(), recolour)) state.SkipWithError("the colour was not changed");
    state.ResumeTiming();
    benchmark::DoNotOptimize(r.render(w.doc, DW, DH).report);
  }
  // Guards what the figure means: path 2 is the in-place restyle, and a time taken over another
  // path would not be comparable.
  if (r.last_report().layout_path != 2) state.SkipWithError("the first pass was not restyled in place");
  state.counters["painted_px"] = static_cast<double>(r.last_report().painted_a);
}
BENCHMARK(ColourChanged)->Unit(benchmark::kMillisecond);

void FullFrameSamePage(benchmark::State& state) {
  const Window w;
  ulvo::Renderer r;
  w.set_up(r);
  r.render(w.doc, DW, DH);
  bool taller = false;
  for (auto _ : state) {
    // Heights alternate between 802 and 800, starting with 802 because the render before the loop
    // used 800. Each frame therefore differs in size from the one before and cannot be reused.
    taller = !taller;
    benchmark::DoNotOptimize(r.render(w.doc, DW, taller ? DH + 2 : DH).report);
  }
  // Both conditions are needed: path 3 for a complete layout, and repaint 4 for painting
  // everything rather than damage rectangles.
  if (r.last_report().layout_path != 3 || r.last_report().repaint != 4) state.SkipWithError("the frame was not whole");
  state.counters["painted_px"] = static_cast<double>(r.last_report().painted_a);
}
BENCHMARK(FullFrameSamePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
