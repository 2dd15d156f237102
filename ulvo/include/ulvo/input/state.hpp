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
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/support/wiping.hpp"
#include "ulvo/accessibility/tree.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/event.hpp"
#include "ulvo/input/edit.hpp"
#include "ulvo/input/queue.hpp"
#include "ulvo/input/snapshot.hpp"
#include "ulvo/input/text_input.hpp"
#include "ulvo/layout/state.hpp"
#include "ulvo/pseudo.hpp"
#include "ulvo/range.hpp"
#include "ulvo/style/values.hpp"

namespace ulvo::layout {
struct LayoutTree;
struct ScrollInfo;
struct Popup;
}
namespace ulvo::text {
struct Rect;
}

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

// A pair of side-by-side buttons held as one control while the pointer button is down.
struct ButtonTracking {
  std::string key;  // the container's button-tracking-key when tracking started
  NodeId container;
  NodeId button;    // where the press started; every Pointer event of the sequence goes to it
  std::pair<NodeId, NodeId> pair;  // left button first
};

// A scrollbar thumb being dragged: the scroller, where the thumb was grabbed and the axis.
struct ScrollbarDrag {
  NodeId node;
  float grab = 0;
  bool vertical = true;
};

// A place in the document's text: a text node and a byte offset into it.
using TextPosition = std::pair<NodeId, std::size_t>;

// Where text lies in a laid-out frame: the positions that presses and drags select between.
// The layout tree answers these once it places text positions; until then the renderer (or a
// test) hands input an implementation, and without one no press finds text.
class TextPositions {
 public:
  virtual ~TextPositions() = default;
  // The byte offset in a text control's value nearest to the point.
  virtual std::optional<std::size_t> caret_offset_at(const layout::LayoutTree& tree, NodeId control, float x,
                                                     float y) const = 0;
  // The text position under (or nearest to) the point within the root's subtree.
  virtual std::optional<TextPosition> pos_at(const layout::LayoutTree& tree, NodeId root, float x, float y) const = 0;
  // The word and the block of text around a position.
  virtual std::optional<range::TextRange> word_at(const layout::LayoutTree& tree, TextPosition at) const = 0;
  virtual std::optional<range::TextRange> block_at(const layout::LayoutTree& tree, TextPosition at) const = 0;
  // All text of the root's subtree.
  virtual std::optional<range::TextRange> all_text(const layout::LayoutTree& tree, NodeId root) const = 0;
};

struct PairHasher {
  std::size_t operator()(const std::pair<std::uint64_t, NodeId>& key) const noexcept {
    return static_cast<std::size_t>(key.first * 0x9E3779B97F4A7C15ULL) ^ document::IdHasher{}(key.second);
  }
};

// The key a key press scrolls with when no handler took it: none when it does nothing; the space
// bar pages only while a link has focus, and composites keep their navigation keys.
std::optional<std::string_view> scroll_key(const snapshot::Snapshot& snapshot, std::optional<NodeId> focus,
                                           std::string_view key, document::event::Modifiers modifiers);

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

  // Pointer.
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
  std::optional<ButtonTracking> button_tracking;
  std::optional<ScrollbarDrag> scrollbar_drag;
  std::shared_ptr<const TextPositions> text_positions;

  // Select popups and list boxes.
  std::optional<std::pair<NodeId, std::size_t>> open_select;  // the select and its highlighted option
  std::optional<std::size_t> popup_press;
  std::optional<float> popup_scroll;
  std::optional<float> popup_thumb_drag;
  std::optional<std::pair<NodeId, std::size_t>> list_press;
  std::optional<std::pair<NodeId, float>> list_thumb_drag;
  std::optional<NodeId> pressed_option;
  document::event::Modifiers press_modifiers;

  // Text and editing.
  IdMap<edit::EditBuffer> edits;
  std::optional<host::Shadow> host_edit;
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

  // The end of a frame: the frame just laid out becomes the reference for input. Builds the new
  // snapshot, drops what no longer applies, moves focus where the document now requires it and
  // queues the events that causes. `serial` is the renderer's snapshot serial of the frame.
  void after_render(const document::Document& document, std::shared_ptr<const layout::LayoutTree> layout,
                    std::uint64_t serial);
  // The input clock: expires scrollbar deadlines; the milliseconds until the next one.
  std::optional<double> advance_time(double now);
  // What styling and layout show instead of the document's own state.
  layout::ControlState control_state(const document::Document& document) const;

  // A key press or release from the host; `time` in milliseconds since the host started.
  void feed_key(std::string_view key, bool released, document::event::Modifiers modifiers, bool repeat,
                std::optional<double> time);
  // The focused element's own key bindings; true when the key was handled.
  bool focused_key(NodeId node, std::string_view key, document::event::Modifiers modifiers);
  // Moves focus to the next (or previous) Tab stop.
  void tab(bool backwards);
  std::optional<NodeId> tab_next(bool backwards) const;
  // The one place where focus changes: queues Blur and Focus, ends captures and drags.
  void set_focus_with(std::optional<NodeId> target, bool visible, bool scroll);

  // Radio and selection groups.
  std::vector<NodeId> radio_items(NodeId node, bool tab_only) const;
  std::optional<NodeId> selection_scope(NodeId node) const;
  std::vector<NodeId> selection_items(NodeId container) const;
  bool selection_tab_stop(NodeId node) const;

  // A pointer event in logical pixels: phase 0 press, 1 move, 2 release, 3 cancel.
  void feed_pointer(float x, float y, std::optional<std::uint8_t> button, std::uint8_t phase,
                    std::optional<document::event::Modifiers> modifiers, double time, bool time_given);
  // A press on `pressed` released over `released`.
  void click(NodeId pressed, NodeId released);
  // The label a press on the node belongs to.
  std::optional<NodeId> label_hit(NodeId node) const;
  void text_press(NodeId node, float x, float y, bool time_given, double time);
  // Extends the selection of a text control being dragged (`text_drag` names the control).
  void text_drag_to(NodeId node, float x, float y);
  void document_press(std::optional<NodeId> target, std::optional<NodeId> hit, float x, float y, bool time_given,
                      double time);
  void document_drag(float x, float y);
  void select_all_document();
  // Anchored popups: the topmost and those it is nested in, innermost first; light dismiss of
  // them all; the anchor that keeps focus for a press inside the topmost suggestion list.
  std::vector<TopAnchored> anchored_chain() const;
  // Keys while an anchored popup is open, for the topmost one; true when handled.
  bool anchored_key(std::string_view key, document::event::Modifiers modifiers);
  // The popup's focus candidates in document order.
  std::vector<NodeId> anchored_items(NodeId popup) const;
  // Dismisses one popup; focus inside it (or nowhere) returns to the anchor.
  void dismiss_anchored(NodeId popup, NodeId anchor);
  void dismiss_chain();
  std::optional<NodeId> suggestion_anchor(bool primary, NodeId node) const;
  // The cursor the host shows: a keyword of the cursor property.
  style::Cursor cursor() const;

  // Button tracking and captures. Each cancel queues one Pointer event with phase 3.
  std::optional<std::pair<NodeId, NodeId>> tracking_pair(const snapshot::Snapshot& snap, NodeId container) const;
  // The button of the pair under x, and whether it can be pressed.
  std::pair<bool, NodeId> tracking_button(const snapshot::Snapshot& snap, std::pair<NodeId, NodeId> pair,
                                          float x) const;
  void cancel_button_tracking();
  void cancel_ui_capture();
  std::optional<std::uint64_t> canvas_geometry_serial(NodeId node) const;
  // Whether a UI capture by a canvas must end with the new frame: the canvas no longer shows
  // surface content, or it is bound to another surface than in the frame before (`before`).
  static bool canvas_capture_lost(const snapshot::Snapshot& now, const snapshot::Snapshot* before, NodeId node);
  bool svg_eligible(NodeId node) const;

  // Scrolling, in logical pixels; a positive delta moves the content up or left. The offset input
  // holds for a scroller, else the laid-out one (none for a node that is no scroller).
  std::optional<std::pair<float, float>> scroll_offset(NodeId node) const;
  // Clamps and stores an offset, keeps an auto-hiding bar shown and queues the scroller for
  // reporting; true when the offset changed.
  bool scroll_to(NodeId node, const layout::ScrollInfo& info, float x, float y);
  // The node and its ancestors up to the nearest top-layer or anchored-popup root.
  std::vector<NodeId> scroll_chain(NodeId node) const;
  // The wheel or a pan at (x, y): the open drop-down, else a list box, else the scrollers around
  // the point, innermost first; a delta is never split between two scrollers.
  void feed_scroll(float x, float y, float dx, float dy);
  // "ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home" and "End" on the focused element's
  // vertical scrollers; other keys do nothing.
  void key_scroll(std::string_view key);
  // Scrolls the rectangle (layout coordinates of the last frame) into view with the nearest edge,
  // in the node's scrollers from the inside out.
  void scroll_rect_into_view_from(NodeId node, const text::Rect& rect, bool include_self);
  // The scroller whose bar is under the point; `hovering` also finds bars hidden until hovered.
  std::optional<NodeId> scrollbar_at(float x, float y, bool hovering) const;
  // Keeps an auto-hiding scrollbar shown for its hide delay from now.
  void scrollbar_scrolled(NodeId node);
  // Queues one Scroll per scroller whose offset changed since the last flush.
  void flush_scrolls();

  // The edit buffer of a text control, made from the snapshot's value on first use.
  edit::EditBuffer& buffer(NodeId node);

  // Platform text input. The element that takes it and the kind of text it expects: a text
  // control that is not read-only, or a host-edited field (always multiline).
  std::optional<std::pair<NodeId, TextInputHint>> ime_focus() const;
  // A copy of the state the platform edits: the edit buffer's, the snapshot's value with a caret
  // at its end, or for a host-edited field the stand-in text.
  std::optional<TextInputState> text_input_state() const;
  // The state after the platform edited it: a text control takes it into its edit buffer
  // (cleaned, queuing Change when the text changed); a host-edited field gets the difference as
  // Key and HostText events.
  void apply_text_input_state(TextInputState state);
  // Typed text that did not go through an input method.
  void feed_text(std::string_view text);
  // Keeps the host-edit state and the edit buffer of the field taking text input in step with
  // the focus.
  void track_ime();
  // Text for a host-edited field (at most one HostText); a paste keeps tabs and line feeds.
  void host_text(NodeId node, std::string_view text, bool pasted);
  // `count` presses and releases of the key.
  void host_key(NodeId node, std::string_view key, std::size_t count);
  // The arrow presses that move a caret from `from` to `to` over `text`, one per code point.
  void host_move(NodeId node, std::string_view text, std::size_t from, std::size_t to);

  // Clipboard commands. The text a copy takes: the focused text control's selection (never a
  // secret one's), else the document's text selection.
  std::optional<platform::WipingString> selected_text() const;
  // Removes the selection of the focused editable text control and returns it.
  std::optional<platform::WipingString> cut();
  // Clipboard text into the focused field; a single-line field turns each run of line breaks
  // into one space.
  void paste(std::string_view text);
  // The whole text of the focused text control, or of the document.
  void select_all();
  // Inserts into the node's edit buffer; queues Change when its text changed.
  void insert(NodeId node, std::string_view text, bool multiline);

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

  // List boxes and select popups. Option indices are positions in the select's option list.
  static std::span<const snapshot::OptionInfo> options(const snapshot::Snapshot& snap, NodeId select);
  // Type-ahead: the next enabled option, from the one after `current` when `from_next` and
  // wrapping, whose label starts with the typed character (compared lowercased).
  static std::pair<bool, std::size_t> letter_match(const snapshot::Snapshot& snap, NodeId select,
                                                   std::string_view key, bool from_next, std::size_t current);
  // Keys on a closed drop-down and on a list box; true when handled.
  bool select_key(NodeId select, std::string_view key);
  bool list_key(NodeId select, std::string_view key);
  // The user's selection of a multiple select, made from the document's on first use.
  select_list::MultiSelection& multi_state(NodeId select);
  // One selection step: mode 0 the range from the anchor, 1 that range added, 2 the option alone,
  // 3 the option toggled, 255 only the cursor moves.
  void multi_choose(NodeId select, std::size_t index, std::uint8_t mode);
  // Scroll a list box or the open popup so that a row shows, or to an offset.
  void list_reveal(NodeId list, std::size_t index);
  void list_scroll_to(NodeId list, float offset);
  void popup_reveal(std::size_t index);
  void popup_scroll_to(float offset);
  // The pointer on list boxes (phase 0 press, 1 move, 2 release, 3 cancel); true when consumed.
  bool list_pointer(bool primary, std::uint8_t phase, float x, float y);

  // The pointer at x on a slider's track: the nearest step to where the thumb's centre would be.
  void range_pointer(NodeId node, float x);
  // Stores a slider value the user set and queues its Change; nothing when the value stays.
  void range_set(NodeId node, const snapshot::ElementInfo& info, std::int64_t value);

  // The accessibility tree of the last frame; none before the first frame and when the frame is
  // not of the document's current revision. `serial` is the renderer's frame serial.
  std::optional<ulvo::accessibility::AccessibilitySnapshot> accessibility_snapshot(const document::Document& document,
                                                                             std::uint64_t serial) const;
  // Performs a request of assistive technology made from the current frame, through the same
  // operations as the equivalent user input; false, changing nothing, when it is refused.
  bool accessibility_action(const document::Document& document, const ulvo::accessibility::AccessibilityRequest& request,
                            std::uint64_t serial);

 private:
  // A text control's contents replaced through the platform text-input path, as if the
  // platform's text input had replaced them: cleaned, the caret at the end, a Change when the
  // text changed. Only for the field that takes text input.
  void replace_text(NodeId node, std::string_view text);
  void close_popup();
  void open_popup(NodeId select);
  // Keys while the drop-down's popup is open; it takes them all.
  void popup_key(std::string_view key);
  // The laid-out rows of a list box, and of the open popup when it belongs to the open select.
  const layout::Popup* list_geometry(NodeId list) const;
  const layout::Popup* popup_geometry() const;
  void dispatch_key(std::string_view key, bool released, bool repeat, std::optional<double> time);
  bool group_keys(std::string_view key);
  bool edit_key(NodeId node, const snapshot::ElementInfo& info, std::string_view key,
                document::event::Modifiers modifiers);
  // False when the event is dropped without rebuilding the pseudo-classes.
  bool route_pointer(float x, float y, std::optional<std::uint8_t> button, std::uint8_t phase, double time,
                     bool time_given);
  // The open drop-down's share of a pointer event; true when it consumed the event.
  bool select_popup_pointer(float x, float y, bool primary, std::uint8_t phase);
  bool start_tracking(NodeId hit);
  void tracking_pointer(float x, float y, std::optional<std::uint8_t> button, std::uint8_t phase,
                        std::optional<double> time);
  std::uint8_t count_press(NodeId key, float x, float y, bool time_given, double time);
  void set_document_selection(std::optional<range::TextRange> selection);
  std::optional<NodeId> selection_root() const;
  void pointer_event(NodeId target, std::uint8_t phase, std::optional<std::uint8_t> button, float x, float y,
                     std::optional<std::uint64_t> serial, std::optional<double> time);
  void scroll_into_view(NodeId node);
  // The scroller under the point whose bars show while hovered.
  std::optional<NodeId> hover_scrollbar_at(float x, float y) const;
  // Scrollbars of scroll containers: a press on a bar, the thumb following the pointer, and the
  // offset input holds for a scroller (clamped to its range; queued for reporting).
  bool scrollbar_press(NodeId node, float x, float y);
  void drag_to(const ScrollbarDrag& drag, float x, float y);
  // The focused element when the snapshot knows it as a host-edited field.
  std::optional<NodeId> host_edited() const;
  void apply_host_state(NodeId node, TextInputState state);
};

}  // namespace ulvo::input
