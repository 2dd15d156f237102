// The accessibility tree of laid-out frames and the actions performed on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "input_routing_helpers.hpp"
#include "ulvo/input/accessibility.hpp"

namespace input_accessibility_test {

using input_routing::Events;
using input_routing::Screen;
using ulvo::accessibility::AccessibilityAction;
using ulvo::accessibility::AccessibilityNode;
using ulvo::accessibility::AccessibilityRequest;
using ulvo::accessibility::AccessibilitySnapshot;
using ulvo::accessibility::Role;
namespace a11y = ulvo::input::accessibility;

// row() indexes this table with the numeric value of Role, so the names must stand in the order of
// the enum. A role inserted in the middle shifts each later name, and a role added at the end
// without a name here makes row() read past the array.
constexpr const char* ROLES[] = {"Window",   "Generic",  "StaticText",   "Button",         "Link",
                                 "List",     "ListItem", "TextInput",    "CheckBox",       "RadioButton",
                                 "Switch",   "Dialog",   "Image",        "Heading",        "Tab",
                                 "TabList",  "Tree",     "TreeItem",     "TabPanel",       "ListBox",
                                 "ListBoxOption", "Menu", "MenuItem",    "MenuItemCheckBox", "MenuItemRadio",
                                 "Separator", "ProgressIndicator", "Slider", "ComboBox",   "Grid",
                                 "Row",      "Cell",     "Alert",    "Status"};

// An unset state prints nothing while false prints 0, so a row tells a node that cannot be checked
// from one that is unchecked: nullopt gives "", false gives " checked=0".
std::string tri(const char* name, std::optional<bool> v) {
  return v ? fmt::format(" {}={}", name, *v ? 1 : 0) : "";
}

// One line per node: who, role, name, then what is set.
std::string row(const Screen& s, const AccessibilityNode& n) {
  // Nodes whose name starts with '#', such as the text run inside 'plain', become the fixed word
  // "text", so the expected rows need not spell such names out.
  std::string who = s.name(n.node);
  if (who[0] == '#') who = "text";
  std::string out = fmt::format("{} {} '{}'", who, ROLES[static_cast<int>(n.role)], n.name);
  if (!n.description.empty()) out += fmt::format(" desc='{}'", n.description);
  // Tests whether a value is present, not whether it is empty. An empty text field prints value=''
  // while a password field prints no value at all, and the expected rows rely on the difference.
  if (n.value) out += fmt::format(" value='{}'", *n.value);
  // The order of this table is the order of the words in a row, whatever order the attributes have
  // in the page. Moving an entry changes the expected strings of the tests below.
  const std::pair<const char*, bool> flags[] = {
      {"disabled", n.disabled}, {"readonly", n.readonly},   {"required", n.required},
      {"invalid", n.invalid},   {"busy", n.busy},           {"focused", n.focused},
      {"secret", n.secret},     {"multiline", n.multiline}, {"multiselectable", n.multiselectable},
      {"mixed", n.mixed}};
  for (const auto& [name, on] : flags) {
    if (on) out += std::string(" ") + name;
  }
  out += tri("checked", n.checked) + tri("selected", n.selected) + tri("expanded", n.expanded);
  if (n.level) out += fmt::format(" level={}", *n.level);
  if (n.pos_in_set) out += fmt::format(" pos={}", *n.pos_in_set);
  if (n.set_size) out += fmt::format(" size={}", *n.set_size);
  if (n.marker) out += fmt::format(" marker='{}'", *n.marker);
  if (n.has_popup) out += fmt::format(" popup={}", *n.has_popup);
  if (n.live) out += fmt::format(" live={}", *n.live);
  // Joins the names of the listed nodes with commas after the given word, as in " controls=hint".
  // An empty list adds nothing, so rows without relations stay short.
  const auto ids = [&](const char* what, const std::vector<ulvo::document::NodeId>& list) {
    if (list.empty()) return std::string();
    std::string t = fmt::format(" {}=", what);
    for (std::size_t i = 0; i < list.size(); ++i) t += (i ? "," : "") + s.name(list[i]);
    return t;
  };
  out += ids("by", n.labelled_by) + ids("descby", n.described_by) + ids("controls", n.controls);
  if (!n.actions.empty()) {
    out += " [";
    // Indexed by the numeric value of the action kind, so the order must match
    // AccessibilityActionKind, as with ROLES.
    constexpr const char* kinds[] = {"Focus", "Click", "SetValue", "Dismiss"};
    for (std::size_t i = 0; i < n.actions.size(); ++i) out += (i ? " " : "") + std::string(kinds[int(n.actions[i])]);
    out += "]";
  }
  // Each formatted node is also checked for a rule that the row itself does not print: focusable
  // is set exactly when Focus is the first advertised action. A node that listed Focus after Click
  // would fail here even if its expected row matched.
  EXPECT_EQ(n.focusable, !n.actions.empty() && n.actions.front() == ulvo::accessibility::AccessibilityActionKind::Focus)
      << who;
  return out;
}

// Keeps the order of tree.nodes, so comparing with a Rows list checks the order of the nodes as
// well as their content.
std::vector<std::string> rows(const Screen& s, const AccessibilitySnapshot& tree) {
  std::vector<std::string> out;
  for (const auto& n : tree.nodes) out.push_back(row(s, n));
  return out;
}

// Asks for the tree with the screen's own serial, so it describes the frame rendered last. A
// refusal fails the test but yields an empty snapshot, which lets the caller go on without reading
// an empty optional.
AccessibilitySnapshot tree_of(const Screen& s) {
  auto tree = s.state.accessibility_snapshot(s.page.doc, s.serial);
  EXPECT_TRUE(tree);
  return tree.value_or(AccessibilitySnapshot{});
}

// The result refers into the given tree, so the tree must outlive it; callers keep the snapshot in
// a local variable. A missing node fails the test and gives a shared default node, so reading its
// fields stays valid.
const AccessibilityNode& node_of(const AccessibilitySnapshot& tree, ulvo::document::NodeId node) {
  const AccessibilityNode* n = tree.find(node);
  EXPECT_NE(n, nullptr);
  static const AccessibilityNode none;
  return n != nullptr ? *n : none;
}

using Rows = std::vector<std::string>;

// Names come from several sources. 'code' is labelled by "code-label nobody code-label": the id
// that matches nothing is skipped, the repeated one counts twice and the hidden div still gives
// its text, hence 'Code Code'. The description 'Six hidden digits' keeps the aria-hidden word that
// the hint's own name, 'Six digits', leaves out. For 'go' the button's text wins over its title,
// while 'fake', a div, is named by its title with the spaces trimmed.
TEST(AccessibilityTree, AFormAsATable) {
  Screen s(
      "<div id='form'>"
      "<label id='l-user' for='user'>User <b hidden=''>secret</b>name</label><input id='user' value='ann' required=''/>"
      "<label id='l-rem'>Remember me<input id='remember' type='checkbox' checked=''/></label>"
      "<input id='pw' type='password' value='hunter2' aria-label='  Pass   word '/>"
      "<input id='code' aria-labelledby='code-label nobody code-label' aria-describedby='hint' aria-invalid=''"
      " readonly=''/>"
      "<div id='code-label' hidden=''>Code</div>"
      "<span id='hint'>Six <b aria-hidden='true'>hidden</b> digits</span>"
      "<button id='go' type='submit' title='ignored'>Sign in</button>"
      "<button id='later' aria-disabled='true'>Later</button>"
      "<button id='off' disabled=''>Off</button>"
      "<select id='size' aria-controls='hint'><option>S</option><option>M</option></select>"
      "<select id='many' multiple=''><option>a</option></select>"
      "<textarea id='note' aria-invalid='false'>hello</textarea>"
      "<input id='vol' type='range' min='0' max='10' value='3' aria-busy='true'/>"
      "<div id='plain'>Some text</div>"
      "<div id='fake' role='button' title='  Fake  '>x</div>"
      "<h2 id='title' aria-level='+3'>Title</h2>"
      "<h3 id='zero' aria-level='0' aria-posinset='-1'>Zero</h3>"
      "<input id='hid' type='hidden'/>"
      "</div>");
  const AccessibilitySnapshot tree = tree_of(s);
  // The actions show what each state takes away. aria-disabled leaves 'later' with Focus but no
  // Click, while disabled leaves 'off' with neither; readonly costs 'code' its SetValue but not
  // its Focus. 'fake' has a Click without Focus, and its role stays Generic. An aria-level of '+3'
  // overrides the 2 of the h2, but '0' is ignored, so the h3 keeps level 3, and a negative
  // aria-posinset gives no position.
  EXPECT_EQ(rows(s, tree), (Rows{
                               "form Window ''",
                               "l-user StaticText 'User name'",
                               "user TextInput 'User name' value='ann' required [Focus SetValue]",
                               "l-rem StaticText 'Remember me'",
                               "remember CheckBox 'Remember me' checked=1 [Focus Click]",
                               "pw TextInput 'Pass word' secret [Focus SetValue]",
                               "code TextInput 'Code Code' desc='Six hidden digits' value='' readonly invalid "
                               "descby=hint [Focus]",
                               "hint StaticText 'Six digits'",
                               "go Button 'Sign in' [Focus Click]",
                               "later Button 'Later' disabled [Focus]",
                               "off Button 'Off' disabled",
                               "size ComboBox '' popup=listbox controls=hint [Focus]",
                               "many ListBox '' multiselectable [Focus]",
                               "note TextInput '' value='hello' multiline [Focus SetValue]",
                               "vol Slider '' value='3' busy [Focus]",
                               "plain Generic ''",
                               "text StaticText 'Some text' readonly",
                               "fake Generic 'Fake' [Click]",
                               "text StaticText 'x' readonly",
                               "title Heading 'Title' level=3",
                               "zero Heading 'Zero' level=3",
                               "hid TextInput ''",
                           }));
  EXPECT_EQ(tree.root, s["form"]);
  // Nothing has been focused on this screen, so the snapshot names no focus node.
  EXPECT_FALSE(tree.focus);
  // Document and serial are what a later request has to repeat to be accepted; perform() further
  // down fills the same two fields.
  EXPECT_EQ(tree.document, s.page.doc.instance());
  EXPECT_EQ(tree.serial, s.serial);
  // Bounds are the boxes'; a text run covers its text; the root's children are in document order.
  for (const char* name : {"user", "go", "plain"}) EXPECT_EQ(node_of(tree, s[name]).bounds, *s.tree->rect(s[name]));
  const AccessibilityNode& plain = node_of(tree, s["plain"]);
  // Fatal on a mismatch, because the next line reads children[0].
  ASSERT_EQ(plain.children.size(), 1u);
  const AccessibilityNode& run = node_of(tree, plain.children[0]);
  // The div is a block that may be wider than its text, so the run is checked against it by limits
  // rather than by an exact width. Both share the top edge because the text starts on the div's
  // first line.
  EXPECT_GT(run.bounds.width, 0);
  EXPECT_LE(run.bounds.width, plain.bounds.width);
  EXPECT_EQ(run.bounds.y, plain.bounds.y);
  const AccessibilityNode& form = node_of(tree, s["form"]);
  // The first and last child together with the sorted ids pin the order of the children without
  // listing each one.
  EXPECT_EQ(form.children.front(), s["l-user"]);
  EXPECT_EQ(form.children.back(), s["hid"]);
  EXPECT_TRUE(std::is_sorted(form.children.begin(), form.children.end()));  // ids follow document order here
}

// What gets no node: decoration (an image with an empty alt, role none or presentation, whose
// element children move up), the content of a control (its text names it) and containers that
// hold nothing; and the roles of lists, items and notices.
TEST(AccessibilityTree, DecorationControlContentAndNotices) {
  // Some elements here test an exception to the general rule. The alert gets live=assertive
  // without an aria-live attribute, and aria-live='off' leaves the status with none. The span with
  // role='none' still gets a node because its tabindex makes it focusable.
  Screen s(
      "<div id='root'>"
      "<h2 id='h'>Two</h2>"
      "<div id='list' role='list'><p id='item' role='listitem'>a</p></div>"
      "<div id='alert' role='alert'>Oops</div>"
      "<div id='status' role='status' aria-live='off'>Fine</div>"
      "<div id='panel' role='tabpanel'>Page</div>"
      "<div id='live' aria-live='assertive'>Now</div>"
      "<label id='label' role='none'><span id='tick' role='presentation'>Tick</span><input id='box' type='checkbox'/></label>"
      "<button id='go'><span id='inner'>Go</span></button>"
      "<img id='deco' alt='' style='display: block; width: 4px; height: 4px'/>"
      "<span id='focusable' role='none' tabindex='0'>Me</span>"
      "<div id='outer'><div id='spacer'></div></div>"
      "</div>");
  const AccessibilitySnapshot tree = tree_of(s);
  // Headings, list items and the focusable span carry their text as their own name, whereas the
  // alert, the status, the tab panel and the plain div stay unnamed and hold a separate text node.
  // The label and its 'tick' span vanish, yet their text still names the checkbox 'Tick'. The
  // image, 'inner', 'outer' and 'spacer' have no row.
  EXPECT_EQ(rows(s, tree), (Rows{
                               "root Window ''",
                               "h Heading 'Two' level=2",
                               "list List ''",
                               "item ListItem 'a'",
                               "alert Alert '' live=assertive",
                               "text StaticText 'Oops' readonly",
                               "status Status ''",
                               "text StaticText 'Fine' readonly",
                               "panel TabPanel ''",
                               "text StaticText 'Page' readonly",
                               "live Generic '' live=assertive",
                               "text StaticText 'Now' readonly",
                               "box CheckBox 'Tick' checked=0 [Focus Click]",
                               "go Button 'Go' [Focus Click]",
                               "focusable StaticText 'Me' [Focus]",
                           }));
  // The checkbox takes the place of the label it sits in.
  const AccessibilityNode& root = node_of(tree, s["root"]);
  // The exact list also proves that the nodes left out did not leave entries behind among the
  // children.
  EXPECT_EQ(root.children, (std::vector<ulvo::document::NodeId>{s["h"], s["list"], s["alert"], s["status"], s["panel"], s["live"],
                                                                 s["box"], s["go"], s["focusable"]}));
  // The span inside the button is absorbed into the name 'Go', so the button has no child that
  // would repeat the text.
  EXPECT_TRUE(node_of(tree, s["go"]).children.empty());
}

}  // namespace input_accessibility_test

namespace input_accessibility_test {

// The row of element x in the tree of a small page ("-" when it has no node).
std::string row_of(const std::string& page, const std::string& sheet = input_routing::BLOCKS) {
  // The page has to contain an element with id x, because the lookup below goes through that name.
  Screen s(page, sheet);
  const AccessibilitySnapshot tree = tree_of(s);
  // Uses find() and not node_of(), since a missing node is a valid outcome here and node_of()
  // would fail the test.
  const AccessibilityNode* n = tree.find(s["x"]);
  return n != nullptr ? row(s, *n) : "-";
}

// Matching differs between attributes. aria-hidden='TRUE' does not hide the button and
// aria-haspopup='Dialog' is ignored, yet type=' CheckBox ' is accepted despite its case and
// spaces. An image names the link around it only while it is displayed, and it never names the
// button in these cases. An image's own name keeps its spaces, while a title is trimmed.
TEST(AccessibilityTree, ExposureNamesAndStates) {
  // Numbers and labels have their own edge cases. A select with size ' 2 ' becomes a ListBox, but
  // 99999999999 is too large to be read and falls back to a ComboBox. A nested list adds nothing
  // to the name or the set size of the item around it. aria-posinset='4' changes pos but not the
  // marker, which stays '1.'. A label that wraps the field names it even when its for attribute
  // points elsewhere, and an empty aria-label lets the title through.
  const struct {
    const char* page;
    // The complete text that row_of() must give for x, or "-" when x must have no node.
    const char* row;
  } cases[] = {
      {"<div><div aria-hidden='true'><button id='x'>B</button></div></div>", "-"},
      {"<div><div aria-hidden='TRUE'><button id='x'>B</button></div></div>", "x Button 'B' [Focus Click]"},
      {"<div><div inert=''><button id='x'>B</button></div></div>", "-"},
      {"<div><button id='x' style='visibility: hidden'>B</button></div>", "-"},
      {"<div><a id='x' href='#'><img alt='Save' style='display: inline-block; width: 10px; height: 10px'/></a></div>",
       "x Link 'Save' [Focus Click]"},
      {"<div><a id='x' href='#'><img alt='Save' style='display: none'/></a></div>", "x Link '' [Focus Click]"},
      {"<div><button id='x'><img alt='Save' style='display: inline-block; width: 10px; height: 10px'/></button></div>",
       "x Button '' [Focus Click]"},
      {"<div><img id='x' alt='  An  image ' style='display: block; width: 10px; height: 10px'/></div>",
       "x Image '  An  image '"},
      {"<div><ul><li id='x'>One<ul><li>Two</li></ul></li></ul></div>", "x ListItem 'One' pos=1 size=1"},
      {"<div><ol style='list-style-type: decimal'><li style='display: list-item'>One</li>"
       "<li id='x' style='display: list-item'>Two</li></ol></div>",
       "x ListItem 'Two' pos=2 size=2 marker='2.'"},
      {"<div><ol style='list-style-type: decimal'><li id='x' aria-posinset='4' aria-setsize='+9'"
       " style='display: list-item'>One</li></ol></div>",
       "x ListItem 'One' pos=4 size=9 marker='1.'"},
      {"<div><div id='x' role='checkbox' aria-checked='mixed'>Mix</div></div>", "x CheckBox 'Mix' mixed"},
      {"<div><div id='x' role='switch' aria-checked='true'>Wi-Fi</div></div>", "x Switch 'Wi-Fi' checked=1"},
      {"<div><div id='x' role='menuitemcheckbox' aria-checked='false'>Wrap</div></div>",
       "x MenuItemCheckBox 'Wrap' checked=0"},
      {"<div><div id='x' role='menuitemradio' aria-readonly='true' aria-checked='true' tabindex='0'>R</div></div>",
       "x MenuItemRadio 'R' readonly checked=1 [Focus]"},
      {"<div><div id='x' role='treeitem' tabindex='-1' aria-selected='false' aria-expanded='true'>Leaf</div></div>",
       "x TreeItem 'Leaf' selected=0 expanded=1 [Focus Click]"},
      {"<div><button id='x' aria-haspopup='true'>M</button></div>", "x Button 'M' popup=menu [Focus Click]"},
      {"<div><button id='x' aria-haspopup='Dialog'>M</button></div>", "x Button 'M' [Focus Click]"},
      {"<div><select id='x' size=' 2 '><option>a</option></select></div>", "x ListBox '' [Focus]"},
      {"<div><select id='x' size='99999999999'><option>a</option></select></div>",
       "x ComboBox '' popup=listbox [Focus]"},
      {"<div><input id='x' type=' CheckBox ' aria-checked='false'/></div>", "x CheckBox '' checked=0 [Focus Click]"},
      {"<div><input id='x' type='checkbox' readonly='' title='t'/></div>", "x CheckBox 't' readonly checked=0 [Focus]"},
      {"<div><label>Outer <label for='x'>inner</label></label><input id='x'/></div>",
       "x TextInput 'inner' value='' [Focus SetValue]"},
      {"<div><label for='other'>Wraps <input id='x'/></label></div>", "x TextInput 'Wraps' value='' [Focus SetValue]"},
      {"<div><input id='x' aria-label='' title=' Title '/></div>", "x TextInput 'Title' value='' [Focus SetValue]"},
      {"<div><input id='x' aria-invalid='false' aria-level='-1' aria-required='true'/></div>",
       "x TextInput '' value='' required [Focus SetValue]"},
  };
  // Each case gets a Screen of its own inside row_of(), so no state passes from one to the next.
  // The page is added to the message because a row alone does not say which case failed.
  for (const auto& c : cases) EXPECT_EQ(row_of(c.page), c.row) << c.page;
}

}  // namespace input_accessibility_test

namespace input_accessibility_test {

// The snapshot is tied to the document and the revision that were rendered. Without that check,
// node ids and boxes of an old frame could be combined with newer content.
TEST(AccessibilityTree, OnlyForAFrameOfTheCurrentDocument) {
  // This state has never taken part in a frame, so it has nothing to describe, even for a valid
  // document and serial.
  ulvo::input::InputState fresh;
  Screen s("<div><button id='b'>B</button></div>");
  EXPECT_FALSE(fresh.accessibility_snapshot(s.page.doc, 1));
  EXPECT_TRUE(s.state.accessibility_snapshot(s.page.doc, 1));
  ASSERT_EQ(s.set("b", "title", "t"), "");  // the document moves on to the next revision
  EXPECT_FALSE(s.state.accessibility_snapshot(s.page.doc, 1));
  // Rendering brings the state up to the new revision, and the same call succeeds again.
  s.render();
  EXPECT_TRUE(s.state.accessibility_snapshot(s.page.doc, 1));
  // Built from the same markup, so the content alone cannot tell the two documents apart.
  auto other = ulvo_testing::xml_document("<div><button id='b'>B</button></div>").value();
  EXPECT_FALSE(s.state.accessibility_snapshot(other, 1));  // same revision, another document
}

// While the dialog is open the tree starts at it, and the button outside has no row at all. Focus
// sits on the button inside although the test never sets it, and both the focused flag and
// tree.focus must say so.
TEST(AccessibilityTree, AnOpenModalDialogIsTheRoot) {
  Screen s(
      "<div><button id='out'>Out</button>"
      "<dialog id='d' aria-labelledby='t'><span id='t'>Title</span><button id='in'>In</button></dialog></div>");
  // set() returns an error text, so the empty string means success. The dialog counts as open in
  // the tree after the render that follows.
  ASSERT_EQ(s.set("d", "open", ""), "");
  s.render();
  const AccessibilitySnapshot tree = tree_of(s);
  EXPECT_EQ(rows(s, tree), (Rows{"d Dialog 'Title' by=t [Dismiss]", "t StaticText 'Title'",
                                 "in Button 'In' focused [Focus Click]"}));
  EXPECT_EQ(tree.root, s["d"]);
  EXPECT_EQ(tree.focus, s["in"]);
}

// Nothing is rendered after the changes, so the snapshot has to combine the boxes of the last
// frame with the state gathered since.
TEST(AccessibilityTree, EditsOverridesAndScrollingSinceTheFrame) {
  Screen s(
      "<div><input id='t' value='abc'/><input id='pw' type='password' value='abc'/>"
      "<input id='r' type='range' min='0' max='10' value='3'/>"
      "<div id='scroller' style='overflow: auto; height: 50px'><div style='height: 200px'>"
      "<button id='inner'>In</button></div></div></div>");
  // The same keys go to both fields and turn "abc" into "ab". The plain field must then report the
  // edit, while the password field must report no value, edited or not.
  for (const char* field : {"t", "pw"}) {
    s.state.set_focus_with(s[field], true, false);
    s.key("End");
    s.key("Backspace");
  }
  // The range control is read from the state's snapshot, which has it because the screen was laid
  // out on construction.
  s.state.range_set(s["r"], *s.state.snapshot->get(s["r"]), 7);
  // Copies of the laid-out boxes, taken before the offset is set, serve as the reference for the
  // moved bounds.
  const auto scroller = *s.tree->rect(s["scroller"]);
  const auto inner = *s.tree->rect(s["inner"]);
  s.state.scroll_offsets[s["scroller"]] = {0, 30};  // scrolled since the frame was laid out
  const AccessibilitySnapshot tree = tree_of(s);
  EXPECT_EQ(node_of(tree, s["t"]).value, "ab");  // the edit, not the document's value
  EXPECT_EQ(node_of(tree, s["pw"]).value, std::nullopt);
  EXPECT_EQ(node_of(tree, s["r"]).value, "7");
  EXPECT_EQ(node_of(tree, s["scroller"]).bounds, scroller);  // a scroller's own box stays
  const auto moved = node_of(tree, s["inner"]).bounds;
  // Scrolling down by 30 moves the content up by 30: a button laid out at y 100 is reported at y
  // 70. The horizontal offset is 0, so x must not change.
  EXPECT_EQ(moved.y, inner.y - 30);
  EXPECT_EQ(moved.x, inner.x);
}

// The optgroup gets no node. Its label becomes the description of 'b' and 'c', and the three
// options are direct children of the select. The disabled option is listed too, but without the
// Click action.
TEST(AccessibilityTree, AnOpenDropDownListsItsOptions) {
  Screen s(
      "<div id='root'><select id='s'><option id='a'>Apple</option><optgroup label='Later'><option id='b' selected=''>Banana"
      "</option><option id='c' disabled=''>Cherry</option></optgroup></select></div>");
  // The click opens the drop-down, but its rows have boxes only after the next render, so the
  // order of these two calls matters.
  s.click("s");
  s.render();
  ASSERT_TRUE(s.tree->open_popup);
  s.drain();
  const AccessibilitySnapshot tree = tree_of(s);
  EXPECT_EQ(rows(s, tree), (Rows{"root Window ''", "s ComboBox '' focused popup=listbox [Focus]",
                                 "a ListBoxOption 'Apple' selected=0 popup=listbox [Click]",
                                 "b ListBoxOption 'Banana' desc='Later' selected=1 popup=listbox [Click]",
                                 "c ListBoxOption 'Cherry' desc='Later' disabled selected=0 popup=listbox"}));
  const auto& select = node_of(tree, s["s"]);
  EXPECT_EQ(select.children, (std::vector<ulvo::document::NodeId>{s["a"], s["b"], s["c"]}));
  const auto& popup = *s.tree->open_popup;
  const auto& b = node_of(tree, s["b"]);
  // An option's box is its offset inside the popup, counted from the corner of the select. With
  // the select at y 10, the popup at y 30 and the row at y 50, the expected y is 10 + 50 - 30 =
  // 30.
  EXPECT_EQ(b.bounds.x, select.bounds.x + popup.rows[1].rect.x - popup.rect.x);
  EXPECT_EQ(b.bounds.y, select.bounds.y + popup.rows[1].rect.y - popup.rect.y);
  EXPECT_EQ(b.bounds.height, popup.rows[1].rect.height);
}

}  // namespace input_accessibility_test

namespace input_accessibility_test {

using ulvo::accessibility::AccessibilityActionKind;

// Performs an action on element `target` as a request made from the current frame.
bool perform(Screen& s, const std::string& target, AccessibilityAction action) {
  // Instance, revision and serial are read at the moment of the call, so the request is current by
  // construction. Tests of outdated requests have to build theirs by hand.
  AccessibilityRequest request{std::move(action), s.page.doc.instance(), s.page.doc.revision(), s.serial, s[target]};
  return s.state.accessibility_action(s.page.doc, request, s.serial);
}

// Shared by tests that need the same page twice. r1 starts checked and shares its group name with
// r2, so a click on r2 has to change the state of both.
const char* CONTROLS =
    "<div><button id='b' type='button'>B</button><input id='c' type='checkbox'/>"
    "<input id='r1' type='radio' name='g' checked=''/><input id='r2' type='radio' name='g'/>"
    "<details id='d'><summary id='sum'>More</summary>x</details><a id='l' href='#'>Link</a>"
    "<div id='tree' role='tree'><div id='leaf' role='treeitem'>Leaf</div></div></div>";

// Two screens are built from the same page; one gets a mouse click, the other the action.
// Comparing events, focus and both override maps keeps the two paths equal without writing down
// what each control does.
TEST(AccessibilityAction, ClickDoesWhatAMouseClickDoes) {
  // r1 is left out, as it is checked already, and the tree item is handled separately below
  // because the mouse is no reference for it.
  for (const char* target : {"b", "c", "r2", "sum", "l"}) {
    Screen mouse(CONTROLS), at(CONTROLS);
    mouse.click(target);
    ASSERT_TRUE(perform(at, target, AccessibilityAction::click())) << target;
    EXPECT_EQ(at.drain(), mouse.drain()) << target;
    EXPECT_EQ(at.focused(), mouse.focused()) << target;
    // A click by action must not turn on the visible focus mark, unlike the Focus action in the
    // next test.
    EXPECT_FALSE(at.state.focus_visible) << target;
    EXPECT_EQ(at.state.checked_overrides, mouse.state.checked_overrides) << target;
    EXPECT_EQ(at.state.open_overrides, mouse.state.open_overrides) << target;
  }
  // A tree item, which a mouse click leaves alone, is activated.
  Screen at(CONTROLS);
  ASSERT_TRUE(perform(at, "leaf", AccessibilityAction::click()));
  // The list is exact, so activating the item must not queue a focus event either.
  EXPECT_EQ(at.drain(), (Events{"Activate @leaf"}));
}

TEST(AccessibilityAction, RefusedUnlessAdvertisedAndCurrent) {
  Screen s(
      "<div><button id='b' type='button'>B</button><button id='soft' aria-disabled='true'>Soft</button>"
      "<input id='ro' type='checkbox' readonly=''/><input id='t' readonly='' value='x'/>"
      "<dialog id='closed'>x</dialog><span id='p'>Text</span><input id='off' disabled=''/></div>");
  // The cases run in order on one screen and focus carries over: the Focus on 'ro' expects "Blur
  // @soft" because 'soft' was focused by the first case. Reordering them changes the expected
  // events.
  const struct {
    const char* target;
    AccessibilityActionKind kind;
    bool done;
    Events events;
  } cases[] = {
      {"soft", AccessibilityActionKind::Focus, true, {"Focus @soft"}},
      {"soft", AccessibilityActionKind::Click, false, {}},
      {"ro", AccessibilityActionKind::Click, false, {}},
      {"ro", AccessibilityActionKind::Focus, true, {"Blur @soft", "Focus @ro"}},
      {"t", AccessibilityActionKind::SetValue, false, {}},
      {"closed", AccessibilityActionKind::Dismiss, false, {}},
      {"b", AccessibilityActionKind::Dismiss, false, {}},
      {"b", AccessibilityActionKind::SetValue, false, {}},
      {"p", AccessibilityActionKind::Click, false, {}},
      {"off", AccessibilityActionKind::Focus, false, {}},
  };
  for (const auto& c : cases) {
    // Each action carries the text "v", whatever its kind, so a refused SetValue is refused
    // because of its target and not for lack of a value.
    AccessibilityAction action{c.kind, platform::WipingString("v")};
    EXPECT_EQ(perform(s, c.target, std::move(action)), c.done) << c.target << " " << int(c.kind);
    // Draining after each case checks that a refusal queues nothing and keeps its events out of
    // the next comparison.
    EXPECT_EQ(s.drain(), c.events) << c.target << " " << int(c.kind);
  }
  EXPECT_TRUE(s.state.focus_visible);  // Focus shows it

  // A request of another frame, revision or document, or for a node without one, changes nothing.
  const auto request = [&](std::uint64_t document, ulvo::document::Revision revision, std::uint64_t serial,
                           ulvo::document::NodeId target) {
    return AccessibilityRequest{AccessibilityAction::click(), document, revision, serial, target};
  };
  const auto doc = s.page.doc.instance();
  const auto rev = s.page.doc.revision();
  // Each request differs from a valid one in a single field: the serial, the document, the
  // revision or the node. A refusal can therefore be traced to that field.
  const AccessibilityRequest stale[] = {
      request(doc, rev, s.serial - 1, s["b"]),
      request(doc + 1, rev, s.serial, s["b"]),
      request(doc, ulvo::document::Revision{rev.value + 1}, s.serial, s["b"]),
      request(doc, rev, s.serial, ulvo::document::NodeId{9999}),
  };
  for (const auto& r : stale) EXPECT_FALSE(s.state.accessibility_action(s.page.doc, r, s.serial));
  // The reverse case: the request matches the frame it was made from, but the caller names a later
  // frame as the current one.
  EXPECT_FALSE(s.state.accessibility_action(s.page.doc, request(doc, rev, s.serial, s["b"]), s.serial + 1));
  EXPECT_EQ(s.drain(), Events{});
  // Focus is still where the last accepted Focus action put it, so none of the refused clicks
  // moved it to 'b'.
  EXPECT_EQ(s.focused(), "ro");
  // Frame 7's request after frame 8.
  while (s.serial < 7) s.render();
  // Made while frame 7 is current, then outdated by the single render that follows.
  const AccessibilityRequest seventh = request(doc, s.page.doc.revision(), 7, s["b"]);
  s.render();
  EXPECT_FALSE(s.state.accessibility_action(s.page.doc, seventh, 8));
  // The same click with serial 8 goes through, which shows that the serial was the reason for the
  // refusal above.
  EXPECT_TRUE(s.state.accessibility_action(s.page.doc, request(doc, s.page.doc.revision(), 8, s["b"]), 8));
}

TEST(AccessibilityAction, DismissQueuesTheEventForAnOpenDialog) {
  Screen s("<div><dialog id='d'><button id='in'>In</button></dialog></div>");
  ASSERT_EQ(s.set("d", "open", ""), "");
  s.render();
  // Opening the dialog moves focus into it, so events queued up to here are discarded to leave the
  // Dismiss event alone in the comparison.
  s.drain();
  EXPECT_TRUE(perform(s, "d", AccessibilityAction::dismiss()));
  EXPECT_EQ(s.drain(), (Events{"Dismiss @d"}));
}

TEST(AccessibilityAction, SetValueReplacesTheTextAsThePlatformInputDoes) {
  Screen s("<div><input id='t' value='old'/><textarea id='area'>old</textarea><input id='pw' type='password'/></div>");
  // The cases share one screen, so each starts from the text and focus the previous one left.
  // Repeating "new" gives no events because the text is equal and the field already has focus. A
  // single-line field drops the tab, the line break and the control character, so "a\tb\r\nc\x01"
  // becomes "abc"; the textarea keeps the tab and turns both "\r\n" and "\r" into "\n".
  const struct {
    const char* target;
    std::string text;
    std::string value;  // cleaned as inserted text is
    Events events;
  } cases[] = {
      {"t", "new", "new", {"Focus @t", "Change new @t"}},
      {"t", "new", "new", {}},  // the same text: no change
      {"t", "a\tb\r\nc\x01", "abc", {"Change abc @t"}},
      {"area", "a\r\nb\rc\td", "a\nb\nc\td", {"Blur @t", "Focus @area", "Change a\nb\nc\td @area"}},
      {"pw", "hunter2", "hunter2", {"Blur @area", "Focus @pw", "Change hunter2 @pw"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(perform(s, c.target, AccessibilityAction::set_value(c.text))) << c.text;
    EXPECT_EQ(s.drain(), c.events) << c.text;
    // at() throws when the field has no edit buffer, so this line also checks that the action
    // created one.
    const auto& buffer = s.state.edits.at(s[c.target]);
    EXPECT_EQ(buffer.text(), c.value);
    // Caret and anchor both sit at the end, which leaves nothing selected. For "abc" both are 3,
    // the place from which the Backspace below continues.
    EXPECT_EQ(buffer.caret(), c.value.size());
    EXPECT_EQ(buffer.anchor(), c.value.size());
    EXPECT_FALSE(buffer.composition());
    EXPECT_FALSE(s.state.focus_visible);
  }
  // Keys go on from where the action left the field.
  s.state.set_focus_with(s["t"], false, false);
  s.key("Backspace");
  EXPECT_EQ(s.state.edits.at(s["t"]).text(), "ab");
  // The events are drained once after both steps, so the focus change and the edit appear
  // together, in the order they happened.
  EXPECT_EQ(s.drain(), (Events{"Blur @pw", "Focus @t", "Change ab @t"}));
  const AccessibilitySnapshot tree = tree_of(s);
  EXPECT_EQ(node_of(tree, s["t"]).value, "ab");
  EXPECT_EQ(node_of(tree, s["pw"]).value, std::nullopt);

  // At most 1 MiB.
  const std::string most(ulvo::input::edit::TEXT_LIMIT, 'x');
  // One byte over the limit is refused as a whole: the text is not cut to fit and no event is
  // queued. The same call with exactly the limit succeeds below.
  EXPECT_FALSE(perform(s, "t", AccessibilityAction::set_value(most + "x")));
  EXPECT_EQ(s.drain(), Events{});
  EXPECT_TRUE(perform(s, "t", AccessibilityAction::set_value(most)));
  // Comparing sizes keeps a failure message down to two numbers instead of two texts of 1 MiB.
  EXPECT_EQ(s.state.edits.at(s["t"]).text().size(), most.size());
}

TEST(AccessibilityAction, ClickOnAnOptionOfTheOpenDropDownChoosesIt) {
  Screen s("<div><button id='b'>B</button><select id='s'><option id='a'>a</option><option id='o2'>b</option></select></div>");
  s.click("s");
  s.render();
  // Fatal on failure, since the steps that follow assume the drop-down had opened.
  ASSERT_TRUE(s.state.open_select);
  s.state.set_focus_with(s["b"], false, false);  // focus elsewhere; the popup closes with it
  // Moving focus away closed the popup, so this click opens it afresh. The render after it is
  // needed again to lay out the rows.
  s.click("s");
  s.render();
  ASSERT_TRUE(s.tree->open_popup);
  s.drain();
  EXPECT_TRUE(perform(s, "o2", AccessibilityAction::click()));
  // The change is reported on the select and carries the option's value, here its text "b". There
  // is no focus event because the click on the select had focused it already.
  EXPECT_EQ(s.drain(), (Events{"Change b @s"}));
  EXPECT_EQ(s.focused(), "s");
  EXPECT_FALSE(s.state.open_select);
  // Indexes count from zero, so the second option is 1.
  EXPECT_EQ(s.state.selected_index(s["s"]), 1u);
}

}  // namespace input_accessibility_test
