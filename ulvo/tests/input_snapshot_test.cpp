/*
 * Checks the table that input handling reads in place of the document: an entry per element with
 * its control kind, value, flags and relations, plus lookups over them. A snapshot is built from a
 * document and a frame, which supplies boxes, canvases and a slot for reusing an earlier table.
 * The tests build a small XML document, take a snapshot and look entries up by element id. Reuse
 * depends on both the document instance and its revision, and secret values must be zeroed when
 * the table is released.
 */
#include "ulvo/input/snapshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_helpers.hpp"
#include "platform/support/wiping_probe.hpp"
#include "ulvo_testing/input_frame.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace input_snapshot_test {

using ulvo::document::Document;
using ulvo::document::NodeId;
namespace s = ulvo::input::snapshot;
using s::Control;
using s::ElementInfo;
using s::Snapshot;

// A markup error is recorded as a failure and an empty document is returned, so the caller carries
// on and its own lookups fail with the ids they wanted.
Document doc_of(std::string_view xml) {
  auto doc = ulvo_testing::xml_document(xml);
  EXPECT_TRUE(doc) << doc.error();
  return doc ? std::move(*doc) : Document();
}
NodeId at(const Document& doc, std::string_view id) {
  auto found = ulvo_testing::by_id(doc, id);
  EXPECT_TRUE(found) << id;
  return found.value_or(NodeId{});
}

// One document for all the field checks, with an element per rule. Padded or mixed-case attribute
// values such as ' PassWord ' are deliberate: they show which attributes are trimmed and compared
// without regard to case. The elements after the form have no form owner.
const char* const FORM =
    "<form id='f'>"
    "<input id='pw' type=' PassWord ' name='secret' value='hunter2'/>"
    "<input id='plain' name=''/>"
    "<input id='hidden' type='hidden' name='h' value='x'/>"
    "<input id='submit-input' type='submit'/>"
    "<input id='box' type='checkbox' name='b'/>"
    "<input id='slider' type='range' min='0.5' max='10' step='0.25' value='3.375'/>"
    "<input id='bad-slider' type='range' min=''/>"
    "<input id='file' type='file' data-filename='a.txt'/>"
    "<input id='spin' type='text' role='spinbutton'/>"
    "<input id='spin2' type='Text' role='spinbutton'/>"
    "<textarea id='area'>a<b>b</b>c</textarea>"
    "<button id='go'>Go</button><button id='reset' type=' RESET '/><button id='menu' aria-haspopup='menu'/>"
    "<select id='sel' size='2' selection-mode='explicit'><option id='o1'>One</option></select>"
    "<div id='ti1' tabindex=' -1 '/><div id='ti2' tabindex='1.5'/><div id='ti3' tabindex=''/>"
    "<div id='ti4' tabindex='+'/><div id='ti5' tabindex='+7'/><div id='ti6' tabindex='-9223372036854775808'/>"
    "<div id='ti7' tabindex='9223372036854775808'/>"
    "</form>"
    "<details id='det'><summary id='sum1'>a</summary><summary id='sum2'>b</summary></details>"
    "<a id='link' aria-disabled='true'>x</a><span id='rolelink' role='link'/><button id='rolebutton' role='link'/>"
    "<div id='tree' role='tree'/><div id='item' role='treeitem' aria-disabled='true'/>"
    "<div id='edit' editable=' TAB '/><div id='edit2' editable=''/><input id='edit3' type='checkbox' editable=''/>"
    "<div id='nav' selection-navigation='vertical'/><span id='nav2' selection-navigation='vertical'/>"
    "<div dir='rtl'><p><input id='rtl' type='range'/></p></div>"
    "<dialog id='dlg' open='' hidden=''/>";

TEST(Snapshot, ElementFields) {
  Document doc = doc_of(std::string("<body>") + FORM + "</body>");
  Snapshot snap = ulvo_testing::snapshot_of(doc);
  // A missing entry is reported once and replaced by a default one. The default is static because
  // the lambda returns a reference that must outlive the call.
  auto info = [&](const char* id) -> const ElementInfo& {
    const ElementInfo* e = snap.get(at(doc, id));
    EXPECT_NE(e, nullptr) << id;
    static const ElementInfo none;
    return e != nullptr ? *e : none;
  };
  const NodeId form = at(doc, "f");

  EXPECT_EQ(info("pw").control, Control::Text);
  EXPECT_TRUE(info("pw").secret);
  EXPECT_EQ(info("pw").value, "hunter2");
  EXPECT_EQ(info("pw").name, "secret");
  EXPECT_EQ(info("pw").form, form);
  // An empty name attribute stays an empty string. The hidden input below has name='h' in the
  // markup but is not a control, so its entry carries no name at all.
  EXPECT_EQ(info("plain").name, "");
  EXPECT_EQ(info("hidden").control, Control::None);
  EXPECT_FALSE(info("hidden").focusable);
  EXPECT_EQ(info("hidden").name, std::nullopt);
  EXPECT_EQ(info("submit-input").control, Control::None);
  EXPECT_FALSE(info("submit-input").labelable);
  EXPECT_TRUE(info("submit-input").focusable);
  EXPECT_EQ(info("box").value, "on");
  EXPECT_EQ(info("slider").range, (ulvo::input::slider::RangeSpec{50, 1000, 25, 2}));
  // The table holds the snapped value, not the attribute: 3.375 is 11.5 steps of 0.25 above 0.5,
  // the half goes up to 12 steps, and the result is 3.50.
  EXPECT_EQ(info("slider").value, "3.50");
  EXPECT_EQ(info("bad-slider").range, std::nullopt);
  EXPECT_EQ(info("bad-slider").value, "");
  EXPECT_EQ(info("file").value, "a.txt");
  EXPECT_TRUE(info("file").button_like);
  EXPECT_TRUE(info("spin").spin_button);
  // Unlike the password type above, the type is matched exactly here: Text with a capital does not
  // make a spin button.
  EXPECT_FALSE(info("spin2").spin_button);
  EXPECT_EQ(info("area").value, "abc");
  EXPECT_TRUE(info("go").submit);
  EXPECT_TRUE(info("go").labelable);
  EXPECT_FALSE(info("reset").submit);
  EXPECT_TRUE(info("menu").menu_button);
  EXPECT_TRUE(info("sel").list_box);
  EXPECT_TRUE(info("sel").explicit_selection);
  EXPECT_FALSE(info("sel").multiple);
  EXPECT_EQ(snap.options(at(doc, "sel")).size(), 1u);
  EXPECT_TRUE(snap.options(at(doc, "go")).empty());

  struct Tab {
    const char* id;
    std::optional<std::int64_t> value;
  };
  // Surrounding spaces and a leading plus are accepted, but there must be digits and nothing else.
  // The last two rows sit on the 64-bit limit: the smallest value is kept, and one past the
  // largest gives no tabindex instead of a clamped one.
  const Tab tabs[] = {{"ti1", -1},      {"ti2", std::nullopt}, {"ti3", std::nullopt},   {"ti4", std::nullopt},
                      {"ti5", 7},       {"ti6", INT64_MIN},    {"ti7", std::nullopt}};
  for (const auto& t : tabs) EXPECT_EQ(info(t.id).tabindex, t.value) << t.id;

  EXPECT_EQ(info("sum1").summary_of, at(doc, "det"));
  EXPECT_TRUE(info("sum1").focusable);
  EXPECT_TRUE(info("sum1").button_like);
  // The first summary of a details element is the one that operates it; a second one is neither
  // focusable nor tied to the details.
  EXPECT_EQ(info("sum2").summary_of, std::nullopt);
  EXPECT_FALSE(info("sum2").focusable);
  EXPECT_TRUE(info("det").openable);
  EXPECT_TRUE(info("link").link);
  EXPECT_TRUE(info("link").disabled);
  EXPECT_TRUE(info("rolelink").link);
  // The link role counts on a span but does not turn a real button into a link.
  EXPECT_FALSE(info("rolebutton").link);
  EXPECT_TRUE(info("tree").tree);
  EXPECT_TRUE(info("tree").composite);
  EXPECT_TRUE(info("item").disabled);
  EXPECT_EQ(info("edit").editable, 2);
  EXPECT_EQ(info("edit2").editable, 1);
  // An editable attribute on an input is ignored, so the checkbox gets 0 where the div with the
  // same empty attribute gets 1.
  EXPECT_EQ(info("edit3").editable, 0);
  // The attribute is the same on both elements; the tag makes the difference between 1 for the div
  // and 2 for the span.
  EXPECT_EQ(info("nav").navigation, 1);
  EXPECT_EQ(info("nav2").navigation, 2);
  EXPECT_TRUE(info("rtl").rtl);
  EXPECT_FALSE(info("slider").rtl);
  EXPECT_TRUE(info("dlg").inert);
  EXPECT_TRUE(info("dlg").open_attr);
  EXPECT_EQ(info("det").form, std::nullopt);
}

TEST(Snapshot, OrderAndAncestors) {
  Document doc = doc_of("<div id='r'><p id='p'>text<b id='b'/></p><i id='i'/></div>");
  Snapshot snap = ulvo_testing::snapshot_of(doc);
  const auto& order = snap.info()->order;
  // The order is depth first, parents before children, and the text node inside p is left out. The
  // element count of 4 confirms that text gets no entry.
  EXPECT_EQ(order, (std::vector{at(doc, "r"), at(doc, "p"), at(doc, "b"), at(doc, "i")}));
  EXPECT_EQ(snap.info()->elements.size(), 4u);
  std::vector<NodeId> up;
  // The walk starts with the node itself, so code that wants proper ancestors has to skip the
  // first one.
  for (NodeId n : snap.ancestors(at(doc, "b"))) up.push_back(n);
  EXPECT_EQ(up, (std::vector{at(doc, "b"), at(doc, "p"), at(doc, "r")}));
  const NodeId text = doc.children(at(doc, "p"))[0];
  // A text node has no entry, so it is not even within itself, whereas an element is.
  EXPECT_FALSE(snap.is_within(text, text));
  EXPECT_TRUE(snap.is_within(at(doc, "b"), at(doc, "b")));
  EXPECT_TRUE(snap.is_within(at(doc, "b"), at(doc, "r")));
  EXPECT_FALSE(snap.is_within(at(doc, "i"), at(doc, "p")));
  EXPECT_EQ(snap.nearest(at(doc, "b"), [](const ElementInfo& e) { return !e.parent; }), at(doc, "r"));
  EXPECT_EQ(snap.get(text), nullptr);
}

TEST(Snapshot, Labels) {
  Document doc = doc_of(
      "<form>"
      "<input id='dup'/><input id='dup'/><label id='l-dup' for='dup'/>"
      "<input id='one'/><label id='l-one' for='one'/>"
      "<div id='plain-div'/><label id='l-div' for='plain-div'/>"
      "<label id='l-inner'><span>x</span><input id='inner'/><input id='second'/></label>"
      "<label id='l-empty-for' for=''><input id='skipped'/></label>"
      "<label id='l-none'><span/></label>"
      "<label id='l-button'><button id='btn'/></label>"
      "<input id='' /><label id='l-empty-id' for=''/>"
      "</form>");
  Snapshot snap = ulvo_testing::snapshot_of(doc);
  struct Case {
    const char* label;
    const char* target;  // nullptr: none
  };
  // A for attribute settles the matter even when it fails: an empty one, an id used twice or an id
  // on a plain div gives no target, and the label's own contents are not tried. Without for, the
  // first labelable descendant is taken, so l-inner gets inner and not second. An empty for does
  // not match the input whose id is empty either.
  const Case cases[] = {{"l-dup", nullptr},  {"l-one", "one"},   {"l-div", nullptr},    {"l-inner", "inner"},
                        {"l-empty-for", nullptr}, {"l-none", nullptr}, {"l-button", "btn"}, {"l-empty-id", nullptr}};
  for (const auto& c : cases) {
    const ElementInfo* label = snap.get(at(doc, c.label));
    ASSERT_NE(label, nullptr) << c.label;
    EXPECT_TRUE(label->is_label);
    EXPECT_EQ(label->label_target, c.target ? std::optional(at(doc, c.target)) : std::nullopt) << c.label;
  }
}

TEST(Snapshot, ReusedForTheSameDocumentAndRevision) {
  using namespace doc_helpers;
  Document doc = doc_of("<div id='r'><input id='a' value='1'/></div>");
  Snapshot first = ulvo_testing::snapshot_of(doc);
  // The slot carries the table from one build to the next. Getting the same pointer back shows
  // that nothing was rebuilt.
  const std::any slot = first.info();
  Snapshot again = ulvo_testing::snapshot_of(doc, &slot);
  EXPECT_EQ(again.info(), first.info());

  // Another document at the same revision does not take the table.
  Document other = doc_of("<div id='r'><input id='a' value='1'/></div>");
  // The revisions must be equal here, otherwise the next check could pass on the revision alone
  // and would not show that the instance is compared too.
  ASSERT_EQ(other.revision(), doc.revision());
  EXPECT_NE(ulvo_testing::snapshot_of(other, &slot).info(), first.info());

  ASSERT_EQ(apply(doc, {set(at(doc, "a").value, "value", "2")}), "");
  Snapshot later = ulvo_testing::snapshot_of(doc, &slot);
  EXPECT_NE(later.info(), first.info());
  EXPECT_EQ(later.get(at(doc, "a"))->value, "2");
  // The stamp is the revision of the write to the value, which lets later code tell a new write
  // from an old one.
  EXPECT_EQ(later.get(at(doc, "a"))->value_stamp, doc.revision());
  EXPECT_EQ(later.revision(), doc.revision());
  EXPECT_EQ(later.document(), doc.instance());

  // A slot holding something else is replaced.
  auto frame = std::make_unique<ulvo_testing::InputFrame>();
  // An int stands in for a foreign value in the slot. The build must check the type and make a new
  // table, here with the div and the input.
  frame->slot = 42;
  Snapshot fresh = Snapshot::build(doc, std::move(frame));
  EXPECT_EQ(fresh.info()->elements.size(), 2u);
}

TEST(Snapshot, EmptyDocument) {
  Document doc;
  Snapshot snap = ulvo_testing::snapshot_of(doc);
  EXPECT_TRUE(snap.info()->elements.empty());
  EXPECT_EQ(snap.info()->root, std::nullopt);
}

TEST(Snapshot, CaptureOwners) {
  Document doc = doc_of(
      "<div id='root'>"
      "<div id='no-tab' pointer-capture='primary'><span id='no-tab-child'/></div>"
      "<div id='cap' pointer-capture='primary' tabindex='0'><span id='cap-child'/></div>"
      "<div id='sub' pointer-capture='primary-subtree' tabindex='0'><span id='sub-child'/>"
      "<button id='sub-button'><span id='sub-button-child'/></button><label id='sub-label'><span id='sub-label-child'/></label></div>"
      "<div id='off' pointer-capture='primary-subtree' tabindex='0' disabled=''><span id='off-child'/></div>"
      "<canvas id='canvas' pointer-capture='primary' tabindex='0'/>"
      "<canvas id='dead-canvas' pointer-capture='primary' tabindex='0'/>"
      "<canvas id='sub-canvas' pointer-capture='primary-subtree' tabindex='0'/>"
      "<div id='unboxed' pointer-capture='primary' tabindex='0'/>"
      "<div id='edit' pointer-capture='primary' tabindex='0' editable=''/>"
      "</div>");
  auto frame = std::make_unique<ulvo_testing::InputFrame>();
  frame->boxes.emplace();
  // Every live node gets a box first and one is then taken away, so that unboxed differs from cap
  // in its box alone.
  for (const auto& [id, slot] : doc.live()) frame->boxes->insert(id);
  frame->boxes->erase(at(doc, "unboxed"));
  frame->canvases[at(doc, "canvas")] = true;
  frame->canvases[at(doc, "dead-canvas")] = false;
  Snapshot snap = Snapshot::build(doc, std::move(frame));
  struct Case {
    const char* pressed;
    const char* owner;  // nullptr: none
  };
  // An owner needs a tabindex and a box, and must be neither disabled nor editable. With primary
  // it takes presses on itself alone, so cap-child has no owner; primary-subtree also takes those
  // on descendants, except inside a button or label, which keep their own presses. A canvas also
  // depends on its entry in the frame: true captures and false does not.
  const Case cases[] = {
      {"no-tab", nullptr},      {"no-tab-child", nullptr},   {"cap", "cap"},           {"cap-child", nullptr},
      {"sub", "sub"},           {"sub-child", "sub"},        {"sub-button", nullptr},  {"sub-button-child", nullptr},
      {"sub-label-child", nullptr}, {"off", nullptr},        {"off-child", nullptr},   {"canvas", "canvas"},
      {"dead-canvas", nullptr}, {"sub-canvas", nullptr},     {"unboxed", nullptr},     {"edit", nullptr},
      {"root", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snap.capture_owner(at(doc, c.pressed)), c.owner ? std::optional(at(doc, c.owner)) : std::nullopt)
        << c.pressed;
  }
}

TEST(Snapshot, SecretValuesAreWipedWhenTheTableGoes) {
  Document doc = doc_of("<form><input id='pw' type='password' value='correct horse battery'/></form>");
  const void* block = nullptr;
  platform::wiping::ReleaseProbe probe;
  {
    Snapshot snap = ulvo_testing::snapshot_of(doc);
    // The address is taken while the table is alive and later serves just as a key into the
    // probe's records; the released memory is not read through it.
    block = snap.get(at(doc, "pw"))->value.data();
    ASSERT_NE(block, nullptr);
  }
  // The document is still alive here, so its own copy of the password is not among the releases
  // being checked.
  const auto* freed = probe.find(block);
  ASSERT_NE(freed, nullptr);
  EXPECT_TRUE(freed->zeroed);
  EXPECT_TRUE(probe.all_zeroed());
}

}  // namespace input_snapshot_test
