/*
 * Drives small documents through frames and checks how the end of a frame repairs input state once
 * elements are removed, disabled, hidden or replaced. A typical test builds a Screen, sets up
 * focus or a press, drains the events this caused, changes the document and renders, so the next
 * drain shows what the frame itself sent. Key presses then show where navigation resumes. Later
 * tests check the expiry of scrollbar deadlines, the state handed to layout, and when the
 * snapshot's element table may be reused.
 */
#include <gtest/gtest.h>

#include "input_routing_helpers.hpp"
#include "ulvo/input/focus.hpp"

namespace input_frame_end_test {

using input_routing::Events;
using input_routing::Screen;
namespace ev = ulvo::document::event;
namespace o = ulvo::document::op;

const ev::Modifiers SHIFT{true, false, false, false};

// The tests act on b because it has a neighbour on both sides, so Tab and Shift+Tab give different
// answers.
const char* ROW = "<div><button id='a'/><button id='b'/><button id='c'/></div>";

// Losing focus leaves a starting point where b was. Tab therefore reaches c and Shift+Tab reaches
// a, even when b is no longer in the tree.
TEST(AfterRender, AFocusedElementThatGoesLosesFocusAndTabGoesOnFromItsPlace) {
  const struct {
    const char* name;
    std::function<std::string(Screen&)> change;
    const char* tab;        // focus after Tab
    const char* shift_tab;  // focus after Shift+Tab (from the same state)
  } cases[] = {
      {"removed", [](Screen& s) { return s.patch({o::Remove{s["b"]}}); }, "c", "a"},
      {"disabled", [](Screen& s) { return s.set("b", "disabled", ""); }, "c", "a"},
      {"hidden", [](Screen& s) { return s.set("b", "style", "visibility: hidden"); }, "c", "a"},
  };
  for (const auto& c : cases) {
    // Each direction needs a fresh Screen, since the first Tab moves focus and so gives up the
    // starting point under test.
    for (bool backwards : {false, true}) {
      Screen s(ROW);
      s.state.set_focus_with(s["b"], true, false);
      // Drops the event from focusing b; otherwise it would come before the Blur expected below.
      s.drain();
      // A change returns an error text, and an empty one means it was accepted.
      ASSERT_EQ(c.change(s), "") << c.name;
      s.render();
      EXPECT_EQ(s.focused(), "-") << c.name;
      EXPECT_FALSE(s.state.focus_visible);
      EXPECT_EQ(s.drain(), (Events{"Blur @b"})) << c.name;
      s.key("Tab", backwards ? SHIFT : ev::Modifiers{});
      EXPECT_EQ(s.focused(), backwards ? c.shift_tab : c.tab) << c.name << backwards;
    }
  }
}

// The span stays in the tree and only stops being a tab stop. Shift+Tab would reach a from either
// side of it, so the two starting point fields are checked directly.
TEST(AfterRender, LosingOnlyTheTabStopKeepsTheStartingPointOnTheElement) {
  Screen s("<div><button id='a'/><span id='s' tabindex='0'/><button id='c'/></div>");
  s.state.set_focus_with(s["s"], true, false);
  s.drain();
  ASSERT_EQ(s.unset("s", "tabindex"), "");
  s.render();
  EXPECT_EQ(s.drain(), (Events{"Blur @s"}));
  EXPECT_EQ(s.state.nav_start, s["s"]);
  EXPECT_FALSE(s.state.nav_start_after);
  s.key("Tab", SHIFT);
  EXPECT_EQ(s.focused(), "a");
}

// The new document has the same markup, including an element with id s, yet neither focus nor the
// popup carries over. No starting point remains either, unlike when an element is removed from a
// document that stays.
TEST(AfterRender, AReplacedDocumentLosesFocusTrackingAndThePopup) {
  Screen s("<div><select id='s'><option>a</option></select></div>");
  s.state.set_focus_with(s["s"], false, false);
  s.state.open_select = std::pair(s["s"], std::size_t{0});
  s.drain();
  auto again = ulvo_testing::xml_document("<div><select id='s'><option>a</option></select></div>");
  ASSERT_TRUE(again);
  s.page.doc = std::move(*again);
  s.render();
  EXPECT_EQ(s.focused(), "-");
  EXPECT_FALSE(s.state.open_select);
  EXPECT_EQ(s.drain().size(), 1u);  // the Blur
  EXPECT_FALSE(s.state.nav_start);
}

TEST(AfterRender, AModalTakesFocusAndGivesItBack) {
  Screen s("<div><button id='out'/><dialog id='d'><span id='title'>t</span><button id='in1'/><button id='in2'/></dialog></div>");
  s.state.set_focus_with(s["out"], true, false);
  s.drain();
  ASSERT_EQ(s.set("d", "open", ""), "");
  s.render();
  EXPECT_EQ(s.focused(), "in1");
  EXPECT_EQ(s.drain(), (Events{"Blur @out", "Focus @in1"}));
  // Tab is trapped inside; a press outside focuses nothing outside.
  EXPECT_FALSE(ulvo::input::focus::eligible(*s.state.snapshot, s["out"], false));
  // Without the modal's scope the outer button still qualifies, so the open dialog alone is what
  // rules it out above.
  EXPECT_TRUE(ulvo::input::focus::eligible_unscoped(*s.state.snapshot, s["out"], false));
  // Focus goes from in1 to in2, then wraps to in1 instead of leaving the dialog.
  s.keys({"Tab", "Tab"});
  EXPECT_EQ(s.focused(), "in1");
  s.drain();
  ASSERT_EQ(s.unset("d", "open"), "");
  s.render();
  EXPECT_EQ(s.drain(), (Events{"Blur @in1", "Focus @out"}));
  EXPECT_EQ(s.focused(), "out");
}

// A focus-target acts when its value changes, not on each frame or each write. An id carried by
// two elements selects neither, and focus stays where it was.
TEST(AfterRender, FocusTargetMovesFocusOnceAndNeedsAUniqueId) {
  Screen s("<div id='box'><button id='a'/><button id='b'/><button id='dup'/><button id='dup'/></div>");
  s.state.set_focus_with(s["a"], true, false);
  s.drain();
  ASSERT_EQ(s.set("box", "focus-target", "b"), "");
  s.render();
  EXPECT_EQ(s.focused(), "b");
  s.state.set_focus_with(s["a"], true, false);
  ASSERT_EQ(s.set("box", "focus-target", "b"), "");  // the same value again
  s.render();
  EXPECT_EQ(s.focused(), "a");
  ASSERT_EQ(s.set("box", "focus-target", "dup"), "");
  s.render();
  EXPECT_EQ(s.focused(), "a");
}

// With nothing focused, a changed focus-target focuses its target; one that did not change does
// not take focus back from a press that cleared it.
TEST(AfterRender, AChangedFocusTargetFocusesWhenNothingIsFocused) {
  Screen s("<div id='box'><button id='a'/><button id='b'/></div>");
  ASSERT_EQ(s.focused(), "-");
  ASSERT_EQ(s.set("box", "focus-target", "b"), "");
  s.render();
  EXPECT_EQ(s.focused(), "b");
  EXPECT_EQ(s.drain(), (Events{"Focus @b"}));
  s.state.set_focus_with(std::nullopt, false, false);
  s.drain();
  // An unrelated change brings on a new frame while focus-target still reads b, which must not
  // pull focus back.
  ASSERT_EQ(s.set("a", "class", "x"), "");
  s.render();
  EXPECT_EQ(s.focused(), "-");
  // The focused control goes and the target names another in the same frame.
  ASSERT_EQ(s.set("box", "focus-target", "a"), "");
  s.render();
  EXPECT_EQ(s.focused(), "a");
  s.drain();
  // Both changes land before one render, so that frame must report the loss of a before the focus
  // on b.
  ASSERT_EQ(s.patch({o::Remove{s["a"]}}), "");
  ASSERT_EQ(s.set("box", "focus-target", "b"), "");
  s.render();
  EXPECT_EQ(s.focused(), "b");
  EXPECT_EQ(s.drain(), (Events{"Blur @a", "Focus @b"}));
}

TEST(AfterRender, TrackingAndCapturesEndWithOneCancelEach) {
  Screen s(
      "<div><div id='pair' button-tracking='horizontal' style='display: flex; width: 300px'>"
      "<button id='l' type='button'/><button id='r' type='button'/></div>"
      "<div id='cap' pointer-capture='primary' tabindex='0' style='height: 40px'/></div>");
  s.press("l");
  ASSERT_TRUE(s.state.button_tracking);
  s.drain(true);
  // Disabling r ends the tracking although l is the pressed button; the event goes to l.
  ASSERT_EQ(s.set("r", "disabled", ""), "");
  s.render();
  EXPECT_FALSE(s.state.button_tracking);
  EXPECT_EQ(s.drain(true), (Events{"Pointer 3 @l"}));
  EXPECT_EQ(s.state.pressed_buttons, 0u);
  // The press has already been ended by the frame, so this late release is only drained away
  // before the next part.
  s.release("l");
  s.drain(true);

  // The press also focuses cap, which is why making it inert yields a Blur after the pointer
  // event.
  s.press("cap");
  ASSERT_EQ(s.state.ui_capture, s["cap"]);
  s.drain(true);
  ASSERT_EQ(s.set("cap", "inert", ""), "");
  s.render();
  EXPECT_FALSE(s.state.ui_capture);
  EXPECT_EQ(s.drain(true), (Events{"Pointer 3 @cap", "Blur @cap"}));
  // A second frame finds nothing left to end and must send nothing.
  s.render();
  EXPECT_EQ(s.drain(true), Events{});
}

TEST(AfterRender, StaleStatePruned) {
  Screen s("<div><span id='p'>hello</span><input id='t' value='v'/><input id='c' type='checkbox'/></div>");
  const ulvo::document::NodeId text = s.page.doc.node(s["p"])->element()->children.front();
  s.state.document_selection = ulvo::range::TextRange{text, 0, text, 3};
  s.state.highlights = {{text, 0, text, 1}, {s["t"], 0, s["t"], 0}};
  s.state.current_highlight = 0;
  s.state.toggle(s["c"]);
  s.state.buffer(s["t"]);
  // This frame changes nothing that the state refers to, and proves that valid entries survive the
  // pruning.
  s.render();
  EXPECT_TRUE(s.state.document_selection);
  EXPECT_EQ(s.state.highlights.size(), 2u);
  // The checkbox stays in the tree but stops being one, which is enough to drop its override. The
  // other entries lose their nodes.
  ASSERT_EQ(s.patch({o::Remove{s["p"]}, o::SetAttribute{s["c"], "type", "text"}, o::Remove{s["t"]}}), "");
  s.render();
  EXPECT_FALSE(s.state.document_selection);
  EXPECT_TRUE(s.state.highlights.empty());
  EXPECT_FALSE(s.state.current_highlight);
  EXPECT_TRUE(s.state.checked_overrides.empty());
  EXPECT_TRUE(s.state.edits.empty());
}

TEST(AfterRender, TextInputHints) {
  Screen s(
      "<div><input id='p' type=' PassWord '/><input id='e' type='email'/><input id='n'/><input id='x' type='tel'/>"
      "<textarea id='area'/><input id='ro' readonly=''/><input id='off' disabled=''/><input id='c' type='checkbox'/></div>");
  using H = ulvo::input::TextInputHint;
  // The type is matched without regard to case or surrounding spaces, and an input without a type
  // counts as text.
  const std::pair<const char*, H> cases[] = {
      {"p", H::Password}, {"e", H::Email}, {"n", H::Text}, {"x", H::Tel}, {"area", H::Multiline}};
  for (const auto& [id, hint] : cases) EXPECT_EQ(s.state.input_hints.at(s[id]), hint) << id;
  // Five entries for eight controls: the read-only, disabled and checkbox inputs get no hint.
  EXPECT_EQ(s.state.input_hints.size(), 5u);
}

TEST(AdvanceTime, ExpiresDeadlinesAndTellsTheWait) {
  ulvo::input::InputState state;
  const ulvo::document::NodeId a{1}, b{2};
  state.scrollbar_deadlines = {{a, 100}, {b, 250}};
  const struct {
    double now;
    std::optional<double> wait;
    bool redraw;
    std::size_t left;
  } steps[] = {
      {50, 50, false, 2},
      {NAN, 50, false, 2},       // not a time: nothing moves
      {20, 50, false, 2},        // the clock does not go back
      {100, 150, true, 1},       // a deadline reached is gone
      {300, std::nullopt, true, 0},
  };
  // The steps share one state, so their order matters. At 50 the nearest deadline, 100, is 50
  // away; at 100 it expires and 250 is 150 away; at 300 none is left, so there is no wait.
  for (const auto& step : steps) {
    // Cleared so that each step sees only the redraw it asked for itself.
    state.redraw = false;
    EXPECT_EQ(state.advance_time(step.now), step.wait) << step.now;
    EXPECT_EQ(state.redraw, step.redraw) << step.now;
    EXPECT_EQ(state.scrollbar_deadlines.size(), step.left) << step.now;
  }
}

TEST(ControlState, TakesTheUsersStateAndLeavesOutTextareasThatChanged) {
  Screen s("<div><textarea id='edited' style='overflow: auto'>x</textarea><textarea id='kept' style='overflow: auto'>y</textarea>"
           "<input id='c' type='checkbox'/></div>");
  s.state.scroll_offsets = {{s["edited"], {0, 5}}, {s["kept"], {0, 7}}};
  // Each scroll offset goes with the text generation it was recorded for. The Backspace moves
  // "edited" past 0, so its offset 5 is left out, while "kept" still matches and passes on its 7.
  s.state.textarea_generations = {{s["edited"], 0}, {s["kept"], 0}};
  s.state.set_focus_with(s["edited"], false, false);
  s.key("Backspace");  // an edit: the buffer's generation is new
  s.state.toggle(s["c"]);
  const ulvo::layout::ControlState state = s.state.control_state(s.page.doc);
  EXPECT_FALSE(state.scroll.contains(s["edited"]));
  EXPECT_EQ(state.scroll.at(s["kept"]), (std::pair<float, float>{0, 7}));
  EXPECT_EQ(state.edits.at(s["edited"]).text.view(), "");
  EXPECT_TRUE(state.checked.at(s["c"]));
  EXPECT_EQ(state.focus, s["edited"]);
}

}  // namespace input_frame_end_test

namespace input_frame_end_test {

// Opening the details element is user state and leaves the document's revision alone. A table
// matched on document and revision only would still list the inner button as not rendered, and Tab
// would skip it.
TEST(AfterRender, ATableIsReusedOnlyWithItsLayoutTree) {
  Screen s("<div><details id='d'><summary id='s'>s</summary><button id='in'/></details><button id='after'/></div>");
  EXPECT_FALSE(s.state.snapshot->get(s["in"])->rendered);
  const auto* table = s.state.snapshot->info().get();
  s.render_again();
  EXPECT_EQ(s.state.snapshot->info().get(), table);  // same document, revision and tree
  // The user opens the details element: the document's revision stays, its content gets boxes.
  s.state.set_focus_with(s["s"], true, false);
  s.key("Enter");
  s.render();
  EXPECT_TRUE(s.state.snapshot->get(s["in"])->rendered);
  s.key("Tab");
  EXPECT_EQ(s.focused(), "in");
}

}  // namespace input_frame_end_test
