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

constexpr const char* ROLES[] = {"Window",   "Generic",  "StaticText",   "Button",         "Link",
                                 "List",     "ListItem", "TextInput",    "CheckBox",       "RadioButton",
                                 "Switch",   "Dialog",   "Image",        "Heading",        "Tab",
                                 "TabList",  "Tree",     "TreeItem",     "TabPanel",       "ListBox",
                                 "ListBoxOption", "Menu", "MenuItem",    "MenuItemCheckBox", "MenuItemRadio",
                                 "Separator", "ProgressIndicator", "Slider", "ComboBox",   "Grid",
                                 "Row",      "Cell"};

std::string tri(const char* name, std::optional<bool> v) {
  return v ? fmt::format(" {}={}", name, *v ? 1 : 0) : "";
}

// One line per node: who, role, name, then what is set.
std::string row(const Screen& s, const AccessibilityNode& n) {
  std::string who = s.name(n.node);
  if (who[0] == '#') who = "text";
  std::string out = fmt::format("{} {} '{}'", who, ROLES[static_cast<int>(n.role)], n.name);
  if (!n.description.empty()) out += fmt::format(" desc='{}'", n.description);
  if (n.value) out += fmt::format(" value='{}'", *n.value);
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
  const auto ids = [&](const char* what, const std::vector<ulvo::document::NodeId>& list) {
    if (list.empty()) return std::string();
    std::string t = fmt::format(" {}=", what);
    for (std::size_t i = 0; i < list.size(); ++i) t += (i ? "," : "") + s.name(list[i]);
    return t;
  };
  out += ids("by", n.labelled_by) + ids("descby", n.described_by) + ids("controls", n.controls);
  if (!n.actions.empty()) {
    out += " [";
    constexpr const char* kinds[] = {"Focus", "Click", "SetValue", "Dismiss"};
    for (std::size_t i = 0; i < n.actions.size(); ++i) out += (i ? " " : "") + std::string(kinds[int(n.actions[i])]);
    out += "]";
  }
  EXPECT_EQ(n.focusable, !n.actions.empty() && n.actions.front() == ulvo::accessibility::AccessibilityActionKind::Focus)
      << who;
  return out;
}

std::vector<std::string> rows(const Screen& s, const AccessibilitySnapshot& tree) {
  std::vector<std::string> out;
  for (const auto& n : tree.nodes) out.push_back(row(s, n));
  return out;
}

AccessibilitySnapshot tree_of(const Screen& s) {
  auto tree = s.state.accessibility_snapshot(s.page.doc, s.serial);
  EXPECT_TRUE(tree);
  return tree.value_or(AccessibilitySnapshot{});
}

const AccessibilityNode& node_of(const AccessibilitySnapshot& tree, ulvo::document::NodeId node) {
  const AccessibilityNode* n = tree.find(node);
  EXPECT_NE(n, nullptr);
  static const AccessibilityNode none;
  return n != nullptr ? *n : none;
}

using Rows = std::vector<std::string>;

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
  EXPECT_EQ(rows(s, tree),
            (Rows{
                "#1 Generic ''",
                "form Generic ''",
                "l-user StaticText 'User name'",
                "user TextInput 'User name' value='ann' required [Focus Click SetValue]",
                "l-rem StaticText 'Remember me'",
                "remember CheckBox 'Remember me' checked=1 [Focus Click]",
                "pw TextInput 'Pass word' secret [Focus Click SetValue]",
                "code TextInput 'Code Code' desc='Six hidden digits' value='' readonly invalid by=code-label,code-label "
                "descby=hint [Focus Click]",
                "hint StaticText 'Six digits'",
                "go Button 'Sign in' [Focus Click]",
                "later Button 'Later' disabled [Focus]",
                "off Button 'Off' disabled",
                "size ComboBox '' value=... ",
            }));
  (void)a11y::collapse;
}

}  // namespace input_accessibility_test
