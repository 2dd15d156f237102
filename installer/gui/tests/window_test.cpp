// The window component: its tree in every phase, the blocks' placement, the buttons, the
// checkbox and the step rows' ops.
#include "installer/gui/window.hpp"

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "installer/gui/controller.hpp"
#include "ulvo/css/sheet.hpp"

namespace window_test {

using namespace gui_fixture;
using ulvo::document::event::Activate;
using ulvo::document::event::Change;
using ulvo::document::event::SemanticEvent;
using window::Step;

// Counts the calls, so a test can tell which handler a dispatch reached. Cancel and Close both
// arrive at on_close.
struct Handlers final : window::WindowHandlers {
  int installs = 0;
  int closes = 0;
  void on_install(window::Window&) override { ++installs; }
  void on_close() override { ++closes; }
};

// A window driven by a controller whose install worker returns at once.
struct Driven : Mounted {
  gui::Controller controller = quick_controller();

  // Hands the message straight to the controller, so the test sets the order of events, and
  // flushes so that the document can be read right after.
  void apply(gui::Msg msg) {
    controller.apply(win, std::move(msg));
    flush();
  }
  // Calls the handler directly instead of dispatching a click, so it needs no button id, only a
  // window that has been given an offer.
  void install() {
    controller.on_install(win);
    flush();
  }
};

// The footer's content in the "done" and "failed" phases, and the indent after the footer.
constexpr const char* CLOSE = R"(  button type="button" aria-label="" id="close" class="btn btn--primary btn--regular" aria-busy="false" aria-describedby="" data-uc="kit-button" data-uh="kit-button"
    span class="btn__label" data-uc="kit-button"
      "Close"
"\n  "
)";

// The quoted "\n" lines are real whitespace nodes of the tree and part of the comparison. The
// footer element is there from the start, with nothing inside it.
constexpr const char* LOADING = R"(main class="window" data-theme="auto" data-scheme="auto" aria-label="Installer"
  style
    <sheet>
  div class="page"
    "\n    "
    header class="head"
      "\n      "
      span class="mark" aria-hidden="true"
        "…"
      "\n      "
      div class="head__text"
        "\n        "
        h1
          "Getting ready…"
      "\n    "
    div class="grow" aria-hidden="true"
    "\n    "
    footer class="actions"
    "\n  "
  "\n"
)";

TEST(WindowTree, AFreshWindowIsLoadingWithAnEmptyFooter) {
  Mounted m;
  ASSERT_TRUE(m.document.root());
  EXPECT_EQ(dump(m.document, *m.document.root()), LOADING);
  // The flush in Mounted's constructor has written everything, so no field is left marked as
  // changed.
  EXPECT_EQ(m.win.dirty(), 0u);
}

// What the page holds once path_offer() is applied, dumped from depth 0. The title "Demo" gives
// the mark "D", title, version and hub make up the heading, and the two downloads are joined with
// a comma. The checkbox starts ticked: the label has check--on and the input has an empty checked
// attribute.
constexpr const char* OFFER_PAGE = R"("\n    "
header class="head"
  "\n      "
  span class="mark" aria-hidden="true"
    "D"
  "\n      "
  div class="head__text"
    "\n        "
    h1
      "Install Demo 1.0 from hub.test?"
    p class="muted"
      "A demo application"
  "\n    "
p class="small muted"
  "Downloads demo 1.0, lib 2.0."
label class="check checkbox check--on" data-uc="kit-checkbox" data-uh="kit-checkbox" role="none"
  span class="check__row" data-uc="kit-checkbox" role="none"
    "\n    "
    span class="check__control" data-uc="kit-checkbox" role="none"
      span class="check__box" data-uc="kit-checkbox" role="none"
        img class="check__tick check__tick--light" src="kit-tick-light" alt="" data-uc="kit-checkbox"
        img class="check__tick check__tick--dark" src="kit-tick-dark" alt="" data-uc="kit-checkbox"
      input aria-invalid="false" aria-busy="false" aria-describedby="" class="check__input" type="checkbox" data-uc="kit-checkbox" checked=""
    span class="check__label" data-uc="kit-checkbox" role="none"
      "Add ~/.quenmoss/pelmoric/bin to PATH in ~/.zprofile, to run it from a terminal"
  "\n"
div class="grow" aria-hidden="true"
"\n    "
footer class="actions"
  button type="button" aria-label="" id="cancel" class="btn btn--secondary btn--regular" aria-busy="false" aria-describedby="" data-uc="kit-button" data-uh="kit-button"
    span class="btn__label" data-uc="kit-button"
      "Cancel"
  "\n        "
  button type="button" aria-label="" id="install" class="btn btn--primary btn--regular" aria-busy="false" aria-describedby="" data-uc="kit-button" data-uh="kit-button"
    span class="btn__label" data-uc="kit-button"
      "Install"
"\n  "
)";

// Adds a description to the fixture's offer, which shows as the muted paragraph under the heading,
// and an edit plan, which brings the checkbox.
core::Offer path_offer() {
  core::Offer o = offer();
  o.description = "A demo application";
  o.path = edit_plan();
  return o;
}

TEST(WindowTree, OfferShowsThePlanThePathCheckboxAndCancelAndInstall) {
  Driven d;
  d.apply(prepared(path_offer()));
  EXPECT_EQ(d.page(), OFFER_PAGE);
}

TEST(WindowTree, RunningDoneAndFailedPhases) {
  // This window goes from offer to running and later to done; the second one below goes from offer
  // to running to failed.
  Driven d;
  d.apply(prepared(path_offer()));
  d.install();
  d.apply(started("Downloading demo 1.0"));
  // The event's own text, "ok", does not show in the row; the row only turns from "Working:" to
  // "Done:".
  d.apply(finished_step());
  d.apply(started("Installing demo 1.0"));
  d.apply(note("first"));
  // Notes gather in one paragraph with a space between them: "first" and "second" read "first
  // second".
  d.apply(note("second"));
  // Stops at the footer's opening line, so that the indented button can be appended to it.
  const std::string steps = R"(div class="steps" role="list"
  p class="step step--done" role="listitem"
    "Done: Downloading demo 1.0"
  p class="step" role="listitem"
    "Working: Installing demo 1.0"
p class="small muted"
  "first second"
div class="grow" aria-hidden="true"
"\n    "
footer class="actions"
)";
  EXPECT_EQ(dump(d.document, d.view().heading_text), "\"Installing Demo…\"\n");
  // Starting at child 2 skips the leading whitespace and the header, whose heading is checked on
  // its own above. While the install runs, the footer holds the Install button alone, disabled,
  // marked busy and labelled "Working…".
  EXPECT_EQ(dump_children(d.document, d.view().page, 2), steps + std::string(R"(  button type="button" aria-label="" id="install" class="btn btn--primary btn--regular btn--pending" disabled="" aria-busy="true" aria-describedby="" data-uc="kit-button" data-uh="kit-button"
    span class="btn__label" data-uc="kit-button"
      "Working…"
"\n  "
)"));

  Driven failed;
  failed.apply(prepared(path_offer()));
  failed.install();
  failed.apply(started("Downloading demo 1.0"));
  failed.apply(finished_step());
  failed.apply(started("Installing demo 1.0"));
  failed.apply(install_failed("the hub went away"));
  // The step that stopped is no longer listed as working; the one done stays.
  EXPECT_EQ(dump(failed.document, failed.view().heading_text), "\"The installation stopped\"\n");
  // The unfinished "Installing demo 1.0" row is gone, and the window adds its own sentence after
  // the error text it was given.
  EXPECT_EQ(dump_children(failed.document, failed.view().page, 2), R"(div class="steps" role="list"
  p class="step step--done" role="listitem"
    "Done: Downloading demo 1.0"
div class="alert alert--danger" role="alert" aria-live="polite" data-uc="kit-alert" data-uh="kit-alert"
  div class="alert__content" data-uc="kit-alert"
    "\n    "
    strong class="alert__tone" data-uc="kit-alert"
      "Error"
    div class="alert__body" data-uc="kit-alert"
      "the hub went away. The steps marked done stay installed."
div class="grow" aria-hidden="true"
"\n    "
footer class="actions"
)" + std::string(CLOSE));

  // The first window is still running with its second step open; finishing that step first lets
  // both rows read "Done:".
  d.apply(finished_step());
  d.apply(installed("Demo is ready: run `demo`"));
  // A note after the notice goes before it.
  d.apply(note("third"));
  EXPECT_EQ(dump(d.document, d.view().heading_text), "\"Installed\"\n");
  EXPECT_EQ(dump_children(d.document, d.view().page, 2), R"(div class="steps" role="list"
  p class="step step--done" role="listitem"
    "Done: Downloading demo 1.0"
  p class="step step--done" role="listitem"
    "Done: Installing demo 1.0"
p class="small muted"
  "first second third"
div class="alert alert--success" role="status" aria-live="polite" data-uc="kit-alert" data-uh="kit-alert"
  div class="alert__content" data-uc="kit-alert"
    "\n    "
    strong class="alert__tone" data-uc="kit-alert"
      "Success"
    div class="alert__body" data-uc="kit-alert"
      "Demo is ready: run `demo`"
div class="grow" aria-hidden="true"
"\n    "
footer class="actions"
)" + std::string(CLOSE));
}

TEST(WindowTree, BlocksArePlacedBeforeTheFirstShownBlockAfterThem) {
  Mounted m;
  // The state is edited here without a controller, so each changed field has to be marked by hand
  // before the flush that should show it.
  auto& s = m.win.state();
  // The error first, then the outcome, the note and the steps: each goes before the ones after it.
  s.phase = "failed";
  s.error = "E";
  m.win.mark(window::PHASE);
  m.win.mark(window::ERROR);
  m.flush();
  s.outcome = "O";
  m.win.mark(window::OUTCOME);
  m.flush();
  s.note = "N";
  m.win.mark(window::NOTE);
  m.flush();
  (void)types::StepListExt::update_from(s.steps.edit(), std::vector<Step>{{1, "S", false}});
  m.win.mark(window::STEPS);
  m.flush();
  // Gathers the classes of the page's element children in document order. Whitespace nodes are
  // skipped, and an element without a class would add only the bar.
  std::string order;
  for (NodeId child : m.document.children(m.view().page)) {
    const auto* e = m.document.node(child)->element();
    if (!e) continue;
    order += std::string(e->attribute("class").value_or("")) + "|";
  }
  // The blocks were added from last to first, yet they stand in page order, between the header and
  // the filler above the footer.
  EXPECT_EQ(order, "head|steps|small muted|alert alert--success|alert alert--danger|grow|actions|");
  // Emptied texts take their blocks away; the steps' block goes with its last step.
  s.outcome.clear();
  s.note.clear();
  (void)types::StepListExt::update_from(s.steps.edit(), std::vector<Step>{});
  m.win.mark(window::OUTCOME);
  m.win.mark(window::NOTE);
  m.win.mark(window::STEPS);
  m.flush();
  // One removal per block takes its whole subtree along: the outcome, the note and the steps. The
  // error was not cleared and stays.
  EXPECT_EQ(op_kinds(m.ops()), "remove 3");
  // The view gives up the step list together with its block, so view().steps must be checked
  // before use once the list may be empty.
  EXPECT_FALSE(m.view().steps);
}

TEST(WindowEvents, TheCheckboxAndTheButtonsByPhase) {
  Driven d;
  d.apply(prepared(path_offer()));
  Handlers h;
  const auto& v = d.view();
  const NodeId input = v.offer->checkbox->input;
  const NodeId label = v.offer->checkbox->label;
  // Read once and reused for all later events, although flushes come in between; the dispatches
  // below are still accepted.
  const auto rev = d.document.revision();

  EXPECT_FALSE(d.win.dispatch(h, SemanticEvent{Activate{}, rev, input}));  // not a change
  // The change must name the input itself; the label around it is not accepted as a target.
  EXPECT_FALSE(d.win.dispatch(h, SemanticEvent{Change{platform::WipingString("false")}, rev, label}));
  ASSERT_TRUE(d.win.dispatch(h, SemanticEvent{Change{platform::WipingString("false")}, rev, input}));
  d.flush();
  // Unticking writes two things: the label's class becomes check--off, and the input loses its
  // checked attribute.
  EXPECT_EQ(op_kinds(d.ops()), "set-attribute 1, remove-attribute 1");
  EXPECT_EQ(d.document.attribute(label, "class"), "check checkbox check--off");
  EXPECT_EQ(d.document.attribute(input, "checked"), std::nullopt);
  ASSERT_TRUE(d.win.dispatch(h, SemanticEvent{Change{platform::WipingString("true")}, rev, input}));
  d.flush();
  EXPECT_EQ(d.document.attribute(label, "class"), "check checkbox check--on");
  // Ticked is an attribute with an empty value, unticked is no attribute at all, hence "" here and
  // nullopt above.
  EXPECT_EQ(d.document.attribute(input, "checked"), "");

  EXPECT_TRUE(d.win.dispatch(h, SemanticEvent{Activate{}, rev, *v.buttons.cancel}));
  EXPECT_TRUE(d.win.dispatch(h, SemanticEvent{Activate{}, rev, *v.buttons.install}));
  // Cancel counted as a close and Install as an install. These handlers only count, so the window
  // is still showing the offer.
  EXPECT_EQ(std::pair(h.installs, h.closes), std::pair(1, 1));

  // The controller, unlike the counting handlers, moves the window on to the running phase.
  d.install();
  const NodeId pending = *d.view().buttons.install;
  // The pending button is refused, so the install count stays at 1 in the last check, while Close
  // raises the other count to 2.
  EXPECT_FALSE(d.win.dispatch(h, SemanticEvent{Activate{}, rev, pending}));
  d.apply(installed("done"));
  EXPECT_TRUE(d.win.dispatch(h, SemanticEvent{Activate{}, rev, *d.view().buttons.close}));
  EXPECT_EQ(std::pair(h.installs, h.closes), std::pair(1, 2));
}

TEST(WindowEvents, UntickingThePathBoxInstallsWithoutThePathEdit) {
  auto [sender, receiver] = gui::channel();
  // Empty until the job runs, so the last check tells an install that never started from one
  // started without the PATH edit.
  std::optional<bool> modify;
  gui::Jobs jobs;
  jobs.install = [&modify](core::Offer, bool modify_path, const core::EventSink&)
      -> platform::Result<core::Outcome, std::string> {
    modify = modify_path;
    return core::Outcome{};
  };
  gui::Controller controller(std::move(sender), std::move(receiver), {}, std::move(jobs));
  Mounted m;
  controller.apply(m.win, prepared(path_offer()));
  m.flush();
  const NodeId input = m.view().offer->checkbox->input;
  // The controller serves as the window's handlers here, so the clicks take the real path from
  // dispatch to the install job.
  ASSERT_TRUE(m.win.dispatch(controller, SemanticEvent{Change{platform::WipingString("false")}, {}, input}));
  m.flush();
  ASSERT_TRUE(m.win.dispatch(controller, SemanticEvent{Activate{}, {}, *m.view().buttons.install}));
  // The job writes `modify` through a reference, so it has to be over before the value is read and
  // before the test's locals go away.
  controller.join_install();
  EXPECT_EQ(modify, false);
}

TEST(WindowSheet, ParsesWithoutADiagnostic) {
  const auto sheet = window::stylesheet();
  // The byte count and the number of rules below pin the stylesheet, so an edit to it usually has
  // to change these numbers too.
  EXPECT_EQ(sheet.size(), 2087u);
  EXPECT_EQ(sheet.back(), '\n');
  const auto parsed = ulvo::css::StyleSheet::parse_mode(sheet, 0);
  // Reports each diagnostic as a failure of its own, so one run shows them all with their
  // subjects.
  for (const auto& d : parsed.diagnostics) ADD_FAILURE() << d.subject << ": " << d.message;
  EXPECT_EQ(parsed.sheet.rules.size(), 24u);
}

// --- step rows ------------------------------------------------------------------------------

struct Listed : Mounted {
  // The running phase is flushed first, so that the batches counted later hold only what the step
  // list changed.
  Listed() {
    win.state().phase = "running";
    win.mark(window::PHASE);
    flush();
  }
  // update_from compares the new steps with the present ones and records what differs; marking
  // STEPS then makes the flush look at the list.
  void set(std::vector<Step> steps) {
    (void)types::StepListExt::update_from(win.state().steps.edit(), steps);
    win.mark(window::STEPS);
    flush();
  }
  // Needs a list that is not empty, since the view holds no step block without rows.
  std::vector<NodeId> rows() const {
    auto children = document.children(view().steps->div);
    return {children.begin(), children.end()};
  }
  std::string texts() const {
    std::string out;
    // Relies on the first child of a row being its text node.
    for (NodeId row : rows()) out += std::string(document.node(document.children(row)[0])->text()->text) + "|";
    return out;
  }
};

TEST(StepRows, AppendingFinishingAndRenamingTouchOnlyTheirRow) {
  Listed l;
  l.set({{1, "a", true}, {2, "b", false}});
  const auto before = l.rows();
  l.set({{1, "a", true}, {2, "b", false}, {3, "c", false}});
  // The new row costs an element and its text, the class and role attributes, and two insertions:
  // the text into the row and the row into the list.
  EXPECT_EQ(op_kinds(l.ops()), "create-element 1, create-text 1, set-attribute 2, insert 2");
  ASSERT_EQ(l.rows().size(), 3u);
  EXPECT_EQ((std::vector{l.rows()[0], l.rows()[1]}), before);
  EXPECT_EQ(l.texts(), "Done: a|Working: b|Working: c|");

  l.set({{1, "a", true}, {2, "b", false}, {3, "c", true}});
  // A finished step is not changed in place: its row is built anew with the done class, at the
  // cost of an added row, and the old one is removed. The step keeps its key, but its node id
  // changes.
  EXPECT_EQ(op_kinds(l.ops()), "create-element 1, create-text 1, set-attribute 2, insert 2, remove 1");
  EXPECT_EQ(l.texts(), "Done: a|Working: b|Done: c|");
  EXPECT_EQ(l.document.attribute(l.rows()[2], "class"), "step step--done");

  l.set({{1, "a", true}, {2, "B", false}, {3, "c", true}});
  // A new text with the same done flag is written into the existing node, so the row keeps its id.
  EXPECT_EQ(op_kinds(l.ops()), "set-text 1");
  EXPECT_EQ(l.texts(), "Done: a|Working: B|Done: c|");

  const auto kept = l.rows();
  l.set({{1, "a", true}, {3, "c", true}});
  EXPECT_EQ(op_kinds(l.ops()), "remove 1");
  // Dropping the middle step leaves the nodes on both sides of it untouched.
  EXPECT_EQ(l.rows(), (std::vector{kept[0], kept[2]}));
}

TEST(StepRows, ReversingMovesOnlyRowsOffTheLongestRun) {
  Listed l;
  l.set({{1, "a", false}, {2, "b", false}, {3, "c", false}});
  const auto before = l.rows();
  // With the keys turned from 1, 2, 3 to 3, 2, 1, no two rows keep their order. The longest run
  // that can stay is one row, so 3 - 1 = 2 rows move.
  l.set({{3, "c", false}, {2, "b", false}, {1, "a", false}});
  // Two rows move and none is made anew; the list's in-place update marks the texts of the two
  // outer positions, which are written again.
  EXPECT_EQ(op_kinds(l.ops()), "set-text 2, insert 2");
  // The same three nodes in reverse order show that the rows were moved and not rebuilt.
  EXPECT_EQ(l.rows(), (std::vector{before[2], before[1], before[0]}));
  EXPECT_EQ(l.texts(), "Working: c|Working: b|Working: a|");
}

TEST(StepRows, ADuplicateKeyIsReportedAndTheChangeKeptForTheNextFlush) {
  Listed l;
  l.set({{1, "a", false}, {2, "b", false}});
  const auto before = l.rows();
  (void)types::StepListExt::update_from(l.win.state().steps.edit(),
                                                std::vector<Step>{{1, "a", false}, {2, "b", false}, {2, "c", false}});
  l.win.mark(window::STEPS);
  // Flushes directly, because the helper's flush() would count the expected error as a test
  // failure.
  auto flushed = l.win.flush_with_adoptions(l.document);
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().display(), "duplicate key 2 in list `steps`");
  // The failed flush leaves the document's rows as they were, so a list is never shown half
  // updated here.
  EXPECT_EQ(l.rows(), before);
  // dirty() is a mask with one bit per field, while mark() takes the field's number, hence the
  // shift.
  EXPECT_NE(l.win.dirty() & (1U << window::STEPS), 0u);
  // Position 2 is the appended step; its change record survives the error as well, so a later
  // flush can still find it.
  EXPECT_NE(l.win.state().steps.changes()[2], 0u);
}

TEST(StepList, UpdateFromTrimsPrefixAndSuffixAndMarksFields) {
  struct Case {
    std::vector<Step> from, to;
    bool changed;
    // One mask for each item of the new list: 0 for untouched, the changed fields' bits for an
    // item updated in place, and ALL for an added one.
    std::vector<std::uint64_t> masks;
  };
  using types::STEP_DONE;
  using types::STEP_KEY;
  using types::STEP_TEXT;
  constexpr auto ALL = ulvo_reactor::list::ALL_CHANGED;
  // In the fourth case the equal first and last items are trimmed, which leaves position 1: key 2
  // becomes 4 and "b" becomes "x" while done stays, so its mask is STEP_KEY | STEP_TEXT. In the
  // fifth, trimming leaves only the removal of key 2, so both remaining items have mask 0.
  const Case cases[] = {
      {{{1, "a", false}}, {{1, "a", false}}, false, {0}},
      {{{1, "a", false}}, {{1, "a", false}, {2, "b", false}}, true, {0, ALL}},
      {{{1, "a", false}, {2, "b", false}}, {{1, "a", false}, {2, "b", true}}, true, {0, STEP_DONE}},
      {{{1, "a", false}, {2, "b", false}, {3, "c", false}}, {{1, "a", false}, {4, "x", false}, {3, "c", false}}, true,
       {0, STEP_KEY | STEP_TEXT, 0}},
      {{{1, "a", false}, {2, "b", false}, {3, "c", false}}, {{1, "a", false}, {3, "c", false}}, true, {0, 0}},
      {{}, {{1, "a", false}}, true, {ALL}},
      {{{1, "a", false}}, {}, true, {}},
  };
  for (const auto& c : cases) {
    window::State state;
    (void)types::StepListExt::update_from(state.steps.edit(), c.from);
    // Filling the list recorded changes of its own; clearing them leaves only those of the update
    // under test.
    state.steps.clear_changes();
    EXPECT_EQ(types::StepListExt::update_from(state.steps.edit(), c.to), c.changed);
    EXPECT_EQ(std::vector(state.steps.items().begin(), state.steps.items().end()), c.to);
    EXPECT_EQ(std::vector(state.steps.changes().begin(), state.steps.changes().end()), c.masks);
    // The list needs this flag beside the masks, because a removal can leave them all 0, or leave
    // none when the list is emptied, and is still a change.
    EXPECT_EQ(state.steps.changed(), c.changed);
  }
}

}  // namespace window_test
