#pragma once
// Everything one renderer remembers about user interaction between frames. Input never changes the
// document: what the user changes on a control the document holds (checked, open, the chosen
// option, a slider's value) lives here as an override of the document's state and is reported to
// the application as a semantic event; the application writes it back with a patch when it wants
// it to last, and the override then retires by itself. Input is interpreted against the element
// snapshot of the last rendered frame, never the live document; an inner operation reached before
// the first render stops the program.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/support/wiping.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/event.hpp"
#include "ulvo/input/edit.hpp"
#include "ulvo/input/queue.hpp"
#include "ulvo/input/snapshot.hpp"
#include "ulvo/input/text_input.hpp"
#include "ulvo/pseudo.hpp"
#include "ulvo/range.hpp"

namespace ulvo::input {

using document::IdMap;
using document::NodeId;
using document::Revision;

// A user's change of a state the document holds: the snapshot revision when it was made, the
// state the document showed then (its base) and the state the user chose.
template <class T>
struct StateOverride {
  Revision revision;
  T base;
  T value;

  friend bool operator==(const StateOverride&, const StateOverride&) = default;
};

// The checked state of a checkbox or radio button chosen by the user; base is the checked
// attribute in the snapshot.
struct CheckedOverride {
  Revision revision;
  bool base = false;
  bool value = false;

  friend bool operator==(const CheckedOverride&, const CheckedOverride&) = default;
};

namespace select_list {

// The user's selection in a multiple select or list box.
struct MultiSelection {
  std::optional<NodeId> anchor;  // where range selection starts
  std::optional<NodeId> active;  // the keyboard cursor
  std::set<NodeId> selected;
  std::set<NodeId> base;  // the options that carried selected when the selection first changed
  Revision revision;

  friend bool operator==(const MultiSelection&, const MultiSelection&) = default;
};

}  // namespace select_list

// A slider value the user set: its canonical text, the node's value stamp and the snapshot
// revision at that time.
struct RangeOverride {
  std::string value;
  std::optional<Revision> base_stamp;
  Revision revision;

  friend bool operator==(const RangeOverride&, const RangeOverride&) = default;
};

// The group of a radio button read from the document: its non-empty name and the nearest form.
struct RadioGroup {
  std::string name;
  std::optional<NodeId> form;

  friend auto operator<=>(const RadioGroup&, const RadioGroup&) = default;
};
std::optional<RadioGroup> radio_group(const document::Document& document, NodeId node);

struct LastPress {
  NodeId node;
  double time = 0;
  float x = 0;
  float y = 0;
  std::uint8_t count = 0;
};

struct SvgCapture {
  std::uint64_t document = 0;
  NodeId node;
  Revision revision;
  std::uint64_t geometry_serial = 0;
};

struct TopAnchored {
  NodeId popup;
  NodeId anchor;
  std::uint8_t kind = 0;  // 0 menu, 1 suggestions, 2 picker
};

struct PairHasher {
  std::size_t operator()(const std::pair<std::uint64_t, NodeId>& key) const noexcept {
    return static_cast<std::size_t>(key.first * 0x9E3779B97F4A7C15ULL) ^ document::IdHasher{}(key.second);
  }
};

class InputState {
 public:
  // Frame and time.
  std::optional<snapshot::Snapshot> snapshot;
  bool redraw = false;
  double now = 0;
  std::uint64_t frame_geometry_serial = 0;

  // Focus and keyboard.
  std::optional<NodeId> focus;
  bool focus_visible = false;
  std::optional<bool> keyboard_modality;
  document::event::Modifiers modifiers;
  std::optional<NodeId> nav_start;
  bool nav_start_after = false;
  bool tab_escape_armed = false;
  std::vector<NodeId> modal_roots;
  std::optional<NodeId> focus_before_modal;
  std::vector<NodeId> chain_anchors;
  std::optional<TopAnchored> top_anchored;
  std::unordered_map<std::pair<std::uint64_t, NodeId>, std::string, PairHasher> focus_targets;
  std::optional<std::tuple<std::uint64_t, NodeId, NodeId>> active_descendant;

  // Pointer. (Button tracking and scrollbar drags join with the pointer routing that owns them.)
  std::optional<std::pair<float, float>> pointer;
  std::uint32_t pressed_buttons = 0;
  std::optional<NodeId> hovered;
  std::optional<NodeId> pressed;
  std::optional<std::pair<std::uint64_t, NodeId>> press_target;
  std::optional<LastPress> last_press;
  bool swallow_release = false;
  std::optional<NodeId> ui_capture;
  std::optional<SvgCapture> svg_capture;
  std::optional<NodeId> hovered_scrollbar;
  std::optional<NodeId> text_drag;
  bool document_dragging = false;
  std::optional<NodeId> press_capture;
  std::optional<NodeId> range_drag;

  // Select popups and list boxes.
  std::optional<std::pair<NodeId, std::size_t>> open_select;  // the select and its highlighted option
  std::optional<std::size_t> popup_press;
  std::optional<float> popup_scroll;
  std::optional<float> popup_thumb_drag;
  std::optional<std::pair<NodeId, std::size_t>> list_press;
  std::optional<std::pair<NodeId, float>> list_thumb_drag;
  std::optional<NodeId> pressed_option;
  document::event::Modifiers press_modifiers;

  // Text and editing. (The host-edit state joins with the platform text input.)
  IdMap<edit::EditBuffer> edits;
  IdMap<TextInputHint> input_hints;
  std::optional<std::tuple<std::optional<NodeId>, Revision, std::size_t>> input_hints_key;
  std::optional<range::TextRange> document_selection;
  std::vector<range::TextRange> highlights;
  std::optional<std::size_t> current_highlight;
  IdMap<std::pair<std::vector<range::TextRange>, std::size_t>> editable_ranges;

  // Overrides of document-held control state.
  IdMap<CheckedOverride> checked_overrides;
  IdMap<StateOverride<bool>> open_overrides;
  IdMap<StateOverride<std::optional<std::size_t>>> selected_overrides;
  IdMap<select_list::MultiSelection> multi_selections;
  IdMap<RangeOverride> range_overrides;

  // Scrolling.
  IdMap<std::pair<float, float>> scroll_offsets;
  std::vector<NodeId> pending_scrolls;
  IdMap<double> scrollbar_deadlines;
  IdMap<std::uint64_t> textarea_generations;
  IdMap<float> list_scroll;

  // Styling and events.
  pseudo::PseudoMap pseudo;
  queue::EventQueue events;

  // The snapshot of the last render; stops with "input is only routed after a render" without one.
  const snapshot::Snapshot& routed() const;

  // Before styling: drops the overrides the application answered or that no longer apply, and
  // lets edit buffers take values the application set.
  void sync_edits(const document::Document& document);
  // The pseudo-class flags for styling the live document; the stored flags are not changed.
  pseudo::PseudoMap style_pseudo(const document::Document& document) const;
  // Recomputes the stored flags from the snapshot; sets redraw when they changed.
  void rebuild_pseudo();
  // The effective checked state: the override's value, else the checked attribute as the
  // snapshot saw it.
  bool is_checked(NodeId node) const;

  // Queues an event for the target, stamped with the snapshot's revision.
  void emit(NodeId target, document::event::EventKind kind);

  // A button, link or summary activated: a summary toggles its details element (Toggle), anything
  // else queues Activate, and a submit button then submits its form.
  void activate(NodeId node);
  // Flips a checkbox or checks a radio button, unchecking the rest of its group (Change).
  void toggle(NodeId node);
  // Chooses an option of a select (Change, or MultiChange with explicit selection).
  void choose(NodeId select, std::size_t index);
  // The form's fields in document order, with the user's edits and choices.
  std::vector<std::pair<std::string, platform::WipingString>> form_values(NodeId form) const;
  void submit(NodeId form);

  // The current option of a select.
  std::optional<std::size_t> selected_index(NodeId select) const;
  // The selected options of a multiple select.
  std::set<NodeId> multi_selected(NodeId select) const;

  // The pointer at x on a slider's track: the nearest step to where the thumb's centre would be.
  void range_pointer(NodeId node, float x);
  // Stores a slider value the user set and queues its Change; nothing when the value stays.
  void range_set(NodeId node, const snapshot::ElementInfo& info, std::int64_t value);

 private:
  void close_popup();
};

}  // namespace ulvo::input
