// The window's accessibility tree as the renderer builds it after each frame, in every phase: the
// heading, the PATH checkbox named by its label, and the buttons inside the footer; and the
// window driven through the tree's actions as assistive technology drives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui_fixture.hpp"
#include "installer/gui/app.hpp"
#include "ulvo/accessibility/tree.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_kit/kit.hpp"

namespace accessibility_test {

using namespace gui_fixture;
using gui::InstallerWindow;
using ulvo::accessibility::AccessibilityAction;
using ulvo::accessibility::AccessibilityActionKind;
using ulvo::accessibility::AccessibilityNode;
using ulvo::accessibility::AccessibilitySnapshot;
using ulvo::accessibility::Role;

// Adds the PATH edit that makes the window show its checkbox; the plain offer shows none.
core::Offer with_path(core::Offer o) {
  o.path = edit_plan();
  return o;
}

// The window with the real renderer, the two compiled-in faces and the kit. A test applies the
// messages as on_wake would; the install worker of the default controller returns at once, and
// what it posts is never read, so the test says itself how the install goes.
struct Shown {
  std::unique_ptr<InstallerWindow> app;
  ulvo::Renderer renderer;

  // Fonts and kit are installed before the first frame, since frame() turns every diagnostic of
  // the renderer into a test failure.
  explicit Shown(gui::Controller controller = quick_controller()) {
    auto made = InstallerWindow::create(std::move(controller), 0, 0);
    EXPECT_TRUE(made);
    app = std::move(*made);
    for (auto face : {gui::noto_sans_regular(), gui::noto_sans_bold()})
      EXPECT_TRUE(renderer.add_font(std::vector<std::uint8_t>(face.begin(), face.end())));
    EXPECT_TRUE(ulvo_kit::install(renderer).empty());
  }
  // Changes the window's state alone; the document and the tree follow with the next frame().
  void apply(gui::Msg msg) { app->controller().apply(app->window(), std::move(msg)); }
  // The offer with the PATH edit, Install pressed, the first step started.
  void installing() {
    apply(prepared(with_path(offer())));
    app->controller().on_install(app->window());
    apply(started("Downloading demo 1.0"));
  }
  // Flushes the window and draws a frame, which must have no diagnostics; the tree of that frame.
  AccessibilitySnapshot frame() {
    // The order matters: the flush writes the state into the document, render draws that document,
    // and the snapshot is then taken of it. Whatever is applied afterwards is missing from the
    // returned tree.
    auto flushed = app->window().flush_with_adoptions(app->document_for_change());
    EXPECT_TRUE(flushed) << flushed.error().display();
    const auto out = renderer.render(app->document(), 560, 400);
    for (const auto& d : out.diagnostics) ADD_FAILURE() << d.subject << ": " << d.message;
    auto tree = renderer.accessibility_snapshot(app->document());
    EXPECT_TRUE(tree);
    // A failed snapshot gives an empty tree, so the test goes on and reports a mismatch instead of
    // reading a missing value.
    return tree ? std::move(*tree) : AccessibilitySnapshot{};
  }
  // The request carries the document, revision and serial of the tree it was chosen from, so pass
  // the tree of the latest frame. The click comes back as events of the renderer, and the loop
  // hands them to the app until none is left. The result tells whether the renderer took the
  // action, not whether the window used the event.
  bool perform(const AccessibilitySnapshot& tree, NodeId target, AccessibilityAction action) {
    const bool done = renderer.accessibility_action(
        app->document(), {std::move(action), tree.document, tree.revision, tree.serial, target});
    while (auto event = renderer.poll_event()) app->dispatch(*event);
    return done;
  }
  // Refers to the window's live view. Button ids change when the phase does, so read them again
  // after each frame.
  const window::View& view() const { return *app->window().view(); }
};

// The nodes a user of assistive technology meets in the window, in tree order, one line each:
// headings, checkboxes and buttons, "footer: " before those the footer holds.
std::vector<std::string> landmarks(const AccessibilitySnapshot& tree, NodeId footer) {
  std::vector<std::string> out;
  // A std::function, because the walk has to call itself by name.
  std::function<void(NodeId, bool)> walk = [&](NodeId id, bool in_footer) {
    const AccessibilityNode* n = tree.find(id);
    if (n == nullptr) return;
    // Other roles write no line, but their children are still visited, so a button inside plain
    // containers is found.
    const char* role = n->role == Role::Heading ? "Heading" : n->role == Role::CheckBox ? "CheckBox"
                       : n->role == Role::Button ? "Button" : nullptr;
    if (role != nullptr) {
      std::string line = std::string(in_footer ? "footer: " : "") + role + " '" + n->name + "'";
      // checked is optional: a node without a tick state gets neither word, while an unticked box
      // gets " unchecked".
      if (n->checked) line += *n->checked ? " checked" : " unchecked";
      if (n->disabled) line += " disabled";
      if (n->busy) line += " busy";
      if (n->accepts(AccessibilityActionKind::Click)) line += " [Click]";
      out.push_back(line);
    }
    // The mark starts with the footer's children and is passed on down, so a button nested deeper
    // in the footer has it too, while the footer itself does not.
    for (NodeId child : n->children) walk(child, in_footer || id == footer);
  };
  if (tree.root) walk(*tree.root, false);
  return out;
}

// Holds no tick state, so that the tests can add " checked [Click]" or " unchecked [Click]" to it.
constexpr const char* PATH_BOX =
    "CheckBox 'Add ~/.quenmoss/pelmoric/bin to PATH in ~/.zprofile, to run it from a terminal'";
constexpr const char* QUESTION = "Heading 'Install Demo 1.0 from hub.test?'";
// Whole lines as landmarks writes them. A button that is switched off offers no click, so the busy
// one in the running case ends without [Click].
constexpr const char* CANCEL = "footer: Button 'Cancel' [Click]";
constexpr const char* INSTALL = "footer: Button 'Install' [Click]";
constexpr const char* CLOSE = "footer: Button 'Close' [Click]";

TEST(WindowAccessibility, EveryPhaseShowsItsHeadingCheckboxAndFooterButtons) {
  // Each case drives a new window into its phase and lists the lines expected there, in tree
  // order.
  const struct {
    const char* phase;
    std::function<void(Shown&)> reach;
    std::vector<std::string> expected;
  } cases[] = {
      {"loading", [](Shown&) {}, {"Heading 'Getting ready…'"}},
      {"prepare failed",
       [](Shown& s) { s.apply(prepare_failed("the hub cannot be reached")); },
       {"Heading 'This cannot be installed'", CLOSE}},
      {"already current",
       [](Shown& s) {
         core::Offer o = offer();
         // An offer that is already current skips the question and goes straight to the ended
         // state, with Close alone.
         o.current = true;
         s.apply(prepared(std::move(o)));
       },
       {"Heading 'Demo 1.0 is installed'", CLOSE}},
      {"offer with the PATH edit",
       [](Shown& s) { s.apply(prepared(with_path(offer()))); },
       {QUESTION, std::string(PATH_BOX) + " checked [Click]", CANCEL, INSTALL}},
      {"offer already on PATH", [](Shown& s) { s.apply(prepared(offer())); }, {QUESTION, CANCEL, INSTALL}},
      {"offer with a manual PATH",
       [](Shown& s) {
         core::Offer o = offer();
         // A manual PATH plan gives no checkbox, just as an offer that needs no edit.
         o.path.form = core::PathPlan::Manual{"~/.quenmoss/pelmoric/bin"};
         s.apply(prepared(std::move(o)));
       },
       {QUESTION, CANCEL, INSTALL}},
      {"running", [](Shown& s) { s.installing(); },
       {"Heading 'Installing Demo…'", "footer: Button 'Working…' disabled busy"}},
      {"done",
       [](Shown& s) {
         s.installing();
         s.apply(finished_step());
         s.apply(installed("Demo is ready: run `demo`"));
       },
       {"Heading 'Installed'", CLOSE}},
      {"install failed",
       [](Shown& s) {
         s.installing();
         s.apply(install_failed("the hub went away"));
       },
       {"Heading 'The installation stopped'", CLOSE}},
  };
  for (const auto& c : cases) {
    // A new window for each case, so no message of one phase carries over into the next.
    Shown s;
    c.reach(s);
    const AccessibilitySnapshot tree = s.frame();
    // The footer's id is read after the frame, from the same view that the tree was built from.
    EXPECT_EQ(landmarks(tree, s.view().footer), c.expected) << c.phase;
  }
}

// Indexed by the number of the Role, so the names must stand in the order of that enum and cover
// all of it. A role added in the middle shifts every name after it.
constexpr const char* ROLES[] = {"Window",   "Generic",  "StaticText",   "Button",         "Link",
                                 "List",     "ListItem", "TextInput",    "CheckBox",       "RadioButton",
                                 "Switch",   "Dialog",   "Image",        "Heading",        "Tab",
                                 "TabList",  "Tree",     "TreeItem",     "TabPanel",       "ListBox",
                                 "ListBoxOption", "Menu", "MenuItem",    "MenuItemCheckBox", "MenuItemRadio",
                                 "Separator", "ProgressIndicator", "Slider", "ComboBox",   "Grid",
                                 "Row",      "Cell",     "Alert",        "Status"};

// The whole tree, one node per line, two spaces deeper per level: role, name, then what is set.
std::string tree_dump(const AccessibilitySnapshot& tree) {
  // A node at depth 2 starts with four spaces, then has its role and name, then what is set. The
  // flags come in a fixed order, which keeps the text the same from run to run and fit for an
  // exact comparison.
  std::string out;
  std::function<void(NodeId, int)> walk = [&](NodeId id, int depth) {
    const AccessibilityNode* n = tree.find(id);
    if (n == nullptr) return;
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
    out += fmt::format("{} '{}'", ROLES[static_cast<int>(n->role)], n->name);
    // level, live and checked are optional and print nothing when unset, so a plain text node is
    // just its role and name.
    if (n->level) out += fmt::format(" level={}", *n->level);
    if (n->live) out += fmt::format(" live={}", *n->live);
    if (n->checked) out += *n->checked ? " checked" : " unchecked";
    for (const auto& [flag, on] : {std::pair{"disabled", n->disabled}, std::pair{"busy", n->busy},
                                   std::pair{"focusable", n->focusable}, std::pair{"focused", n->focused}}) {
      if (on) out += std::string(" ") + flag;
    }
    if (n->accepts(AccessibilityActionKind::Click)) out += " [Click]";
    out += "\n";
    for (NodeId child : n->children) walk(child, depth + 1);
  };
  if (tree.root) walk(*tree.root, 0);
  return out;
}

// What no node of the window may be: text without words, a decoration, a container with nothing
// in it; and a list holds only its items.
std::vector<std::string> faults(const AccessibilitySnapshot& tree) {
  // Goes through the flat list of nodes, as each rule needs no more than a node and its direct
  // children. An empty result means that no rule was broken.
  std::vector<std::string> out;
  for (const AccessibilityNode& n : tree.nodes) {
    const std::string what = fmt::format("{} '{}'", ROLES[static_cast<int>(n.role)], n.name);
    if ((n.role == Role::StaticText || n.role == Role::Image) && n.name.empty()) out.push_back("empty " + what);
    if ((n.role == Role::Generic || n.role == Role::Window) && n.children.empty()) out.push_back("empty " + what);
    if (n.role == Role::List) {
      for (NodeId child : n.children) {
        const AccessibilityNode* item = tree.find(child);
        // A child id that leads to no node counts as a fault too, not just a child with another
        // role.
        if (item == nullptr || item->role != Role::ListItem) out.push_back("not an item in " + what);
      }
    }
  }
  return out;
}

// Every phase's tree, written out and compared with the dump kept beside the tests
// (UPDATE_ACCESSIBILITY_DUMP=1 rewrites it).
TEST(WindowAccessibility, EveryPhaseHasTheTreeOfTheDump) {
  // The order of the cases is the order of the sections in the dump, so moving one changes the
  // expected file.
  const struct {
    const char* phase;
    std::function<void(Shown&)> reach;
  } cases[] = {
      {"loading", [](Shown&) {}},
      {"offer with the PATH edit", [](Shown& s) { s.apply(prepared(with_path(offer()))); }},
      {"running", [](Shown& s) { s.installing(); }},
      {"done",
       [](Shown& s) {
         s.installing();
         s.apply(finished_step());
         s.apply(installed("Demo is ready: run `demo`"));
       }},
      {"install failed",
       [](Shown& s) {
         s.installing();
         s.apply(install_failed("the hub went away"));
       }},
      {"prepare failed", [](Shown& s) { s.apply(prepare_failed("the hub cannot be reached")); }},
  };
  std::string all;
  for (const auto& c : cases) {
    Shown s;
    c.reach(s);
    const AccessibilitySnapshot tree = s.frame();
    // Each section is a line such as "# running", then the tree, then a blank line: the dump
    // already ends in a line break and the format adds another.
    all += fmt::format("# {}\n{}\n", c.phase, tree_dump(tree));
    // Checked apart from the dump, so rewriting the kept file cannot hide a broken rule.
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << c.phase;
  }
  const std::string path = std::string(PEL_TEST_DATA_DIR) + "/accessibility-tree.txt";
  if (std::getenv("UPDATE_ACCESSIBILITY_DUMP") != nullptr) {
    // The stream is a temporary, so it is closed at the end of this statement and the read below
    // gets the complete new file. Binary mode on both sides keeps line ends as they are.
    std::ofstream(path, std::ios::binary) << all;
  }
  // If the file is absent, kept stays empty and the comparison fails.
  std::ifstream in(path, std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(all, kept.str());
}

// Follows one untick from the accessibility action through the window's state to the argument of
// the install job, and then closes the window the same way.
TEST(WindowAccessibility, AssistiveTechnologyUnticksThePathBoxInstallsAndCloses) {
  // Stays empty until the install job runs, so a job that was never called differs from one called
  // with false.
  std::optional<bool> modify_path;
  auto [sender, receiver] = gui::channel();
  gui::Jobs jobs;
  // Runs on the install worker and writes to the test's variable by reference; the test reads it
  // after the join below.
  jobs.install = [&modify_path](core::Offer, bool modify, const core::EventSink&)
      -> platform::Result<core::Outcome, std::string> {
    modify_path = modify;
    return core::Outcome{{"demo"}};
  };
  Shown s(gui::Controller(std::move(sender), std::move(receiver), {}, std::move(jobs)));
  s.apply(prepared(with_path(offer())));

  auto tree = s.frame();
  ASSERT_TRUE(s.perform(tree, s.view().offer->checkbox->input, AccessibilityAction::click()));
  // The click changed the state alone. A new frame is needed before the tree shows the box
  // unticked and before the next action can be based on it.
  tree = s.frame();
  EXPECT_FALSE(s.app->window().state().path_checked);
  EXPECT_EQ(landmarks(tree, s.view().footer).at(1), std::string(PATH_BOX) + " unchecked [Click]");

  ASSERT_TRUE(s.perform(tree, *s.view().buttons.install, AccessibilityAction::click()));
  // Waits for the worker, so that modify_path is written and its messages are queued before
  // on_wake reads them. Without the join the next frame could still show the running phase.
  s.app->controller().join_install();
  // on_wake asks for a renderer and host services; the clipboard held in memory keeps the test off
  // the system's own.
  NoRenderer unused;
  ulvo_host::HostServices services(
      ulvo_host::clipboard::ClipboardService(std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true));
  (void)s.app->on_wake(unused, services);  // the worker's messages
  tree = s.frame();
  // Compared as an optional, so this fails both for true and for a job that never ran.
  EXPECT_EQ(modify_path, false);
  EXPECT_EQ(landmarks(tree, s.view().footer),
            (std::vector<std::string>{"Heading 'Installed'", CLOSE}));
  // The tree and the button id both come from the frame after the install, when Close has taken
  // the place of the busy button.
  ASSERT_TRUE(s.perform(tree, *s.view().buttons.close, AccessibilityAction::click()));
  EXPECT_TRUE(s.app->close_requested());
}

}  // namespace accessibility_test
