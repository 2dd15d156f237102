#pragma once
// The accessibility tree of one rendered frame as plain data: one record per exposed element (and
// per structural ancestor, text run and open popup option), with its role, name, states, bounds,
// relations and the actions assistive technology may ask for; and the request that comes back
// from the platform, naming the frame it was made from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/support/wiping.hpp"
#include "ulvo/document/ids.hpp"
#include "ulvo/text/box.hpp"

namespace ulvo::accessibility {

using document::NodeId;
using document::Revision;
using text::Rect;

enum class Role : std::uint8_t {
  Window = 0,
  Generic = 1,
  StaticText = 2,
  Button = 3,
  Link = 4,
  List = 5,
  ListItem = 6,
  TextInput = 7,
  CheckBox = 8,
  RadioButton = 9,
  Switch = 10,
  Dialog = 11,
  Image = 12,
  Heading = 13,
  Tab = 14,
  TabList = 15,
  Tree = 16,
  TreeItem = 17,
  TabPanel = 18,
  ListBox = 19,
  ListBoxOption = 20,
  Menu = 21,
  MenuItem = 22,
  MenuItemCheckBox = 23,
  MenuItemRadio = 24,
  Separator = 25,
  ProgressIndicator = 26,
  Slider = 27,
  ComboBox = 28,
  Grid = 29,
  Row = 30,
  Cell = 31,
  Alert = 32,   // a notice that must be announced at once
  Status = 33,  // a notice announced when the user is idle
};

enum class AccessibilityActionKind : std::uint8_t { Focus = 0, Click = 1, SetValue = 2, Dismiss = 3 };

// What assistive technology asks of a node. The text of a SetValue may be a password: it lives in
// a wiping string, zeroed when the action is dropped.
struct AccessibilityAction {
  AccessibilityActionKind kind = AccessibilityActionKind::Focus;
  platform::WipingString text;  // SetValue only

  static AccessibilityAction focus() { return {AccessibilityActionKind::Focus, {}}; }
  static AccessibilityAction click() { return {AccessibilityActionKind::Click, {}}; }
  static AccessibilityAction dismiss() { return {AccessibilityActionKind::Dismiss, {}}; }
  static AccessibilityAction set_value(std::string_view text) {
    return {AccessibilityActionKind::SetValue, platform::WipingString(text)};
  }
  friend bool operator==(const AccessibilityAction&, const AccessibilityAction&) = default;
};

struct AccessibilityNode {
  std::optional<std::size_t> level;
  std::optional<std::size_t> pos_in_set;
  std::optional<std::size_t> set_size;
  std::vector<NodeId> children;
  std::string name;
  std::string description;
  std::vector<NodeId> labelled_by;
  std::vector<NodeId> described_by;
  std::vector<NodeId> controls;
  std::vector<AccessibilityActionKind> actions;
  std::optional<std::string> marker;
  std::optional<std::string> has_popup;  // "menu", "listbox", "tree", "grid" or "dialog"
  std::optional<std::string> value;      // never for a secret field
  // A live region: "polite" or "assertive" (from aria-live, else the alert or status role).
  std::optional<std::string> live;
  NodeId node;
  Rect bounds;  // CSS pixels
  bool disabled = false;
  bool readonly = false;
  bool required = false;
  bool invalid = false;
  bool busy = false;
  bool focusable = false;
  bool focused = false;
  bool secret = false;
  bool multiline = false;
  bool multiselectable = false;
  bool mixed = false;
  std::optional<bool> checked;
  std::optional<bool> selected;
  std::optional<bool> expanded;
  Role role = Role::Generic;

  bool accepts(AccessibilityActionKind kind) const noexcept;
  friend bool operator==(const AccessibilityNode&, const AccessibilityNode&) = default;
};

struct AccessibilitySnapshot {
  std::optional<NodeId> root;
  std::optional<NodeId> focus;
  std::vector<AccessibilityNode> nodes;  // document order
  std::uint64_t document = 0;            // the document's identity
  Revision revision;
  std::uint64_t serial = 0;  // the renderer's frame serial

  const AccessibilityNode* find(NodeId node) const noexcept;
  friend bool operator==(const AccessibilitySnapshot&, const AccessibilitySnapshot&) = default;
};

struct AccessibilityRequest {
  AccessibilityAction action;
  std::uint64_t document = 0;
  Revision revision;
  std::uint64_t serial = 0;
  NodeId target;
  friend bool operator==(const AccessibilityRequest&, const AccessibilityRequest&) = default;
};

}  // namespace ulvo::accessibility
