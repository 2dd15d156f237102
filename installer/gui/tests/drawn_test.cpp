// The window drawn by the renderer, with the kit and the two compiled-in fonts: its pictures, and
// the phases walked through by keyboard and by pointer as a user would, over the frames drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "gui_fixture.hpp"
#include "installer/gui/app.hpp"
#include "platform/support/fs.hpp"
#include "tools_support/png.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_bitmap_metal_testing/composed.hpp"
#include "ulvo_kit/kit.hpp"

namespace drawn_test {

using namespace gui_fixture;
using gui::InstallerWindow;

struct Drawn {
  std::optional<bool> modify_path;
  std::unique_ptr<InstallerWindow> app;
  ulvo::Renderer renderer;
  ulvo::RenderOutput out;
  double clock = 0;

  // Prepared with `prepared_offer`, or still loading without one.
  explicit Drawn(std::optional<core::Offer> prepared_offer) {
    auto [sender, receiver] = gui::channel();
    gui::Jobs jobs;
    jobs.install = [this](core::Offer, bool modify, const core::EventSink& sink)
        -> platform::Result<core::Outcome, std::string> {
      modify_path = modify;
      sink(core::Event{core::Event::Started{"Downloading demo 1.0"}});
      sink(core::Event{core::Event::Finished{"verified"}});
      return core::Outcome{{"demo"}};
    };
    auto made = InstallerWindow::create(gui::Controller(std::move(sender), std::move(receiver), {}, std::move(jobs)), 0, 0);
    EXPECT_TRUE(made);
    app = std::move(*made);
    for (auto face : {gui::noto_sans_regular(), gui::noto_sans_bold()})
      EXPECT_TRUE(renderer.add_font(std::vector<std::uint8_t>(face.begin(), face.end())));
    EXPECT_TRUE(ulvo_kit::install(renderer).empty());
    if (prepared_offer) app->controller().apply(app->window(), prepared(std::move(*prepared_offer)));
    settle();
  }

  // Flushes the window and draws a frame; the frame must have no diagnostics.
  void settle() {
    (void)app->on_wake(none_renderer(), services());
    out = renderer.render(app->document(), 560, 400);
    for (const auto& d : out.diagnostics) ADD_FAILURE() << d.subject << ": " << d.message;
  }
  // Hands the window every event input queued, then draws again.
  void events() {
    while (auto event = renderer.poll_event()) app->dispatch(*event);
    app->controller().join_install();
    settle();
  }
  void key(std::string_view name) {
    renderer.input().feed_key(name, false, {}, false, clock += 10);
    renderer.input().feed_key(name, true, {}, false, clock += 10);
    events();
  }
  void click(NodeId node) {
    const auto rect = out.layout->rect(node);
    ASSERT_TRUE(rect);
    const float x = rect->x + rect->width / 2, y = rect->y + rect->height / 2;
    renderer.input().feed_pointer(x, y, std::nullopt, 1, {}, clock += 10, true);
    renderer.input().feed_pointer(x, y, 0, 0, {}, clock += 10, true);
    renderer.input().feed_pointer(x, y, 0, 2, {}, clock += 10, true);
    events();
  }
  const window::View& view() const { return *app->window().view(); }
  const window::State& state() const { return app->window().state(); }

  static ulvo_host::HostRenderer& none_renderer();
  static ulvo_host::HostServices& services();
};

ulvo_host::HostRenderer& Drawn::none_renderer() {
  static NoRenderer unused;
  return unused;
}

ulvo_host::HostServices& Drawn::services() {
  static ulvo_host::HostServices s(
      ulvo_host::clipboard::ClipboardService(std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true));
  return s;
}

core::Offer path_offer() {
  core::Offer o = offer();
  o.description = "A demo application";
  o.path = edit_plan();
  return o;
}

// Writes the frame into the build tree and compares it with the golden of that name; channels may
// differ by 2 where floating point rounds differently. Drawn the GPU way (a composition plan
// through the presenter on the CPU reference compositor) the frame is the software frame exactly,
// in RGB.
void matches_golden(Drawn& d, const std::string& name) {
  const std::filesystem::path shots = std::filesystem::path(PEL_BINARY_DIR) / "gui-shots";
  std::filesystem::create_directories(shots);
  ASSERT_TRUE(tools_support::write_png(shots / (name + ".png"), d.out.pixels, d.out.width, d.out.height,
                                       tools_support::PngAlpha::Opaque));
  const auto golden = platform::fs::read_file(std::string(PEL_TEST_DATA_DIR) + "/" + name + ".png", 1 << 24);
  ASSERT_TRUE(golden) << name;
  const auto expected = tools_support::decode_png(*golden);
  const auto ours = tools_support::decode_png(*platform::fs::read_file(shots / (name + ".png"), 1 << 24));
  ASSERT_TRUE(expected && ours);
  ASSERT_EQ(std::pair(ours->width, ours->height), std::pair(expected->width, expected->height));
  int worst = 0;
  for (std::size_t i = 0; i < ours->rgba.size(); ++i)
    worst = std::max(worst, std::abs(int(ours->rgba[i]) - int(expected->rgba[i])));
  EXPECT_LE(worst, 2) << name;

  // The frame as input leaves it: after a click the pointer hovers what the next frame put under
  // it, so the frame is drawn until nothing changes.
  for (int i = 0; i < 4 && d.out.report.repaint != 1; ++i) d.settle();
  ASSERT_EQ(d.out.report.repaint, 1) << name;
  const std::vector<std::uint32_t> software(d.out.pixels.begin(), d.out.pixels.end());
  const auto composed =
      ulvo_bitmap_metal_testing::compose_document(d.renderer, d.app->document(), d.out.width, d.out.height);
  ASSERT_TRUE(composed) << name << ": " << composed.error();
  EXPECT_EQ(ulvo_bitmap_metal_testing::rgb_differences(software, *composed, d.out.width), "") << name;
}

TEST(WindowDrawn, OfferAndDoneMatchTheirPictures) {
  Drawn d(path_offer());
  matches_golden(d, "window-offer");
  d.click(*d.view().buttons.install);
  matches_golden(d, "window-done");
}

TEST(WindowDrawn, KeyboardOnly) {
  Drawn d(path_offer());
  d.key("Tab");
  EXPECT_EQ(d.renderer.input().focus, d.view().offer->checkbox->input);
  d.key(" ");
  EXPECT_FALSE(d.state().path_checked);
  EXPECT_EQ(d.app->document().attribute(d.view().offer->checkbox->input, "checked"), std::nullopt);
  d.key("Tab");
  d.key("Tab");
  d.key("Enter");
  EXPECT_EQ(d.modify_path, false);
  EXPECT_EQ(d.state().phase, "done");
  EXPECT_EQ(d.state().heading, "Installed");
  // The pressed Install went: focus is on Close, shown, without a Tab.
  d.settle();
  EXPECT_EQ(d.renderer.input().focus, d.view().buttons.close);
  EXPECT_TRUE(d.renderer.input().focus_visible);
  d.key("Enter");
  EXPECT_TRUE(d.app->close_requested());
}

// A failure shown before anything was focused puts focus on Close.
TEST(WindowDrawn, AFailureFocusesClose) {
  Drawn d(std::nullopt);
  d.app->controller().apply(d.app->window(), prepare_failed("no hub"));
  d.settle();
  d.settle();
  EXPECT_EQ(d.renderer.input().focus, d.view().buttons.close);
}

TEST(WindowDrawn, PointerOnly) {
  Drawn d(path_offer());
  d.click(d.view().offer->checkbox->input);
  EXPECT_FALSE(d.state().path_checked);
  d.click(d.view().offer->checkbox->input);
  EXPECT_TRUE(d.state().path_checked);
  d.click(*d.view().buttons.install);
  EXPECT_EQ(d.modify_path, true);
  EXPECT_EQ(d.state().outcome, "Demo is ready: run `demo`");
  d.settle();
  EXPECT_EQ(d.renderer.input().focus, d.view().buttons.close);
  EXPECT_FALSE(d.renderer.input().focus_visible);  // no ring for the pointer's user
  d.click(*d.view().buttons.close);
  EXPECT_TRUE(d.app->close_requested());
}

}  // namespace drawn_test
