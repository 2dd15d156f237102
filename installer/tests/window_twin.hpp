#pragma once
// The installer's window rebuilt in the test process from the messages the flow sends it, and
// drawn by a renderer of the test's own with the executable's fonts and kit: a picture of the real
// window under Xvfb must equal its frame, so what the twin's document says is what the user saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "installer/gui/app.hpp"
#include "platform/support/fs.hpp"
#include "tools_support/png.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_kit/kit.hpp"

namespace window_twin {

namespace core = pelmoric_installer::core;
namespace gui = pelmoric_installer::gui;

struct Twin {
  std::unique_ptr<gui::InstallerWindow> app;
  ulvo::Renderer renderer;
  ulvo::RenderOutput out;

  explicit Twin(float scale = 1) {
    auto [sender, receiver] = gui::channel();
    // The install the Install button starts ends at once; its message is never taken: the
    // messages of the install are the test's to apply.
    gui::Jobs jobs;
    jobs.install = [](core::Offer, bool, const core::EventSink&) -> platform::Result<core::Outcome, std::string> {
      return platform::unexpected(std::string("not run"));
    };
    auto made = gui::InstallerWindow::create(
        gui::Controller(std::move(sender), std::move(receiver), {}, std::move(jobs)), 0, 0);
    EXPECT_TRUE(made);
    app = std::move(*made);
    for (const auto font : gui::host_config().static_fonts)
      (void)renderer.add_font(std::vector<std::uint8_t>(font.begin(), font.end()));
    (void)ulvo_kit::install(renderer);
    (void)renderer.set_scale(scale);
  }

  void apply(gui::Msg msg) { app->controller().apply(app->window(), std::move(msg)); }
  void pressed_install() { app->controller().on_install(app->window()); }
  // Flushes and draws frames of width × height device pixels until one changes nothing more (focus
  // moved at the end of a frame shows in the next).
  void draw(std::uint32_t width, std::uint32_t height) {
    (void)app->window().flush_with_adoptions(app->document_for_change());
    for (int i = 0; i < 6; ++i) {
      out = renderer.render(app->document(), width, height);
      if (i > 0 && out.report.repaint == 1) break;
    }
  }
  // Every text node of the document but the stylesheet, one a line.
  std::string texts() const {
    const auto& document = app->document();
    std::string all;
    auto walk = document.walk_from(*document.root());
    while (auto node = walk.next()) {
      const auto* text = document.node(*node)->text();
      if (!text || text->text == gui::ui::window::stylesheet()) continue;
      std::string one(text->text);
      if (one.find_first_not_of(" \n") == std::string::npos) continue;
      all += one + "\n";
    }
    return all;
  }
};

// Writes the twin's last frame as a PNG at `png`.
inline bool write_frame(const std::filesystem::path& png, const Twin& twin) {
  return tools_support::write_png(png, twin.out.pixels, twin.out.width, twin.out.height,
                                  tools_support::PngAlpha::Opaque)
      .has_value();
}

// "" when the picture at `png` has the twin's size and every colour channel within 2 of its last
// frame; otherwise what differs. The twin's frame is written beside the picture as "<name>.twin.png".
inline std::string differences(const std::filesystem::path& png, const Twin& twin) {
  std::filesystem::path written = png;
  written.replace_extension(".twin.png");
  if (!write_frame(written, twin)) return "the twin's frame cannot be written";
  const auto shot = platform::fs::read_file(png, 1 << 26);
  const auto drawn = platform::fs::read_file(written, 1 << 26);
  if (!shot || !drawn) return "no picture at " + png.string();
  const auto a = tools_support::decode_png(*shot);
  const auto b = tools_support::decode_png(*drawn);
  if (!a || !b) return "a picture cannot be decoded";
  if (a->width != b->width || a->height != b->height)
    return "the picture is " + std::to_string(a->width) + " x " + std::to_string(a->height) + ", the frame " +
           std::to_string(b->width) + " x " + std::to_string(b->height);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a->rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(int(a->rgba[i + c]) - int(b->rgba[i + c])) > 2) {
        ++differing;
        break;
      }
    }
  }
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ (see " + written.string() + ")";
}

}  // namespace window_twin
