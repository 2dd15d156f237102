/*
 * Drives select elements and anchored menus with scripted keys, pointer and wheel input, then
 * checks the events, focus, highlight and scroll offsets that result. The first half covers the
 * closed drop-down, its open popup and the list box; the second covers menus, suggestion lists and
 * pickers attached to an anchor element. Input changes the state at once, but rows, thumbs and
 * anchored boxes come from the last layout tree, so a test renders before it reads new geometry.
 * drain() empties the event queue, so a drain ahead of the action keeps setup events such as Focus
 * out of the comparison.
 */
#include <gtest/gtest.h>

#include "input_routing_helpers.hpp"

namespace input_select_test {

using input_routing::Events;
using input_routing::Screen;
namespace ev = ulvo::document::event;

// A select of n options, as tall as its rows, labelled o0 … o(n−1); `disabled` lists the disabled ones.
std::string numbered(const char* attributes, std::size_t n, std::set<std::size_t> disabled = {}) {
  // The inline height: auto overrides the 20px that the BLOCKS sheet gives a select, so a list box
  // gets room for its rows.
  std::string out = fmt::format("<div><select id='s' style='height: auto' {}>", attributes);
  for (std::size_t i = 0; i < n; ++i) {
    // Id and label are the same text, so an expected "Change o4" names the option's element as
    // well as its value.
    out += fmt::format("<option id='o{0}'{1}>o{0}</option>", i, disabled.contains(i) ? " disabled=''" : "");
  }
  return out + "</select><button id='after' type='button'/></div>";
}

ev::Modifiers shift() { return {.shift = true}; }
ev::Modifiers ctrl() { return {.control = true}; }
ev::Modifiers both() { return {.shift = true, .control = true}; }

TEST(TypeAhead, MatchesTheFirstLetterFromAfterTheCurrentOptionAndWraps) {
  // Indices for the cases below: apple 0, avocado 1, banana 2, blueberry 3 (disabled), cherry 4
  // (empty label), Émile 5. From avocado, "a" looks at 2 to 5, wraps and finds apple at 0.
  Screen s("<div><select id='s'><option>apple</option><option selected=''>avocado</option><option>banana</option>"
           "<option disabled=''>blueberry</option><option label=''>cherry</option><option>Émile</option></select></div>");
  const auto& snap = *s.state.snapshot;
  const struct {
    const char* key;
    // With from_next the search starts after `current` and comes back round to it, so "b" from
    // banana finds banana again. Without it `current` is ignored and the search starts at the
    // first option: "a" with current 1 gives 0, not 1.
    bool from_next;
    std::size_t current;
    bool found;
    std::size_t index;
  } cases[] = {
      {"a", true, 1, true, 0},  {"A", true, 1, true, 0},  {"a", true, 0, true, 1},   {"a", false, 1, true, 0},
      {"b", true, 2, true, 2},  // the disabled blueberry is skipped: banana again
      {"c", true, 0, false, 0},  // an empty label never matches
      {"é", true, 0, true, 5},  {"É", true, 0, true, 5},  {"q", true, 0, false, 0},  {" ", true, 0, false, 0},
      {"ab", true, 0, false, 0}, {"Backspace", true, 0, false, 0}, {"\x7f", true, 0, false, 0},
  };
  for (const auto& c : cases) {
    const auto [found, index] = ulvo::input::InputState::letter_match(snap, s["s"], c.key, c.from_next, c.current);
    EXPECT_EQ(found, c.found) << c.key << " from " << c.current;
    // The index is compared for matches alone; what a failed search leaves in it is not part of
    // the contract.
    if (c.found) {
      EXPECT_EQ(index, c.index) << c.key << " from " << c.current;
    }
  }
}

TEST(ClosedDropDown, KeysOpenOrChooseByLetter) {
  const char* page =
      "<div><select id='s'><option>apple</option><option selected=''>avocado</option><option>banana</option></select></div>";
  // `handled` is what select_key returns, and it is independent of any effect: a letter without a
  // match ("Q"), Home and PageDown are consumed yet change nothing, while Backspace is left to the
  // rest of the dispatch.
  const struct {
    const char* key;
    bool handled;
    bool opens;
    Events events;
  } cases[] = {
      {"a", true, false, {"Change apple @s"}}, {"A", true, false, {"Change apple @s"}},
      {"b", true, false, {"Change banana @s"}}, {"Q", true, false, {}},
      {"Backspace", false, false, {}},          {"Home", true, false, {}},
      {"PageDown", true, false, {}},            {" ", true, true, {}},
      {"Enter", true, true, {}},                {"ArrowUp", true, true, {}},
  };
  for (const auto& c : cases) {
    Screen s(page);
    s.state.set_focus_with(s["s"], true, false);
    s.drain();
    EXPECT_EQ(s.state.select_key(s["s"], c.key), c.handled) << c.key;
    EXPECT_EQ(s.drain(), c.events) << c.key;
    EXPECT_EQ(s.state.open_select.has_value(), c.opens) << c.key;
    if (c.opens) {
      // The popup opens with its highlight on the selected option, here avocado at index 1.
      // Opening queues no event, as the empty lists in the cases show.
      EXPECT_EQ(s.state.open_select->second, 1u) << c.key;
    }
  }
  // A disabled drop-down neither opens nor chooses, but keeps its keys.
  Screen s("<div><select id='s' disabled=''><option>apple</option><option>banana</option></select></div>");
  EXPECT_TRUE(s.state.select_key(s["s"], " "));
  EXPECT_TRUE(s.state.select_key(s["s"], "b"));
  EXPECT_FALSE(s.state.open_select);
  EXPECT_EQ(s.drain(), Events{});
}

TEST(OpenPopup, AllDisabledOpensOnTheFirstRowAndChoosesNothing) {
  Screen s(numbered("", 3, {0, 1, 2}));
  s.state.set_focus_with(s["s"], true, false);
  s.key("ArrowDown");
  ASSERT_TRUE(s.state.open_select);
  EXPECT_EQ(s.state.open_select->second, 0u);
  // The first ArrowDown opened the popup in the state; this frame puts its rows into the layout
  // tree, where the next key finds them.
  s.render();
  s.key("ArrowDown");
  EXPECT_EQ(s.state.open_select->second, 0u);
  // popup_scroll is an optional, so this comparison also requires that the key has set it; an
  // unset value would not equal 0.
  EXPECT_EQ(s.state.popup_scroll, 0.0f);  // only revealed
  // Enter on a disabled highlight neither chooses nor closes. The popup stays open until Escape.
  s.key("Enter");
  EXPECT_TRUE(s.state.open_select);
  s.drain();
  s.key("Escape");
  EXPECT_FALSE(s.state.open_select);
  EXPECT_EQ(s.drain(), Events{});
}

// The page of the open popup or a list box: whole rows in its viewport.
std::size_t page_of(const ulvo::layout::Popup& p) {
  // Assumes rows of equal height and at least one row. A partly visible row does not count: a 105
  // px viewport over 20 px rows gives 5.
  return static_cast<std::size_t>(std::floor(p.scroll.viewport.height / p.rows.front().rect.height));
}

TEST(OpenPopup, HighlightKeysSkipDisabledOptionsAndStopAtTheEdges) {
  // 40 options: pages are found from the popup's geometry, so the cases name offsets from it.
  Screen probe(numbered("", 40));
  probe.state.set_focus_with(probe["s"], true, false);
  probe.key(" ");
  probe.render();
  ASSERT_TRUE(probe.tree->open_popup);
  const std::size_t page = page_of(*probe.tree->open_popup);
  // The cases below rely on both bounds. With at least 3 rows to a page, row p lies outside the
  // disabled run 0 to 2 that PageUp starts beyond; with 2p + 3 below 40, rows p + 2 and 2p exist
  // and a page step to them is not cut short by the end.
  ASSERT_GE(page, 3u);
  ASSERT_LT(page * 2 + 3, 40u);
  const std::size_t p = page;
  // A page step aims one page away, clamped to the list. If that row is disabled the search goes
  // on in the same direction, and turns back when nothing enabled is left there. From 36 with 37
  // to 39 disabled, PageDown aims at 39 and comes back to 36; from p with 0 to 2 disabled, PageUp
  // aims at 0 and comes back to 3.
  const struct {
    const char* name;
    std::set<std::size_t> disabled;
    std::size_t from;
    const char* key;
    std::size_t to;
  } cases[] = {
      {"down", {1}, 0, "ArrowDown", 2},
      {"up", {1}, 2, "ArrowUp", 0},
      {"up at the top", {}, 0, "ArrowUp", 0},
      {"down at the end", {39}, 38, "ArrowDown", 38},
      {"home", {0, 1}, 9, "Home", 2},
      {"end", {39}, 3, "End", 38},
      {"page down", {}, 0, "PageDown", p},
      {"page down onto a disabled run", {p, p + 1}, 0, "PageDown", p + 2},
      {"page down past the end", {}, 39 - 1, "PageDown", 39},
      {"page down from the last enabled", {39}, 38, "PageDown", 38},
      {"page down: all after disabled, back down to the highlight", {37, 38, 39}, 36, "PageDown", 36},
      {"page up", {}, 2 * p, "PageUp", p},
      {"page up at the top", {}, 1, "PageUp", 0},
      {"page up onto a disabled run: the first enabled after it", {0, 1, 2}, p, "PageUp", 3},
      {"page up with everything above disabled", {}, 0, "PageUp", 0},
      {"letter", {}, 0, "o", 1},
  };
  for (const auto& c : cases) {
    Screen s(numbered("", 40, c.disabled));
    s.state.set_focus_with(s["s"], true, false);
    s.key(" ");
    // Writes the highlight directly, which avoids stepping to it with keys that are themselves
    // under test. The frame that follows lays the popup out before the key arrives.
    s.state.open_select->second = c.from;
    s.render();
    s.drain();
    s.key(c.key);
    ASSERT_TRUE(s.state.open_select) << c.name;
    EXPECT_EQ(s.state.open_select->second, c.to) << c.name;
    // Moving the highlight is not a choice, so no Change is queued until Enter.
    EXPECT_EQ(s.drain(), Events{}) << c.name;
    // The highlighted row is in view.
    s.render();
    const auto& popup = *s.tree->open_popup;
    const auto& row = popup.rows[c.to].rect;
    // The 0.01 px allowance on both edges absorbs float rounding in the row positions.
    EXPECT_GE(row.y + 0.01f, popup.scroll.viewport.y) << c.name;
    EXPECT_LE(row.y + row.height, popup.scroll.viewport.y + popup.scroll.viewport.height + 0.01f) << c.name;
  }
  // Every option above the highlight disabled: PageUp changes nothing.
  Screen s(numbered("", 40, {0, 1, 2, 3}));
  s.state.set_focus_with(s["s"], true, false);
  s.key(" ");
  // A page is at least 3 rows, so PageUp from 4 aims at row 1 or above. All of those are disabled,
  // and the first enabled row after them is 4 itself.
  s.state.open_select->second = 4;
  s.render();
  s.key("PageUp");
  EXPECT_EQ(s.state.open_select->second, 4u);
  // Enter chooses the highlight and closes.
  s.key("ArrowDown");
  s.drain();
  s.key("Enter");
  EXPECT_FALSE(s.state.open_select);
  EXPECT_EQ(s.drain(), Events{"Change o5 @s"});
}

TEST(OpenPopup, WheelScrollsOnlyThePopup) {
  Screen s("<div><div id='page' style='overflow: auto; height: 400px'>" + numbered("", 40) +
           "<div style='height: 2000px'/></div></div>");
  s.state.set_focus_with(s["s"], true, false);
  s.key(" ");
  s.render();
  // A copy of the popup's box. No frame is rendered in this test after this point, so the same box
  // stays right for each wheel event.
  const auto rect = s.tree->open_popup->rect;
  s.state.feed_scroll(rect.x + 5, rect.y + 5, 0, 50);
  EXPECT_EQ(s.state.popup_scroll, 50.0f);
  s.state.feed_scroll(rect.x + 5, rect.y + 5, 0, 1e6f);
  const auto& popup = *s.tree->open_popup;
  // The huge delta is clamped to the largest offset, the content height less the viewport height,
  // and the excess is not handed to the page.
  EXPECT_EQ(*s.state.popup_scroll, popup.scroll.content.second - popup.scroll.viewport.height);
  s.state.feed_scroll(rect.x + rect.width + 50, rect.y + 5, 0, 50);  // the page under it stays
  EXPECT_EQ(s.state.scroll_offset(s["page"])->second, 0);
}

TEST(ListBox, SingleSelectionKeys) {
  // With size='10' and 6 options a page step runs past either end and is clamped, so PageDown from
  // o0 gives o5 and PageUp from o5 gives o0. A key that leaves the selection as it was, such as
  // End on the last option, queues no Change.
  const struct {
    const char* name;
    const char* selected;  // the option carrying selected, if any
    std::set<std::size_t> disabled;
    const char* key;
    Events events;
  } cases[] = {
      {"up with nothing selected: the last enabled", nullptr, {5}, "ArrowUp", {"Change o4 @s"}},
      {"down with nothing selected: the first enabled", nullptr, {0}, "ArrowDown", {"Change o1 @s"}},
      {"down", "o2", {3}, "ArrowDown", {"Change o4 @s"}},
      {"home", "o3", {0}, "Home", {"Change o1 @s"}},
      {"end on the last", "o5", {}, "End", {}},
      {"space keeps the selection", "o2", {}, " ", {}},
      {"letter", "o2", {}, "o", {"Change o3 @s"}},
      {"letter with nothing selected", nullptr, {}, "o", {"Change o0 @s"}},
      {"page down", "o0", {}, "PageDown", {"Change o5 @s"}},
      {"page up", "o5", {}, "PageUp", {"Change o0 @s"}},
  };
  for (const auto& c : cases) {
    std::string page = numbered("size='10'", 6, c.disabled);
    // A replace of length 0 inserts the attribute in front of the id. The closing quote in the
    // search text keeps o1 from matching o10, and an id that is not on the page would make replace
    // throw.
    if (c.selected) page.replace(page.find(fmt::format("id='{}'", c.selected)), 0, "selected='' ");
    Screen s(page);
    s.state.set_focus_with(s["s"], true, false);
    s.drain();
    s.key(c.key);
    EXPECT_EQ(s.drain(), c.events) << c.name;
  }
  // Alt leaves the key to the application.
  Screen s(numbered("size='10'", 6));
  s.state.set_focus_with(s["s"], true, false);
  // list_key has no modifier parameter and takes them from the state, so they are set there before
  // the direct call.
  s.state.modifiers = {.alt = true};
  EXPECT_FALSE(s.state.list_key(s["s"], "ArrowDown"));
}

TEST(ListBox, MultipleSelectionSteps) {
  // Option 3 is disabled throughout; o1 carries selected.
  const struct {
    const char* name;
    // The keys run in order on one page, each building on the cursor and anchor left by the one
    // before. With o1 selected, two ArrowDowns with control move the cursor 1 to 2 to 4, past the
    // disabled 3, without an event; space then toggles o4 in, giving o1,o4.
    std::vector<std::pair<const char*, ev::Modifiers>> keys;
    // One event for each change of the selection, not for each key: a second select-all adds none.
    // An emptied selection joins to an empty string, hence the two spaces in "MultiChange  @s".
    Events events;
    std::set<std::size_t> selected;
  } cases[] = {
      {"down selects only the next", {{"ArrowDown", {}}}, {"MultiChange o2 @s"}, {2}},
      {"shift extends from the anchor (mode 0)", {{"ArrowDown", shift()}, {"ArrowDown", shift()}},
       {"MultiChange o1,o2 @s", "MultiChange o1,o2,o4 @s"}, {1, 2, 4}},
      {"the primary modifier moves the cursor only (255), space toggles (3)",
       {{"ArrowDown", ctrl()}, {"ArrowDown", ctrl()}, {" ", ctrl()}}, {"MultiChange o1,o4 @s"}, {1, 4}},
      {"space toggles the cursor off", {{" ", {}}}, {"MultiChange  @s"}, {}},
      {"shift and primary with End add the range from the anchor (mode 1)", {{"ArrowDown", ctrl()}, {"End", both()}},
       {"MultiChange o1,o2,o4,o5 @s"}, {1, 2, 4, 5}},
      {"select all once", {{"a", ctrl()}, {"A", ctrl()}}, {"MultiChange o0,o1,o2,o4,o5 @s"}, {0, 1, 2, 4, 5}},
      {"no type-ahead with the primary modifier", {{"o", ctrl()}}, {}, {1}},
      {"type-ahead replaces (mode 2)", {{"o", {}}}, {"MultiChange o2 @s"}, {2}},
      {"home", {{"Home", {}}}, {"MultiChange o0 @s"}, {0}},
  };
  for (const auto& c : cases) {
    std::string page = numbered("multiple=''", 6, {3});
    page.replace(page.find("id='o1'"), 0, "selected='' ");
    Screen s(page);
    s.state.set_focus_with(s["s"], true, false);
    s.drain();
    for (const auto& [key, m] : c.keys) s.key(key, m);
    EXPECT_EQ(s.drain(), c.events) << c.name;
    std::set<std::size_t> selected;
    for (std::size_t i = 0; i < 6; ++i) {
      // The selection is a set of option nodes, so each index is looked up through its option's
      // id.
      if (s.state.multi_selected(s["s"]).contains(s[fmt::format("o{}", i)])) selected.insert(i);
    }
    EXPECT_EQ(selected, c.selected) << c.name;
  }
}

TEST(ListBox, RowsSelectOnReleaseAndTheThumbDrags) {
  Screen s(numbered("size='4'", 20));
  // Returns a copy taken from the current tree. Copies held across a render keep the old layout,
  // so the lambda is called again after each frame whose geometry matters.
  const auto geometry = [&] { return s.tree->popups.at(s["s"]); };
  const auto row = [&](std::size_t i) {
    const auto r = geometry().rows.at(i).rect;
    return std::pair(r.x + 3, r.y + r.height / 2);
  };
  s.drain();
  auto [x1, y1] = row(1);
  s.pointer(x1, y1, 0);
  EXPECT_EQ(s.drain(), Events{"Focus @s"});  // nothing selected on the press
  s.pointer(x1, y1, 2);
  EXPECT_EQ(s.drain(), Events{"Change o1 @s"});
  auto [x2, y2] = row(2);
  s.pointer(x2, y2, 0);
  s.pointer(x1, y1, 2);  // released on another row
  EXPECT_EQ(s.drain(), Events{});
  // The press is forgotten even though its release chose nothing, so it cannot pair with a later
  // release.
  EXPECT_FALSE(s.state.pressed);

  // Keys move the selection out of view: the list follows.
  s.key("End");
  EXPECT_EQ(s.drain(), Events{"Change o19 @s"});
  const auto p = geometry();
  // The largest scroll offset. End has to reach exactly this value to bring the last row fully
  // into view.
  const float most = p.scroll.content.second - p.scroll.viewport.height;
  EXPECT_EQ(s.state.list_scroll.at(s["s"]), most);
  s.key("Home");
  EXPECT_EQ(s.state.list_scroll.at(s["s"]), 0);
  EXPECT_EQ(s.drain(), Events{"Change o0 @s"});
  s.render();

  const auto bar = geometry().scroll.vertical_bar();
  ASSERT_TRUE(bar);
  // A press on the track below the thumb scrolls by one track height.
  s.pointer(bar->track.x + 1, bar->track.y + bar->track.height - 1, 0);
  s.pointer(bar->track.x + 1, bar->track.y + bar->track.height - 1, 2);
  // The step is one track height, but no further than the end of the list, hence the min.
  EXPECT_EQ(s.state.list_scroll.at(s["s"]), std::min(bar->track.height, most));
  // Puts the list back to the top and renders, because the thumb's position read next comes from
  // the tree and would otherwise still show the scrolled list.
  s.state.list_scroll_to(s["s"], 0);
  s.render();
  // Dragging the thumb by its whole free travel reaches the end.
  const auto b = *geometry().scroll.vertical_bar();
  s.pointer(b.thumb.x + 1, b.thumb.y + 1, 0);
  ASSERT_TRUE(s.state.list_thumb_drag);
  // The thumb can move by the track height less its own height: in a track of 80 with a thumb of
  // 20, 60 px of pointer travel cover the whole scroll range. Both points keep the same 1 px grip
  // inside the thumb, so the difference is exactly that travel.
  s.pointer(b.thumb.x + 1, b.thumb.y + 1 + (b.track.height - b.thumb.height), 1);
  EXPECT_EQ(s.state.list_scroll.at(s["s"]), most);
  s.pointer(b.thumb.x + 1, b.thumb.y + 1, 2);
  EXPECT_FALSE(s.state.list_thumb_drag);
  // Neither the track press nor the drag chose a row or reported a scroll; drain() leaves out the
  // raw Pointer events.
  EXPECT_EQ(s.drain(), Events{});
}

TEST(ListBox, PointerModifiersPickTheMode) {
  std::string page = numbered("multiple='' size='8'", 6, {3});
  Screen s(page);
  const auto click_row = [&](std::size_t i, ev::Modifiers m) {
    const auto r = s.tree->popups.at(s["s"]).rows.at(i).rect;
    // Calls feed_pointer directly because Screen::pointer has no way to pass modifiers. Phase 0 is
    // the press and 2 the release, and the clock advances for both as it does in the helper.
    s.state.feed_pointer(r.x + 3, r.y + r.height / 2, 0, 0, m, s.clock += 10, true);
    s.state.feed_pointer(r.x + 3, r.y + r.height / 2, 0, 2, m, s.clock += 10, true);
  };
  s.drain();
  click_row(1, {});              // 2: the row alone
  click_row(4, shift());         // 0: the range from the anchor, without the disabled one
  click_row(0, ctrl());          // 3: toggled in
  click_row(5, both());          // 1: the range from the anchor added
  // Focus comes once, from the first press; the later clicks find the list box already focused.
  EXPECT_EQ(s.drain(), (Events{"Focus @s", "MultiChange o1 @s", "MultiChange o1,o2,o4 @s", "MultiChange o0,o1,o2,o4 @s",
                               "MultiChange o0,o1,o2,o4,o5 @s"}));
  // The wheel over a disabled list box scrolls nothing, not even the page.
  Screen d("<div><div id='page' style='overflow: auto; height: 100px'>" + numbered("size='3' disabled=''", 20) +
           "<div style='height: 1000px'/></div></div>");
  const auto r = *d.tree->rect(d["s"]);
  d.state.feed_scroll(r.x + 3, r.y + 3, 0, 30);
  // The disabled list box does not even get a scroll entry, so the check is for absence and not
  // for an offset of 0.
  EXPECT_FALSE(d.state.list_scroll.contains(d["s"]));
  EXPECT_EQ(d.state.scroll_offset(d["page"])->second, 0);
  // Enabled, it takes the wheel itself.
  Screen e("<div><div id='page' style='overflow: auto; height: 100px'>" + numbered("size='3'", 20) +
           "<div style='height: 1000px'/></div></div>");
  // Reuses the box measured on the disabled page: the two pages differ in nothing but the disabled
  // attribute.
  e.state.feed_scroll(r.x + 3, r.y + 3, 0, 30);
  EXPECT_EQ(e.state.list_scroll.at(e["s"]), 30);
  EXPECT_EQ(e.state.scroll_offset(e["page"])->second, 0);
}

}  // namespace input_select_test

namespace input_anchored_test {

using input_routing::Events;
using input_routing::Screen;
namespace ev = ulvo::document::event;

// A menu button opening a menu whose second item opens a submenu.
std::string menus(const char* dir) {
  // Both menus are plain blocks in the flow here, without popup attributes; they count as menus
  // once an entry for them is added to the tree's anchored list.
  return fmt::format(
      "<div><button id='mb' type='button' aria-haspopup='menu'/>"
      "<div id='menu' style='direction: {0}'><button id='i1' type='button'/>"
      "<button id='sub' type='button' aria-haspopup='menu'/><button id='i3' type='button'/></div>"
      "<div id='submenu' style='direction: {0}'><button id='d1' type='button'/><button id='d2' type='button'/></div>"
      "<button id='after' type='button'/></div>",
      dir);
}

// Holds the page of menus() and attaches the menus to their buttons in every frame. Setting
// `inner` and rendering again opens or closes the submenu. The tweak captures `this`, so the
// object must stay where it was built.
struct Menus {
  Screen s;
  bool inner;
  Menus(const char* dir, bool inner) : s(menus(dir)), inner(inner) {
    s.tweak = [this](ulvo::layout::LayoutTree& tree) {
      // Each entry pairs the menu's box index with its anchor node and a kind, 0 for a menu. The
      // outer menu goes in before the submenu.
      tree.anchored.push_back({*tree.index_of(s["menu"]), s["mb"], 0});
      // `this->` is needed: a bare `inner` would name the constructor's parameter, which the
      // lambda does not capture.
      if (this->inner) tree.anchored.push_back({*tree.index_of(s["submenu"]), s["sub"], 0});
    };
    // Screen's own constructor has already rendered once, before the tweak was set, so a second
    // frame is needed for the menu to be anchored.
    s.render();
  }
};

TEST(MenuKeys, ChainsInBothDirections) {
  // The arrows that open and close a submenu swap with the direction: ArrowLeft leaves it in ltr,
  // ArrowRight in rtl. Tab closes the chain from the inside out, returns focus to mb and then
  // moves on from there to `after`, passing over the menu items that lie between them in the
  // document.
  const struct {
    const char* dir;
    bool inner;
    const char* focus;
    const char* key;
    Events events;
    const char* after;
  } cases[] = {
      {"ltr", true, "d1", "ArrowLeft", {"Dismiss @submenu", "Blur @d1", "Focus @sub"}, "sub"},
      {"ltr", false, "i1", "ArrowLeft", {}, "i1"},  // the top-level menu does not close
      {"ltr", false, "sub", "ArrowRight", {"Activate @sub"}, "sub"},
      {"ltr", false, "i1", "ArrowRight", {}, "i1"},
      {"rtl", true, "d1", "ArrowRight", {"Dismiss @submenu", "Blur @d1", "Focus @sub"}, "sub"},
      {"rtl", true, "d1", "ArrowLeft", {}, "d1"},
      {"rtl", false, "sub", "ArrowLeft", {"Activate @sub"}, "sub"},
      {"rtl", false, "sub", "ArrowRight", {}, "sub"},
      {"ltr", true, "d1", "Escape", {"Dismiss @submenu", "Blur @d1", "Focus @sub"}, "sub"},
      {"ltr", true, "d1", "Tab",
       {"Dismiss @submenu", "Dismiss @menu", "Blur @d1", "Focus @mb", "Blur @mb", "Focus @after"}, "after"},
      {"ltr", false, "i3", "ArrowDown", {"Blur @i3", "Focus @i1"}, "i1"},  // wraps
      {"ltr", false, "i1", "ArrowUp", {"Blur @i1", "Focus @i3"}, "i3"},
      {"ltr", false, "after", "ArrowDown", {"Blur @after", "Focus @i1"}, "i1"},  // from outside: the first
      {"ltr", false, "after", "ArrowUp", {"Blur @after", "Focus @i3"}, "i3"},
      {"ltr", false, "i1", "End", {"Blur @i1", "Focus @i3"}, "i3"},
      {"ltr", true, "d2", "Home", {"Blur @d2", "Focus @d1"}, "d1"},
      {"ltr", false, "i1", "x", {}, "i1"},
  };
  for (const auto& c : cases) {
    Menus m(c.dir, false);
    if (c.inner) {
      m.inner = true;
      m.s.render();
    }
    // Focus is placed after the last frame, since a frame that opens a menu can move it.
    m.s.state.set_focus_with(m.s[c.focus], true, false);
    m.s.drain();
    m.s.key(c.key);
    EXPECT_EQ(m.s.drain(), c.events) << c.dir << " " << c.focus << " " << c.key;
    EXPECT_EQ(m.s.focused(), c.after) << c.dir << " " << c.focus << " " << c.key;
  }
  // A closed chain returns no focus to an anchor that cannot take it.
  Menus m("ltr", false);
  m.s.state.set_focus_with(m.s["i1"], true, false);
  m.s.set("mb", "disabled", "");
  m.s.render();
  m.s.drain();
  m.s.key("Escape");
  EXPECT_EQ(m.s.drain(), (Events{"Dismiss @menu", "Blur @i1"}));
  EXPECT_EQ(m.s.focused(), "-");
}

TEST(MenuKeys, SuggestionsAndPickers) {
  Screen s("<div><form id='f'><input id='t' name='q'/></form><div id='list'><button id='opt' type='button'/></div>"
           "<div id='pick'><input id='day' type='range'/></div></div>");
  // Captured by reference, so changing it and rendering swaps what is anchored to the field: 1
  // attaches the suggestion list, 2 the picker.
  std::uint8_t kind = 1;
  s.tweak = [&](ulvo::layout::LayoutTree& tree) {
    tree.anchored.push_back({*tree.index_of(s[kind == 1 ? "list" : "pick"]), s["t"], kind});
  };
  s.render();
  EXPECT_EQ(s.focused(), "t");  // a suggestion list leaves focus in its field
  s.drain();
  // The list takes Enter and the vertical arrows from the field (the application reads the Key
  // events); everything else is the field's.
  for (const char* key : {"Enter", "ArrowUp", "ArrowDown"}) EXPECT_TRUE(s.state.anchored_key(key, {})) << key;
  for (const char* key : {"a", "ArrowLeft", "Home"}) EXPECT_FALSE(s.state.anchored_key(key, {})) << key;
  EXPECT_FALSE(s.state.anchored_key("ArrowDown", {.control = true}));
  s.key("Enter");
  // The field sits in a form, where Enter could submit. The open list takes the key first; its Key
  // event is queued, but drain() leaves it out.
  EXPECT_EQ(s.drain(), Events{});  // not submitted
  // A press in the list keeps the focus on the field.
  EXPECT_EQ(s.state.suggestion_anchor(true, s["opt"]), s["t"]);
  EXPECT_FALSE(s.state.suggestion_anchor(false, s["opt"]));
  // A picker leaves every key but Tab and Escape to the rest of the dispatch.
  kind = 2;
  s.render();
  for (const char* key : {"Enter", "ArrowDown", "ArrowRight", "Home", "a"}) {
    EXPECT_FALSE(s.state.anchored_key(key, {})) << key;
  }
  EXPECT_TRUE(s.state.anchored_key("Escape", {}));
}

// The menu keys and light dismiss over menus that layout places next to their anchors (popup and
// anchor attributes), a submenu opened and closed by the application between frames.
TEST(MenuKeys, OverMenusThatLayoutPlaces) {
  for (const char* dir : {"ltr", "rtl"}) {
    const bool rtl = std::string_view(dir) == "rtl";
    Screen s(fmt::format(
        "<div><button id='mb' type='button' aria-haspopup='menu' style='position: absolute; left: 300px; top: 200px'/>"
        "<div id='menu' popup='menu' open='' anchor='mb' style='direction: {0}; width: 100px; height: 60px'>"
        "<button id='i1' type='button'/><button id='sub' type='button' aria-haspopup='menu' aria-controls='submenu'/>"
        "<button id='i3' type='button'/></div>"
        "<div id='submenu' popup='menu' anchor='sub' style='direction: {0}; width: 100px; height: 40px'>"
        "<button id='d1' type='button'/><button id='d2' type='button'/></div>"
        "<button id='after' type='button'/></div>",
        dir));
    ASSERT_EQ(s.tree->anchored.size(), 1u) << dir;
    // Placed below its anchor, out of the flow: the button after it stays at the top.
    EXPECT_EQ(*s.tree->rect(s["menu"]), (ulvo::layout::Rect{300, 220, 100, 60})) << dir;
    EXPECT_EQ(s.tree->rect(s["after"])->y, 0) << dir;
    EXPECT_EQ(s.focused(), "i1") << dir;
    s.drain();
    s.key("ArrowDown");
    EXPECT_EQ(s.focused(), "sub") << dir;
    s.drain();
    s.key(rtl ? "ArrowLeft" : "ArrowRight");
    EXPECT_EQ(s.drain(), (Events{"Activate @sub"})) << dir;
    // The arrow key merely reported Activate. The test plays the application here and opens the
    // submenu by setting its attribute, which the next frame lays out.
    s.set("submenu", "open", "");
    s.render();
    ASSERT_EQ(s.tree->anchored.size(), 2u) << dir;
    const auto sub = *s.tree->rect(s["sub"]);
    const auto placed = *s.tree->rect(s["submenu"]);
    EXPECT_EQ(placed.y, sub.y + sub.height) << dir;  // under the item of the placed menu
    EXPECT_EQ(s.focused(), "d1") << dir;
    // The chain lists its anchors from the innermost menu outwards.
    EXPECT_EQ(s.state.chain_anchors, (std::vector<ulvo::document::NodeId>{s["sub"], s["mb"]})) << dir;
    s.drain();
    // A press lands on the placed item; the chain stays open.
    s.click("d2");
    EXPECT_EQ(s.drain(), (Events{"Blur @d1", "Focus @d2", "Activate @d2"})) << dir;
    s.key(rtl ? "ArrowRight" : "ArrowLeft");
    EXPECT_EQ(s.drain(), (Events{"Dismiss @submenu", "Blur @d2", "Focus @sub"})) << dir;
    // Dismiss is a report too: the submenu leaves the anchored list when the application removes
    // `open` and a frame is rendered.
    s.unset("submenu", "open");
    s.render();
    ASSERT_EQ(s.tree->anchored.size(), 1u) << dir;
    // A press outside the placed menu, where the flow would have put it, dismisses it.
    s.pointer(50, 240, 0);
    s.pointer(50, 240, 2);
    EXPECT_EQ(s.drain(), (Events{"Dismiss @menu", "Blur @sub", "Focus @mb"})) << dir;
  }
}

}  // namespace input_anchored_test
