/*
 * Plays pointer sequences against pages laid out by a Screen and checks the emitted events and the
 * state kept between them. The phases are 0 for a press, 1 for a move, 2 for a release and 3 for a
 * cancel. The press decides who owns the sequence, be it a pressed button, a text drag, a slider,
 * a scrollbar or a capture. Later moves go to that owner, and the release or the cancel ends it.
 * Positions are taken from the current layout, so a test that changes the page or opens a popup
 * renders again before it measures or presses.
 */
#include <gtest/gtest.h>

#include "input_routing_helpers.hpp"

namespace input_pointer_test {

using input_routing::Events;
using input_routing::Screen;
namespace ev = ulvo::document::event;

TEST(Click, ActivatesTogglesAndFollowsLabels) {
  const char* page =
      "<div><button id='b' type='button'/><span id='out'>x</span><input id='c' type='checkbox'/>"
      "<label id='lab'>check <span id='inner'>me</span><input id='lc' type='checkbox'/></label>"
      "<label id='other' for='b2'>press</label><button id='b2' type='button'/>"
      "<button id='off' disabled='' type='button'/></div>";
  // A click needs its press and release on the same target. A button takes focus at the press, so
  // b to out still focuses it but activates nothing. A label passes the click to its control, and
  // inner to lab counts because both lie in one label. Leaving a label before the release does not
  // even focus the control.
  const struct {
    const char* press;
    const char* release;
    Events events;
    const char* focus;
  } cases[] = {
      {"b", "b", {"Focus @b", "Activate @b"}, "b"},
      {"b", "out", {"Focus @b"}, "b"},
      {"c", "c", {"Focus @c", "Change true @c"}, "c"},
      {"inner", "lab", {"Focus @lc", "Change true @lc"}, "lc"},
      {"lab", "out", {}, "-"},
      {"other", "other", {"Focus @b2", "Activate @b2"}, "b2"},
      {"off", "off", {}, "-"},
      {"out", "out", {}, "-"},
  };
  for (const auto& c : cases) {
    // A new Screen for each row keeps the checkbox values and the focus of one row out of the
    // next.
    Screen s(page);
    s.press(c.press);
    s.release(c.release);
    EXPECT_EQ(s.drain(), c.events) << c.press << " → " << c.release;
    EXPECT_EQ(s.focused(), c.focus) << c.press << " → " << c.release;
    // The pressed element must be forgotten after every release, including one that lands
    // elsewhere.
    EXPECT_FALSE(s.state.pressed);
  }
}

TEST(FeedPointer, BookkeepingBeforeAndAfterTheFirstFrame) {
  Screen s("<div><button id='b' type='button'/><input id='t' value='abc'/></div>");
  ulvo::input::InputState fresh;
  // A state that has not seen a frame has nothing to hit, so it records the position, button and
  // modifiers but emits no event. Button 0 is bit 0 of pressed_buttons, hence 1.
  fresh.feed_pointer(3, 4, 0, 0, ev::Modifiers{true, false, false, false}, 1, true);
  EXPECT_EQ(fresh.pointer, (std::pair<float, float>{3, 4}));
  EXPECT_EQ(fresh.pressed_buttons, 1u);
  EXPECT_TRUE(fresh.modifiers.shift);
  EXPECT_EQ(fresh.keyboard_modality, false);
  EXPECT_TRUE(fresh.events.empty());
  // The position of an event before the first frame is used by its hover test.
  auto [bx, by] = s.center("b");
  // The position is written straight into the state, without a move event, so that only the render
  // can set hovered.
  s.state.pointer = std::pair(bx, by);
  s.render();
  EXPECT_EQ(s.state.hovered, s["b"]);

  // A coordinate that is not a number discards the whole event: the old position stays and button
  // 1 is not recorded as held.
  s.state.feed_pointer(NAN, 5, 0, 1, std::nullopt, 1, true);
  EXPECT_EQ(s.state.pointer, (std::pair<float, float>{bx, by}));
  // Button 40 has no place in the mask, so the mask stays 0 although the position is valid.
  s.state.feed_pointer(bx, by, 40, 0, std::nullopt, 1, true);
  EXPECT_EQ(s.state.pressed_buttons, 0u);
  s.drain(true);
  // The middle button over a text field: no focus, no selection, one Pointer event.
  auto [tx, ty] = s.center("t");
  s.pointer(tx, ty, 0, 1);
  EXPECT_EQ(s.focused(), "-");
  EXPECT_EQ(s.drain(true), (Events{"Pointer 0 b1 @t"}));
  // The middle button is number 1, so its bit has the value 2.
  EXPECT_EQ(s.state.pressed_buttons, 2u);
  // A cancel clears all held buttons at once, whichever button it names.
  s.pointer(tx, ty, 3);
  EXPECT_EQ(s.state.pressed_buttons, 0u);
}

TEST(MultiPress, WordBlockCaretAndStartingOver) {
  Screen s("<div><span id='p' style='width: 300px'>one two three</span></div>");
  const auto r = *s.tree->rect(s["p"]);
  const float y = r.y + 5;
  // The offsets below fit columns 10 px wide: 55 px gives 5, 60 px gives 6 and 125 px gives 12.
  const float x = r.x + 55;  // column 5, in "two"
  // The presses form one timeline, so each count depends on the distance and time since the press
  // before it. A move of 2 px keeps the count going, while 5 px or 501 ms starts it over. The word
  // "two" covers 4 to 7 and the whole text 0 to 13.
  const struct {
    float x;
    double time;
    std::size_t anchor, focus;
  } presses[] = {
      {x, 1000, 5, 5},       // 1: a caret
      {x + 2, 1200, 4, 7},   // 2: the word
      {x, 1700, 0, 13},      // 3: the block (500 ms counts)
      {x, 1750, 5, 5},       // 4 = 1 again
      {x + 5, 1800, 6, 6},   // 5 px away: count 1
      {x + 5, 2301, 6, 6},   // 501 ms later: count 1
  };
  for (const auto& p : presses) {
    // Each press is released 1 ms later, so the next row starts a press of its own and does not
    // continue a drag.
    s.pointer(p.x, y, 0, 0, p.time);
    s.pointer(p.x, y, 2, 0, p.time + 1);
    ASSERT_TRUE(s.state.document_selection) << p.time;
    EXPECT_EQ(s.state.document_selection->anchor_offset, p.anchor) << p.time;
    EXPECT_EQ(s.state.document_selection->focus_offset, p.focus) << p.time;
  }
  // Shift keeps the anchor and moves the focus end.
  s.pointer(r.x + 5, y, 0, 0, 5000);
  // Fed directly in order to pass the shift flag.
  s.state.feed_pointer(r.x + 125, y, 0, 0, ev::Modifiers{true, false, false, false}, 6000, true);
  EXPECT_EQ(s.state.document_selection->anchor_offset, 0u);
  EXPECT_EQ(s.state.document_selection->focus_offset, 12u);
}

TEST(Selection, DraggingFromALinkSelectsTextAndDoesNotFollowIt) {
  Screen s("<div><a id='link' href='x' style='width: 300px'>some link text</a><button id='b' type='button'>x</button></div>");
  const auto r = *s.tree->rect(s["link"]);
  s.pointer(r.x + 5, r.y + 5, 0);
  // Moving 55 px turns the press into a text selection. The link stops being the pressed element,
  // so the release cannot activate it, although it keeps the focus it got at the press.
  s.pointer(r.x + 60, r.y + 5, 1);
  EXPECT_FALSE(s.state.pressed);
  s.pointer(r.x + 60, r.y + 5, 2);
  EXPECT_EQ(s.drain(), (Events{"Focus @link"}));
  EXPECT_EQ(s.state.document_selection->focus_offset, 6u);
  // A plain click follows it; a press on a button starts no selection.
  s.pointer(r.x + 5, r.y + 5, 0, 0, 9000);
  s.pointer(r.x + 5, r.y + 5, 2, 0, 9001);
  EXPECT_EQ(s.drain(), (Events{"Activate @link"}));
  s.click("b");
  EXPECT_FALSE(s.state.document_selection);
}

TEST(Selection, TextControlCaretWordAndLine) {
  Screen s("<div><textarea id='area' style='width: 300px'>ab cd\nef</textarea><input id='t' value='xy zw' style='width: 300px'/></div>");
  const auto r = *s.tree->rect(s["area"]);
  // At 35 px the caret goes to column 3, before "cd". The field remembers the drag in text_drag
  // and takes no press capture.
  s.pointer(r.x + 35, r.y + 5, 0, 0, 100);
  EXPECT_EQ(s.focused(), "area");
  EXPECT_EQ(s.state.text_drag, s["area"]);
  EXPECT_EQ(s.state.press_capture, std::nullopt);
  // Dragging to column 5 extends the selection from the caret at 3 to the end of the first line.
  s.pointer(r.x + 55, r.y + 5, 1);
  EXPECT_EQ(s.state.edits.at(s["area"]).selection(), (ulvo::input::edit::Span{3, 5}));
  s.pointer(r.x + 55, r.y + 5, 2, 0, 101);
  // This press is 3 px and 100 ms from the last one, so it counts as the second. A word selection
  // does not start a drag, which is why text_drag is empty afterwards.
  s.pointer(r.x + 38, r.y + 5, 0, 0, 200);  // second press: the word
  EXPECT_EQ(s.state.edits.at(s["area"]).selection(), (ulvo::input::edit::Span{3, 5}));
  EXPECT_FALSE(s.state.text_drag);
  s.pointer(r.x + 38, r.y + 5, 2, 0, 201);
  s.pointer(r.x + 38, r.y + 5, 0, 0, 300);  // third: the line
  // The line is 0 to 5, without the line break that follows it.
  EXPECT_EQ(s.state.edits.at(s["area"]).selection(), (ulvo::input::edit::Span{0, 5}));
  const auto t = *s.tree->rect(s["t"]);
  // Three quick presses on one spot. They start a new count because the field, the place and the
  // time all differ from those before.
  s.pointer(t.x + 15, t.y + 5, 0, 0, 1000);
  s.pointer(t.x + 15, t.y + 5, 2, 0, 1000);
  s.pointer(t.x + 15, t.y + 5, 0, 0, 1001);
  s.pointer(t.x + 15, t.y + 5, 2, 0, 1001);
  s.pointer(t.x + 15, t.y + 5, 0, 0, 1002);  // third in a single-line field: everything
  EXPECT_EQ(s.state.edits.at(s["t"]).selection(), (ulvo::input::edit::Span{0, 5}));
}

TEST(Tracking, TheReleaseActivatesTheButtonPastTheGapMidpoint) {
  Screen s(
      "<div><div id='pair' button-tracking='horizontal' style='display: flex; width: 400px; height: 20px'>"
      "<button id='l' type='button'/><span style='width: 40px'/><button id='r' type='button'/></div></div>");
  const auto l = *s.tree->rect(s["l"]), r = *s.tree->rect(s["r"]);
  const float mid = (l.x + l.width + r.x) / 2;
  // The span between the buttons is 40 px wide, so the midpoint lies 20 px past the left button's
  // edge.
  ASSERT_EQ(mid, l.x + l.width + 20);
  const auto pair = s.state.tracking_pair(*s.state.snapshot, s["pair"]);
  ASSERT_TRUE(pair);
  const struct {
    float x;
    const char* chosen;
  } points[] = {{l.x + 1, "l"}, {mid - 0.5f, "l"}, {mid, "r"}, {r.x + 50, "r"}};
  for (const auto& p : points) {
    EXPECT_EQ(s.name(s.state.tracking_button(*s.state.snapshot, *pair, p.x).second), p.chosen) << p.x;
  }
  const float y = l.y + 5;
  // The press focuses the left button without a visible focus ring.
  s.pointer(l.x + 5, y, 0);
  EXPECT_EQ(s.focused(), "l");
  EXPECT_FALSE(s.state.focus_visible);
  s.drain();
  s.pointer(mid + 1, y, 1);
  // Crossing the midpoint changes which button is pressed, but not where the Pointer events go.
  EXPECT_EQ(s.state.pressed, s["r"]);
  s.pointer(mid + 1, y, 0, 2);  // another button is ignored
  EXPECT_TRUE(s.state.button_tracking);
  s.pointer(mid + 1, y, 2);
  // The raw events stay with l, where the sequence began, while the activation goes to r. The
  // press of button 2 has left no event.
  EXPECT_EQ(s.drain(true), (Events{"Pointer 1 @l", "Pointer 2 b0 @l", "Activate @r"}));
  EXPECT_FALSE(s.state.button_tracking);
}

TEST(Tracking, NoPairWithoutExactlyTwoPlainButtons) {
  // Each row breaks one condition: more than two buttons, a button whose missing type makes it a
  // submit button, two buttons above each other with no horizontal gap, and a pair that is
  // entirely read-only.
  const struct {
    const char* name;
    const char* children;
  } cases[] = {
      {"three", "<button id='x' type='button'/><button type='button'/><button type='button'/>"},
      {"a submit button", "<button id='x' type='button'/><button/>"},
      {"stacked", "<button id='x' type='button' style='position: absolute; left: 0'/><button type='button' style='position: absolute; left: 0; top: 30px'/>"},
      {"both read-only", "<button id='x' type='button' readonly=''/><button type='button' readonly=''/>"},
  };
  for (const auto& c : cases) {
    Screen s(std::string("<div><div id='pair' button-tracking='horizontal' style='display: flex; width: 400px'>") +
             c.children + "</div></div>");
    // The press lands on a button inside the tracking container, so tracking would start here if
    // the pair were accepted.
    s.press("x");
    EXPECT_FALSE(s.state.button_tracking) << c.name;
  }
}

TEST(Capture, TheOwnerTakesTheSequenceAndEscapeCancelsOnce) {
  Screen s("<div><div id='cap' pointer-capture='primary' tabindex='0' style='height: 40px'><span id='in' style='height: 10px'>x</span></div><button id='b' type='button'/></div>");
  // The owner is 40 px high and its child only 10, so the centre pressed here is on the owner
  // itself.
  s.press("cap");
  EXPECT_EQ(s.state.ui_capture, s["cap"]);
  auto [bx, by] = s.center("b");
  s.pointer(bx, by, 1);
  s.pointer(bx, by, 0, 2);  // presses during the capture are dropped
  // The owner gets the raw press before its focus, and it still gets the move made over the other
  // button. The second press is absent.
  EXPECT_EQ(s.drain(true), (Events{"Pointer 0 b0 @cap", "Focus @cap", "Pointer 1 @cap"}));
  s.key("Escape");
  EXPECT_EQ(s.drain(), Events{});
  EXPECT_FALSE(s.state.ui_capture);
  // The capture is already gone, so cancelling again must queue nothing. The raw queue size is
  // checked because a plain drain would hide a Pointer event.
  s.state.cancel_ui_capture();
  EXPECT_EQ(s.state.events.size(), 0u);
  s.press("in");  // the subtree is not captured without primary-subtree
  EXPECT_FALSE(s.state.ui_capture);
}

TEST(Capture, EscapeSendsTheCancel) {
  Screen s("<div><div id='cap' pointer-capture='primary' tabindex='0' style='height: 40px'/></div>");
  s.press("cap");
  s.drain(true);
  // Feeding only the key press keeps a release event out of the list. The key is reported first
  // and the cancel, phase 3, follows, both to the capturing element.
  s.state.feed_key("Escape", false, {}, false, 1);
  EXPECT_EQ(s.drain(true), (Events{"Key Escape @cap", "Pointer 3 @cap"}));
}

TEST(Slider, PressMovesTheValueAndReleaseSetsTheLast) {
  Screen s("<div><input id='r' type='range' min='0' max='10' style='width: 220px'/></div>");
  const auto box = s.tree->get(s["r"]);
  const auto track = box->range_rect();
  const float y = track.y + track.height / 2;
  const float thumb = box->style().range_thumb_width;
  // The centre of the thumb travels from half a thumb inside the left edge to half a thumb inside
  // the right edge. Fractions 0.2, 0.7 and 1.0 of the range 0 to 10 therefore give 2, 7 and 10.
  const auto at = [&](float fraction) { return track.x + thumb / 2 + fraction * (track.width - thumb); };
  s.pointer(at(0.2f), y, 0);
  EXPECT_EQ(s.state.range_drag, s["r"]);
  s.pointer(at(0.7f), y, 1);
  // The release comes at a place no move has reported, so the final 10 shows that a release sets
  // the value too.
  s.pointer(at(1.0f), y, 2);
  EXPECT_EQ(s.drain(), (Events{"Focus @r", "Change 2 @r", "Change 7 @r", "Change 10 @r"}));
  EXPECT_FALSE(s.state.range_drag);
}

TEST(SelectPopup, ClickOpensAndAPressOutsideOnlyCloses) {
  Screen s("<div><select id='s'><option>a</option><option>b</option></select><button id='b' type='button' style='margin-top: 300px'/></div>");
  s.click("s");
  ASSERT_TRUE(s.state.open_select);
  // The click only changes the input state. The popup and its row rectangles exist in the layout
  // after the next render.
  s.render();
  ASSERT_TRUE(s.tree->open_popup);
  s.drain();
  // The press is spent on closing the popup: focus stays on the select, and the release that
  // follows does not activate the button.
  s.press("b");
  EXPECT_FALSE(s.state.open_select);
  EXPECT_EQ(s.focused(), "s");
  s.release("b");
  EXPECT_EQ(s.drain(), Events{});
  // Choosing a row: press and release on it.
  s.click("s");
  s.render();
  const auto& row = s.tree->open_popup->rows[1].rect;
  // Hovering highlights the row by its index, so the second row gives 1. The value changes only
  // once the row has been pressed and released.
  s.pointer(row.x + 2, row.y + 2, 1);
  EXPECT_EQ(s.state.open_select->second, 1u);
  s.pointer(row.x + 2, row.y + 2, 0);
  s.pointer(row.x + 2, row.y + 2, 2);
  EXPECT_EQ(s.drain(), (Events{"Change b @s"}));
  EXPECT_FALSE(s.state.open_select);
}

TEST(AnchoredPopups, APressOutsideDismissesTheChainAndReachesNothing) {
  Screen s("<div><input id='anchor'/><div id='menu'><button id='item' type='button'/></div><button id='b' type='button'/></div>");
  // The hook works on the layout tree of each render and registers the menu as a popup anchored to
  // the input field.
  s.tweak = [&](ulvo::layout::LayoutTree& tree) {
    tree.anchored.push_back({*tree.index_of(s["menu"]), s["anchor"], 0});
  };
  s.render();
  EXPECT_EQ(s.focused(), "item");  // a menu opening focuses its first item
  s.drain();
  s.press("b");
  s.release("b");
  // The menu is dismissed and focus returns to its anchor. Even the full list shows no Pointer
  // event and no focus for b, so both the press and the release were withheld from it.
  EXPECT_EQ(s.drain(true), (Events{"Dismiss @menu", "Blur @item", "Focus @anchor"}));
  EXPECT_FALSE(s.state.swallow_release);
}

TEST(Cursor, FromTheStyleOrTheElement) {
  Screen s("<div><input id='t' value='x'/><button id='b' type='button'/><span id='p' style='cursor: pointer'>x</span></div>");
  const std::pair<const char*, ulvo::style::Cursor> cases[] = {
      {"t", ulvo::style::Cursor::Text}, {"b", ulvo::style::Cursor::Default}, {"p", ulvo::style::Cursor::Pointer}};
  for (const auto& [id, cursor] : cases) {
    auto [x, y] = s.center(id);
    // The cursor follows the hovered element, so a move has to come first. The span shows its own
    // style, the other two the default for their kind of element.
    s.pointer(x, y, 1);
    EXPECT_EQ(s.state.cursor(), cursor) << id;
  }
}

}  // namespace input_pointer_test

namespace input_pointer_test {

TEST(Scrollbar, APressOnTheTrackPagesAndTheThumbDrags) {
  // One page is 60 px at a height of 100 and 40 px at a height of 50, so it is not a fixed share
  // of the height.
  const struct {
    float height;
    float page;
  } cases[] = {{100, 60}, {50, 40}};
  for (const auto& c : cases) {
    Screen s(fmt::format("<div><div id='sc' style='overflow: auto; width: 200px; height: {}px'>"
                         "<div style='height: 1000px; width: 10px'/></div></div>",
                         c.height));
    const auto* info = s.tree->scroll_info(s["sc"]);
    ASSERT_TRUE(info && info->bars_shown);
    const auto bar = *info->vertical_bar();
    // Two pixels above the end of the track is below the thumb, which is still at the top.
    s.pointer(bar.track.x + 2, bar.track.y + bar.track.height - 2, 0);
    EXPECT_EQ(s.state.scroll_offsets.at(s["sc"]), (std::pair<float, float>{0, c.page})) << c.height;
    s.pointer(bar.track.x + 2, bar.track.y + bar.track.height - 2, 2);
    // The press is the bar's: nothing is clicked or focused; the new offset is reported.
    EXPECT_EQ(s.drain(), Events{fmt::format("Scroll 0,{} @sc", c.page)});
    // The offset is first kept in the input state, and the layout reports it after a render. The
    // scroll info is therefore looked up again.
    s.render();
    EXPECT_EQ(s.tree->scroll_info(s["sc"])->offset.second, c.page);
  }
  Screen s("<div><div id='sc' style='overflow: auto; width: 200px; height: 100px'><div style='height: 1000px'/></div></div>");
  const auto bar = *s.tree->scroll_info(s["sc"])->vertical_bar();
  s.pointer(bar.thumb.x + 2, bar.thumb.y + 2, 0);
  ASSERT_TRUE(s.state.scrollbar_drag);
  // The thumb can travel the track's height minus its own. Moving it by exactly that scrolls to
  // the end: 1000 px of content less 100 px visible gives 900.
  s.pointer(bar.thumb.x + 2, bar.thumb.y + 2 + (bar.track.height - bar.thumb.height), 1);
  EXPECT_EQ(s.state.scroll_offsets.at(s["sc"]).second, 900);  // to the end
  // The pointer is now 50 px above the track, but the offset stops at 0 and does not go negative.
  s.pointer(bar.thumb.x + 2, bar.track.y - 50, 1);
  EXPECT_EQ(s.state.scroll_offsets.at(s["sc"]).second, 0);  // held at the start
  s.pointer(0, 0, 2);
  EXPECT_FALSE(s.state.scrollbar_drag);
}

}  // namespace input_pointer_test

namespace input_pointer_test {

TEST(FeedPointer, CancelEndsTheSequenceAndAPressForgetsTheTabStart) {
  Screen s("<div><input id='r' type='range' style='width: 200px'/><button id='b' type='button'/></div>");
  // These mark where the next Tab would start. They are set by hand so that the test can see the
  // press clear both.
  s.state.nav_start = s["b"];
  s.state.nav_start_after = true;
  s.press("r");
  EXPECT_FALSE(s.state.nav_start);
  EXPECT_FALSE(s.state.nav_start_after);
  EXPECT_EQ(s.state.range_drag, s["r"]);
  EXPECT_EQ(s.state.press_capture, s["r"]);
  auto [x, y] = s.center("b");
  s.pointer(x, y, 1);
  // The pointer is over the button when the cancel arrives. The drag, the press capture, the
  // pressed element and the held buttons must all be cleared together.
  s.pointer(x, y, 3);
  EXPECT_FALSE(s.state.range_drag);
  EXPECT_FALSE(s.state.press_capture);
  EXPECT_FALSE(s.state.pressed);
  EXPECT_EQ(s.state.pressed_buttons, 0u);
  // The moves and the cancel went to the slider holding the press capture.
  auto events = s.drain(true);
  EXPECT_EQ(events.back(), "Pointer 3 b0 @r");
}

TEST(SvgCapture, TakesTheSequenceAndEndsWithTheFrame) {
  Screen s("<div><button id='b' type='button'/><span id='p'>x</span></div>");
  const auto revision = s.state.snapshot->revision();
  // The capture is put in place by hand with the document, the element, the revision and geometry
  // serial 7, which the cancel further down has to repeat.
  s.state.svg_capture = ulvo::input::SvgCapture{s.state.snapshot->document(), s["p"], revision, 7};
  s.press("b");  // a press goes on as usual
  auto [x, y] = s.center("p");
  s.pointer(x, y, 1);
  s.pointer(x, y, 2);  // the release ends it and clicks the pressed element
  EXPECT_EQ(s.drain(true), (Events{"Pointer 0 b0 @b", "Focus @b", "Pointer 1 @p", "Pointer 2 b0 @p"}));
  EXPECT_FALSE(s.state.svg_capture);
  // Nothing keeps one past the end of a frame: a cancel carrying its serial and revision.
  s.state.svg_capture = ulvo::input::SvgCapture{s.state.snapshot->document(), s["p"], revision, 7};
  // A held button is set by hand, so that the zero after the render proves the cancel cleared it.
  s.state.pressed_buttons = 1;
  s.render();
  auto cancel = s.state.events.poll();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->target, s["p"]);
  EXPECT_EQ(cancel->revision, revision);
  const auto& p = std::get<ev::Pointer>(cancel->kind);
  EXPECT_EQ(p.phase, 3);
  EXPECT_EQ(p.geometry_serial, 7u);
  EXPECT_EQ(s.state.pressed_buttons, 0u);
  // The state has moved on to the serial of the new frame, while the cancel still carried the old
  // 7.
  EXPECT_EQ(s.state.frame_geometry_serial, s.serial);
}

TEST(AnchoredPopups, ClosingReturnsFocusToTheAnchorAndAPressInAnOuterPopupDismissesTheInner) {
  Screen s(
      "<div><input id='anchor'/><div id='menu'><button id='item' type='button'/>"
      "<button id='sub' type='button'/></div><div id='submenu'><button id='deep' type='button'/></div></div>");
  bool inner = false;
  // The hook reads inner at each render, so the test opens and closes the submenu by changing the
  // flag and rendering again.
  s.tweak = [&](ulvo::layout::LayoutTree& tree) {
    tree.anchored.push_back({*tree.index_of(s["menu"]), s["anchor"], 0});
    if (inner) tree.anchored.push_back({*tree.index_of(s["submenu"]), s["sub"], 0});
  };
  s.render();
  // The menu is rendered alone first. The submenu is added in a later frame, as it hangs from a
  // button inside the menu that is already open.
  inner = true;
  s.render();
  EXPECT_EQ(s.focused(), "deep");
  // The innermost anchor comes first: sub holds the submenu and the input holds the menu.
  EXPECT_EQ(s.state.chain_anchors, (std::vector<ulvo::document::NodeId>{s["sub"], s["anchor"]}));
  s.drain();
  s.press("item");
  // The press is inside the outer menu, so only the submenu is dismissed. Unlike a press outside
  // the whole chain, this one is passed on and focuses the item.
  EXPECT_EQ(s.drain(), (Events{"Dismiss @submenu", "Blur @deep", "Focus @item"}));
  inner = false;
  s.render();
  // Without the hook the last popup is gone too. Focus was inside it and returns to the input it
  // was anchored to.
  s.tweak = nullptr;
  s.render();
  EXPECT_EQ(s.focused(), "anchor");
}

}  // namespace input_pointer_test
