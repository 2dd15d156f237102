/*
 * Sends key names to an input state built from small markup pages, then compares the focused
 * element and the emitted events, which are written as short strings. Most tests place focus
 * directly, drain the events that causes, press the keys and drain again, so the expected list
 * holds only what the keys did. A plain drain leaves out the raw Key events, while drain(true)
 * includes them. State persists inside one Screen, so the rows of a table that share a Screen
 * build on the rows before them.
 */
#include <gtest/gtest.h>

#include "input_routing_helpers.hpp"

namespace input_keys_test {

using input_routing::Events;
using input_routing::Screen;
namespace ev = ulvo::document::event;

// The flags are positional: the first is read back as modifiers.shift and the second as
// modifiers.control, so reordering the struct's members would silently change what these tests
// press.
const ev::Modifiers SHIFT{true, false, false, false};
const ev::Modifiers CONTROL{false, true, false, false};

// Presses Tab count times and records the focus after each press. The starting focus is not in the
// result, and a count above the number of stops shows where the order wraps.
std::vector<std::string> tabs(Screen& s, int count, ev::Modifiers m = {}) {
  std::vector<std::string> visited;
  for (int i = 0; i < count; ++i) {
    s.key("Tab", m);
    visited.push_back(s.focused());
  }
  return visited;
}

TEST(TabOrder, PositiveTabindicesFirstThenDocumentOrder) {
  Screen s(
      "<div><button id='b1' tabindex='3'/><button id='b2' tabindex='1'/><button id='b3'/>"
      "<button id='b4' tabindex='0'/><button id='b5' tabindex='1'/><button id='b6' tabindex='-1'/></div>");
  using V = std::vector<std::string>;
  // The positive values come first in ascending order, and the tie at 1 is settled by document
  // order: b2, b5, then b1 with 3. A missing tabindex counts like 0, giving b3 and b4. The button
  // with -1 is no stop, so there are five stops and the sixth Tab is back at b2.
  EXPECT_EQ(tabs(s, 6), (V{"b2", "b5", "b1", "b3", "b4", "b2"}));
  Screen back(
      "<div><button id='b1' tabindex='3'/><button id='b2' tabindex='1'/><button id='b3'/>"
      "<button id='b4' tabindex='0'/><button id='b5' tabindex='1'/><button id='b6' tabindex='-1'/></div>");
  // With nothing focused, Shift+Tab enters at the last stop, b4, and walks the same order
  // backwards until it wraps to b4 again.
  EXPECT_EQ(tabs(back, 6, SHIFT), (V{"b4", "b3", "b1", "b5", "b2", "b4"}));
  // Entry 0 is the first focus on b4. The second press then reports the Blur of the old element
  // before the Focus of the new one.
  EXPECT_EQ(back.drain()[1], "Blur @b4");
  EXPECT_TRUE(back.state.focus_visible);
}

TEST(TabOrder, OneStopRefocusesItQuietlyAndHiddenOrInertOrDisabledAreSkipped) {
  // Each of the other four buttons is excluded for a different reason: disabled, inside an inert
  // parent, hidden by visibility, and not displayed.
  Screen s(
      "<div><button id='only'/><button id='off' disabled=''/><div inert=''><button id='in'/></div>"
      "<button id='hid' style='visibility: hidden'/><button id='gone' style='display: none'/></div>");
  s.key("Tab");
  EXPECT_EQ(s.focused(), "only");
  EXPECT_EQ(s.drain(), (Events{"Focus @only"}));
  s.key("Tab");
  s.key("Tab", SHIFT);
  EXPECT_EQ(s.focused(), "only");
  // Both presses wrap round to the element that already has focus, and this must not produce a
  // Blur and Focus pair.
  EXPECT_EQ(s.drain(), Events{});
}

TEST(FeedKey, KeyEventsModifiersAndIgnoredNames) {
  Screen s("<div id='root'><button id='b'/></div>");
  // Before any render only the modifiers are kept.
  ulvo::input::InputState fresh;
  // The arguments are the key name, whether it is a release, the modifiers, whether it is a
  // repeat, and the time. The modifiers passed here are empty, so the shift flag must come from
  // the key's own name.
  fresh.feed_key("Shift", false, {}, false, 1);
  EXPECT_TRUE(fresh.modifiers.shift);
  EXPECT_TRUE(fresh.events.empty());

  s.state.feed_key("Shift", false, {}, false, 5);
  EXPECT_TRUE(s.state.modifiers.shift);
  // The reverse of the press: SHIFT is still passed as held, yet releasing the Shift key clears
  // the flag.
  s.state.feed_key("Shift", true, SHIFT, false, NAN);
  EXPECT_FALSE(s.state.modifiers.shift);
  // An empty name and one of 257 characters are both refused. CONTROL is passed along so that a
  // partly handled call would show up in the modifiers.
  s.state.feed_key("", false, CONTROL, false, 1);
  s.state.feed_key(std::string(257, 'x'), false, CONTROL, false, 1);
  EXPECT_FALSE(s.state.modifiers.control);  // ignored names record nothing
  auto first = s.state.events.poll();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->target, s["root"]);  // nothing focused: the root
  // A reference is enough here because the polled event stays alive in first. The next poll
  // returns a temporary, so its Key has to be copied.
  const auto& down = std::get<ev::Key>(first->kind);
  EXPECT_EQ(down.phase, 0);
  EXPECT_EQ(down.time, 5.0);
  const auto up = std::get<ev::Key>(s.state.events.poll()->kind);
  EXPECT_EQ(up.phase, 1);
  EXPECT_FALSE(up.time);  // NaN is no time
  EXPECT_TRUE(s.state.events.empty());
  // A release does nothing but its Key event.
  s.state.feed_key("Tab", true, {}, false, 1);
  // The name "-" stands for no focus: releasing Tab must not move it.
  EXPECT_EQ(s.focused(), "-");
  EXPECT_EQ(s.drain(true), (Events{"Key Tab up @root"}));
}

TEST(FeedKey, BindingsOfTheFocusedElement) {
  Screen s(
      "<form id='f'><a id='link' href='x'>go</a><button id='b' type='button'/><input id='c' type='checkbox'/>"
      "<input id='r' type='range' min='0' max='10' value='5'/><input id='t' value='ab'/>"
      "<textarea id='area'>x</textarea><input id='ro' type='range' readonly='' value='5'/></form>");
  // The rows run in order on one page. The checkbox toggles twice and ends unchecked, and the
  // range goes from 5 to 6, 10 and 0. In the text field, End and Backspace turn "ab" into "a", and
  // Delete at the end changes nothing, so only one Change is expected.
  const struct {
    const char* focus;
    std::vector<const char*> keys;
    ev::Modifiers modifiers;
    Events events;
  } cases[] = {
      {"link", {"Enter"}, {}, {"Activate @link"}},
      {"link", {" "}, {}, {}},
      {"b", {" ", "Enter"}, {}, {"Activate @b", "Activate @b"}},
      {"c", {" ", " "}, {}, {"Change true @c", "Change false @c"}},
      {"c", {"Enter"}, {}, {}},
      {"r", {"ArrowRight", "End", "Home"}, {}, {"Change 6 @r", "Change 10 @r", "Change 0 @r"}},
      {"r", {"ArrowRight"}, CONTROL, {}},
      {"ro", {"ArrowRight"}, {}, {}},
      {"t", {"Enter"}, {}, {"Submit 0 @f"}},
      {"t", {"End", "Backspace", "Delete"}, {}, {"Change a @t"}},
      {"area", {"End", "Enter", "ArrowUp"}, {}, {"Change x\n @area"}},
  };
  for (const auto& c : cases) {
    // Focusing explicitly and then draining removes the Focus and Blur events of the row change,
    // which would otherwise appear in the expected list.
    s.state.set_focus_with(s[c.focus], false, false);
    s.drain();
    for (const char* k : c.keys) s.key(k, c.modifiers);
    EXPECT_EQ(s.drain(), c.events) << c.focus << " " << c.keys.front();
  }
  // ArrowUp in a textarea is consumed: the caret stays at the end of the second line.
  EXPECT_EQ(s.state.edits.at(s["area"]).caret(), 2u);
}

TEST(FeedKey, RepeatedEnterOnALinkActivatesOnce) {
  Screen s("<div><a id='link' href='x'>go</a></div>");
  s.state.set_focus_with(s["link"], true, false);
  s.drain();
  s.state.feed_key("Enter", false, {}, false, 1);
  // The fourth argument marks a key that is held down. Only the first, non-repeated press
  // activates the link.
  s.state.feed_key("Enter", false, {}, true, 2);
  s.state.feed_key("Enter", false, {}, true, 3);
  EXPECT_EQ(s.drain(), (Events{"Activate @link"}));
}

TEST(FeedKey, EscapeCancelsClosesOrDismissesInThatOrder) {
  Screen s("<div><select id='s'><option>a</option><option>b</option></select><dialog id='d' open=''><button id='in'/></dialog></div>");
  s.drain();
  EXPECT_EQ(s.focused(), "in");  // the modal took focus
  // The popup is opened by writing the state, as a select index pair with row 0 highlighted, so
  // that a popup and an open dialog exist together.
  s.state.open_select = std::pair(s["s"], std::size_t{0});
  s.key("Escape");
  EXPECT_FALSE(s.state.open_select);
  // The first Escape is used up by the popup. The dialog gets its Dismiss from the second one, so
  // one press never closes two layers.
  EXPECT_EQ(s.drain(), Events{});
  s.key("Escape");
  EXPECT_EQ(s.drain(), (Events{"Dismiss @d"}));
}

TEST(FeedKey, TabStaysInATabEditableUntilEscapeArmsIt) {
  Screen s("<div><div id='ed' editable='tab' tabindex='0'/><button id='next'/></div>");
  // Escape lets the next Tab leave the editable. Pressing Shift in between keeps that permission,
  // which Shift+Tab needs, but an ordinary key such as "a" withdraws it.
  const struct {
    std::vector<const char*> keys;
    const char* focus;
  } cases[] = {
      {{"Tab"}, "ed"},
      {{"Escape", "Shift", "Tab"}, "next"},
      {{"Escape", "a", "Tab"}, "ed"},
  };
  for (const auto& c : cases) {
    s.state.set_focus_with(s["ed"], true, false);
    s.keys(std::initializer_list<const char*>{});
    for (const char* k : c.keys) s.key(k);
    EXPECT_EQ(s.focused(), c.focus) << c.keys.front() << " " << c.keys.size();
  }
}

TEST(FeedKey, SelectAllPicksTheFieldOrTheDocumentButNotATree) {
  Screen s(
      "<div id='root'><span id='p'>hello</span><input id='t' value='abc'/>"
      "<div role='tree'><button id='item'/></div></div>");
  s.state.set_focus_with(s["t"], false, false);
  s.key("a", CONTROL);
  // The field has focus, so its three characters are selected and the document selection stays
  // unset.
  EXPECT_EQ(s.state.edits.at(s["t"]).selection(), (ulvo::input::edit::Span{0, 3}));
  EXPECT_FALSE(s.state.document_selection);
  s.state.set_focus_with(s["item"], false, false);
  s.key("A", CONTROL);
  EXPECT_FALSE(s.state.document_selection);
  s.state.set_focus_with(std::nullopt, false, false);
  s.key("a", CONTROL);
  ASSERT_TRUE(s.state.document_selection);
  // Without focus the whole document is selected. The selection ends at offset 5, the length of
  // "hello".
  EXPECT_EQ(s.state.document_selection->focus_offset, 5u);
}

TEST(ScrollKey, WhatReachesScrolling) {
  Screen s("<div><a id='link' href='x'>go</a><button id='b'/><div role='grid'><button id='cell'/></div></div>");
  // Each row gives the key that scrolling should act on, or nothing when the key is kept from it.
  // Space becomes PageDown, or PageUp with Shift, unless a button has focus, nothing has focus, or
  // Control is held. Inside a grid the plain arrow belongs to the grid and only Control+arrow gets
  // through. A name with no special meaning, such as "x", is returned unchanged.
  const struct {
    const char* focus;
    const char* key;
    ev::Modifiers m;
    std::optional<std::string_view> scroll;
  } cases[] = {
      {"link", " ", {}, "PageDown"},
      {"link", " ", SHIFT, "PageUp"},
      {"b", " ", {}, std::nullopt},
      {"", " ", {}, std::nullopt},
      {"link", " ", CONTROL, std::nullopt},
      {"b", "ArrowDown", {}, "ArrowDown"},
      {"cell", "ArrowDown", {}, std::nullopt},
      {"cell", "ArrowDown", CONTROL, "ArrowDown"},
      {"cell", " ", {false, false, true, false}, std::nullopt},
      {"cell", "x", {}, "x"},
  };
  for (const auto& c : cases) {
    std::optional<ulvo::document::NodeId> f;
    // An empty string in the table means that no element has focus.
    if (*c.focus) f = s[c.focus];
    EXPECT_EQ(ulvo::input::scroll_key(*s.state.snapshot, f, c.key, c.m), c.scroll) << c.focus << " '" << c.key << "'";
  }
}

TEST(Groups, RadioArrowsMoveFocusAndCheck) {
  // Five radios share the name "g", but those inside the form are a separate group from x and y
  // outside it.
  Screen s(
      "<div><form><input type='radio' name='g' id='a'/><input type='radio' name='g' id='b'/>"
      "<input type='radio' name='g' id='c'/></form>"
      "<input type='radio' name='g' id='x'/><input type='radio' name='g' id='y' dir='rtl'/>"
      "<input type='radio' name='h' id='m' tabindex='-1' checked=''/><input type='radio' name='h' id='n'/></div>");
  s.state.set_focus_with(s["c"], false, false);
  s.drain();
  // From the last radio of the form the arrow wraps to a rather than going on to x. Moving also
  // checks the radio that gets focus.
  s.key("ArrowDown");
  EXPECT_EQ(s.focused(), "a");
  EXPECT_EQ(s.drain(), (Events{"Blur @c", "Focus @a", "Change true @a"}));
  s.key("ArrowLeft");
  EXPECT_EQ(s.focused(), "c");
  s.state.set_focus_with(s["y"], false, false);
  s.key("ArrowRight");  // right to left: the previous radio
  EXPECT_EQ(s.focused(), "x");
  // The group without a checked radio has its first member as its Tab stop; a checked one takes over.
  EXPECT_TRUE(s.state.selection_tab_stop(s["x"]));
  s.state.set_focus_with(s["m"], false, false);
  s.key("ArrowDown");
  EXPECT_EQ(s.focused(), "n");  // the arrows reach a tabindex −1 radio's group
  // A checked radio with tabindex −1 is never the Tab stop.
  s.state.checked_overrides.clear();
  EXPECT_FALSE(s.state.selection_tab_stop(s["m"]));
  EXPECT_TRUE(s.state.selection_tab_stop(s["n"]));
}

TEST(Groups, SelectionGroupArrowsActivateAndTabLandsOnThePressedButton) {
  Screen s(
      "<div><button id='before'/><div selection-navigation='horizontal'><button id='s1'/>"
      "<button id='s2' aria-pressed='true'/><button id='s3'/>"
      "<div selection-navigation='vertical'><button id='inner'/></div></div><button id='after'/></div>");
  // The group is entered at its pressed button s2, and s1 and s3 are skipped. The nested group has
  // a stop of its own, so inner comes before after.
  EXPECT_EQ(tabs(s, 4), (std::vector<std::string>{"before", "s2", "inner", "after"}));
  s.state.set_focus_with(s["s3"], false, false);
  s.drain();
  s.key("ArrowDown");  // not this group's axis
  EXPECT_EQ(s.focused(), "s3");
  s.key("End");  // already the last: consumed, nothing happens
  EXPECT_EQ(s.drain(), Events{});
  // The arrow wraps from the last button to the first and activates it as well as focusing it.
  s.key("ArrowRight");
  EXPECT_EQ(s.focused(), "s1");
  EXPECT_EQ(s.drain(), (Events{"Blur @s3", "Focus @s1", "Activate @s1"}));
  // With focus inside, the focused button is the group's only Tab stop.
  EXPECT_TRUE(s.state.selection_tab_stop(s["s1"]));
  EXPECT_FALSE(s.state.selection_tab_stop(s["s2"]));
  // Only s1, s2 and s3 count as items, because inner belongs to the nested group.
  EXPECT_EQ(s.state.selection_items(*s.state.selection_scope(s["s1"])).size(), 3u);
}

}  // namespace input_keys_test

namespace input_keys_test {

TEST(FeedKey, ComposingPopupsAndEditingHostsStopEarly) {
  Screen s(
      "<div><input id='t' value='abc'/><select id='s'><option>a</option><option>b</option></select>"
      "<div id='ed' editable='' tabindex='0'/><button id='after'/></div>");
  // A composition in the focused field: only the Key event, marked composing.
  s.state.set_focus_with(s["t"], false, false);
  // The caret is at 1 and the span 0 to 1 marks the "a" as still being composed.
  s.state.buffer(s["t"]).set_state("abc", 1, 1, ulvo::input::edit::Span{0, 1});
  s.drain();
  // Preset to false so that the check below can tell whether the composing key touched it.
  s.state.keyboard_modality = false;
  s.state.feed_key("Backspace", false, {}, false, 1);
  auto key = s.state.events.poll();
  ASSERT_TRUE(key);
  EXPECT_TRUE(std::get<ev::Key>(key->kind).composing);
  EXPECT_EQ(s.state.edits.at(s["t"]).text(), "abc");
  EXPECT_EQ(s.state.keyboard_modality, false);
  // The same text and caret without a composition: now Backspace edits, removing the "a" and
  // leaving "bc".
  s.state.buffer(s["t"]).set_state("abc", 1, 1, std::nullopt);
  s.key("Backspace");
  EXPECT_EQ(s.state.keyboard_modality, true);
  EXPECT_EQ(s.drain(), (Events{"Change bc @t"}));
  // An open popup keeps every key but Tab, which closes it and moves on.
  s.state.set_focus_with(s["s"], false, false);
  s.state.open_select = std::pair(s["s"], std::size_t{0});
  s.key("ArrowDown");
  EXPECT_TRUE(s.state.open_select);
  s.key("Tab");
  EXPECT_FALSE(s.state.open_select);
  EXPECT_EQ(s.focused(), "ed");
  // An editing host leaves every other key to the application.
  s.drain();
  s.keys({" ", "Enter", "ArrowDown"});
  EXPECT_EQ(s.focused(), "ed");
  EXPECT_EQ(s.drain(true).size(), 6u);  // three presses, three releases, nothing else
}

}  // namespace input_keys_test
