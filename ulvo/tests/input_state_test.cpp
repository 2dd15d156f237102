/*
 * Checks the state that user input builds up over a document: overrides for checked, open,
 * selected and slider values, edit buffers, pseudo-class flags and the queue of events. User
 * actions leave the document as it is; they record an override and queue an event. Each render
 * first syncs the state with the document, dropping or adjusting overrides the application has
 * overtaken, then takes a snapshot and rebuilds the flags. Actions read that snapshot, so after a
 * patch a test must render before it relies on the new document. Expected events are compared as
 * short texts.
 */
#include "ulvo/input/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "doc_helpers.hpp"
#include "platform/support/wiping_probe.hpp"
#include "ulvo_testing/input_frame.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace input_state_test {

namespace ev = ulvo::document::event;
using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo::document::Revision;
using ulvo::input::InputState;

// A window on a document: the state, with a frame rendered (synced and snapshotted) on demand.
struct Window {
  Document doc;
  InputState state;

  // Renders at once, so a test can route input straight after construction. If the markup does not
  // parse, the failure is recorded and the document stays empty.
  explicit Window(std::string_view xml) {
    auto built = ulvo_testing::xml_document(xml);
    EXPECT_TRUE(built) << built.error();
    if (built) doc = std::move(*built);
    render();
  }
  // Looks the id up in the document as it is now. After a patch that removes an element its id is
  // no longer found, so tests that still need the node take it beforehand.
  NodeId operator[](std::string_view id) const {
    auto found = ulvo_testing::by_id(doc, id);
    EXPECT_TRUE(found) << id;
    return found.value_or(NodeId{});
  }
  // The order matters: syncing compares the state with the patched document, and the flags are
  // computed last because they draw on both the synced state and the new snapshot.
  void render() {
    state.sync_edits(doc);
    state.snapshot = ulvo_testing::snapshot_of(doc);
    state.rebuild_pseudo();
  }
  // Applies ops written against element ids; "" on success.
  std::string patch(const std::vector<ulvo::document::op::Op>& ops) { return doc_helpers::apply(doc, ops); }
  std::uint64_t n(std::string_view id) const { return (*this)[id].value; }

  // Falls back to the node's number, which is how an event aimed at a node outside the document
  // shows up as "#9999".
  std::string name(NodeId node) const {
    auto id = doc.attribute(node, "id");
    return id ? std::string(*id) : fmt::format("#{}", node.value);
  }
  // The queued events, drained, one text each.
  std::vector<std::string> drain() {
    // Polling empties the queue, so each call returns just the events since the last one. A text
    // ends in " @" and the target's id, for instance "Change true @r2".
    std::vector<std::string> out;
    while (auto e = state.events.poll()) {
      std::string text = std::visit(
          [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, ev::Activate>) return "Activate";
            else if constexpr (std::is_same_v<K, ev::Change>) return fmt::format("Change {}", k.value.view());
            else if constexpr (std::is_same_v<K, ev::MultiChange>) return fmt::format("MultiChange {}", fmt::join(k.values, ","));
            else if constexpr (std::is_same_v<K, ev::Submit>) {
              std::string fields;
              for (const auto& [name, value] : k.fields) fields += fmt::format(" {}={}", name, value.view());
              return "Submit" + fields;
            } else if constexpr (std::is_same_v<K, ev::Toggle>) return fmt::format("Toggle {}", k.open);
            else return fmt::format("kind {}", ev::EventKind(k).index());
          },
          e->kind);
      out.push_back(text + " @" + name(e->target));
    }
    return out;
  }
};

using Events = std::vector<std::string>;

TEST(InputStateDeathTest, InnerOperationsNeedARender) {
  // The state is built without a Window here, so it has no snapshot. Each of these operations
  // needs one and must stop the program instead of working without it.
  InputState state;
  EXPECT_DEATH(state.activate(NodeId{1}), "input is only routed after a render");
  EXPECT_DEATH(state.is_checked(NodeId{1}), "input is only routed after a render");
  EXPECT_DEATH(state.emit(NodeId{1}, ev::Activate{}), "input is only routed after a render");
  EXPECT_DEATH(state.form_values(NodeId{1}), "input is only routed after a render");
}

TEST(InputState, ActivateSummaryButtonsAndSubmit) {
  Window w(
      "<body><details id='det'><summary id='s1'>a</summary><summary id='s2'>b</summary></details>"
      "<form id='f'><input id='t' name='q' value='doc'/><button id='go' name='btn'>Go</button>"
      "<button id='plain' type='button'/></form><button id='outside'/></body>");
  w.state.activate(w["s1"]);
  w.state.activate(w["s1"]);
  w.state.activate(w["s2"]);
  w.state.activate(w["go"]);
  w.state.activate(w["plain"]);
  w.state.activate(w["outside"]);
  w.state.activate(NodeId{9999});
  // The first summary opens and closes its details, while the second is activated like any other
  // element. The submit button gives two events, its own activation and then the form's submit,
  // and its name is not among the fields. A submit button without a form, and even an unknown
  // node, gives just the activation.
  EXPECT_EQ(w.drain(), (Events{"Toggle true @det", "Toggle false @det", "Activate @s2", "Activate @go",
                               "Submit q=doc @f", "Activate @plain", "Activate @outside", "Activate @#9999"}));
  EXPECT_TRUE(w.state.redraw);
  // Closing again leaves an override of false in place instead of removing the entry, so the
  // user's last choice is still on record.
  EXPECT_EQ(w.state.open_overrides.at(w["det"]).value, false);
}

TEST(InputState, ToggleRadiosAndCheckboxes) {
  Window w(
      "<body><form id='f'><input id='r1' type='radio' name='g' checked=''/><input id='r2' type='radio' name='g'/>"
      "<input id='r3' type='radio' name='g'/><input id='lone' type='radio' name=''/>"
      "<input id='cb' type='checkbox'/><input id='off' type='checkbox' disabled=''/><div id='div'/></form>"
      "<input id='r4' type='radio' name='g' checked=''/></body>");
  // Checking r2 unchecks r1 without an event for r1. A group is the radios with one name and one
  // form owner, which is why r4, outside the form, stays checked.
  w.state.toggle(w["r2"]);
  EXPECT_EQ(w.drain(), Events{"Change true @r2"});
  EXPECT_FALSE(w.state.is_checked(w["r1"]));
  EXPECT_FALSE(w.state.is_checked(w["r3"]));
  EXPECT_TRUE(w.state.is_checked(w["r4"])) << "another form owner";
  // A checked radio cannot be toggled off, and neither a disabled checkbox nor an element that is
  // not a checkbox or radio reacts, so the queue stays empty.
  w.state.toggle(w["r2"]);
  w.state.toggle(w["off"]);
  w.state.toggle(w["div"]);
  EXPECT_EQ(w.drain(), Events{});
  w.state.toggle(w["lone"]);
  w.state.toggle(w["cb"]);
  w.state.toggle(w["cb"]);
  EXPECT_EQ(w.drain(), (Events{"Change true @lone", "Change true @cb", "Change false @cb"}));
  // The radio with the empty name belongs to no group, so checking it has left r2 alone.
  EXPECT_TRUE(w.state.is_checked(w["r2"]));
}

TEST(InputState, ChooseOptions) {
  Window w(
      "<div><select id='s'><option id='a' selected=''>A</option><option id='b'>B</option>"
      "<option id='c' disabled=''>C</option></select>"
      "<select id='x' selection-mode='explicit'><option>P</option><option value='q'>Q</option></select></div>");
  w.state.open_select = {{w["s"], 0}};
  // Choosing the current option still closes the open list but queues no event.
  w.state.choose(w["s"], 0);  // already the current option
  EXPECT_FALSE(w.state.open_select);
  w.state.choose(w["s"], 2);  // disabled
  w.state.choose(w["s"], 3);  // past the options
  w.state.choose(w["s"], 1);
  w.state.choose(w["s"], 1);
  w.state.choose(w["x"], 1);
  // A single select reports the option's text when it has no value attribute, here B. The select
  // with explicit selection reports a list instead, and its option has the value q.
  EXPECT_EQ(w.drain(), (Events{"Change B @s", "MultiChange q @x"}));
  EXPECT_EQ(w.state.selected_index(w["s"]), 1u);
  // The override keeps both indexes: the user's 1 and, as base, the document's own 0.
  EXPECT_EQ(w.state.selected_overrides.at(w["s"]).base, 0u);
}

TEST(InputState, SelectedIndexFallbacks) {
  Window w(
      "<div><select id='first-enabled'><option disabled=''/><option/></select>"
      "<select id='all-disabled'><option disabled=''/><option disabled=''/></select>"
      "<select id='last-selected'><option selected=''/><option selected='' disabled=''/></select>"
      "<select id='list' size='3'><option/></select><select id='explicit' selection-mode='explicit'><option/></select>"
      "<select id='empty'/></div>");
  // With nothing marked selected, the first enabled option counts, or index 0 if all are disabled.
  // If several are marked, the last one wins even when it is disabled. List boxes, explicit
  // selects and empty selects have no implied choice.
  EXPECT_EQ(w.state.selected_index(w["first-enabled"]), 1u);
  EXPECT_EQ(w.state.selected_index(w["all-disabled"]), 0u);
  EXPECT_EQ(w.state.selected_index(w["last-selected"]), 1u);
  EXPECT_EQ(w.state.selected_index(w["list"]), std::nullopt);
  EXPECT_EQ(w.state.selected_index(w["explicit"]), std::nullopt);
  EXPECT_EQ(w.state.selected_index(w["empty"]), std::nullopt);
}

TEST(InputState, FormValuesTakeTheUsersState) {
  Window w(
      "<body><form id='f'>"
      "<input id='t' name='user' value='doc'/>"
      "<input id='pw' type='password' name='pass' value='old'/>"
      "<textarea id='area' name='note'>doc text</textarea>"
      "<input id='cb1' type='checkbox' name='c1'/><input id='cb2' type='checkbox' name='c2' value='yes' checked=''/>"
      "<input id='cb3' type='checkbox' name='c3'/>"
      "<input id='r' type='radio' name='r' value='rv'/>"
      "<input id='file' type='file' name='file' data-filename='a.txt'/><input type='file' name='nofile'/>"
      "<input id='slider' type='range' name='level' value='3'/>"
      "<select id='one' name='one'><option>x</option><option value='y'>why</option></select>"
      "<select id='many' name='many' multiple=''><option id='m1' selected=''>1</option><option id='m2'>2</option>"
      "<option id='m3' selected='' disabled=''>3</option><option id='m4'>4</option></select>"
      "<button name='btn'>B</button><input type='hidden' name='h' value='hidden'/>"
      "<input name='' value='nameless'/><input value='no name'/><input name='off' disabled='' value='d'/>"
      "<fieldset disabled=''><input name='fs' value='in disabled fieldset'/></fieldset>"
      "</form><form id='other'><input name='elsewhere' value='e'/></form></body>");
  // An edit buffer is seeded with the document's text and the revision it was read at. Its caret
  // starts at the end, since inserting " edited" gives "doc edited".
  w.state.edits.try_emplace(w["t"], "doc", w.doc.revision());
  ASSERT_TRUE(w.state.edits.at(w["t"]).insert(" edited", false));
  w.state.edits.try_emplace(w["pw"], "old", w.doc.revision());
  // With everything selected, the insert replaces "old" instead of adding to it.
  w.state.edits.at(w["pw"]).select_all();
  w.state.edits.at(w["pw"]).insert("s3cret", false);
  w.state.toggle(w["cb1"]);
  w.state.toggle(w["cb2"]);
  w.state.toggle(w["r"]);
  w.state.choose(w["one"], 1);
  w.state.range_set(w["slider"], *w.state.snapshot->get(w["slider"]), 7);
  // Sets the selection directly. It replaces the document's, so m1 is not sent although its
  // attribute says selected; m3 is in the set but disabled, which leaves m4.
  w.state.multi_selections[w["many"]].selected = {w["m3"], w["m4"]};
  // Discards the change events queued while the values were being set up, so that the next drain
  // holds the submit alone.
  w.drain();
  w.state.submit(w["f"]);
  // Fields come in document order. Left out are the checkbox toggled off and the one left
  // unchecked, the file input without a file, the button, the hidden input, inputs with an empty
  // or missing name, and disabled ones, including the one disabled through its fieldset.
  EXPECT_EQ(w.drain(), Events{"Submit user=doc edited pass=s3cret note=doc text c1=on r=rv file=a.txt level=7 "
                              "one=y many=4 @f"});
  w.state.submit(w["other"]);
  EXPECT_EQ(w.drain(), Events{"Submit elsewhere=e @other"});
  // A submit aimed at something other than a form still queues an event, but no control has that
  // node as its form, so there are no fields.
  w.state.submit(w["t"]);
  EXPECT_EQ(w.drain(), Events{"Submit @t"});
}

TEST(InputState, SliderValues) {
  Window w("<div><input id='s' type='range' min='0' max='10' step='3' value='4'/><input id='bad' type='range' step='0'/></div>");
  // This reference points into the snapshot, so it is good until the next render; nothing below
  // renders.
  const auto& info = *w.state.snapshot->get(w["s"]);
  EXPECT_EQ(info.value, "3");
  w.state.range_set(w["s"], info, 3);  // the value it has: nothing
  EXPECT_FALSE(w.state.redraw);
  // End gives 9, the last multiple of 3 within max 10. Setting 9 again is then compared with the
  // override and does nothing, and a slider without a valid spec ignores the call, so a single
  // event remains.
  auto end = ulvo::input::slider::RangeSpec::key(*info.range, 3, "End", info.rtl);
  w.state.range_set(w["s"], info, *end);
  w.state.range_set(w["s"], info, 9);
  w.state.range_set(w["bad"], *w.state.snapshot->get(w["bad"]), 5);
  EXPECT_EQ(w.drain(), Events{"Change 9 @s"});
  EXPECT_TRUE(w.state.redraw);
  EXPECT_EQ(w.state.range_overrides.at(w["s"]).value, "9");
}

TEST(InputState, SliderPointer) {
  struct Case {
    const char* slider;
    float x;
    std::optional<const char*> value;  // the override left, none when nothing was set
  };
  // The track starts at 100 and is 110 wide with a thumb 10 wide, so the thumb's centre travels
  // from 105 to 205. With values 0 to 10 that is 10 pixels a unit: 144 is 3.9 units along and
  // snaps to 4. Positions outside are clamped to the ends, and right-to-left sliders count from
  // the right.
  const Case cases[] = {
      {"s", 105, "0"},          // the centre of the thumb's leftmost position
      {"s", 205, "10"},         // and of its rightmost
      {"s", 144, "4"},          {"s", 145.5f, "4"}, {"s", 146, "4"},
      {"s", 20, "0"},           {"s", 900, "10"},   {"s", 155, std::nullopt},  // 5 is the value it has
      {"rtl", 105, "9"},        {"rtl", 205, "0"},  {"three", 205, "9"},       {"three", 130, "3"}, {"three", 160, std::nullopt},
      {"narrow", 500, "0"},     {"narrow-rtl", 0, "9"},
      {"off", 105, std::nullopt}, {"ro", 105, std::nullopt}, {"unboxed", 105, std::nullopt},
      {"bad", 105, std::nullopt},
  };
  for (const auto& c : cases) {
    // The window is built anew for each row, so an override from one row cannot hide that the next
    // one set nothing.
    Window w(
        "<div><input id='s' type='range' max='10'/><input id='three' type='range' max='10' step='3'/>"
        "<p dir='rtl'><input id='rtl' type='range' max='9' step='3'/><input id='narrow-rtl' type='range' max='10' step='3'/></p>"
        "<input id='narrow' type='range' max='10' step='3'/><input id='off' type='range' disabled=''/>"
        "<input id='ro' type='range' readonly=''/><input id='unboxed' type='range'/>"
        "<input id='bad' type='range' step='0'/></div>");
    auto frame = std::make_unique<ulvo_testing::InputFrame>();
    // Leaves out unboxed, whose pointer input must do nothing because the frame has no track for
    // it.
    for (const char* id : {"s", "three", "rtl", "off", "ro", "bad"}) {
      frame->tracks[w[id]] = {100, 0, 110, 20, 10, 20};
    }
    frame->tracks[w["narrow"]] = {100, 0, 10, 20, 20, 20};
    frame->tracks[w["narrow-rtl"]] = {100, 0, 10, 20, 20, 20};
    // Replaces the snapshot from the constructor's render, which was taken without these tracks.
    w.state.snapshot = ulvo::input::snapshot::Snapshot::build(w.doc, std::move(frame));
    w.state.range_pointer(w[c.slider], c.x);
    auto it = w.state.range_overrides.find(w[c.slider]);
    const std::optional<std::string> left =
        it != w.state.range_overrides.end() ? std::optional(it->second.value) : std::nullopt;
    EXPECT_EQ(left, c.value ? std::optional<std::string>(*c.value) : std::nullopt) << c.slider << " at " << c.x;
  }
}

// Each case makes an override on a small form, applies a patch, renders, and says whether the
// override is still there.
TEST(InputState, OverridesRetire) {
  using namespace doc_helpers;
  const char* const FORM =
      "<body><form id='f'><input id='cb' type='checkbox'/><input id='cb-on' type='checkbox' checked=''/>"
      "<input id='r1' type='radio' name='g' checked=''/><input id='r2' type='radio' name='g'/>"
      "<input id='r3' type='radio' name='other'/></form>"
      "<input id='outside' type='radio' name='g'/>"
      "<details id='det'><summary id='sum'>s</summary></details>"
      "<select id='sel'><option id='o1' selected=''>1</option><option id='o2'>2</option></select>"
      "<select id='ex' selection-mode='explicit'><option id='e1'>1</option><option id='e2'>2</option></select>"
      "<select id='ms' multiple=''><option id='m1'>1</option><option id='m2'>2</option></select>"
      "<input id='rng' type='range' max='10'/><p id='p'/></body>";
  enum What { Checkbox, CheckboxOn, Radio, Details, Select, Explicit, Multi, Range };
  struct Case {
    const char* name;
    What what;
    // Takes the window because node numbers are known only once the document is built, which
    // happens again for each case.
    std::vector<ulvo::document::op::Op> (*ops)(const Window&);
    bool kept;
  };
  // An empty patch: the render by itself must not drop an override.
  const auto none = [](const Window&) { return std::vector<ulvo::document::op::Op>{}; };
  const Case cases[] = {
      {"a checkbox override outlives an unrelated patch", Checkbox,
       [](const Window& w) { return std::vector{set(w.n("p"), "class", "x")}; }, true},
      {"the application writes the toggled state back", Checkbox,
       [](const Window& w) { return std::vector{set(w.n("cb"), "checked", "")}; }, false},
      {"the application writes the old state again", CheckboxOn,
       [](const Window& w) { return std::vector{set(w.n("cb-on"), "checked", "")}; }, false},
      {"the checkbox becomes a text field (the end of the frame drops it)", Checkbox,
       [](const Window& w) { return std::vector{set(w.n("cb"), "type", "text")}; }, true},
      {"the checkbox leaves the document", Checkbox, [](const Window& w) { return std::vector{rm(w.n("cb"))}; }, false},
      {"a radio override outlives an unrelated patch", Radio, none, true},
      {"the application writes another radio of the group", Radio,
       [](const Window& w) { return std::vector{unset(w.n("r1"), "checked")}; }, false},
      {"a write of the radio's value stamps it", Radio,
       [](const Window& w) { return std::vector{set(w.n("r2"), "value", "v")}; }, false},
      {"a radio of another group is written", Radio,
       [](const Window& w) { return std::vector{set(w.n("r3"), "checked", "")}; }, true},
      {"a radio of the same name in another form is written", Radio,
       [](const Window& w) { return std::vector{set(w.n("outside"), "checked", "")}; }, true},
      {"a details override outlives an unrelated patch", Details, none, true},
      {"the application opens the details", Details,
       [](const Window& w) { return std::vector{set(w.n("det"), "open", "")}; }, false},
      {"a select override outlives an unrelated patch", Select, none, true},
      {"the select gains multiple", Select, [](const Window& w) { return std::vector{set(w.n("sel"), "multiple", "")}; },
       false},
      {"an option of the select is written", Select,
       [](const Window& w) { return std::vector{set(w.n("o2"), "selected", "")}; }, false},
      {"the chosen option leaves the select", Select, [](const Window& w) { return std::vector{rm(w.n("o2"))}; }, false},
      {"options of an explicit select are reordered", Explicit,
       [](const Window& w) { return std::vector{before(w.n("e2"), w.n("ex"), w.n("e1"))}; }, true},
      {"a multi selection outlives an unrelated patch", Multi, none, true},
      {"the list box loses multiple", Multi, [](const Window& w) { return std::vector{unset(w.n("ms"), "multiple")}; },
       false},
      {"a slider override outlives an unrelated patch", Range, none, true},
      {"the application sets the slider's value", Range,
       [](const Window& w) { return std::vector{set(w.n("rng"), "value", "4")}; }, false},
      {"the slider's max is lowered", Range, [](const Window& w) { return std::vector{set(w.n("rng"), "max", "5")}; },
       true},
  };
  for (const auto& c : cases) {
    Window w(FORM);
    // Set before the patch, so the override maps can still be searched when the patch has removed
    // the element.
    NodeId node;
    switch (c.what) {
      case Checkbox: w.state.toggle(node = w["cb"]); break;
      case CheckboxOn: w.state.toggle(node = w["cb-on"]); break;
      case Radio: w.state.toggle(node = w["r2"]); break;
      // The click goes to the summary, but the override is kept under the details.
      case Details: w.state.activate(w["sum"]), node = w["det"]; break;
      case Select: w.state.choose(node = w["sel"], 1); break;
      case Explicit: w.state.choose(node = w["ex"], 1); break;
      // Fills in the selection by hand, with m2 selected. The last field is the current revision,
      // so that later writes to the list box count as newer.
      case Multi: w.state.multi_selections[node = w["ms"]] = {{}, {}, {w["m2"]}, {}, w.doc.revision()}; break;
      case Range: w.state.range_set(node = w["rng"], *w.state.snapshot->get(w["rng"]), 8); break;
    }
    ASSERT_EQ(w.patch(c.ops(w)), "") << c.name;
    w.render();
    const bool kept = [&] {
      switch (c.what) {
        case Checkbox:
        case CheckboxOn:
        case Radio: return w.state.checked_overrides.contains(node);
        case Details: return w.state.open_overrides.contains(node);
        case Select:
        case Explicit: return w.state.selected_overrides.contains(node);
        case Multi: return w.state.multi_selections.contains(node);
        case Range: return w.state.range_overrides.contains(node);
      }
      return false;
    }();
    EXPECT_EQ(kept, c.kept) << c.name;
    // Toggling r2 also changes r1's state. If r1 kept an override after r2's was dropped, the
    // group would show a mix of user and document state.
    if (c.what == Radio && !c.kept) {
      EXPECT_FALSE(w.state.checked_overrides.contains(w["r1"])) << c.name;
    }
  }
}

TEST(InputState, RetiredOverridesShowTheDocument) {
  using namespace doc_helpers;
  Window w(
      "<div><select id='ex' selection-mode='explicit'><option id='e1'>1</option><option id='e2'>2</option></select>"
      "<input id='rng' type='range' max='10'/><input id='cb' type='checkbox'/></div>");
  w.state.choose(w["ex"], 1);
  w.state.range_set(w["rng"], *w.state.snapshot->get(w["rng"]), 8);
  w.state.toggle(w["cb"]);
  // One patch moves the chosen option from index 1 to index 0 and lowers the slider's max below
  // the user's 8. Both overrides survive but have to be adjusted.
  ASSERT_EQ(w.patch({before(w.n("e2"), w.n("ex"), w.n("e1")), set(w.n("rng"), "max", "5")}), "");
  w.render();
  EXPECT_EQ(w.state.selected_overrides.at(w["ex"]).value, 0u) << "the chosen option's new index";
  EXPECT_EQ(w.state.selected_index(w["ex"]), 0u);
  // The override was 8; it is brought back into the new range, which ends at 5.
  EXPECT_EQ(w.state.range_overrides.at(w["rng"]).value, "5");
  EXPECT_TRUE(w.state.pseudo.get(w["cb"]).checked);

  // The application writes the toggled state: the override goes and the box stays checked.
  ASSERT_EQ(w.patch({set(w.n("cb"), "checked", "")}), "");
  w.render();
  EXPECT_FALSE(w.state.checked_overrides.contains(w["cb"]));
  EXPECT_TRUE(w.state.pseudo.get(w["cb"]).checked);
}

TEST(InputState, ReplacedDocumentForgetsDocumentState) {
  Window w("<div><select id='s'><option>a</option></select><details id='d'><summary id='sum'/></details></div>");
  w.state.activate(w["sum"]);
  w.state.open_select = {{w["s"], 0}};
  w.state.keyboard_modality = true;
  w.state.scrollbar_deadlines[w["s"]] = 5;
  // The new document has a select with the same id, so state could wrongly carry over if documents
  // were told apart by their contents.
  auto other = ulvo_testing::xml_document("<div><select id='s'><option>a</option></select></div>");
  ASSERT_TRUE(other);
  w.doc = std::move(*other);
  // Activating the summary has already asked for a redraw. The flag is cleared so that the last
  // check sees what the sync does.
  w.state.redraw = false;
  w.state.sync_edits(w.doc);
  EXPECT_FALSE(w.state.open_select);
  EXPECT_FALSE(w.state.keyboard_modality);
  EXPECT_TRUE(w.state.open_overrides.empty());
  EXPECT_TRUE(w.state.scrollbar_deadlines.empty());
  EXPECT_TRUE(w.state.redraw);
}

TEST(InputState, OpenSelectClosesWhenItCannotShow) {
  using namespace doc_helpers;
  struct Case {
    const char* name;
    std::vector<ulvo::document::op::Op> (*ops)(const Window&);
    bool open;
  };
  const Case cases[] = {
      {"nothing changed", [](const Window&) { return std::vector<ulvo::document::op::Op>{}; }, true},
      {"disabled", [](const Window& w) { return std::vector{set(w.n("s"), "disabled", "")}; }, false},
      {"a list box", [](const Window& w) { return std::vector{set(w.n("s"), "size", "3")}; }, false},
      {"no options", [](const Window& w) { return std::vector{rm(w.n("o"))}; }, false},
      {"removed", [](const Window& w) { return std::vector{rm(w.n("s"))}; }, false},
  };
  for (const auto& c : cases) {
    Window w("<div><select id='s'><option id='o'>a</option></select></div>");
    w.state.open_select = {{w["s"], 0}};
    // Taken before the patch, because the id can no longer be looked up in the row that removes
    // the select.
    const NodeId select = w["s"];
    ASSERT_EQ(w.patch(c.ops(w)), "") << c.name;
    w.render();
    EXPECT_EQ(w.state.open_select.has_value(), c.open) << c.name;
    // The open flag for styling must agree with the state: once the list is closed, it is off too,
    // even for a node that has left the document.
    EXPECT_EQ(w.state.style_pseudo(w.doc).get(select).open, c.open) << c.name;
  }
}

TEST(InputState, PseudoFlags) {
  Window w(
      "<div id='root'><p id='p'><a id='a'>x</a></p><input id='cb' type='checkbox' checked=''/>"
      "<dialog id='dlg' open=''/><details id='det'><summary id='sum'/></details>"
      "<select><optgroup disabled=''><option id='opt'/></optgroup></select><button id='b' disabled=''/></div>");
  // All three are set on the innermost element. Hover and active are expected on its ancestors as
  // well, while focus stays on the element itself, so p has hover but not focus.
  w.state.hovered = w["a"];
  w.state.pressed = w["a"];
  w.state.focus = w["a"];
  w.state.focus_visible = true;
  w.state.redraw = false;
  w.state.rebuild_pseudo();
  EXPECT_TRUE(w.state.redraw);
  const auto flags = [&](const char* id) { return w.state.pseudo.get(w[id]); };
  EXPECT_TRUE(flags("root").hover && flags("p").hover && flags("a").hover);
  EXPECT_TRUE(flags("root").active && flags("a").active);
  EXPECT_FALSE(flags("p").focus);
  EXPECT_TRUE(flags("a").focus && flags("a").focus_visible);
  EXPECT_TRUE(flags("cb").checked);
  EXPECT_TRUE(flags("dlg").open);
  EXPECT_FALSE(flags("det").open);
  // The option has no disabled attribute of its own; it takes the state from its optgroup.
  EXPECT_TRUE(flags("opt").disabled);
  EXPECT_TRUE(flags("b").disabled);
  // Cleared so that a second rebuild with the same inputs shows it asks for no redraw; otherwise
  // an idle window would keep drawing.
  w.state.redraw = false;
  w.state.rebuild_pseudo();
  EXPECT_FALSE(w.state.redraw) << "nothing changed";

  w.state.toggle(w["cb"]);
  w.state.activate(w["sum"]);
  // This computes flags from the overrides as they are now, without waiting for a render, and
  // returns them apart from the stored set. The stored flags still show the details closed at the
  // end.
  const auto styled = w.state.style_pseudo(w.doc);
  EXPECT_FALSE(styled.get(w["cb"]).checked);
  EXPECT_TRUE(styled.get(w["det"]).open);
  EXPECT_TRUE(styled.get(w["a"]).hover) << "interaction flags carry over";
  EXPECT_TRUE(styled.get(w["opt"]).disabled);
  EXPECT_FALSE(w.state.pseudo.get(w["det"]).open) << "the stored flags wait for the frame";
}

TEST(InputState, EditBuffersTakeValuesTheApplicationSets) {
  using namespace doc_helpers;
  Window w("<div><input id='t' value='a'/><textarea id='area'>x</textarea></div>");
  w.state.edits.try_emplace(w["t"], "a", w.doc.revision());
  w.state.edits.at(w["t"]).insert("b", false);
  w.state.edits.try_emplace(w["area"], "x", w.doc.revision());
  // The write to t is newer than the revision its buffer was made at, so the user's "ab" gives way
  // to the application's text. The textarea was not written and keeps its buffer.
  ASSERT_EQ(w.patch({set(w.n("t"), "value", "from app")}), "");
  w.render();
  EXPECT_EQ(w.state.edits.at(w["t"]).text(), "from app");
  EXPECT_EQ(w.state.edits.at(w["area"]).text(), "x");
}

TEST(InputState, SecretTextIsWipedFromEveryCopy) {
  Window w("<form id='f'><input id='pw' type='password' name='p' value='swordfish'/></form>");
  const std::string secret = "swordfish";
  // Created after the window, so releases made while the document was parsed and rendered are not
  // recorded.
  platform::wiping::ReleaseProbe probe;
  {
    // The inner scope ends the event's life, so its copy of the password is released while the
    // probe is watching.
    w.state.submit(w["f"]);
    auto event = w.state.events.poll();
    ASSERT_TRUE(event);
    const auto& fields = std::get<ev::Submit>(event->kind).fields;
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].second, secret);
  }
  w.state.snapshot.reset();
  std::size_t seen = 0;
  for (const auto& freed : probe.freed()) {
    EXPECT_TRUE(freed.zeroed);
    // Counts just the blocks large enough to hold the nine letters, so that small unrelated
    // releases cannot make up the expected two.
    if (freed.capacity >= secret.size()) ++seen;
  }
  // The event's copy and the snapshot's copy.
  EXPECT_GE(seen, 2u);
}

}  // namespace input_state_test
