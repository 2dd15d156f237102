// What an AT-SPI client reads of the bridge's trees and the events it hears between two trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.hpp"
#include "ulvo_host/atspi.hpp"
#include "ulvo_host/fake_native.hpp"

namespace atspi_test {

using namespace ulvo_host::atspi;
using ulvo_host::accessibility::PlatformNode;
using ulvo_host::accessibility::PlatformRect;
using ulvo_host::accessibility::PlatformRole;
using ulvo_host::accessibility::PopupKind;
using ulvo_host::accessibility::Toggled;

// The states of an object by name, in AT-SPI's order.
std::string states(const Object& o) {
  // Walks the 64 bits from lowest to highest and joins the names with single spaces. The expected
  // strings in the tests must therefore list states in bit order, not alphabetically: "sensitive"
  // comes before "checkable".
  std::string out;
  for (unsigned s = 0; s < 64; ++s) {
    if ((o.states >> s & 1) == 0) continue;
    if (!out.empty()) out += ' ';
    out += state_name(static_cast<State>(s));
  }
  return out;
}

// The label is set even when the caller gives none, so such a node has an empty label rather than
// no label. Tests that need it absent call label.reset() themselves.
PlatformNode node(PlatformRole role, std::string label = "") {
  PlatformNode p;
  p.role = role;
  p.label = std::move(label);
  p.description = "";
  return p;
}

// Wraps the nodes in a window that takes id 0, so callers must number theirs from 1. The focus
// also defaults to 0, which puts it on the window.
TreeUpdate tree(std::vector<std::pair<std::uint64_t, PlatformNode>> nodes, std::uint64_t focus = 0) {
  PlatformNode window = node(PlatformRole::Window, "Setup");
  for (const auto& [id, n] : nodes) {
    (void)n;
    // Just the first node of the list becomes the window's child. Later ones have to be named in
    // the children of another node to be connected to the tree. An empty list leaves the window
    // childless.
    if (window.children.empty()) window.children.push_back(id);
  }
  nodes.insert(nodes.begin(), {0, window});
  return TreeUpdate{std::move(nodes), 0, focus};
}

TEST(Atspi, RolesNamesStatesTextAndActions) {
  // Takes the node by value, lets the lambda alter that copy and returns it, so a table row can
  // set extra fields within a single expression.
  const auto with = [](PlatformNode p, auto&& change) {
    change(p);
    return p;
  };
  using A = PlatformAction;
  const struct {
    PlatformNode node;
    std::uint32_t role;
    std::string name;
    std::string states;  // beyond visible and showing
    // nullopt means the object offers no text at all, while an empty string means it has text with
    // nothing in it. The button expects the first, the password field without a value the second.
    std::optional<std::string> text;
    // The names a client reads, which depend on the role: the same Click is "press" on a button,
    // "toggle" on a check box and "click" on a link or list option. Focus and SetValue add no name
    // here; they show up as the states focusable and editable.
    std::vector<std::string> actions;
  } cases[] = {
      {with(node(PlatformRole::Button, "Install"), [](auto& p) { p.actions = {A::Focus, A::Click}; }),
       role::PUSH_BUTTON, "Install", "enabled focusable sensitive", std::nullopt, {"press"}},
      {with(node(PlatformRole::Button, "Working…"), [](auto& p) { p.disabled = p.busy = true; }), role::PUSH_BUTTON,
       "Working…", "busy", std::nullopt, {}},
      {with(node(PlatformRole::CheckBox, "PATH"),
            [](auto& p) {
              p.toggled = Toggled::True;
              p.actions = {A::Focus, A::Click};
            }),
       role::CHECK_BOX, "PATH", "checked enabled focusable sensitive checkable", std::nullopt, {"toggle"}},
      {with(node(PlatformRole::CheckBox), [](auto& p) { p.toggled = Toggled::Mixed; }), role::CHECK_BOX, "",
       "enabled sensitive indeterminate checkable", std::nullopt, {}},
      {with(node(PlatformRole::Label), [](auto& p) {
         // With no label, the value serves as both name and text. The read-only flag adds no state
         // on this role, unlike on the multi-line input below.
         p.label.reset();
         p.value = "Some words";
         p.readonly = true;
       }),
       role::LABEL, "Some words", "enabled sensitive", "Some words", {}},
      {with(node(PlatformRole::Heading, "Installed"), [](auto& p) { p.level = 1; }), role::HEADING, "Installed",
       "enabled sensitive", std::nullopt, {}},
      {with(node(PlatformRole::TextInput, "User"),
            [](auto& p) {
              // An input's value is its text and never its name, which stays "User".
              p.value = "ann";
              p.required = true;
              p.actions = {A::Focus, A::SetValue};
            }),
       role::ENTRY, "User", "editable enabled focusable sensitive single-line required", "ann", {}},
      {with(node(PlatformRole::MultilineTextInput), [](auto& p) {
         // The label is empty here and the name stays empty too: the value "a" does not stand in
         // for it as it does for a Label.
         p.value = "a";
         p.readonly = true;
         p.invalid = true;
       }),
       role::ENTRY, "", "enabled multi-line sensitive invalid-entry read-only", "a", {}},
      {node(PlatformRole::PasswordInput, "Pass"), role::PASSWORD_TEXT, "Pass", "enabled sensitive single-line", "", {}},
      {with(node(PlatformRole::ComboBox),
            [](auto& p) {
              p.has_popup = PopupKind::Listbox;
              // Setting expanded at all makes the box expandable; the value false adds collapsed.
              p.expanded = false;
            }),
       role::COMBO_BOX, "", "collapsed enabled expandable sensitive has-popup", std::nullopt, {}},
      {with(node(PlatformRole::ListBoxOption, "b"),
            [](auto& p) {
              // A selected option reports both selectable and selected. It has no Focus action, so
              // focusable is absent.
              p.selected = true;
              p.actions = {A::Click};
            }),
       role::LIST_ITEM, "b", "enabled selectable selected sensitive", std::nullopt, {"click"}},
      {with(node(PlatformRole::Dialog), [](auto& p) { p.modal = true; }), role::DIALOG, "",
       "enabled modal sensitive", std::nullopt, {}},
      {node(PlatformRole::Switch), role::TOGGLE_BUTTON, "", "enabled sensitive checkable", std::nullopt, {}},
      {node(PlatformRole::Alert), role::ALERT, "", "enabled sensitive", std::nullopt, {}},
      {node(PlatformRole::Status), role::STATUS_BAR, "", "enabled sensitive", std::nullopt, {}},
      {node(PlatformRole::GenericContainer), role::SECTION, "", "enabled sensitive", std::nullopt, {}},
      {node(PlatformRole::Group, "Notes"), role::GROUPING, "Notes", "enabled sensitive", std::nullopt, {}},
      {with(node(PlatformRole::Link, "Home"), [](auto& p) { p.actions = {A::Focus, A::Click}; }), role::LINK, "Home",
       "enabled focusable sensitive", std::nullopt, {"click"}},
      {node(PlatformRole::Document), role::DOCUMENT_FRAME, "", "enabled sensitive", std::nullopt, {}},
  };
  // Each row is built as a tree of its own, with the node under test as id 1 below the window.
  for (const auto& c : cases) {
    const Model m = build(tree({{1, c.node}}), {});
    const Object& o = *m.find(1);
    EXPECT_EQ(o.role, c.role) << c.name;
    EXPECT_EQ(o.name, c.name);
    std::string expected = c.states;
    // Every object of the tree is on screen.
    EXPECT_TRUE(o.has(State::Visible) && o.has(State::Showing)) << c.name;
    std::string got = states(o);
    // The leading space is part of what is erased, so the remaining names stay separated by one
    // space: "busy showing visible" becomes "busy". This relies on neither state coming first in
    // the string, which holds because every row has a state with a lower bit.
    for (const char* always : {" showing", " visible"}) {
      if (auto at = got.find(always); at != std::string::npos) got.erase(at, std::string(always).size());
    }
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(o.text, c.text) << c.name;
    EXPECT_EQ(o.action_names(), c.actions) << c.name;
  }
}

TEST(Atspi, TheFrameIsNamedByTheTitleAndObjectsSitOnTheScreen) {
  PlatformNode doc = node(PlatformRole::Document);
  doc.children = {2};
  doc.bounds = PlatformRect{0, 0, 1120, 800};
  PlatformNode heading = node(PlatformRole::Heading, "Installed");
  heading.level = 1;
  // The four numbers are left, top, right and bottom, whereas Extents holds x, y, width and
  // height. With the window at 100, 50 the expected x is 156 (from 156.4), y is 110, the width 200
  // (from 200.2) and the height 28.
  heading.bounds = PlatformRect{56.4, 60, 256.6, 88};
  PlatformNode notice = node(PlatformRole::Status);
  notice.live = "polite";
  notice.children = {4};
  PlatformNode text = node(PlatformRole::Label);
  text.value = "Ready";
  doc.children = {2, 3};
  const Model m = build(tree({{1, doc}, {2, heading}, {3, notice}, {4, text}}, 2),
                        Placement{100, 50, 1120, 800, true});
  const Object& frame = *m.find(0);
  EXPECT_EQ(frame.role, role::FRAME);
  EXPECT_EQ(frame.name, "Setup");
  EXPECT_EQ(frame.parent, APPLICATION);
  EXPECT_EQ(frame.children, std::vector<std::uint64_t>{1});
  EXPECT_EQ(frame.extents, (Extents{100, 50, 1120, 800}));
  EXPECT_TRUE(frame.has(State::Active));
  const Object& h = *m.find(2);
  EXPECT_EQ(h.parent, 1u);
  // The index counts from zero: the document's children are 2 and 3, so 3 sits at index 1.
  EXPECT_EQ(m.index_in_parent(3), 1u);
  EXPECT_EQ(h.extents, (Extents{156, 110, 200, 28}));  // device pixels, moved by the window's place
  EXPECT_TRUE(h.has(State::Focused));
  EXPECT_EQ(h.attributes, (std::vector<std::pair<std::string, std::string>>{{"level", "1"}}));
  // A live region says so, and so does everything in it.
  EXPECT_EQ(m.find(3)->attributes, (std::vector<std::pair<std::string, std::string>>{
                                       {"live", "polite"}, {"container-live", "polite"}}));
  EXPECT_EQ(m.find(4)->attributes,
            (std::vector<std::pair<std::string, std::string>>{{"container-live", "polite"}}));
}

TEST(Atspi, EventsBetweenTwoTrees) {
  PlatformNode doc = node(PlatformRole::Document);
  PlatformNode box = node(PlatformRole::CheckBox, "PATH");
  box.toggled = Toggled::True;
  box.actions = {PlatformAction::Focus, PlatformAction::Click};
  PlatformNode install = node(PlatformRole::Button, "Install");
  install.actions = {PlatformAction::Focus, PlatformAction::Click};
  PlatformNode title = node(PlatformRole::Heading, "Install Demo?");
  doc.children = {2, 3, 4};
  const Model before = build(tree({{1, doc}, {2, title}, {3, box}, {4, install}}, 3), {});

  // Unticked, the focus on Install, which then turns into the pending button; the heading renamed.
  PlatformNode unticked = box;
  // Used further down, in the tree where the box keeps its id and place.
  unticked.toggled = Toggled::False;
  PlatformNode pending = node(PlatformRole::Button, "Working…");
  pending.disabled = pending.busy = true;
  PlatformNode renamed = node(PlatformRole::Heading, "Installing Demo…");
  PlatformNode steps = node(PlatformRole::List);
  // A copy under the same id 1, so the document counts as the same object with other children. The
  // button, in contrast, returns as id 6 instead of 4 and is reported as one object removed and
  // another added.
  PlatformNode doc2 = doc;
  doc2.children = {2, 5, 6};
  const Model after = build(tree({{1, doc2}, {2, renamed}, {5, steps}, {6, pending}}, 6), {});
  const auto events = changes(before, after);
  using K = Event::Kind;
  const std::vector<Event> expected = {
      {K::StateChanged, 6, "focused", 1, 0, 0},
      {K::Focus, 6, "", 0, 0, 0},
  };
  // Stops the test here if there are fewer than two events, since the next line reads up to
  // begin() + 2.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(std::vector<Event>(events.begin(), events.begin() + 2), expected);  // the old focus is gone
  // Compares whole events, so kind, source, detail, both numbers and data must all match. The
  // position in the list is not checked.
  const auto has = [&](const Event& e) { return std::find(events.begin(), events.end(), e) != events.end(); };
  EXPECT_TRUE(has({K::PropertyChange, 2, "accessible-name", 0, 0, std::string("Installing Demo…")}));
  // Removal indices refer to the old children 2, 3, 4. Taking out 4 at index 2 and then 3 at index
  // 1 leaves just 2; adding 5 at index 1 and 6 at index 2 gives the new list 2, 5, 6.
  EXPECT_TRUE(has({K::ChildrenChanged, 1, "remove", 2, 0, std::uint64_t{4}}));
  EXPECT_TRUE(has({K::ChildrenChanged, 1, "remove", 1, 0, std::uint64_t{3}}));
  EXPECT_TRUE(has({K::ChildrenChanged, 1, "add", 1, 0, std::uint64_t{5}}));
  EXPECT_TRUE(has({K::ChildrenChanged, 1, "add", 2, 0, std::uint64_t{6}}));
  EXPECT_TRUE(has({K::RemoveAccessible, 3, "", 0, 0, std::uint64_t{3}}));
  EXPECT_TRUE(has({K::RemoveAccessible, 4, "", 0, 0, std::uint64_t{4}}));
  // Removals come last-first, so each index holds when read.
  const auto at = [&](std::uint64_t child) {
    // Finds the first ChildrenChanged event about this child, whatever its parent or index. Ids 3
    // and 4 are absent from the new tree, so for them this is the removal.
    return std::find_if(events.begin(), events.end(), [&](const Event& e) {
      // Building a whole Event puts the id into the same type as the data it is compared with.
      return e.kind == K::ChildrenChanged && e.data == Event{K::ChildrenChanged, 0, "", 0, 0, child}.data;
    });
  };
  EXPECT_LT(at(4), at(3));

  // The same box unticked in place: one state change, nothing else.
  const Model same = build(tree({{1, doc}, {2, title}, {3, unticked}, {4, install}}, 3), {});
  // The whole list is compared, so any extra event fails the test. The focus is on 3 in both trees
  // and must not be announced again.
  EXPECT_EQ(changes(before, same), (std::vector<Event>{{K::StateChanged, 3, "checked", 0, 0, 0}}));
  // A label's new text: out with the old, in with the new, counted in characters.
  PlatformNode label = node(PlatformRole::Label);
  label.label.reset();
  label.value = "Working: a";
  PlatformNode label2 = label;
  // Eight characters, although the ellipsis takes three bytes in UTF-8 and the string is ten bytes
  // long. The insert event must therefore say 8, not 10.
  label2.value = "Done: a…";
  const auto text = changes(build(tree({{1, label}}), {}), build(tree({{1, label2}}), {}));
  EXPECT_TRUE(std::find(text.begin(), text.end(),
                        Event{K::TextChanged, 1, "insert", 0, 8, std::string("Done: a…")}) != text.end());
  EXPECT_TRUE(std::find(text.begin(), text.end(),
                        Event{K::TextChanged, 1, "delete", 0, 10, std::string("Working: a")}) != text.end());
  // Comparing a tree with itself must yield no events, even though it has a focused object.
  EXPECT_TRUE(changes(before, before).empty());
}

// Where the desktop has no accessibility bus the host takes the recording adapter, and nothing
// fails: no bus address at all (nothing is asked, nothing started), or one nobody listens on.
TEST(Atspi, WithoutABusTheHostRecords) {
  namespace fake = ulvo_host::native::fake;
  // A null entry means the variable is removed from the environment for that round.
  const struct {
    const char* session;
    const char* direct;
  } cases[] = {{nullptr, nullptr}, {nullptr, "unix:path=/nonexistent/at-spi-bus"}, {"unix:path=/nonexistent/bus", nullptr}};
  // The addresses of this desktop, if any, come back afterwards.
  const child_process::ScopedEnv keep_session("DBUS_SESSION_BUS_ADDRESS", ""), keep_direct("AT_SPI_BUS_ADDRESS", "");
  for (const auto& c : cases) {
    // Declared before the loop and the adapter, so they are destroyed after them and the addresses
    // stay in force while the adapter lives. At the end of the round each one puts back what it
    // found.
    std::optional<child_process::ScopedEnv> session, direct;
    // The guards above leave both variables set, so a null case has to remove them explicitly.
    if (c.session) session.emplace("DBUS_SESSION_BUS_ADDRESS", c.session);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.direct) direct.emplace("AT_SPI_BUS_ADDRESS", c.direct);
    else unsetenv("AT_SPI_BUS_ADDRESS");
    fake::FakeEventLoop loop;
    auto window = loop.create_window({}).value();
    // Checks the failed connection directly; the factory below is then asked under the same
    // environment and must still return an adapter.
    EXPECT_EQ(connect(*window, loop.proxy()), nullptr);
    auto adapter = platform_factory()(*window, loop.proxy());
    // The cast also gives null for a null adapter, so this covers both a missing adapter and one
    // of another type.
    EXPECT_NE(dynamic_cast<ulvo_host::accessibility::RecordingAdapter*>(adapter.get()), nullptr);
  }
}

}  // namespace atspi_test
