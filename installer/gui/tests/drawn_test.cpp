// The window drawn by the renderer, with the kit and the two compiled-in fonts: its pictures, and
// the phases walked through by keyboard and by pointer as a user would, over the frames drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "gui_fixture.hpp"
#include "installer/gui/app.hpp"
#include "platform/support/fs.hpp"
#include "tools_support/png.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_bitmap_metal_testing/composed.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo_kit/kit.hpp"
#include "ulvo_testing/contrast.hpp"

namespace drawn_test {

using namespace gui_fixture;
using gui::InstallerWindow;

struct Drawn {
  std::optional<bool> modify_path;
  std::unique_ptr<InstallerWindow> app;
  ulvo::Renderer renderer;
  ulvo::RenderOutput out;
  double clock = 0;
  std::uint32_t width = 560, height = 400;
  std::string install_error;  // when set, the install stops in its first step with this error

  // Prepared with `prepared_offer`, or still loading without one; drawn at width × height.
  explicit Drawn(std::optional<core::Offer> prepared_offer, std::uint32_t w = 560, std::uint32_t h = 400)
      : width(w), height(h) {
    auto [sender, receiver] = gui::channel();
    gui::Jobs jobs;
    jobs.install = [this](core::Offer, bool modify, const core::EventSink& sink)
        -> platform::Result<core::Outcome, std::string> {
      modify_path = modify;
      sink(core::Event{core::Event::Started{"Downloading demo 1.0"}});
      if (!install_error.empty()) return platform::unexpected(install_error);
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
    out = renderer.render(app->document(), width, height);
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

// The frame's pixel at a CSS point, as 0xRRGGBB.
std::uint32_t pixel(const Drawn& d, float x, float y) {
  const std::size_t at = static_cast<std::size_t>(y) * d.out.width + static_cast<std::size_t>(x);
  EXPECT_LT(at, d.out.pixels.size());
  return at < d.out.pixels.size() ? d.out.pixels[at] & 0xFFFFFF : 0;
}

ulvo::layout::Rect rect_of(const Drawn& d, NodeId node) {
  const auto rect = d.out.layout->rect(node);
  EXPECT_TRUE(rect);
  return rect.value_or(ulvo::layout::Rect{});
}

// The window shows a scroll bar only for an axis its page overflows, at the size it opens at and at
// the least the host allows: a long error that wraps within the notice scrolls nothing sideways
// (a kept space at the end of one of its lines once reached past the notice, and the horizontal
// bar it brought made the page overflow downwards too).
TEST(WindowDrawn, ScrollBarsOnlyWhereThePageOverflows) {
  const std::string refused =
      "cannot find @demo/brae for this platform: package API request failed: error sending request for url "
      "(https://127.0.0.1:9/v1/packages?query=%40demo%2Fbrae&limit=100): Failed to connect to 127.0.0.1 port 9 "
      "after 3 ms: Couldn't connect to server (Connection refused)";
  const std::function<void(Drawn&)> loading = [](Drawn&) {};
  const std::function<void(Drawn&)> offered = [](Drawn& d) {
    d.app->controller().apply(d.app->window(), prepared(path_offer()));
  };
  const std::function<void(Drawn&)> failed = [&](Drawn& d) {
    d.app->controller().apply(d.app->window(), prepare_failed(refused));
  };
  const std::function<void(Drawn&)> done = [&](Drawn& d) {
    offered(d);
    d.settle();
    d.click(*d.view().buttons.install);
  };
  const std::function<void(Drawn&)> stopped = [&](Drawn& d) {
    d.install_error = refused;
    done(d);
  };
  const struct {
    const char* phase;
    const std::function<void(Drawn&)>& reach;
  } phases[] = {{"loading", loading}, {"offer", offered}, {"failed", failed}, {"done", done}, {"stopped", stopped}};
  for (const auto [width, height] : {std::pair<std::uint32_t, std::uint32_t>{560, 400}, {460, 340}}) {
    for (const auto& p : phases) {
      const std::string name = fmt::format("{} at {} x {}", p.phase, width, height);
      Drawn d(std::nullopt, width, height);
      p.reach(d);
      for (int i = 0; i < 3; ++i) d.settle();
      const auto window = rect_of(d, d.view().root);
      const auto page = rect_of(d, d.view().page);
      const auto* scroll = d.out.layout->scroll_infos.find(d.view().root) != d.out.layout->scroll_infos.end()
                               ? &d.out.layout->scroll_infos.at(d.view().root)
                               : nullptr;
      ASSERT_NE(scroll, nullptr) << name;
      // The frame, to be looked at: build/gui-shots/sizes/<phase>-<width>x<height>.png.
      const std::filesystem::path shots = std::filesystem::path(PEL_BINARY_DIR) / "gui-shots" / "sizes";
      std::filesystem::create_directories(shots);
      EXPECT_TRUE(tools_support::write_png(shots / fmt::format("{}-{}x{}.png", p.phase, width, height), d.out.pixels,
                                           d.out.width, d.out.height, tools_support::PngAlpha::Opaque));
      EXPECT_FALSE(scroll->horizontal) << name;
      EXPECT_LE(scroll->content.first, scroll->viewport.width + 0.5f) << name;
      EXPECT_EQ(scroll->vertical, page.height > window.height + 0.5f) << name << ": page " << page.height;
      EXPECT_LE(page.width, scroll->viewport.width + 0.5f) << name;
    }
  }
}

// The distinct colours inside a box, its border left out.
std::set<std::uint32_t> colours_inside(const Drawn& d, const ulvo::layout::Rect& r, float border) {
  std::set<std::uint32_t> out;
  for (float y = r.y + border + 0.5f; y < r.y + r.height - border; y += 1)
    for (float x = r.x + border + 0.5f; x < r.x + r.width - border; x += 1) out.insert(pixel(d, x, y));
  return out;
}

double luma(std::uint32_t rgb) {
  return ulvo_testing::contrast::luminance(ulvo::style::Color::rgba(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
}

// The PATH checkbox as drawn: the kit's box, the tick inside it only while checked, the label a
// gap after it; clicking it toggles both.
TEST(WindowDrawn, CheckboxShowsTheTickOnlyWhenChecked) {
  Drawn d(path_offer());
  const NodeId input = d.view().offer->checkbox->input;
  const NodeId control = *d.app->document().parent(input);
  const NodeId box = d.app->document().children(control).front();
  const auto box_rect = rect_of(d, box);
  EXPECT_GE(box_rect.width, 14);
  // The accent ground with the white tick and its anti-aliased edge on it (corners left out).
  const auto checked = colours_inside(d, box_rect, 3);
  EXPECT_TRUE(std::any_of(checked.begin(), checked.end(), [](std::uint32_t c) { return luma(c) > 0.8; })) << "no tick";
  EXPECT_TRUE(std::any_of(checked.begin(), checked.end(), [](std::uint32_t c) { return luma(c) < 0.3; })) << "no accent";
  EXPECT_GT(checked.size(), 3u);
  const auto label = rect_of(d, d.view().offer->checkbox->label_text->top);
  EXPECT_GE(label.x - (box_rect.x + box_rect.width), 6) << "the label sits a kit gap after the box";

  d.click(input);
  ASSERT_FALSE(d.state().path_checked);
  d.renderer.input().feed_pointer(1, 1, std::nullopt, 1, {}, d.clock += 10, true);  // the pointer leaves
  d.settle();
  d.settle();
  EXPECT_EQ(colours_inside(d, rect_of(d, box), 3), std::set<std::uint32_t>{0xFFFFFF}) << "an empty white box";
}

// Install at rest, hovered and pressed: three colours, each darker than the one before.
TEST(WindowDrawn, InstallButtonStatesDarken) {
  Drawn d(path_offer());
  const NodeId install = *d.view().buttons.install;
  const auto r = rect_of(d, install);
  const float x = r.x + 4, y = r.y + r.height / 2;
  const std::uint32_t rest = pixel(d, x, y);
  d.renderer.input().feed_pointer(x, y, std::nullopt, 1, {}, d.clock += 10, true);
  d.settle();
  const std::uint32_t hover = pixel(d, x, y);
  d.renderer.input().feed_pointer(x, y, 0, 0, {}, d.clock += 10, true);
  d.settle();
  const std::uint32_t pressed = pixel(d, x, y);
  EXPECT_LT(luma(hover), luma(rest)) << std::hex << rest << " " << hover;
  EXPECT_LT(luma(pressed), luma(hover)) << std::hex << hover << " " << pressed;
  // Still the accent's hue throughout.
  for (const std::uint32_t c : {rest, hover, pressed}) EXPECT_GT(c & 0xFF, c >> 16 & 0xFF) << std::hex << c;
}

// Turns an offered window into a failed one, as the controller does when the install fails.
void fail(Drawn& d) {
  auto& state = d.app->window().state();
  state.phase = "failed";
  state.heading = "Installation failed";
  state.error = "download of demo 1.0 failed: connection refused";
  for (const auto field : {window::PHASE, window::HEADING, window::ERROR}) d.app->window().mark(field);
  d.settle();
}

// The error notice is drawn in the error colours: a red rim around a red tint.
TEST(WindowDrawn, ErrorNoticeIsRed) {
  Drawn d(path_offer());
  fail(d);
  ASSERT_TRUE(d.view().failure);
  const auto r = rect_of(d, d.view().failure->top);
  const std::uint32_t rim = pixel(d, r.x + 0.5f, r.y + r.height / 2);
  const std::uint32_t tint = pixel(d, r.x + 4, r.y + 3);
  auto red = [](std::uint32_t c, int by) { return int(c >> 16 & 0xFF) - by > int(c >> 8 & 0xFF) && int(c >> 16 & 0xFF) - by > int(c & 0xFF); };
  EXPECT_TRUE(red(rim, 80)) << std::hex << rim;
  EXPECT_TRUE(red(tint, 8)) << std::hex << tint;
  EXPECT_GT(luma(tint), 0.7) << "a light tint under dark text";
}

// Every phase of the window, styled as the renderer styles it: text, control edges and focus
// rings reach the WCAG 2.1 AA ratios.
TEST(WindowDrawn, EveryPhaseHasEnoughContrast) {
  ulvo::resources::HostStyles host;
  ASSERT_TRUE(host.append(ulvo_kit::stylesheet()).empty());
  auto check = [&](const Drawn& d, const std::string& phase) {
    ulvo::style::cascade::Cascade cascade;
    ulvo::style::cascade::CascadeInputs inputs;
    inputs.host_sheets = host.sheets;
    cascade.update_at(d.app->document(), inputs, 1, ulvo::style::cascade::Viewport{560, 400});
    std::string found;
    for (const auto& line : ulvo_testing::contrast::shortfalls(d.app->document(), cascade.map(), {"btn--primary", "btn--secondary", "check__box"}))
      found += "\n" + line;
    EXPECT_EQ(found, "") << phase;
  };
  Drawn loading(path_offer());
  loading.app->window().state().phase = "loading";
  loading.app->window().state().heading = "Getting ready\u2026";
  for (const auto field : {window::PHASE, window::HEADING}) loading.app->window().mark(field);
  loading.settle();
  check(loading, "loading");
  Drawn d(path_offer());
  check(d, "offer");
  auto& state = d.app->window().state();
  state.phase = "running";
  const window::Step step{1, "Downloading demo 1.0", false};
  state.steps.edit().splice(0, 0, std::span(&step, 1));
  state.note = "verified";
  for (const auto field : {window::PHASE, window::STEPS, window::NOTE}) d.app->window().mark(field);
  d.settle();
  check(d, "running");
  d.click(*d.view().buttons.install);
  d.key("Tab");  // a focus ring on Close
  check(d, "done");
  Drawn failed(path_offer());
  fail(failed);
  check(failed, "failed");
}

// Where the page overflows the window (the done page at the least size), the scroll bar's thumb,
// which shows where in the page the user is, stands out 3:1 from what lies around it: the track
// and the page.
TEST(WindowDrawn, TheScrollBarThumbStandsOut) {
  Drawn d(path_offer(), 460, 340);
  const auto apply = [&](gui::Msg msg) { d.app->controller().apply(d.app->window(), std::move(msg)); };
  for (const char* step : {"Downloading demo 1.0, lib 2.0", "Installing demo",
                           "Adding ~/.quenmoss/pelmoric/bin to PATH in ~/.zprofile"}) {
    apply(started(step));
    apply(finished_step());
  }
  apply(note("Open a new terminal to use the commands"));
  apply(installed("Demo is ready: run `demo`, `demo-count`"));
  for (int i = 0; i < 3; ++i) d.settle();
  ASSERT_EQ(d.state().phase, "done");
  const auto found = d.out.layout->scroll_infos.find(d.view().root);
  ASSERT_NE(found, d.out.layout->scroll_infos.end());
  const auto bar = found->second.vertical_bar();
  ASSERT_TRUE(bar);
  const auto& thumb = bar->thumb;
  const auto& track = bar->track;
  ASSERT_GT(track.height, thumb.height + 4);
  const float x = thumb.x + thumb.width / 2;
  const float beside = thumb.y > track.y + 2 ? track.y + 1 : thumb.y + thumb.height + 1;
  const auto colour = [](std::uint32_t rgb) {
    return ulvo::style::Color::rgba(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
  };
  const std::uint32_t on_thumb = pixel(d, x, thumb.y + thumb.height / 2);
  const std::uint32_t on_track = pixel(d, x, beside);
  const std::uint32_t page = pixel(d, track.x - 2, beside);
  EXPECT_GE(ulvo_testing::contrast::ratio(colour(on_thumb), colour(on_track)), 3.0)
      << std::hex << on_thumb << " on " << on_track;
  EXPECT_GE(ulvo_testing::contrast::ratio(colour(on_thumb), colour(page)), 3.0) << std::hex << on_thumb << " on " << page;
}

// Every class of the window's tree in every phase is either the window's own (styled by its
// inline sheet) or one the kit's sheet has rules for.
TEST(WindowDrawn, EveryKitClassHasRules) {
  std::set<std::string> kit;
  const auto parsed = ulvo::css::StyleSheet::parse_mode(ulvo_kit::stylesheet(), 0);
  std::function<void(const ulvo::css::selector::Compound&)> add = [&](const ulvo::css::selector::Compound& compound) {
    for (const auto& simple : compound.simples) {
      if (const auto* c = std::get_if<ulvo::css::selector::Class>(&simple)) kit.insert(c->name);
      if (const auto* n = std::get_if<ulvo::css::selector::Not>(&simple))
        for (const auto& argument : n->arguments) add(argument);
    }
  };
  for (const auto& rule : parsed.sheet.rules)
    for (const auto& selector : rule.selectors) {
      add(selector.subject);
      for (const auto& link : selector.chain) add(link.second);
    }
  const std::set<std::string> own = {"window", "page", "head", "head__text", "mark", "muted", "small", "steps",
                                     "step", "step--done", "grow", "actions", "checkbox"};
  std::set<std::string> missing, seen;
  auto collect = [&](const Drawn& d) {
    const auto& doc = d.app->document();
    for (auto walk = doc.walk_from(*doc.root()); const auto id = walk.next();) {
      const auto classes = doc.attribute(*id, "class");
      if (!classes) continue;
      std::string_view rest = *classes;
      while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string token(rest.substr(0, space));
        seen.insert(token);
        if (!own.contains(token) && !kit.contains(token)) missing.insert(token);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      }
    }
  };
  Drawn d(path_offer());
  collect(d);
  d.app->window().state().phase = "running";
  d.app->window().mark(window::PHASE);
  d.settle();
  collect(d);
  Drawn done(path_offer());
  done.click(*done.view().buttons.install);
  collect(done);
  Drawn failed(path_offer());
  fail(failed);
  collect(failed);
  EXPECT_EQ(missing, std::set<std::string>{});
  for (const char* expected : {"check__tick--dark", "alert--danger", "alert--success", "btn--secondary", "btn--pending"})
    EXPECT_TRUE(seen.contains(expected)) << expected;
}

}  // namespace drawn_test
