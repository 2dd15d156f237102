// The window face on the window host with its fake windowing library and the renderer behind
// the host's seam: the pointer clicks the PATH box, Install and Close where the frames drew them.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui_fixture.hpp"
#include "installer/gui/app.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_host/fake_native.hpp"
#include "ulvo_host/renderer_adapter.hpp"
#include "ulvo_kit/kit.hpp"

namespace host_test {

using namespace gui_fixture;
using gui::InstallerWindow;
namespace fake = ulvo_host::native::fake;
namespace ev = ulvo_host::native::event;

core::Offer path_offer() {
  core::Offer o = offer();
  o.path = edit_plan();
  return o;
}

std::unique_ptr<InstallerWindow> window_with(std::optional<bool>* modify) {
  auto [sender, receiver] = gui::channel();
  gui::Jobs jobs;
  jobs.install = [modify](core::Offer, bool modify_path, const core::EventSink& sink)
      -> platform::Result<core::Outcome, std::string> {
    if (modify) *modify = modify_path;
    sink(core::Event{core::Event::Started{"Downloading demo 1.0"}});
    sink(core::Event{core::Event::Finished{"verified"}});
    return core::Outcome{{"demo"}};
  };
  return std::move(InstallerWindow::create(gui::Controller(std::move(sender), std::move(receiver), {}, std::move(jobs)), 0, 0).value());
}


// Where the frames of an 800 × 600 window draw the PATH box, Install and Close: a twin of the
// window in those phases, drawn by a renderer of its own.
struct Places {
  std::pair<float, float> checkbox, install, close;
};

std::pair<float, float> centre(const ulvo::RenderOutput& out, NodeId node) {
  const auto rect = out.layout->rect(node).value();
  return {rect.x + rect.width / 2, rect.y + rect.height / 2};
}

Places places() {
  auto twin = window_with(nullptr);
  ulvo::Renderer renderer;
  for (const auto font : gui::host_config().static_fonts)
    (void)renderer.add_font(std::vector<std::uint8_t>(font.begin(), font.end()));
  (void)ulvo_kit::install(renderer);
  twin->controller().apply(twin->window(), prepared(path_offer()));
  (void)twin->window().flush_with_adoptions(twin->document_for_change());
  auto offer = renderer.render(twin->document(), 800, 600);
  Places p{centre(offer, twin->window().view()->offer->checkbox->input),
           centre(offer, *twin->window().view()->buttons.install), {}};
  twin->controller().apply(twin->window(), installed("done"));
  (void)twin->window().flush_with_adoptions(twin->document_for_change());
  p.close = centre(renderer.render(twin->document(), 800, 600), *twin->window().view()->buttons.close);
  return p;
}

// The application as the host sees it, with the workers made to keep step with the scripted
// loop: the prepared offer is posted before the loop runs, and each dispatch waits for an
// install it started, so that its messages and wake-up come before the script's next step.
struct InStep final : ulvo_host::HostApp {
  InstallerWindow& inner;
  explicit InStep(InstallerWindow& app) : inner(app) {}
  void on_waker_ready(ulvo_host::wake::HostWaker waker) override {
    inner.controller().waker = waker;
    EXPECT_TRUE(inner.controller().sender.send(prepared(path_offer())));
    EXPECT_TRUE(waker.wake());
  }
  bool on_wake(ulvo_host::HostRenderer& r, ulvo_host::HostServices& s) override { return inner.on_wake(r, s); }
  void dispatch(const ulvo_host::SemanticEvent& e) override {
    inner.dispatch(e);
    inner.controller().join_install();
  }
  const Document& document() const override { return inner.document(); }
  bool close_requested() const override { return inner.close_requested(); }
  bool on_close_requested() override { return inner.on_close_requested(); }
};

std::vector<fake::Step> click(std::pair<float, float> at) {
  return {ulvo_host::native::WindowEvent{ev::PointerMoved{at.first, at.second}},
          ulvo_host::native::WindowEvent{ev::MouseButton{ev::MouseButton::Kind::Left, 0, true}},
          ulvo_host::native::WindowEvent{ev::MouseButton{ev::MouseButton::Kind::Left, 0, false}}};
}

TEST(WindowOnTheHost, PointerUntickInstallAndClose) {
  const Places at = places();
  std::vector<fake::Step> script = {fake::Advance{1}};
  for (auto point : {at.checkbox, at.install, at.close}) {
    auto steps = click(point);
    script.insert(script.end(), steps.begin(), steps.end());
    script.push_back(fake::Advance{1});
  }
  script.push_back(fake::Advance{1});
  fake::FakeEventLoop loop(std::move(script));
  std::optional<bool> modify;
  auto app = window_with(&modify);
  InStep host_app(*app);
  ulvo::Renderer renderer;  // the host gives it the fonts and the kit
  ulvo_host::RendererAdapter adapter(renderer);
  const auto ran = ulvo_host::run_on(
      loop, gui::host_config(), host_app, adapter, 0,
      [](ulvo_host::native::Window&) -> platform::Result<std::unique_ptr<ulvo_host::Compositor>, std::string> {
        return platform::unexpected(std::string(ulvo_host::NO_METAL));
      },
      ulvo_host::HostServices(ulvo_host::clipboard::ClipboardService(
          std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true)));
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(loop.window()->attributes.title, "Installer");
  EXPECT_EQ(loop.window()->attributes.width, 560u);
  EXPECT_EQ(loop.window()->title, "Install Demo");
  EXPECT_EQ(modify, false);
  EXPECT_EQ(app->window().state().phase, "done");
  EXPECT_TRUE(app->close_requested());
}

}  // namespace host_test
