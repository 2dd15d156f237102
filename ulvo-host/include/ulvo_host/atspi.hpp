#pragma once
// The window's accessibility on Linux desktops: the bridge's platform trees served to assistive
// technology over AT-SPI2's D-Bus protocol. What a client reads (roles, names, states, screen
// extents, text, values, actions) is computed here from each tree; so are the events a client
// hears, from the difference between two trees. The D-Bus side lives in src/atspi_dbus.cpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ulvo_host/accessibility.hpp"

namespace ulvo_host::atspi {

using accessibility::PlatformAction;
using accessibility::TreeUpdate;

// The application object, parent of the window's frame (platform id 0). The projection never
// hands out the largest id, so it names no node of the tree.
inline constexpr std::uint64_t APPLICATION = ~std::uint64_t{0};

// AT-SPI's numbers for the roles and states used here.
namespace role {
inline constexpr std::uint32_t ALERT = 2, CHECK_BOX = 7, CHECK_MENU_ITEM = 8, COMBO_BOX = 11, DIALOG = 16,
                               FRAME = 23, IMAGE = 27, LABEL = 29, LIST = 31, LIST_ITEM = 32, MENU = 33,
                               MENU_ITEM = 35, PAGE_TAB = 37, PAGE_TAB_LIST = 38, PANEL = 39, PASSWORD_TEXT = 40,
                               PROGRESS_BAR = 42, PUSH_BUTTON = 43, RADIO_BUTTON = 44, RADIO_MENU_ITEM = 45,
                               SEPARATOR = 50, SLIDER = 51, STATUS_BAR = 54, TABLE = 55, TABLE_CELL = 56,
                               TOGGLE_BUTTON = 62, TREE = 65, APPLICATION = 75, ENTRY = 79, DOCUMENT_FRAME = 82,
                               HEADING = 83, SECTION = 85, LINK = 88, TABLE_ROW = 90, TREE_ITEM = 91,
                               LIST_BOX = 98, GROUPING = 99;
}
enum class State : std::uint8_t {
  Active = 1,
  Busy = 3,
  Checked = 4,
  Collapsed = 5,
  Editable = 7,
  Enabled = 8,
  Expandable = 9,
  Expanded = 10,
  Focusable = 11,
  Focused = 12,
  Modal = 16,
  MultiLine = 17,
  Multiselectable = 18,
  Selectable = 22,
  Selected = 23,
  Sensitive = 24,
  Showing = 25,
  SingleLine = 26,
  Visible = 30,
  Indeterminate = 32,
  Required = 33,
  InvalidEntry = 36,
  Checkable = 41,
  HasPopup = 42,
  ReadOnly = 43,
};
// The name AT-SPI gives a state in its state-changed events.
std::string_view state_name(State state);

struct Extents {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Extents&, const Extents&) = default;
};

// One object as a client reads it.
struct Object {
  std::uint64_t parent = APPLICATION;
  std::uint32_t role = role::SECTION;
  std::string name;
  std::string description;
  std::uint64_t states = 0;  // bit n is AT-SPI state n
  std::vector<std::uint64_t> children;
  std::optional<std::string> text;   // the Text interface: a label's text, a field's value
  std::optional<double> value;       // the Value interface: a slider's current value
  bool editable = false;             // EditableText: the field takes a new value
  std::vector<PlatformAction> actions;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>> relations;
  Extents extents;  // screen pixels

  bool has(State state) const { return (states >> static_cast<unsigned>(state) & 1) != 0; }
  // The names of the actions, in the order a client numbers them.
  std::vector<std::string> action_names() const;
  // The AT-SPI interfaces the object implements.
  std::vector<std::string> interfaces() const;
  friend bool operator==(const Object&, const Object&) = default;
};

// Where the window is: its content's top-left corner on the screen and its size, in pixels.
struct Placement {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool active = false;  // the window has the keyboard focus
};

// Every object of one tree by id: the frame (id 0) and one per platform node.
struct Model {
  std::unordered_map<std::uint64_t, Object> objects;
  std::uint64_t focus = 0;
  std::string title;

  const Object* find(std::uint64_t id) const;
  std::size_t index_in_parent(std::uint64_t id) const;
};

Model build(const TreeUpdate& update, const Placement& placement);

// A signal a client hears: an object's event, or the cache's notice of an object that went away.
struct Event {
  enum class Kind : std::uint8_t { StateChanged, ChildrenChanged, PropertyChange, TextChanged, Focus, RemoveAccessible };
  Kind kind = Kind::StateChanged;
  std::uint64_t source = 0;
  std::string detail;  // the state's name, "add"/"remove", the property, "insert"/"delete"
  std::int32_t detail1 = 0, detail2 = 0;
  std::variant<std::int32_t, std::string, std::uint64_t> data = 0;  // a number, a text or an object
  friend bool operator==(const Event&, const Event&) = default;
};

// What changed from one tree to the next, as AT-SPI events: the focus, watched states, names,
// descriptions, texts and children. Objects new in `after` only show up in their parent's
// children-changed event.
std::vector<Event> changes(const Model& before, const Model& after);

// The host's adapter on Linux: AT-SPI over the accessibility bus when the desktop has one (its
// address from AT_SPI_BUS_ADDRESS or from the session bus), otherwise none.
std::unique_ptr<accessibility::AccessibilityAdapter> connect(native::Window& window,
                                                             std::shared_ptr<native::Proxy> proxy);

// The adapter factory the host uses: AT-SPI when connect() finds a bus, else a recording adapter
// (nothing listens, nothing fails).
accessibility::AdapterFactory platform_factory();

}  // namespace ulvo_host::atspi
