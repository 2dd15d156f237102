// The real renderer behind the host on the fake platform: a click toggles a checkbox, the
// application's patch is drawn, and what the window shows is the renderer's own frame.
#include "ulvo_host/renderer_adapter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <variant>

#include "ulvo/input/state.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo_host/fake_native.hpp"
#include "ulvo_host/host.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace renderer_adapter_test {

namespace fake = ulvo_host::native::fake;
namespace ev = ulvo_host::native::event;
namespace dev = ulvo::document::event;
namespace op = ulvo::document::op;
using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo_host::native::WindowEvent;

constexpr const char* PAGE =
    "<div style=\"background-color: #fafafa; width: 800px; height: 600px\">"
    "<input id=\"c\" type=\"checkbox\" style=\"display: block; width: 40px; height: 40px; margin: 50px\"/></div>";

NodeId checkbox(const Document& doc) {
  auto walk = doc.walk_from(*doc.root());
  while (auto n = walk.next()) {
    if (doc.attribute(*n, "id") == "c") return *n;
  }
  return {};
}

// Writes every checkbox change back into the document, as an application keeps its state.
struct App final : ulvo_host::HostApp {
  Document doc = ulvo_testing::xml_document(PAGE).value();
  std::vector<std::pair<std::size_t, NodeId>> events;  // (kind, target)

  void on_waker_ready(ulvo_host::wake::HostWaker) override {}
  bool on_wake(ulvo_host::HostRenderer&, ulvo_host::HostServices&) override { return false; }
  void dispatch(const ulvo_host::SemanticEvent& event) override {
    events.emplace_back(event.kind.index(), event.target);
    if (const auto* change = std::get_if<dev::Change>(&event.kind)) {
      const op::Op patch = change->value.view() == "true" ? op::Op{op::SetAttribute{event.target, "checked", ""}}
                                                          : op::Op{op::RemoveAttribute{event.target, "checked"}};
      ASSERT_TRUE(doc.apply(doc.revision(), std::vector<op::Op>{patch}));
    }
  }
  const Document& document() const override { return doc; }
  bool close_requested() const override { return false; }
};

ulvo_host::HostServices memory_services() {
  return ulvo_host::HostServices(
      ulvo_host::clipboard::ClipboardService(std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true));
}

platform::Result<void, ulvo_host::HostError> run(fake::FakeEventLoop& loop, App& app, ulvo_host::RendererAdapter& r) {
  return ulvo_host::run_on(
      loop, {}, app, r, 2,
      [](ulvo_host::native::Window&) -> platform::Result<std::unique_ptr<ulvo_host::Compositor>, std::string> {
        return platform::unexpected(std::string(ulvo_host::NO_METAL));
      },
      memory_services());
}

TEST(RendererAdapter, AClickTogglesACheckboxAndTheWindowShowsTheRenderersFrame) {
  App app;
  const NodeId box = checkbox(app.doc);
  ulvo::Renderer renderer;
  ulvo_host::RendererAdapter adapter(renderer);
  const auto press = [](bool down) { return WindowEvent{ev::MouseButton{ev::MouseButton::Kind::Left, 0, down}}; };
  const auto key = [](bool down) { return WindowEvent{ev::Key{ev::Key::Kind::Named, " ", std::string(" "), down, false}}; };
  fake::FakeEventLoop loop({WindowEvent{ev::PointerMoved{70, 70}}, press(true), press(false),
                            WindowEvent{ev::RedrawRequested{}}, key(true), key(false), fake::Advance{5},
                            WindowEvent{ev::RedrawRequested{}}});
  ASSERT_TRUE(run(loop, app, adapter));
  EXPECT_EQ(renderer.resource_generation(), 5u);  // the kit's four icons and its sheet

  // The click focused and toggled the box; the space bar toggled it back.
  std::vector<NodeId> changes;
  for (const auto& [kind, target] : app.events) {
    if (kind == 1) changes.push_back(target);
  }
  EXPECT_EQ(changes, (std::vector<NodeId>{box, box}));
  EXPECT_FALSE(app.doc.attribute(box, "checked"));
  EXPECT_EQ(adapter.focused(), box);
  EXPECT_EQ(adapter.hit_test(70, 70), box);
  EXPECT_FALSE(adapter.hit_test(700, 500) == box);
  ASSERT_TRUE(adapter.frame_marker(app.doc));
  EXPECT_EQ(adapter.frame_marker(app.doc)->revision, app.doc.revision());

  // The window holds the renderer's frame of the final document, made opaque.
  const ulvo::RenderOutput out = renderer.render(app.doc, 800, 600);
  EXPECT_EQ(out.report.layout_path, 1);  // the host drew this state already
  const auto& shown = loop.shared()->presented;
  ASSERT_EQ(shown.size(), out.pixels.size() * 4);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    std::uint32_t word = 0;
    std::memcpy(&word, shown.data() + i * 4, 4);
    if (word != (out.pixels[i] & 0x00FFFFFFu)) ++differ;
  }
  EXPECT_EQ(differ, 0u);
}

// A frame drawn ahead while the window is being made is the one the window then shows: at the
// window's size it is taken as it is, at another size the window's own is drawn. Either way the
// pixels are those of a renderer that drew nothing before.
TEST(RendererAdapter, AFrameDrawnAheadIsTheFrameOfTheWindowsSize) {
  const App app;
  ulvo::Renderer fresh;
  const ulvo::RenderOutput expected = fresh.render(app.doc, 800, 600);
  const std::vector<std::uint32_t> want(expected.pixels.begin(), expected.pixels.end());
  const struct {
    std::uint32_t width, height;
    int path;
  } cases[] = {{800, 600, 1}, {400, 300, 3}};
  for (const auto& c : cases) {
    ulvo::Renderer renderer;
    ulvo_host::RendererAdapter adapter(renderer);
    adapter.prepare(app.doc, c.width, c.height);
    const auto frame = adapter.render(app.doc, 800, 600);
    ASSERT_TRUE(frame) << c.width;
    EXPECT_EQ(renderer.last_report().layout_path, c.path) << c.width;
    EXPECT_TRUE(std::equal(frame->pixels.begin(), frame->pixels.end(), want.begin(), want.end())) << c.width;
  }
}

// A touch pans unless it starts on the pointer-capture owner, during button tracking, or on the
// focused slider that may move.
TEST(RendererAdapter, TouchStartsAControlDragOnlyOnAFocusedMovableSlider) {
  Document doc = ulvo_testing::xml_document(
                     "<div><input id=\"c\" type=\"range\" style=\"display: block; width: 200px; height: 20px\"/>"
                     "<input id=\"d\" type=\"range\" disabled=\"\" style=\"display: block; width: 200px; height: 20px\"/>"
                     "</div>")
                     .value();
  ulvo::Renderer renderer;
  renderer.set_scale(2);
  ulvo_host::RendererAdapter adapter(renderer);
  EXPECT_FALSE(adapter.touch_starts_control_drag(doc, 20, 20));  // no frame yet
  renderer.render(doc, 400, 200);
  const auto node = [&](const char* id) {
    auto walk = doc.walk_from(*doc.root());
    while (auto n = walk.next()) {
      if (doc.attribute(*n, "id") == id) return *n;
    }
    return NodeId{};
  };
  EXPECT_FALSE(adapter.touch_starts_control_drag(doc, 20, 20));  // not focused
  renderer.input().focus = node("c");
  EXPECT_TRUE(adapter.touch_starts_control_drag(doc, 20, 20));
  EXPECT_FALSE(adapter.touch_starts_control_drag(doc, 20, 60));  // the disabled one
  renderer.input().focus = node("d");
  EXPECT_FALSE(adapter.touch_starts_control_drag(doc, 20, 60));
  renderer.input().ui_capture = doc.root();
  EXPECT_TRUE(adapter.touch_starts_control_drag(doc, 20, 60));  // inside the capture owner
}

}  // namespace renderer_adapter_test
