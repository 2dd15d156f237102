/*
 * Translates between the application's accessibility snapshots and the tree a platform adapter
 * serves. Bridge::update turns a snapshot into a TreeUpdate, numbers its nodes through the
 * Projection, hands the tree to the adapter and then keeps the snapshot. Bridge::request goes the
 * other way: it finds the node behind a platform id in the kept snapshot and builds a request from
 * it, so nothing can be requested before a first update. RecordingAdapter is an adapter that
 * stores what it is given in a shared Record, whose mutex guards the fields that the host and the
 * poster of events both touch.
 */
#include "ulvo_host/accessibility.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace ulvo_host::accessibility {

namespace {

namespace a11y = ulvo::accessibility;
using a11y::AccessibilityActionKind;
using a11y::Role;

// Matches the exact lower-case words; "Menu" or any other text gives none, the same as no text at
// all, and the node is then shown without a popup.
std::optional<PopupKind> popup_kind(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (*text == "menu") return PopupKind::Menu;
  if (*text == "listbox") return PopupKind::Listbox;
  if (*text == "tree") return PopupKind::Tree;
  if (*text == "grid") return PopupKind::Grid;
  if (*text == "dialog") return PopupKind::Dialog;
  return std::nullopt;
}

}  // namespace

std::size_t Projection::KeyHash::operator()(const std::pair<std::uint64_t, NodeId>& key) const noexcept {
  // The multiplication spreads small document numbers over the whole word before the XOR, so that
  // neighbouring documents with equal node ids do not land on neighbouring hashes. Document 0 adds
  // nothing and leaves the node's own hash.
  return static_cast<std::size_t>(key.first * 0x9E3779B97F4A7C15ULL) ^ ulvo::document::IdHasher{}(key.second);
}

// Gives a node its platform id, assigning the next number on first sight and the same number ever
// after, so clients can hold on to ids across updates. The document number is part of the key:
// equal node ids in two documents get different numbers. Bridge::update uses 0 for the window, so
// `next` has to start above it.
std::uint64_t Projection::id(std::uint64_t document, NodeId node) {
  const auto key = std::pair(document, node);
  if (auto it = ids.find(key); it != ids.end()) return it->second;
  // Tested before the increment, so the counter cannot wrap round and hand out 0 or a number
  // already in use. The maximum itself is not assigned.
  if (next == std::numeric_limits<std::uint64_t>::max()) {
    std::fputs("platform accessibility ID space exhausted\n", stderr);
    std::abort();
  }
  const std::uint64_t id = next++;
  ids.emplace(key, id);
  return id;
}

// Looks up without assigning, which lets Bridge::request test nodes against a foreign id without
// growing the table.
std::optional<std::uint64_t> Projection::find(std::uint64_t document, NodeId node) const {
  if (auto it = ids.find(std::pair(document, node)); it != ids.end()) return it->second;
  return std::nullopt;
}

// Mostly one to one, but a few roles depend on other fields of the node: a name, the secret and
// multiline flags, or the actions it accepts.
PlatformRole platform_role(const a11y::AccessibilityNode& node) {
  switch (node.role) {
    case Role::Window: return PlatformRole::Document;
    case Role::Generic: return node.name.empty() ? PlatformRole::GenericContainer : PlatformRole::Group;
    case Role::StaticText: return PlatformRole::Label;
    case Role::Button: return PlatformRole::Button;
    case Role::Link: return PlatformRole::Link;
    case Role::List: return PlatformRole::List;
    case Role::ListItem: return PlatformRole::ListItem;
    case Role::TextInput:
      // Tested before `multiline`, so a secret field stays a password input even when it has
      // several lines.
      if (node.secret) return PlatformRole::PasswordInput;
      return node.multiline ? PlatformRole::MultilineTextInput : PlatformRole::TextInput;
    case Role::CheckBox: return PlatformRole::CheckBox;
    case Role::RadioButton: return PlatformRole::RadioButton;
    case Role::Switch: return PlatformRole::Switch;
    case Role::Dialog: return PlatformRole::Dialog;
    case Role::Image: return PlatformRole::Image;
    case Role::Heading: return PlatformRole::Heading;
    case Role::Tab: return PlatformRole::Tab;
    case Role::TabList: return PlatformRole::TabList;
    case Role::Tree: return PlatformRole::Tree;
    case Role::TreeItem: return PlatformRole::TreeItem;
    case Role::TabPanel: return PlatformRole::TabPanel;
    case Role::ListBox: return PlatformRole::ListBox;
    case Role::ListBoxOption: return PlatformRole::ListBoxOption;
    case Role::Menu: return PlatformRole::Menu;
    case Role::MenuItem: return PlatformRole::MenuItem;
    case Role::MenuItemCheckBox: return PlatformRole::MenuItemCheckBox;
    case Role::MenuItemRadio: return PlatformRole::MenuItemRadio;
    case Role::Separator: return PlatformRole::Splitter;
    case Role::ProgressIndicator: return PlatformRole::ProgressIndicator;
    case Role::Slider: return PlatformRole::Slider;
    case Role::ComboBox:
      // A combo box counts as editable when it accepts SetValue; atspi.cpp gives text only to the
      // editable kind.
      return node.accepts(AccessibilityActionKind::SetValue) ? PlatformRole::EditableComboBox : PlatformRole::ComboBox;
    case Role::Grid: return PlatformRole::Grid;
    case Role::Row: return PlatformRole::Row;
    case Role::Cell: return PlatformRole::Cell;
    case Role::Alert: return PlatformRole::Alert;
    case Role::Status: return PlatformRole::Status;
  }
  // Reached only by a value outside the enumerators above. With no `default` in the switch, a
  // compiler can still point out a new role that has no case.
  return PlatformRole::GenericContainer;
}

Bridge::Bridge(std::unique_ptr<AccessibilityAdapter> adapter) : adapter_(std::move(adapter)) {}

// Builds the whole tree anew on each call: first a window node with id 0 whose only child is the
// snapshot's root, then one platform node per snapshot node. The snapshot is stored even if the
// adapter discards the tree.
void Bridge::update(AccessibilitySnapshot snapshot, float scale, std::string_view title) {
  const std::uint64_t doc = snapshot.document;
  const double s = scale;
  TreeUpdate update;
  PlatformNode window;
  window.role = PlatformRole::Window;
  window.label = std::string(title);
  if (snapshot.root) window.children.push_back(projection_.id(doc, *snapshot.root));
  update.nodes.emplace_back(0, std::move(window));

  // Turns node ids into platform ids. A child or label may be named here before its own node is
  // reached in the loop; it gets its number now and the projection returns the same one later.
  const auto ids = [&](const std::vector<NodeId>& nodes) {
    std::vector<std::uint64_t> out;
    out.reserve(nodes.size());
    for (const NodeId n : nodes) out.push_back(projection_.id(doc, n));
    return out;
  };
  for (const a11y::AccessibilityNode& n : snapshot.nodes) {
    PlatformNode p;
    p.role = platform_role(n);
    // Static text carries its words as the value and leaves the label unset; object_of in
    // atspi.cpp reads a Label's name from there.
    if (n.role == Role::StaticText) p.value = n.name;
    else p.label = n.marker ? fmt::format("{} {}", *n.marker, n.name) : n.name;
    p.description = n.description;
    // Comes after the static text case on purpose: an explicit value replaces the name put there.
    if (n.value) p.value = *n.value;
    // Position and size become scaled edges, computed in double. With x = 10, width = 20 and scale
    // 1.5 the left edge is 15 and the right edge (10 + 20) * 1.5 = 45.
    const double x = n.bounds.x, y = n.bounds.y;
    p.bounds = PlatformRect{x * s, y * s, (x + static_cast<double>(n.bounds.width)) * s,
                            (y + static_cast<double>(n.bounds.height)) * s};
    p.children = ids(n.children);
    p.labelled_by = ids(n.labelled_by);
    p.described_by = ids(n.described_by);
    p.controls = ids(n.controls);
    p.disabled = n.disabled;
    p.readonly = n.readonly;
    p.multiselectable = n.multiselectable;
    p.required = n.required;
    p.modal = n.role == Role::Dialog;
    p.invalid = n.invalid;
    p.busy = n.busy;
    p.live = n.live;
    p.level = n.level;
    p.position_in_set = n.pos_in_set;
    p.size_of_set = n.set_size;
    if (n.mixed) p.toggled = Toggled::Mixed;
    // Runs after the mixed test, so a definite checked state wins when both are given. With
    // neither, `toggled` stays unset, which differs from False.
    if (n.checked) p.toggled = *n.checked ? Toggled::True : Toggled::False;
    p.selected = n.selected;
    p.expanded = n.expanded;
    p.has_popup = popup_kind(n.has_popup);
    for (const AccessibilityActionKind kind : n.actions) {
      switch (kind) {
        case AccessibilityActionKind::Focus: p.actions.push_back(PlatformAction::Focus); break;
        case AccessibilityActionKind::Click: p.actions.push_back(PlatformAction::Click); break;
        case AccessibilityActionKind::SetValue: p.actions.push_back(PlatformAction::SetValue); break;
        // Has no platform action here, so clients are not offered it.
        case AccessibilityActionKind::Dismiss: break;
      }
    }
    update.nodes.emplace_back(projection_.id(doc, n.node), std::move(p));
  }
  // Without a focused node the focus falls to the window, id 0.
  update.focus = snapshot.focus ? projection_.id(doc, *snapshot.focus) : 0;
  update.root = 0;
  adapter_->update_if_active(std::move(update));
  // The move has to come last: the loop, the focus and the root above all read from the snapshot.
  snapshot_ = std::move(snapshot);
}

// Turns a platform request into one for the application. It gives none when the bridge is
// inactive, no snapshot is held, the target is not in the latest snapshot, or the data does not
// fit the action.
std::optional<AccessibilityRequest> Bridge::request(PlatformRequest request) {
  if (!active || !snapshot_ || snapshot_->nodes.empty()) return std::nullopt;
  const a11y::AccessibilityNode* found = nullptr;
  for (const auto& n : snapshot_->nodes) {
    // Compares an optional with the target, so a node that was never given an id cannot match.
    if (projection_.find(snapshot_->document, n.node) == request.target) {
      found = &n;
      break;
    }
  }
  if (found == nullptr) return std::nullopt;
  a11y::AccessibilityAction action;
  switch (request.action) {
    case PlatformAction::Click:
      if (request.data) return std::nullopt;
      action = a11y::AccessibilityAction::click();
      break;
    case PlatformAction::Focus:
      if (request.data) return std::nullopt;
      action = a11y::AccessibilityAction::focus();
      break;
    case PlatformAction::SetValue: {
      // SetValue needs a string; missing data or another kind of data leaves `text` null. The
      // string is moved on rather than copied, so no second copy of what may be a password is made
      // here.
      auto* text = request.data ? std::get_if<platform::WipingString>(&*request.data) : nullptr;
      if (text == nullptr) return std::nullopt;
      action = a11y::AccessibilityAction{AccessibilityActionKind::SetValue, std::move(*text)};
      break;
    }
    default: return std::nullopt;
  }
  // The snapshot's document, revision and serial go along, naming the state the client's request
  // was resolved against.
  return AccessibilityRequest{std::move(action), snapshot_->document, snapshot_->revision, snapshot_->serial,
                              found->node};
}

AdapterFactory RecordingAdapter::factory(std::shared_ptr<Record> record) {
  // The closure shares ownership of the record, so the creator can go on reading it beside the
  // adapter. The proxy is stored under the lock because post may read it from another thread.
  return [record](native::Window&, std::shared_ptr<native::Proxy> proxy) -> std::unique_ptr<AccessibilityAdapter> {
    {
      std::lock_guard lock(record->mutex);
      record->proxy = std::move(proxy);
    }
    return std::make_unique<RecordingAdapter>(record);
  };
}

// Queues an event as if a platform client had sent it. The active flag changes under the same lock
// as the queue, so update_if_active sees both or neither. False means there was no proxy or it
// refused the wake-up; the event stays queued all the same.
bool RecordingAdapter::post(Record& record, AdapterEvent event) {
  std::shared_ptr<native::Proxy> proxy;
  {
    std::lock_guard lock(record.mutex);
    if (event.kind == AdapterEvent::Kind::InitialTreeRequested) record.active = true;
    if (event.kind == AdapterEvent::Kind::Deactivated) record.active = false;
    record.events.push_back(std::move(event));
    proxy = record.proxy;
  }
  // Sent after the lock is released, on a copied pointer, so whatever the send sets off can take
  // the record's lock.
  return proxy != nullptr && proxy->send(HostEvent::Accessibility);
}

void RecordingAdapter::window_event(const native::WindowEvent&) {
  std::lock_guard lock(record_->mutex);
  ++record_->window_events;
}

void RecordingAdapter::update_if_active(TreeUpdate update) {
  std::lock_guard lock(record_->mutex);
  // Trees arriving before InitialTreeRequested or after Deactivated are only counted.
  if (record_->active) record_->updates.push_back(std::move(update));
  else ++record_->discarded;
}

std::vector<AdapterEvent> RecordingAdapter::take_events() {
  std::lock_guard lock(record_->mutex);
  std::vector<AdapterEvent> out(std::make_move_iterator(record_->events.begin()),
                                std::make_move_iterator(record_->events.end()));
  // The elements were moved from but are still in the container, so they must be cleared or the
  // next call would return them again as husks.
  record_->events.clear();
  return out;
}

}  // namespace ulvo_host::accessibility
