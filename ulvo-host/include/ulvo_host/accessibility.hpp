#pragma once
// The window's accessibility: the framework's tree of each presented frame projected onto the
// platform's accessibility nodes, with platform ids that stay the same for a document's node as
// long as the bridge lives (0 is the window), handed to the platform adapter as a complete tree;
// and the adapter's action requests turned back into requests that name the frame they were
// made from.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/support/wiping.hpp"
#include "ulvo/accessibility/tree.hpp"
#include "ulvo_host/native.hpp"

namespace ulvo_host::accessibility {

using ulvo::accessibility::AccessibilityRequest;
using ulvo::accessibility::AccessibilitySnapshot;
using ulvo::document::NodeId;

enum class PlatformRole : std::uint8_t {
  Window,
  Document,
  GenericContainer,
  Group,
  Label,
  Button,
  Link,
  List,
  ListItem,
  TextInput,
  MultilineTextInput,
  PasswordInput,
  CheckBox,
  RadioButton,
  Switch,
  Dialog,
  Image,
  Heading,
  Tab,
  TabList,
  Tree,
  TreeItem,
  TabPanel,
  ListBox,
  ListBoxOption,
  Menu,
  MenuItem,
  MenuItemCheckBox,
  MenuItemRadio,
  Splitter,
  ProgressIndicator,
  Slider,
  ComboBox,
  EditableComboBox,
  Grid,
  Row,
  Cell,
  Alert,
  Status,
};

enum class Toggled : std::uint8_t { False, True, Mixed };
enum class PopupKind : std::uint8_t { Menu, Listbox, Tree, Grid, Dialog };
// What the platform may ask of a node; the bridge offers the first three.
enum class PlatformAction : std::uint8_t { Click, Focus, SetValue, ScrollIntoView, ShowContextMenu };

// Device pixels.
struct PlatformRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const PlatformRect&, const PlatformRect&) = default;
};

struct PlatformNode {
  PlatformRole role = PlatformRole::GenericContainer;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> value;
  std::optional<PlatformRect> bounds;
  std::vector<std::uint64_t> children;
  std::vector<std::uint64_t> labelled_by;
  std::vector<std::uint64_t> described_by;
  std::vector<std::uint64_t> controls;
  bool disabled = false;
  bool readonly = false;
  bool required = false;
  bool multiselectable = false;
  bool modal = false;
  bool invalid = false;
  bool busy = false;
  std::optional<std::size_t> level;
  std::optional<std::size_t> position_in_set;
  std::optional<std::size_t> size_of_set;
  std::optional<Toggled> toggled;
  std::optional<bool> selected;
  std::optional<bool> expanded;
  std::optional<PopupKind> has_popup;
  // A live region: "polite" or "assertive".
  std::optional<std::string> live;
  std::vector<PlatformAction> actions;
  friend bool operator==(const PlatformNode&, const PlatformNode&) = default;
};

// A complete tree: the window node (id 0) first, then one node per accessibility node. The tree's
// root is always the window; no toolkit name or version is given.
struct TreeUpdate {
  std::vector<std::pair<std::uint64_t, PlatformNode>> nodes;
  std::uint64_t root = 0;
  std::uint64_t focus = 0;
  friend bool operator==(const TreeUpdate&, const TreeUpdate&) = default;
};

// The data an action request may carry: a text value (which may be a password) or a number.
using ActionData = std::variant<platform::WipingString, double>;

struct PlatformRequest {
  PlatformAction action = PlatformAction::Click;
  std::uint64_t target = 0;
  std::optional<ActionData> data;
};

// What the adapter reports to the host, through the event loop.
struct AdapterEvent {
  enum class Kind : std::uint8_t { InitialTreeRequested, ActionRequested, Deactivated };
  Kind kind = Kind::InitialTreeRequested;
  std::uint64_t window = 0;
  std::optional<PlatformRequest> request;  // ActionRequested only
};

// The platform's accessibility interface for one window. Made while the window is still hidden,
// with a proxy of the event loop: whenever it has an event for the host it queues it and sends
// HostEvent::Accessibility through the proxy; the host, on the loop's thread, takes the queued
// events in order.
class AccessibilityAdapter {
 public:
  virtual ~AccessibilityAdapter() = default;
  // Every event of the window, before the host handles it.
  virtual void window_event(const native::WindowEvent& event) = 0;
  // Applied only while the platform side is active; the first update after that is the initial
  // tree. Otherwise discarded.
  virtual void update_if_active(TreeUpdate update) = 0;
  virtual std::vector<AdapterEvent> take_events() = 0;
};

using AdapterFactory =
    std::function<std::unique_ptr<AccessibilityAdapter>(native::Window& window, std::shared_ptr<native::Proxy> proxy)>;

// Platform ids of (document identity, node) pairs: handed out from 1 on first sight, never
// reused or renumbered. Running out stops the program.
struct Projection {
  struct KeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, NodeId>& key) const noexcept;
  };
  std::unordered_map<std::pair<std::uint64_t, NodeId>, std::uint64_t, KeyHash> ids;
  std::uint64_t next = 1;

  std::uint64_t id(std::uint64_t document, NodeId node);
  // The id without handing one out.
  std::optional<std::uint64_t> find(std::uint64_t document, NodeId node) const;
};

// The platform role of an accessibility node.
PlatformRole platform_role(const ulvo::accessibility::AccessibilityNode& node);

class Bridge {
 public:
  explicit Bridge(std::unique_ptr<AccessibilityAdapter> adapter);

  // Projects the snapshot (bounds times the scale) and hands the complete tree to the adapter;
  // keeps the snapshot for the requests that follow.
  void update(AccessibilitySnapshot snapshot, float scale, std::string_view title);
  // The request of the frame last sent; none while inactive, for unknown targets and for actions
  // or data the framework does not take.
  std::optional<AccessibilityRequest> request(PlatformRequest request);

  AccessibilityAdapter& adapter() { return *adapter_; }
  const std::optional<AccessibilitySnapshot>& snapshot() const { return snapshot_; }
  const Projection& projection() const { return projection_; }

  // Assistive technology has asked for the tree and not deactivated it.
  bool active = false;

 private:
  std::optional<AccessibilitySnapshot> snapshot_;
  Projection projection_;
  std::unique_ptr<AccessibilityAdapter> adapter_;
};

// An adapter for tests: keeps every update it was handed while active (the first being the
// initial tree), counts the ones it discarded, and posts scripted events as a platform would.
class RecordingAdapter final : public AccessibilityAdapter {
 public:
  struct Record {
    std::mutex mutex;
    std::vector<TreeUpdate> updates;
    std::size_t discarded = 0;
    std::size_t window_events = 0;
    bool active = false;  // the platform side
    std::deque<AdapterEvent> events;
    std::shared_ptr<native::Proxy> proxy;
  };

  explicit RecordingAdapter(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  // A factory that hands every adapter it makes the one record (and the proxy).
  static AdapterFactory factory(std::shared_ptr<Record> record);
  // Queues an event and sends HostEvent::Accessibility; false when the loop is gone. Posting
  // InitialTreeRequested activates the platform side, Deactivated ends it.
  static bool post(Record& record, AdapterEvent event);

  void window_event(const native::WindowEvent& event) override;
  void update_if_active(TreeUpdate update) override;
  std::vector<AdapterEvent> take_events() override;

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace ulvo_host::accessibility
