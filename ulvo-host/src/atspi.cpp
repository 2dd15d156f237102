/*
 * Turns a platform-neutral accessibility tree into AT-SPI objects and works out which events lead
 * from one tree to the next. `build` converts each node with object_of, then links parents and
 * spreads live-region attributes in later passes, because those need the full set of objects.
 * `changes` compares two such models by id and lists events in the order they should be sent. None
 * of this touches D-Bus; the adapter that serves the model queries it through Model::find,
 * Model::index_in_parent and the Object methods. On macOS the file also supplies the factory,
 * which yields a recording adapter.
 */
#include "ulvo_host/atspi.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace ulvo_host::atspi {

namespace {

using accessibility::PlatformNode;
using accessibility::PlatformRole;
using accessibility::Toggled;

// The one is widened to 64 bits before the shift, since states with numbers from 32 up would
// overflow an int. State 33, for example, ends up as bit 1 of the upper of the two 32-bit words
// sent over D-Bus.
std::uint64_t bit(State s) { return std::uint64_t{1} << static_cast<unsigned>(s); }

// Several platform roles share one AT-SPI role, and their difference survives elsewhere:
// single-line and multi-line inputs are both ENTRY and differ in states, and an editable combo box
// differs from a plain one by its text.
std::uint32_t role_of(PlatformRole r) {
  switch (r) {
    case PlatformRole::Window: return role::FRAME;
    case PlatformRole::Document: return role::DOCUMENT_FRAME;
    case PlatformRole::GenericContainer: return role::SECTION;
    case PlatformRole::Group: return role::GROUPING;
    case PlatformRole::Label: return role::LABEL;
    case PlatformRole::Button: return role::PUSH_BUTTON;
    case PlatformRole::Link: return role::LINK;
    case PlatformRole::List: return role::LIST;
    case PlatformRole::ListItem: return role::LIST_ITEM;
    case PlatformRole::TextInput:
    case PlatformRole::MultilineTextInput: return role::ENTRY;
    case PlatformRole::PasswordInput: return role::PASSWORD_TEXT;
    case PlatformRole::CheckBox: return role::CHECK_BOX;
    case PlatformRole::RadioButton: return role::RADIO_BUTTON;
    case PlatformRole::Switch: return role::TOGGLE_BUTTON;  // this AT-SPI has no switch role
    case PlatformRole::Dialog: return role::DIALOG;
    case PlatformRole::Image: return role::IMAGE;
    case PlatformRole::Heading: return role::HEADING;
    case PlatformRole::Tab: return role::PAGE_TAB;
    case PlatformRole::TabList: return role::PAGE_TAB_LIST;
    case PlatformRole::Tree: return role::TREE;
    case PlatformRole::TreeItem: return role::TREE_ITEM;
    case PlatformRole::TabPanel: return role::PANEL;
    case PlatformRole::ListBox: return role::LIST_BOX;
    case PlatformRole::ListBoxOption: return role::LIST_ITEM;
    case PlatformRole::Menu: return role::MENU;
    case PlatformRole::MenuItem: return role::MENU_ITEM;
    case PlatformRole::MenuItemCheckBox: return role::CHECK_MENU_ITEM;
    case PlatformRole::MenuItemRadio: return role::RADIO_MENU_ITEM;
    case PlatformRole::Splitter: return role::SEPARATOR;
    case PlatformRole::ProgressIndicator: return role::PROGRESS_BAR;
    case PlatformRole::Slider: return role::SLIDER;
    case PlatformRole::ComboBox:
    case PlatformRole::EditableComboBox: return role::COMBO_BOX;
    case PlatformRole::Grid: return role::TABLE;
    case PlatformRole::Row: return role::TABLE_ROW;
    case PlatformRole::Cell: return role::TABLE_CELL;
    case PlatformRole::Alert: return role::ALERT;
    case PlatformRole::Status: return role::STATUS_BAR;
  }
  return role::SECTION;
}

// The roles whose value is exposed as editable or readable text. A plain ComboBox is left out, so
// it gets neither the Text interface nor a line state.
bool text_field(PlatformRole r) {
  return r == PlatformRole::TextInput || r == PlatformRole::MultilineTextInput || r == PlatformRole::PasswordInput ||
         r == PlatformRole::EditableComboBox;
}

// These roles report Checkable even while `toggled` is unset; Checked and Indeterminate are added
// separately in object_of.
bool checkable(PlatformRole r) {
  return r == PlatformRole::CheckBox || r == PlatformRole::RadioButton || r == PlatformRole::Switch ||
         r == PlatformRole::MenuItemCheckBox || r == PlatformRole::MenuItemRadio;
}

// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11 and -10.5 gives -11. Values
// beyond two thousand million either way are clamped, which keeps the result inside 32 bits.
std::int32_t pixel(double v) {
  // Written as a negated comparison so that NaN enters this branch as well; it is the one value
  // unequal to itself and becomes 0.
  if (!(v > -2e9)) return v != v ? 0 : -2000000000;
  if (v > 2e9) return 2000000000;
  return static_cast<std::int32_t>(std::lround(v));
}

// The words are those popup_kind in accessibility.cpp accepts, so a popup kind leaves as the text
// it came in as.
std::string_view popup_name(accessibility::PopupKind kind) {
  switch (kind) {
    case accessibility::PopupKind::Menu: return "menu";
    case accessibility::PopupKind::Listbox: return "listbox";
    case accessibility::PopupKind::Tree: return "tree";
    case accessibility::PopupKind::Grid: return "grid";
    case accessibility::PopupKind::Dialog: return "dialog";
  }
  return "menu";
}

// AT-SPI relation types.
constexpr std::uint32_t LABELLED_BY = 2, CONTROLLER_FOR = 3, DESCRIBED_BY = 18;

// Converts one node without looking at others, so parent links and inherited attributes are left
// for build. `focused` is decided by the caller, and `at` moves window-relative bounds to the
// screen.
Object object_of(const PlatformNode& p, bool focused, const Placement& at) {
  Object o;
  o.role = role_of(p.role);
  // A Label keeps its words in `value`, as Bridge::update puts them there; the other roles use the
  // label.
  o.name = p.role == PlatformRole::Label ? p.value.value_or("") : p.label.value_or("");
  o.description = p.description.value_or("");
  std::uint64_t s = bit(State::Visible) | bit(State::Showing);
  if (!p.disabled) s |= bit(State::Enabled) | bit(State::Sensitive);
  if (p.busy) s |= bit(State::Busy);
  if (p.required) s |= bit(State::Required);
  if (p.invalid) s |= bit(State::InvalidEntry);
  if (p.multiselectable) s |= bit(State::Multiselectable);
  if (p.modal) s |= bit(State::Modal);
  if (p.has_popup) s |= bit(State::HasPopup);
  // Focusable follows from the offered action, not from the role.
  const bool takes_focus = std::find(p.actions.begin(), p.actions.end(), PlatformAction::Focus) != p.actions.end();
  if (takes_focus) s |= bit(State::Focusable);
  if (focused) s |= bit(State::Focused);
  if (checkable(p.role)) s |= bit(State::Checkable);
  if (p.toggled == Toggled::True) s |= bit(State::Checked);
  if (p.toggled == Toggled::Mixed) s |= bit(State::Indeterminate);
  // An unset `expanded` means the object cannot expand and adds no state. False gives Expandable
  // and Collapsed, true gives Expandable and Expanded. `selected` works the same way, except that
  // false adds only Selectable.
  if (p.expanded) s |= bit(State::Expandable) | (*p.expanded ? bit(State::Expanded) : bit(State::Collapsed));
  if (p.selected) s |= bit(State::Selectable) | (*p.selected ? bit(State::Selected) : 0);
  const bool sets_value = std::find(p.actions.begin(), p.actions.end(), PlatformAction::SetValue) != p.actions.end();
  if (text_field(p.role)) {
    s |= p.role == PlatformRole::MultilineTextInput ? bit(State::MultiLine) : bit(State::SingleLine);
    if (sets_value && !p.readonly) s |= bit(State::Editable);
    // `editable` decides whether the EditableText interface is offered and depends on the action
    // alone, while the Editable state above also requires that the field is not read-only.
    o.editable = sets_value;
    // Set even when there is no value, so an empty field still offers the Text interface.
    o.text = p.value.value_or("");
  }
  // Static text is not marked read-only, as that state is kept here for controls.
  if (p.readonly && p.role != PlatformRole::Label) s |= bit(State::ReadOnly);
  if (p.role == PlatformRole::Label) o.text = o.name;
  if (p.role == PlatformRole::Slider || p.role == PlatformRole::ProgressIndicator) {
    double v = 0;
    const std::string text = p.value.value_or("");
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Accepts the text only if all of it is a finite number: "0.5" gives 0.5, while "50%", an
    // empty text and "inf" leave the value unset, and the Value interface is then not offered.
    if (ec == std::errc{} && end == text.data() + text.size() && std::isfinite(v)) o.value = v;
  }
  o.states = s;
  for (const PlatformAction a : p.actions) {
    // Only clicks become AT-SPI actions; focusing and setting text are reached through the
    // Component and EditableText interfaces. Object::action_names filters the same way, so an
    // index into the names is also an index into `actions`.
    if (a == PlatformAction::Click) o.actions.push_back(a);
  }
  o.children = p.children;
  if (p.level) o.attributes.emplace_back("level", fmt::format("{}", *p.level));
  if (p.position_in_set) o.attributes.emplace_back("posinset", fmt::format("{}", *p.position_in_set));
  if (p.size_of_set) o.attributes.emplace_back("setsize", fmt::format("{}", *p.size_of_set));
  if (p.has_popup) o.attributes.emplace_back("haspopup", std::string(popup_name(*p.has_popup)));
  if (!p.labelled_by.empty()) o.relations.emplace_back(LABELLED_BY, p.labelled_by);
  if (!p.described_by.empty()) o.relations.emplace_back(DESCRIBED_BY, p.described_by);
  if (!p.controls.empty()) o.relations.emplace_back(CONTROLLER_FOR, p.controls);
  if (p.bounds) {
    const auto& b = *p.bounds;
    // Width and height are rounded from the exact difference, not taken between rounded edges.
    // Left 0.4 and right 10.6 give a width of pixel(10.2) = 10, where the rounded edges 0 and 11
    // would give 11.
    o.extents = {at.x + pixel(b.left), at.y + pixel(b.top), pixel(b.right - b.left), pixel(b.bottom - b.top)};
  }
  return o;
}

}  // namespace

// These words are the detail of the StateChanged events that `changes` produces, so clients match
// on them exactly.
std::string_view state_name(State state) {
  switch (state) {
    case State::Active: return "active";
    case State::Busy: return "busy";
    case State::Checked: return "checked";
    case State::Collapsed: return "collapsed";
    case State::Editable: return "editable";
    case State::Enabled: return "enabled";
    case State::Expandable: return "expandable";
    case State::Expanded: return "expanded";
    case State::Focusable: return "focusable";
    case State::Focused: return "focused";
    case State::Modal: return "modal";
    case State::MultiLine: return "multi-line";
    case State::Multiselectable: return "multiselectable";
    case State::Selectable: return "selectable";
    case State::Selected: return "selected";
    case State::Sensitive: return "sensitive";
    case State::Showing: return "showing";
    case State::SingleLine: return "single-line";
    case State::Visible: return "visible";
    case State::Indeterminate: return "indeterminate";
    case State::Required: return "required";
    case State::InvalidEntry: return "invalid-entry";
    case State::Checkable: return "checkable";
    case State::HasPopup: return "has-popup";
    case State::ReadOnly: return "read-only";
  }
  return "invalid";
}

// Names depend on the role: "toggle" for the checkable ones, "press" for push buttons, "click"
// otherwise. In `role::CHECK_BOX` the part before `::` finds the namespace, although a member
// called `role` is in scope.
std::vector<std::string> Object::action_names() const {
  std::vector<std::string> out;
  const bool toggles = role == role::CHECK_BOX || role == role::RADIO_BUTTON || role == role::TOGGLE_BUTTON ||
                       role == role::CHECK_MENU_ITEM || role == role::RADIO_MENU_ITEM;
  for (const PlatformAction a : actions) {
    if (a == PlatformAction::Click) out.emplace_back(toggles ? "toggle" : role == role::PUSH_BUTTON ? "press" : "click");
  }
  return out;
}

// The optional interfaces follow from the data held: actions, text, editability and value. Whoever
// fills an Object therefore also decides what clients may call on it.
std::vector<std::string> Object::interfaces() const {
  std::vector<std::string> out{"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"};
  if (!actions.empty()) out.emplace_back("org.a11y.atspi.Action");
  if (text) out.emplace_back("org.a11y.atspi.Text");
  if (editable) out.emplace_back("org.a11y.atspi.EditableText");
  if (value) out.emplace_back("org.a11y.atspi.Value");
  return out;
}

// The pointer leads into the model and ends with it, so a caller must not keep it past a
// replacement of the model.
const Object* Model::find(std::uint64_t id) const {
  const auto it = objects.find(id);
  return it != objects.end() ? &it->second : nullptr;
}

// The position in the parent's children list. Unknown objects, those directly under the
// application and those whose parent is not in the model give 0.
std::size_t Model::index_in_parent(std::uint64_t id) const {
  const Object* o = find(id);
  if (o == nullptr || o->parent == APPLICATION) return 0;
  const Object* parent = find(o->parent);
  if (parent == nullptr) return 0;
  const auto at = std::find(parent->children.begin(), parent->children.end(), id);
  return static_cast<std::size_t>(at - parent->children.begin());
}

// Makes the model in three passes: objects first, then parent links, then live regions. The later
// passes look objects up by id and so need the first to be complete.
Model build(const TreeUpdate& update, const Placement& placement) {
  Model m;
  m.focus = update.focus;
  m.objects.reserve(update.nodes.size());
  for (const auto& [id, node] : update.nodes) {
    // Focus on id 0 means that no node has it, so the window does not get the Focused state.
    Object o = object_of(node, id == update.focus && id != 0, placement);
    if (id == 0) {
      m.title = o.name;
      // The window's box comes from the placement instead of the tree. The sizes are capped at
      // 2^30 before the cast, so a huge unsigned value cannot turn negative.
      o.extents = {placement.x, placement.y, static_cast<std::int32_t>(std::min<std::uint32_t>(placement.width, 1u << 30)),
                   static_cast<std::int32_t>(std::min<std::uint32_t>(placement.height, 1u << 30))};
      // Replaces the states object_of computed rather than adding to them; Active is a state that
      // only the window gets.
      o.states = bit(State::Visible) | bit(State::Showing) | bit(State::Enabled) | bit(State::Sensitive) |
                 (placement.active ? bit(State::Active) : 0);
    }
    // If an id occurs twice in the update, the later node wins.
    m.objects.insert_or_assign(id, std::move(o));
  }
  // Parents from the children lists; a live region marks what it holds.
  for (auto& [id, o] : m.objects) {
    for (const std::uint64_t child : o.children) {
      // A child id with no object is passed over here but stays in the children list.
      if (auto it = m.objects.find(child); it != m.objects.end()) it->second.parent = id;
    }
  }
  for (const auto& [id, node] : update.nodes) {
    if (!node.live) continue;
    // `at` cannot fail, since the first pass inserted an object for every node of the update.
    m.objects.at(id).attributes.emplace_back("live", *node.live);
    std::vector<std::uint64_t> stack{id};
    while (!stack.empty()) {
      const std::uint64_t at = stack.back();
      stack.pop_back();
      auto it = m.objects.find(at);
      if (it == m.objects.end()) continue;
      auto& attrs = it->second.attributes;
      // The first region in update order to reach an object sets its "container-live"; a later
      // region leaves that value alone but still goes on to the children. The region itself is on
      // the stack too and so gets the attribute as well.
      if (std::none_of(attrs.begin(), attrs.end(), [](const auto& a) { return a.first == "container-live"; }))
        attrs.emplace_back("container-live", *node.live);
      for (const std::uint64_t child : it->second.children) stack.push_back(child);
    }
  }
  return m;
}

// Lists events in sending order: focus first, then what changed in each surviving object, and last
// the removed objects. Objects are matched by id, which is why ids must stay the same between
// updates.
std::vector<Event> changes(const Model& before, const Model& after) {
  std::vector<Event> out;
  if (before.focus != after.focus) {
    // The loss of focus is reported only if the old object still exists; a removed one is covered
    // by its RemoveAccessible event.
    if (before.focus != 0 && after.find(before.focus) != nullptr)
      out.push_back({Event::Kind::StateChanged, before.focus, "focused", 0, 0, 0});
    if (after.focus != 0) {
      out.push_back({Event::Kind::StateChanged, after.focus, "focused", 1, 0, 0});
      out.push_back({Event::Kind::Focus, after.focus, "", 0, 0, 0});
    }
  }
  // Only these states are compared. Focused is missing because the block above has already
  // reported it.
  constexpr State watched[] = {State::Checked, State::Indeterminate, State::Busy,     State::Enabled,
                               State::Sensitive, State::Expanded,    State::Selected, State::Editable,
                               State::Active};
  for (const auto& [id, now] : after.objects) {
    const Object* was = before.find(id);
    // A new object gets no events of its own; it is announced by the "add" event of the parent
    // that now lists it.
    if (was == nullptr) continue;
    if (was->name != now.name) out.push_back({Event::Kind::PropertyChange, id, "accessible-name", 0, 0, now.name});
    if (was->description != now.description)
      out.push_back({Event::Kind::PropertyChange, id, "accessible-description", 0, 0, now.description});
    if (was->text != now.text) {
      // Whole texts out and in; lengths count characters, as the Text interface does.
      const auto chars = [](const std::string& t) {
        // Counts the bytes that do not continue a UTF-8 sequence, so "né", three bytes, counts 2.
        return static_cast<std::int32_t>(std::count_if(t.begin(), t.end(), [](char c) { return (c & 0xC0) != 0x80; }));
      };
      // Absent and empty texts bring no delete or insert event, so a text going from unset to
      // empty is silent.
      if (was->text && !was->text->empty())
        out.push_back({Event::Kind::TextChanged, id, "delete", 0, chars(*was->text), *was->text});
      if (now.text && !now.text->empty())
        out.push_back({Event::Kind::TextChanged, id, "insert", 0, chars(*now.text), *now.text});
    }
    for (const State s : watched) {
      if (was->has(s) != now.has(s))
        out.push_back({Event::Kind::StateChanged, id, std::string(state_name(s)), now.has(s) ? 1 : 0, 0, 0});
    }
    // Going from children 4, 5, 6 to 4, 7 gives remove 6 at 2, remove 5 at 1, then add 7 at 1.
    // Children that merely swap places bring no event, as both lists hold them.
    if (was->children != now.children) {
      // Removals from the last down, so each index is right when its event is read; then the
      // additions in order.
      for (std::size_t i = was->children.size(); i-- > 0;) {
        const std::uint64_t child = was->children[i];
        if (std::find(now.children.begin(), now.children.end(), child) == now.children.end())
          out.push_back({Event::Kind::ChildrenChanged, id, "remove", static_cast<std::int32_t>(i), 0, child});
      }
      for (std::size_t i = 0; i < now.children.size(); ++i) {
        const std::uint64_t child = now.children[i];
        if (std::find(was->children.begin(), was->children.end(), child) == was->children.end())
          out.push_back({Event::Kind::ChildrenChanged, id, "add", static_cast<std::int32_t>(i), 0, child});
      }
    }
  }
  for (const auto& [id, was] : before.objects) {
    // Comes after the ChildrenChanged events, so a client learns that a child has left its parent
    // before its cache entry is dropped.
    if (after.find(id) == nullptr) out.push_back({Event::Kind::RemoveAccessible, id, "", 0, 0, id});
  }
  return out;
}

}  // namespace ulvo_host::atspi

#if defined(__APPLE__)
// macOS serves no AT-SPI: the host keeps the recording adapter there.
namespace ulvo_host::atspi {
std::unique_ptr<accessibility::AccessibilityAdapter> connect(native::Window&, std::shared_ptr<native::Proxy>) {
  // Null tells the caller that there is no bus adapter to use.
  return nullptr;
}
accessibility::AdapterFactory platform_factory() {
  return [](native::Window&, std::shared_ptr<native::Proxy>) -> std::unique_ptr<accessibility::AccessibilityAdapter> {
    // Each window gets a record of its own, so adapters do not share events or trees.
    return std::make_unique<accessibility::RecordingAdapter>(std::make_shared<accessibility::RecordingAdapter::Record>());
  };
}
}  // namespace ulvo_host::atspi
#endif
