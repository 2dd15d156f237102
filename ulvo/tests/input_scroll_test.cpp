#include <gtest/gtest.h>

#include "input_routing_helpers.hpp"

namespace input_scroll_test {

using input_routing::Events;
using input_routing::Screen;
namespace ev = ulvo::document::event;
using Offset = std::pair<float, float>;

// An outer scroller 100 px tall over 300 px of content holding an inner one 50 px tall over 100 px,
// and a strip that scrolls only sideways.
const char* NESTED =
    "<div><div id='outer' style='overflow: auto; width: 300px; height: 100px'>"
    "<div id='inner' style='overflow: auto; width: 200px; height: 50px'><div id='deep' style='height: 100px'/></div>"
    "<div id='wide' style='overflow-x: auto; overflow-y: hidden; width: 200px; height: 50px'>"
    "<div id='long' style='width: 1000px; height: 20px'/></div>"
    "<div style='height: 200px'/></div></div>";

Offset at(const Screen& s, const char* id) { return *s.state.scroll_offset(s[id]); }
// A point just inside the element's top-left corner (its centre may lie outside its scroller).
std::pair<float, float> corner(const Screen& s, const char* id) {
  const auto r = *s.tree->rect(s[id]);
  return {r.x + 5, r.y + 5};
}

TEST(Wheel, TheInnermostScrollerThatMovesTakesTheWholeDelta) {
  const struct {
    float inner_before;
    const char* over;
    float dx, dy;
    Offset inner, outer, wide;
  } cases[] = {
      {0, "inner", 0, 30, {0, 30}, {0, 0}, {0, 0}},
      {40, "inner", 0, 30, {0, 50}, {0, 0}, {0, 0}},   // stops at its limit; the rest is not passed on
      {50, "inner", 0, 30, {0, 50}, {0, 30}, {0, 0}},  // at its limit: the outer one takes all of it
      {50, "inner", 0, -30, {0, 20}, {0, 0}, {0, 0}},
      {0, "long", 0, 30, {0, 0}, {0, 30}, {0, 0}},    // a sideways strip passes vertical deltas on
      {0, "long", 25, 0, {0, 0}, {0, 0}, {25, 0}},
      {0, "inner", 0, 1e6f, {0, 50}, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    Screen s(NESTED);
    if (c.inner_before > 0) {
      s.state.scroll_to(s["inner"], *s.tree->scroll_info(s["inner"]), 0, c.inner_before);
      s.render();
    }
    s.drain();
    auto [x, y] = corner(s, c.over);
    s.state.feed_scroll(x, y, c.dx, c.dy);
    EXPECT_EQ(at(s, "inner"), c.inner) << c.over << " " << c.inner_before << " " << c.dy;
    EXPECT_EQ(at(s, "outer"), c.outer) << c.over << " " << c.inner_before << " " << c.dy;
    EXPECT_EQ(at(s, "wide"), c.wide) << c.over << " " << c.inner_before << " " << c.dx;
  }
}

TEST(Wheel, ReportsOneScrollPerScrollerAndIgnoresBadInput) {
  Screen s(NESTED);
  s.drain();
  auto [x, y] = corner(s, "deep");
  s.state.feed_scroll(x, y, 0, 10);
  s.state.feed_scroll(x, y, 0, 10);  // queued events merge
  EXPECT_EQ(s.drain(), (Events{"Scroll 0,20 @inner"}));
  EXPECT_TRUE(s.state.pending_scrolls.empty());
  // Not finite: nothing moves.
  for (float bad : {NAN, INFINITY}) {
    s.state.feed_scroll(x, y, 0, bad);
    s.state.feed_scroll(bad, y, 0, 10);
  }
  EXPECT_EQ(at(s, "inner"), (Offset{0, 20}));
  EXPECT_EQ(s.drain(), Events{});
  // An offset set between frames is what the next frame lays out; the frame reports nothing.
  s.render();
  EXPECT_EQ(s.tree->scroll_info(s["inner"])->offset, (Offset{0, 20}));
  EXPECT_EQ(s.drain(), Events{});
}

TEST(ScrollTo, ClampsAndReportsOnlyChanges) {
  Screen s(NESTED);
  const auto& info = *s.tree->scroll_info(s["outer"]);
  const struct {
    float y;
    float want;
    bool changed;
  } cases[] = {{1000, 200, true}, {1000, 200, false}, {-5, 0, true}, {NAN, 0, false}, {70, 70, true}, {INFINITY, 0, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(s.state.scroll_to(s["outer"], info, 0, c.y), c.changed) << c.y;
    EXPECT_EQ(at(s, "outer").second, c.want) << c.y;
  }
  EXPECT_EQ(s.state.pending_scrolls, std::vector{s["outer"]});
  EXPECT_FALSE(s.state.scroll_offset(s["deep"]));  // not a scroller
}

TEST(ScrollKeys, MoveTheFocusedElementsNearestVerticalScroller) {
  const struct {
    int height;
    const char* key;
    float want;
  } cases[] = {{100, "ArrowDown", 40}, {100, "PageDown", 60}, {50, "PageDown", 40}, {100, "End", 900},
               {100, "Home", 0},       {100, "F5", 0},        {100, "ArrowLeft", 0}};
  for (const auto& c : cases) {
    Screen s(fmt::format("<div><div id='sc' style='overflow: auto; width: 200px; height: {}px'>"
                         "<button id='b' type='button'/><div style='height: 980px'/></div></div>",
                         c.height));
    s.state.set_focus_with(s["b"], true, false);
    if (std::string_view(c.key) == "Home") s.key("End");
    s.key(c.key);
    EXPECT_EQ(at(s, "sc").second, c.want) << c.height << " " << c.key;
  }
  // A sideways-only scroller is skipped: the page scrolls instead of the strip around the focus.
  Screen s("<div><div id='page' style='overflow: auto; height: 100px'><div id='wide' style='overflow-x: auto; "
           "overflow-y: hidden; height: 50px'><button id='b' type='button' style='width: 900px'/></div>"
           "<div style='height: 500px'/></div></div>");
  s.state.set_focus_with(s["b"], true, false);
  s.drain();
  s.key("ArrowDown");
  EXPECT_EQ(at(s, "page"), (Offset{0, 40}));
  EXPECT_EQ(at(s, "wide"), (Offset{0, 0}));
  EXPECT_EQ(s.drain(), (Events{"Scroll 0,40 @page"}));
}

TEST(ScrollIntoView, FocusBringsABoxInWithTheNearestEdge) {
  const struct {
    const char* target;
    float want;
  } cases[] = {
      {"top", 0},     // fully visible: nothing moves
      {"low", 130},   // below: its bottom meets the viewport's bottom (200 + 30 − 100)
      {"tall", 300},  // taller than the viewport: its top is aligned
  };
  for (const auto& c : cases) {
    Screen s("<div><div id='sc' style='overflow: auto; width: 200px; height: 100px'>"
             "<button id='top' type='button'/><div style='height: 180px'/>"
             "<button id='low' type='button' style='height: 30px'/><div style='height: 70px'/>"
             "<button id='tall' type='button' style='height: 400px'/></div></div>");
    s.state.tab(false);  // focus the first button without scrolling anything
    s.state.set_focus_with(s[c.target], true, true);
    EXPECT_EQ(at(s, "sc").second, c.want) << c.target;
  }
}

TEST(ScrollBars, ThumbAndHoverAndTheTimedShowing) {
  Screen s(
      "<div><div id='sc' style='overflow: auto; width: 200px; height: 100px; -ulvo-scrollbar-placement: overlay;"
      " -ulvo-scrollbar-visibility: interaction; -ulvo-scrollbar-hide-delay: 500ms'><div id='in' style='height: 1000px'/></div>"
      "<div id='plain' style='overflow: auto; width: 200px; height: 100px'><div style='height: 1000px'/></div></div>");
  // A content ten times the viewport would make a thumb of 10: it stays at 20.
  const auto bar = *s.tree->scroll_info(s["plain"])->vertical_bar();
  EXPECT_EQ(bar.track.height, 100);
  EXPECT_EQ(bar.thumb.height, 20);
  // The hidden overlay bar is found only while hovering; the pointer over it shows it.
  ASSERT_TRUE(s.tree->scroll_info(s["sc"]));
  EXPECT_FALSE(s.tree->scroll_info(s["sc"])->bars_shown);
  const auto view = s.tree->scroll_info(s["sc"])->viewport;
  const float x = view.x + view.width - 2, y = view.y + 50;
  EXPECT_EQ(s.state.scrollbar_at(x, y, true), s["sc"]);
  EXPECT_FALSE(s.state.scrollbar_at(x, y, false));
  s.pointer(x, y, 1);
  EXPECT_EQ(s.state.hovered_scrollbar, s["sc"]);
  s.render();
  EXPECT_EQ(s.state.hovered_scrollbar, s["sc"]);  // still under the pointer after the frame
  EXPECT_TRUE(s.tree->scroll_info(s["sc"])->bars_shown);
  EXPECT_EQ(s.state.scrollbar_at(x, y, false), s["sc"]);
  EXPECT_EQ(s.state.cursor(), ulvo::style::Cursor::Default);
  s.pointer(view.x + 10, y, 1);
  EXPECT_FALSE(s.state.hovered_scrollbar);
  // Scrolling keeps an auto-hiding bar shown for its hide delay.
  s.state.advance_time(2000);
  s.state.feed_scroll(view.x + 10, y, 0, 10);
  EXPECT_EQ(s.state.scrollbar_deadlines.at(s["sc"]), 2500);
  EXPECT_FALSE(s.state.scrollbar_deadlines.contains(s["plain"]));
  EXPECT_EQ(s.state.advance_time(2100), 400);
  EXPECT_FALSE(s.state.advance_time(2500));
}

TEST(ScrollBars, AThumbDragReportsAndReleasesTheBar) {
  Screen s("<div><div id='sc' style='overflow: auto; width: 200px; height: 100px; -ulvo-scrollbar-visibility: scrolling;"
           " -ulvo-scrollbar-hide-delay: 300ms'><div style='height: 1000px'/></div></div>");
  s.state.scroll_to(s["sc"], *s.tree->scroll_info(s["sc"]), 0, 1);  // shows the bar for a frame
  s.render();
  s.drain();
  const auto bar = *s.tree->scroll_info(s["sc"])->vertical_bar();
  s.pointer(bar.thumb.x + 1, bar.thumb.y + 1, 0);
  ASSERT_TRUE(s.state.scrollbar_drag);
  s.pointer(bar.thumb.x + 1, bar.thumb.y + 41, 1);
  s.state.advance_time(5000);
  s.pointer(bar.thumb.x + 1, bar.thumb.y + 41, 2);
  EXPECT_FALSE(s.state.scrollbar_drag);
  EXPECT_EQ(s.state.scrollbar_deadlines.at(s["sc"]), 5300);  // the release keeps it shown
  const auto events = s.drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("Scroll 0,", 0), 0u) << events[0];
}

}  // namespace input_scroll_test
