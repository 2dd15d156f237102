// The installer window as the window benchmarks draw it: the component in the "running" phase
// with six steps, the first five done.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "installer/gui/app.hpp"

namespace bench_window {

namespace gui = pelmoric_installer::gui;
using Step = gui::ui::types::Step;
using StepListExt = gui::ui::types::StepListExt;

inline std::unique_ptr<gui::InstallerWindow> new_window() {
  auto [sender, receiver] = gui::channel();
  return gui::InstallerWindow::create(gui::Controller(std::move(sender), std::move(receiver), {}, gui::Jobs{}), 0, 0)
      .value();
}

// Puts the window into the running phase with six steps and returns them; the caller flushes.
inline std::vector<Step> show_running(gui::InstallerWindow& app) {
  auto& window = app.window();
  window.state().phase = "running";
  window.state().heading = "Installing Demo\u2026";
  window.mark(gui::ui::window::PHASE);
  window.mark(gui::ui::window::HEADING);
  std::vector<Step> steps;
  for (int i = 1; i <= 6; ++i) steps.push_back(Step{i, "Downloading package " + std::to_string(i), i < 6});
  (void)StepListExt::update_from(window.state().steps.edit(), steps);
  window.mark(gui::ui::window::STEPS);
  return steps;
}

}  // namespace bench_window
