// The installer window drawn by the renderer at scale 2 (1120 × 800 device pixels) with its kit
// and fonts: the frame after a step row changed (the last of six steps finished, or taken back
// to working), that is the component's flush of the row's ops and the frame drawn from them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "installer/gui/app.hpp"
#include "running_window.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_kit/kit.hpp"

namespace {

namespace gui = pelmoric_installer::gui;
namespace core = pelmoric_installer::core;
using gui::ui::types::Step;
using gui::ui::types::StepListExt;

constexpr std::uint32_t DW = 1120, DH = 800;

void StepRowChange(benchmark::State& state) {
  auto app = bench_window::new_window();
  ulvo::Renderer renderer;
  for (auto face : {gui::noto_sans_regular(), gui::noto_sans_bold()})
    (void)renderer.add_font(std::vector<std::uint8_t>(face.begin(), face.end()));
  (void)ulvo_kit::install(renderer);
  renderer.set_scale(2);

  auto& window = app->window();
  std::vector<Step> steps = bench_window::show_running(*app);
  (void)window.flush_with_adoptions(app->document_for_change());
  (void)renderer.render(app->document(), DW, DH);

  for (auto _ : state) {
    steps.back().done = !steps.back().done;
    (void)StepListExt::update_from(window.state().steps.edit(), steps);
    window.mark(gui::ui::window::STEPS);
    (void)window.flush_with_adoptions(app->document_for_change());
    benchmark::DoNotOptimize(renderer.render(app->document(), DW, DH).report);
  }
}
BENCHMARK(StepRowChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
