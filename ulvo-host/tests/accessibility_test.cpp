// The accessibility bridge: projection, ids, requests; the host's adapter and its events; and a
// real renderer behind the bridge, where requests go through the input path.
#include "ulvo_host/accessibility.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host_fixture.hpp"
#include "platform/support/fs.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_host/fake_native.hpp"
#include "ulvo_host/host.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace accessibility_test {

namespace a11y = ulvo::accessibility;
namespace fake = ulvo_host::native::fake;
namespace ev = ulvo_host::native::event;
using a11y::AccessibilityActionKind;
using a11y::AccessibilityNode;
using a11y::AccessibilitySnapshot;
using a11y::Role;
using ulvo::document::NodeId;
using ulvo_host::accessibility::AdapterEvent;
using ulvo_host::accessibility::Bridge;
using ulvo_host::accessibility::PlatformAction;
using ulvo_host::accessibility::PlatformNode;
using ulvo_host::accessibility::PlatformRequest;
using ulvo_host::accessibility::PlatformRole;
using ulvo_host::accessibility::RecordingAdapter;
using ulvo_host::accessibility::Toggled;
using ulvo_host::accessibility::TreeUpdate;

NodeId id(std::uint64_t v) { return NodeId{v}; }

// Sets just id, role and name; the rest keeps its defaults. A test adds what it needs to the
// returned value, so a nameless node here means an empty name, not a missing one.
AccessibilityNode node(std::uint64_t n, Role role, std::string name = {}) {
  AccessibilityNode a;
  a.node = id(n);
  a.role = role;
  a.name = std::move(name);
  return a;
}

// The adapter belongs to the bridge, but its record is shared, so a test can switch the platform
// on or off and read what was delivered. `record` has to stay declared before `bridge`, whose
// initializer copies it.
struct Fixture {
  std::shared_ptr<RecordingAdapter::Record> record = std::make_shared<RecordingAdapter::Record>();
  Bridge bridge{std::make_unique<RecordingAdapter>(record)};
  // This flag lets trees through to the record. The bridge's own `active`, which lets requests
  // through, is separate and stays as it was.
  Fixture() { record->active = true; }
  // Call it only after an update was delivered: `back()` of an empty vector is undefined. The
  // reference points into that vector, so a later update can leave it dangling.
  const TreeUpdate& last() const { return record->updates.back(); }
  // Looks up by the platform's id, not the document's, and only in the latest update.
  const PlatformNode& of(std::uint64_t platform_id) const {
    for (const auto& [i, n] : last().nodes) {
      if (i == platform_id) return n;
    }
    // Static, because the caller gets a reference that has to outlive this call. The test is
    // marked as failed and goes on with a blank node instead of crashing.
    static const PlatformNode none;
    ADD_FAILURE() << "no platform node " << platform_id;
    return none;
  }
};

TEST(Bridge, ProjectsRolesPropertiesAndBounds) {
  const struct {
    AccessibilityNode node;
    // The role can depend on more than the node's role: a Generic with a name becomes a Group,
    // `secret` wins over `multiline` in a text input, and a ComboBox that offers SetValue becomes
    // editable.
    PlatformRole role;
    // An empty string and nothing are different results. Static text has no label at all and puts
    // its text in the value, where an explicit value ("Bye") wins over the name ("Hello"); the
    // other roles keep a label even when it is "".
    std::optional<std::string> label, value;
  } cases[] = {
      {node(10, Role::Window), PlatformRole::Document, "", std::nullopt},
      {node(11, Role::Generic), PlatformRole::GenericContainer, "", std::nullopt},
      {node(12, Role::Generic, "Group"), PlatformRole::Group, "Group", std::nullopt},
      {node(13, Role::StaticText, "Hello"), PlatformRole::Label, std::nullopt, "Hello"},
      {[] { auto a = node(14, Role::StaticText, "Hello"); a.value = "Bye"; return a; }(), PlatformRole::Label,
       std::nullopt, "Bye"},
      {[] { auto a = node(15, Role::TextInput, "Pass"); a.secret = a.multiline = true; return a; }(),
       PlatformRole::PasswordInput, "Pass", std::nullopt},
      {[] { auto a = node(16, Role::TextInput); a.multiline = true; a.value = "x"; return a; }(),
       PlatformRole::MultilineTextInput, "", "x"},
      {node(17, Role::TextInput), PlatformRole::TextInput, "", std::nullopt},
      {[] { auto a = node(18, Role::ListItem, "Milk"); a.marker = "2."; return a; }(), PlatformRole::ListItem,
       "2. Milk", std::nullopt},
      {[] { auto a = node(19, Role::ComboBox); a.actions = {AccessibilityActionKind::SetValue}; return a; }(),
       PlatformRole::EditableComboBox, "", std::nullopt},
      {node(20, Role::ComboBox), PlatformRole::ComboBox, "", std::nullopt},
      {node(21, Role::Separator), PlatformRole::Splitter, "", std::nullopt},
      {node(22, Role::Dialog), PlatformRole::Dialog, "", std::nullopt},
      {node(23, Role::Cell), PlatformRole::Cell, "", std::nullopt},
      {node(24, Role::Alert), PlatformRole::Alert, "", std::nullopt},
      {node(25, Role::Status, "Done"), PlatformRole::Status, "Done", std::nullopt},
  };
  Fixture f;
  AccessibilitySnapshot snap;
  // Root and focus stay unset on purpose, to see what the update falls back to.
  snap.document = 3;
  for (const auto& c : cases) snap.nodes.push_back(c.node);
  f.bridge.update(snap, 1, "Setup");
  ASSERT_EQ(f.record->updates.size(), 1u);
  const TreeUpdate& u = f.last();
  // One more than the cases: the window itself comes first, under the fixed id 0, and its label is
  // the title given to `update`.
  ASSERT_EQ(u.nodes.size(), std::size(cases) + 1);
  EXPECT_EQ(u.nodes[0].first, 0u);
  EXPECT_EQ(u.nodes[0].second.role, PlatformRole::Window);
  EXPECT_EQ(u.nodes[0].second.label, "Setup");
  EXPECT_TRUE(u.nodes[0].second.children.empty());  // no root, yet every node is sent
  EXPECT_EQ(u.root, 0u);
  // Without a focus in the snapshot the window holds it.
  EXPECT_EQ(u.focus, 0u);
  // The nodes follow the window in the snapshot's order, so case i is found at i + 1.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const PlatformNode& p = u.nodes[i + 1].second;
    EXPECT_EQ(p.role, cases[i].role) << i;
    EXPECT_EQ(p.label, cases[i].label) << i;
    EXPECT_EQ(p.value, cases[i].value) << i;
    EXPECT_EQ(p.description, "") << i;
    EXPECT_EQ(p.modal, cases[i].role == PlatformRole::Dialog) << i;
  }
}

TEST(Bridge, StatesActionsAndScaledBounds) {
  Fixture f;
  AccessibilitySnapshot snap;
  snap.document = 1;
  auto a = node(1, Role::CheckBox, "Remember");
  a.mixed = true;
  a.checked = false;
  // Position and size here, but two corners after projection, each times the scale of 2: the right
  // edge is (10.5 + 100) * 2 = 221 and the bottom (20 + 30.25) * 2 = 100.5. These numbers are
  // exact in binary, so comparing them with == is sound.
  a.bounds = {10.5f, 20, 100, 30.25f};
  a.actions = {AccessibilityActionKind::Focus, AccessibilityActionKind::Click};
  a.has_popup = "true";
  a.level = 2;
  a.pos_in_set = 3;
  a.set_size = 4;
  a.selected = true;
  a.disabled = a.readonly = a.required = a.invalid = a.multiselectable = true;
  a.busy = true;
  a.live = "assertive";
  a.focusable = a.focused = true;  // not projected: the actions and the update's focus say it
  auto b = node(2, Role::MenuItemCheckBox);
  // `checked` stays unset here, unlike in the first node, so the mixed state comes through.
  b.mixed = true;
  b.has_popup = "grid";
  b.expanded = false;
  b.actions = {AccessibilityActionKind::Dismiss};
  auto c = node(3, Role::TextInput);
  c.actions = {AccessibilityActionKind::Focus, AccessibilityActionKind::SetValue};
  snap.nodes = {a, b, c};
  f.bridge.update(snap, 2, "");
  // Nodes 1, 2 and 3 are the first to be numbered and in that order, so their platform ids equal
  // their node ids. The references stay good because no further update follows in this test.
  const PlatformNode& pa = f.of(1);
  EXPECT_EQ(pa.bounds, (ulvo_host::accessibility::PlatformRect{21, 40, 221, 100.5}));
  EXPECT_EQ(pa.toggled, Toggled::False);  // checked wins over mixed
  EXPECT_EQ(pa.has_popup, std::nullopt);  // "true" names no kind
  EXPECT_EQ(pa.actions, (std::vector<PlatformAction>{PlatformAction::Focus, PlatformAction::Click}));
  EXPECT_EQ(std::tuple(pa.level, pa.position_in_set, pa.size_of_set),
            std::tuple(std::optional<std::size_t>(2), std::optional<std::size_t>(3), std::optional<std::size_t>(4)));
  EXPECT_EQ(pa.selected, true);
  // A state that was never set stays absent, while the second node's explicit false arrives as
  // false: "cannot expand" and "collapsed" are not the same.
  EXPECT_EQ(pa.expanded, std::nullopt);
  EXPECT_TRUE(pa.disabled && pa.readonly && pa.required && pa.invalid && pa.multiselectable && pa.busy);
  EXPECT_EQ(pa.live, "assertive");
  EXPECT_FALSE(pa.modal);
  const PlatformNode& pb = f.of(2);
  EXPECT_EQ(pb.toggled, Toggled::Mixed);
  EXPECT_EQ(pb.has_popup, ulvo_host::accessibility::PopupKind::Grid);
  EXPECT_EQ(pb.expanded, false);
  EXPECT_FALSE(pb.busy);
  EXPECT_EQ(pb.live, std::nullopt);
  EXPECT_TRUE(pb.actions.empty());  // Dismiss is not offered to the platform
  EXPECT_EQ(f.of(3).actions, (std::vector<PlatformAction>{PlatformAction::Focus, PlatformAction::SetValue}));
}

TEST(Bridge, IdsAreStablePerDocumentAndFreshForANewOne) {
  Fixture f;
  AccessibilitySnapshot snap;
  snap.document = 7;
  snap.root = id(1);
  snap.focus = id(3);
  auto root = node(1, Role::Window);
  root.children = {id(2), id(3)};
  auto field = node(3, Role::TextInput);
  // The relations name node 5 before node 4, against the order of the node list, so that the
  // numbering order shows: the root takes 1, its children 2 and 3, then the label 4 and the list
  // box 5.
  field.labelled_by = {id(5)};
  field.controls = {id(4)};
  auto label = node(5, Role::StaticText, "Name");
  snap.nodes = {root, node(2, Role::Generic), field, node(4, Role::ListBox), label};
  f.bridge.update(snap, 1, "w");
  // Root first, then each node's children and relations before the node itself, then the focus.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> first = {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {4, 5}};
  for (const auto& [n, platform] : first) EXPECT_EQ(f.bridge.projection().find(7, id(n)), platform) << n;
  EXPECT_EQ(f.of(0).children, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(f.of(1).children, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(f.of(3).labelled_by, (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(f.of(3).controls, (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(f.last().focus, 3u);
  std::vector<std::uint64_t> order;
  for (const auto& [i, n] : f.last().nodes) order.push_back(i);
  // The nodes are sent in the snapshot's order, not by platform id: node 4 was numbered 5 and node
  // 5 was numbered 4, hence the 5 before the 4 at the end.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 1, 2, 3, 5, 4}));

  // A copy, not a reference: the next update is appended to the same vector, and `last()` then
  // means the new one.
  const TreeUpdate before = f.last();
  f.bridge.update(snap, 1, "w");
  EXPECT_EQ(f.last(), before);
  // A new document with the same node ids: new ids above every earlier one.
  snap.document = 8;
  snap.focus.reset();
  f.bridge.update(snap, 1, "w");
  for (const auto& [i, n] : f.last().nodes) {
    // Document 7 used the ids 1 to 5. The window is left out because it has id 0 in each tree,
    // whatever the document.
    if (i != 0) EXPECT_GT(i, 5u);
  }
  EXPECT_EQ(f.last().focus, 0u);
  EXPECT_EQ(f.bridge.projection().find(7, id(3)), 3u);  // the old ids stay
}

TEST(Bridge, RunningOutOfIdsStops) {
  ulvo_host::accessibility::Projection p;
  // Leaves a single id to give out. The first call takes it, the second finds the stored pair and
  // needs no new one, and only another node runs into the end, so the maximum itself is never
  // handed out.
  p.next = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_EQ(p.id(1, id(1)), std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_EQ(p.id(1, id(1)), std::numeric_limits<std::uint64_t>::max() - 1);
  // The death check runs in a child process, so the abort does not end the test program.
  EXPECT_DEATH(p.id(1, id(2)), "platform accessibility ID space exhausted");
}

TEST(Bridge, RequestsResolveAgainstTheLastSnapshot) {
  Fixture f;
  AccessibilitySnapshot snap;
  snap.document = 4;
  // Document 4, revision 9 and serial 12 all differ, so a mix-up between them in the resolved
  // request would show.
  snap.revision = ulvo::document::Revision{9};
  snap.serial = 12;
  snap.root = id(1);
  auto root = node(1, Role::Window);
  root.children = {id(2)};
  // The button lists no actions, yet Click, Focus and SetValue resolve below: the bridge does not
  // compare a request with what the node offers.
  snap.nodes = {root, node(2, Role::Button, "Go")};
  const auto request = [](PlatformAction action, std::uint64_t target,
                          std::optional<ulvo_host::accessibility::ActionData> data = std::nullopt) {
    return PlatformRequest{action, target, std::move(data)};
  };
  // The fixture only switched on the platform's side; without this flag the bridge would refuse
  // every request below, and the cases would not test what they are meant to.
  f.bridge.active = true;
  EXPECT_FALSE(f.bridge.request(request(PlatformAction::Click, 2)));  // no snapshot yet
  f.bridge.update(snap, 1, "");
  const auto text = [](const char* t) { return ulvo_host::accessibility::ActionData(platform::WipingString(t)); };
  const struct {
    PlatformRequest request;
    // None means that the bridge refuses the request. Click and Focus must come without data,
    // SetValue must come with text, and a number fits none of them.
    std::optional<a11y::AccessibilityAction> action;
  } cases[] = {
      {request(PlatformAction::Click, 2), a11y::AccessibilityAction::click()},
      {request(PlatformAction::Focus, 2), a11y::AccessibilityAction::focus()},
      {request(PlatformAction::SetValue, 2, text("new")), a11y::AccessibilityAction::set_value("new")},
      {request(PlatformAction::Click, 0), std::nullopt},  // the window
      {request(PlatformAction::Click, 99), std::nullopt},
      {request(PlatformAction::Click, 2, text("x")), std::nullopt},
      {request(PlatformAction::Focus, 2, 1.5), std::nullopt},
      {request(PlatformAction::SetValue, 2), std::nullopt},
      {request(PlatformAction::SetValue, 2, 3.0), std::nullopt},
      {request(PlatformAction::ScrollIntoView, 2), std::nullopt},
  };
  for (const auto& c : cases) {
    // The table is const and its request is still needed for the failure message, so a copy is
    // moved in.
    PlatformRequest copy = c.request;
    const auto got = f.bridge.request(std::move(copy));
    // An assertion that ends the test, because the next steps rely on both sides agreeing before
    // they dereference them.
    ASSERT_EQ(got.has_value(), c.action.has_value()) << int(c.request.action) << " " << c.request.target;
    if (!got) continue;
    // The result names the document's node instead of the platform id and carries the document,
    // revision and serial of the snapshot it was resolved against, by which a renderer can tell
    // that it has become stale.
    EXPECT_EQ(*got, (a11y::AccessibilityRequest{*c.action, 4, ulvo::document::Revision{9}, 12, id(2)}));
  }
  // Inactive: nothing, although the snapshot and the ids stay.
  f.bridge.active = false;
  EXPECT_FALSE(f.bridge.request(request(PlatformAction::Click, 2)));
  EXPECT_TRUE(f.bridge.snapshot());
}

TEST(Bridge, AnUpdateWhileThePlatformIsInactiveIsDiscarded) {
  Fixture f;
  // Undoes what the fixture switched on. The tree is then counted as discarded instead of
  // recorded, but the bridge still keeps the snapshot.
  f.record->active = false;
  f.bridge.update(AccessibilitySnapshot{}, 1, "");
  EXPECT_TRUE(f.record->updates.empty());
  EXPECT_EQ(f.record->discarded, 1u);
  EXPECT_TRUE(f.bridge.snapshot());
}

// The host: the adapter before the window is shown, trees while active, requests to the renderer.
TEST(HostAccessibility, AdapterEventsTreesAndRequests) {
  auto record = std::make_shared<RecordingAdapter::Record>();
  fake::FakeEventLoop loop;
  host_fixture::App app;
  host_fixture::Renderer renderer;
  AccessibilitySnapshot snap;
  snap.document = app.doc.instance();
  snap.revision = app.doc.revision();
  snap.serial = 1;
  snap.root = id(1);
  auto root = node(1, Role::Window);
  // The button is node 4 but the second to be numbered, so the platform knows it as 2. A request
  // that skipped the translation would name the wrong node.
  root.children = {id(4)};
  snap.nodes = {root, node(4, Role::Button, "Close")};
  snap.nodes[1].actions = {AccessibilityActionKind::Click};
  renderer.tree = snap;
  // Builds a step for the loop to run later: the adapter that takes the event is created only
  // inside `run_on`, after the whole script has been queued.
  const auto post = [&](AdapterEvent::Kind kind, std::uint64_t window = 1,
                        std::optional<PlatformRequest> request = std::nullopt) {
    // Kind, window and request are copied because the step outlives this call; the record can be
    // held by reference since it lives as long as the test.
    return fake::Call{[=, &record] { RecordingAdapter::post(*record, AdapterEvent{kind, window, request}); }};
  };
  using Kind = AdapterEvent::Kind;
  std::size_t frames_at_action = 0;
  loop.add(ev::Focused{true});
  loop.add(post(Kind::InitialTreeRequested));
  loop.add(post(Kind::ActionRequested, 2, PlatformRequest{PlatformAction::Click, 2, {}}));  // another window
  loop.add(post(Kind::ActionRequested, 1, PlatformRequest{PlatformAction::Click, 2, {}}));
  // Counts the trees between the action and the deactivation. The same count at the end shows that
  // the later redraw sent none.
  loop.add(fake::Call{[&] { frames_at_action = record->updates.size(); }});
  loop.add(post(Kind::Deactivated));
  loop.add(ev::RedrawRequested{});
  const auto factory = RecordingAdapter::factory(record);
  bool hidden_at_creation = false;
  auto made = ulvo_host::run_on(
      loop, ulvo_host::HostConfig{}, app, renderer, 2,
      [](ulvo_host::native::Window&) -> platform::Result<std::unique_ptr<ulvo_host::Compositor>, std::string> {
        // No compositor can be made here, and `run_on` is still expected to succeed.
        return platform::unexpected(std::string(ulvo_host::NO_METAL));
      },
      ulvo_host::HostServices(ulvo_host::clipboard::ClipboardService(
          std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true)),
      [&](ulvo_host::native::Window& window, std::shared_ptr<ulvo_host::native::Proxy> proxy) {
        // Has to be sampled inside the factory: once `run_on` has returned, the window has already
        // been shown.
        hidden_at_creation = !loop.window()->visible;
        return factory(window, std::move(proxy));
      });
  ASSERT_TRUE(made);
  EXPECT_TRUE(hidden_at_creation);
  EXPECT_TRUE(loop.window()->visible);
  // The first frame came before assistive technology asked; the tree request gave one, the
  // performed request another; after deactivation none.
  EXPECT_EQ(frames_at_action, 2u);
  ASSERT_EQ(record->updates.size(), 2u);
  EXPECT_EQ(record->discarded, 0u);
  // The window, the root and the button.
  EXPECT_EQ(record->updates[0].nodes.size(), 3u);
  EXPECT_EQ(record->updates[0].nodes[0].second.label, "ulvo");
  // Two actions were posted, but the one for window 2 must not reach the renderer.
  ASSERT_EQ(renderer.requests.size(), 1u);
  EXPECT_EQ(renderer.requests[0], (a11y::AccessibilityRequest{a11y::AccessibilityAction::click(), snap.document,
                                                               snap.revision, 1, id(4)}));
  EXPECT_GE(record->window_events, 2u);  // the focus and the redraws, before the host handled them
}

// A frame that went stale while it was being presented (here: its marker moved while the tree was
// sent) is followed by another; one that is still current by none.
TEST(HostAccessibility, AFrameStaleAfterItsPresentIsDrawnAgain) {
  // Indexed by `stale`: the run with a steady marker gives the baseline in 0, the other goes in 1.
  int frames[2] = {0, 0};
  for (const bool stale : {false, true}) {
    auto record = std::make_shared<RecordingAdapter::Record>();
    fake::FakeEventLoop loop;
    host_fixture::App app;
    host_fixture::Renderer renderer;
    AccessibilitySnapshot snap;
    snap.document = app.doc.instance();
    snap.revision = app.doc.revision();
    snap.root = id(1);
    snap.nodes = {node(1, Role::Window)};
    renderer.tree = snap;
    renderer.marker = ulvo_host::FrameMarker{app.doc.instance(), app.doc.revision(), 1};
    int trees = 0;
    renderer.on_tree = [&] {
      // Only the first tree moves the marker. The frame drawn to make up for it sends a tree too,
      // and moving the marker again would make that one stale as well. In the baseline run the
      // counter is never touched.
      if (stale && ++trees == 1) renderer.marker->serial = 2;
    };
    loop.add(fake::Call{[=] { RecordingAdapter::post(*record, AdapterEvent{AdapterEvent::Kind::InitialTreeRequested, 1, {}}); }});
    loop.add(ev::RedrawRequested{});
    const auto factory = RecordingAdapter::factory(record);
    ASSERT_TRUE(ulvo_host::run_on(
        loop, ulvo_host::HostConfig{}, app, renderer, 2,
        [](ulvo_host::native::Window&) -> platform::Result<std::unique_ptr<ulvo_host::Compositor>, std::string> {
          return platform::unexpected(std::string(ulvo_host::NO_METAL));
        },
        ulvo_host::HostServices(ulvo_host::clipboard::ClipboardService(
            std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true)),
        factory));
    // The callback refers to locals of this loop pass, and `trees` is destroyed before the
    // renderer that holds it.
    renderer.on_tree = {};
    frames[stale] = renderer.frames;
  }
  // Without this, a baseline of no frames at all and a single stale one would pass the comparison
  // below.
  EXPECT_GE(frames[0], 1);
  EXPECT_EQ(frames[1], frames[0] + 1);
}

// A real renderer: the bridge's requests are performed through the input path and checked
// against the current frame.
struct Window {
  ulvo::Renderer renderer;
  ulvo::document::Document doc;
  // Declared before `bridge`, which copies it into its adapter.
  std::shared_ptr<RecordingAdapter::Record> record = std::make_shared<RecordingAdapter::Record>();
  Bridge bridge{std::make_unique<RecordingAdapter>(record)};
  std::uint32_t width = 400;

  explicit Window(const std::string& xml) : doc(ulvo_testing::xml_document(xml).value()) {
    auto font = platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 1 << 24);
    // EXPECT, as gtest's ASSERT macros return from the function and cannot be used in a
    // constructor. The file is moved out only when it could be read.
    EXPECT_TRUE(font && renderer.add_font(std::move(*font)));
    // Gives both controls a box of a fixed size, so that the area a click has to hit does not
    // depend on the font.
    renderer.add_stylesheet("button, input { display: block; width: 100px; height: 20px }");
    // Both switches are needed: the record's lets trees out to the platform, the bridge's lets
    // requests in.
    record->active = true;
    bridge.active = true;
  }
  // A frame at a new width, so that it is a new frame with its own serial, and its tree sent.
  void frame() {
    renderer.render(doc, ++width, 300);
    auto tree = renderer.accessibility_snapshot(doc);
    // Leaves only this function, not the test that called it, so a failure here is followed by
    // checks against the previous tree.
    ASSERT_TRUE(tree);
    bridge.update(std::move(*tree), 1, "w");
  }
  NodeId by_id(std::string_view name) const { return ulvo_testing::by_id(doc, name).value(); }
  // Gives 0 for an element that has no id yet, which is the window's id, so a request made with it
  // is refused. It goes by the current document: after `doc` is replaced, this stays 0 until the
  // next frame.
  std::uint64_t platform_id(std::string_view name) const {
    return bridge.projection().find(doc.instance(), by_id(name)).value_or(0);
  }
  // Empties the queue, so each call shows only what happened since the one before.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    while (auto e = renderer.poll_event()) {
      std::string kind = std::visit(
          [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            // Only a change is spelled out with its text. The others appear as their index in the
            // EventKind variant, so reordering its alternatives changes the strings the tests
            // expect.
            if constexpr (std::is_same_v<K, ulvo::document::event::Change>) return fmt::format("Change {}", k.value.view());
            else return fmt::format("kind {}", ulvo::document::event::EventKind(k).index());
          },
          e->kind);
      out.push_back(kind + " @" + std::string(doc.attribute(e->target, "id").value_or("?")));
    }
    return out;
  }
};

TEST(BridgeWithRenderer, ClickActivatesThroughInputAndStaleFramesAreRefused) {
  Window w("<div><button id='go'>Go</button><input id='name' value='ann'/></div>");
  for (int i = 0; i < 7; ++i) w.frame();
  ASSERT_EQ(w.bridge.snapshot()->serial, 7u);
  auto click = w.bridge.request(PlatformRequest{PlatformAction::Click, w.platform_id("go"), {}});
  ASSERT_TRUE(click);
  // Renders without telling the bridge, whose tree and the request made from it remain at frame 7.
  w.renderer.render(w.doc, ++w.width, 300);  // frame 8
  ASSERT_EQ(w.renderer.snapshot_serial(), 8u);
  // The refusal comes from the renderer, which compares the request with its own frame; the bridge
  // had resolved it without objection. No event may be left behind either.
  EXPECT_FALSE(w.renderer.accessibility_action(w.doc, *click));
  EXPECT_TRUE(w.events().empty());

  w.frame();
  // Made anew from the snapshot of frame 9; the platform id is still the same, only the serial in
  // the request differs.
  click = w.bridge.request(PlatformRequest{PlatformAction::Click, w.platform_id("go"), {}});
  ASSERT_TRUE(click);
  EXPECT_TRUE(w.renderer.accessibility_action(w.doc, *click));
  EXPECT_EQ(w.events(), (std::vector<std::string>{"kind 10 @go", "kind 0 @go"}));  // Focus, Activate
  EXPECT_EQ(w.renderer.input().focus, w.by_id("go"));

  // Set value: focus moves, the field takes the text and reports it; the next tree shows it.
  w.frame();
  auto set = w.bridge.request(
      PlatformRequest{PlatformAction::SetValue, w.platform_id("name"), platform::WipingString("bob")});
  ASSERT_TRUE(set);
  EXPECT_TRUE(w.renderer.accessibility_action(w.doc, *set));
  // The order counts: "go" is told first that focus leaves it, then "name" receives it, and only
  // then is the new text reported.
  EXPECT_EQ(w.events(), (std::vector<std::string>{"kind 11 @go", "kind 10 @name", "Change bob @name"}));
  w.frame();
  // Points into the bridge's snapshot, which the frame just before replaced; a pointer taken
  // earlier could not show the new value.
  const auto* field = w.bridge.snapshot()->find(w.by_id("name"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->value, "bob");
  EXPECT_TRUE(field->focused);
  EXPECT_EQ(w.record->updates.back().focus, w.platform_id("name"));
}

TEST(BridgeWithRenderer, ANewDocumentGetsFreshIds) {
  Window w("<div><button id='go'>Go</button></div>");
  w.frame();
  const std::uint64_t before = w.platform_id("go");
  w.frame();
  EXPECT_EQ(w.platform_id("go"), before);
  std::uint64_t highest = 0;
  // Taken over all ids given out so far and before the document is replaced, since the new ids
  // must lie above every one of them and not merely differ from the button's.
  for (const auto& [key, value] : w.bridge.projection().ids) highest = std::max(highest, value);
  // The same markup again, so that only the document's instance tells the two apart; the renderer
  // and the bridge carry on with what they hold.
  w.doc = ulvo_testing::xml_document("<div><button id='go'>Go</button></div>").value();
  w.frame();
  // Also fails when the button got no id at all, because `platform_id` then gives 0.
  EXPECT_GT(w.platform_id("go"), highest);
}

}  // namespace accessibility_test
