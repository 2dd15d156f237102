// What assistive technology costs the installer window per frame, at scale 2 (1120 × 800 device
// pixels) with six steps listed: the tree of the frame (the renderer's snapshot), the bridge's
// projection of it handed to the recording adapter, and the same handed to the AT-SPI side (its
// objects built and compared with the last tree's, which is what the adapter does before it
// sends events). Steady state: nothing changed since the last frame; and a frame after the last
// step finished (its row replaced). The frame drawn with nothing changed runs alongside, so the
// share of a frame is plain.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/gui/app.hpp"
#include "running_window.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_host/accessibility.hpp"
#include "ulvo_host/atspi.hpp"
#include "ulvo_kit/kit.hpp"

namespace {

namespace gui = pelmoric_installer::gui;
namespace a11y = ulvo_host::accessibility;
namespace atspi = ulvo_host::atspi;
using gui::ui::types::Step;
using gui::ui::types::StepListExt;

constexpr std::uint32_t DW = 1120, DH = 800;

// The AT-SPI adapter's work for one tree, without the bus: objects built, events found.
class ModelAdapter final : public a11y::AccessibilityAdapter {
 public:
  void window_event(const ulvo_host::native::WindowEvent&) override {}
  void update_if_active(a11y::TreeUpdate update) override {
    atspi::Model next = atspi::build(update, atspi::Placement{10, 10, DW, DH, true});
    events += atspi::changes(model, next).size();
    model = std::move(next);
  }
  std::vector<a11y::AdapterEvent> take_events() override { return {}; }
  atspi::Model model;
  std::size_t events = 0;
};

struct Window {
  std::unique_ptr<gui::InstallerWindow> app;
  ulvo::Renderer renderer;
  std::vector<Step> steps;

  Window() {
    app = bench_window::new_window();
    for (auto face : {gui::noto_sans_regular(), gui::noto_sans_bold()})
      (void)renderer.add_font(std::vector<std::uint8_t>(face.begin(), face.end()));
    (void)ulvo_kit::install(renderer);
    renderer.set_scale(2);
    steps = bench_window::show_running(*app);
    frame();
  }
  void frame() {
    (void)app->window().flush_with_adoptions(app->document_for_change());
    benchmark::DoNotOptimize(renderer.render(app->document(), DW, DH).report);
  }
  void finish_or_reopen_last_step() {
    steps.back().done = !steps.back().done;
    (void)StepListExt::update_from(app->window().state().steps.edit(), steps);
    app->window().mark(gui::ui::window::STEPS);
    frame();
  }
  ulvo::accessibility::AccessibilitySnapshot tree() { return renderer.accessibility_snapshot(app->document()).value(); }
};

void FrameNothingChanged(benchmark::State& state) {
  Window w;
  for (auto _ : state) w.frame();
}
BENCHMARK(FrameNothingChanged)->Unit(benchmark::kMicrosecond);

void TreeOfTheFrame(benchmark::State& state) {
  Window w;
  for (auto _ : state) benchmark::DoNotOptimize(w.tree());
}
BENCHMARK(TreeOfTheFrame)->Unit(benchmark::kMicrosecond);

void BridgeUpdateRecording(benchmark::State& state) {
  Window w;
  auto record = std::make_shared<a11y::RecordingAdapter::Record>();
  record->active = true;
  a11y::Bridge bridge(std::make_unique<a11y::RecordingAdapter>(record));
  const auto tree = w.tree();
  for (auto _ : state) {
    bridge.update(tree, 2, "Install Demo");
    record->updates.clear();
  }
}
BENCHMARK(BridgeUpdateRecording)->Unit(benchmark::kMicrosecond);

// The host's whole accessibility work for a frame: the tree, the bridge, the AT-SPI objects.
void BridgeUpdateAtspi(benchmark::State& state) {
  Window w;
  auto adapter = std::make_unique<ModelAdapter>();
  ModelAdapter& model = *adapter;
  a11y::Bridge bridge(std::move(adapter));
  const bool changes = state.range(0) != 0;
  bridge.update(w.tree(), 2, "Install Demo");
  for (auto _ : state) {
    if (changes) {
      state.PauseTiming();
      w.finish_or_reopen_last_step();
      state.ResumeTiming();
    }
    bridge.update(w.tree(), 2, "Install Demo");
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(model.events), benchmark::Counter::kAvgIterations);
  state.counters["objects"] = static_cast<double>(model.model.objects.size());
}
BENCHMARK(BridgeUpdateAtspi)->Arg(0)->Arg(1)->ArgName("row_changed")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
