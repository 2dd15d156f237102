// Button tracking and pointer capture: once a sequence started on a tracking pair or a capturing
// element, its later events go there instead of to whatever lies under the pointer. Every end by
// cancellation tells the application with one Pointer event of phase 3.
#include <algorithm>
#include <cmath>

#include "routing.hpp"
#include "ulvo/input/frame.hpp"

namespace ulvo::input {

namespace ev = document::event;
using routing::Control;
using routing::ElementInfo;

// Finds the two buttons of a horizontal tracking container and returns them left to right, or
// nothing if the container is inert, unrendered, outside the open modal or not made up as
// required.
std::optional<std::pair<NodeId, NodeId>> InputState::tracking_pair(const snapshot::Snapshot& snap,
                                                                   NodeId container) const {
  const ElementInfo* c = snap.get(container);
  if (c == nullptr || !c->tracking_horizontal || c->inert || !c->rendered) return std::nullopt;
  if (!focus::outside_inert(snap, container)) return std::nullopt;
  if (const std::optional<NodeId> modal = snap.modal(); modal && !snap.is_within(container, *modal)) {
    return std::nullopt;
  }
  std::vector<NodeId> buttons;
  for (NodeId node : snap.info()->order) {
    const ElementInfo& e = snap.info()->elements.at(node);
    // Counts direct children only; a button nested deeper does not make a pair. Exactly two must
    // qualify, so a third button turns tracking off for the container.
    if (e.parent == container && e.button_like && e.focusable && e.control == Control::None) buttons.push_back(node);
  }
  if (buttons.size() != 2) return std::nullopt;
  const layout::LayoutTree& tree = snap.tree();
  std::optional<layout::Rect> rects[2];
  for (int i = 0; i < 2; ++i) {
    const ElementInfo& e = *snap.get(buttons[i]);
    if (e.submit) return std::nullopt;
    rects[i] = tree.rect(buttons[i]);
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!rects[i] || !(rects[i]->width > 0) || !(rects[i]->height > 0)) return std::nullopt;
  }
  // Two buttons starting at the same x, such as stacked ones, have no left and right for the
  // pointer to choose between.
  if (rects[0]->x == rects[1]->x) return std::nullopt;
  for (NodeId b : buttons) {
    const ElementInfo& e = *snap.get(b);
    if (!e.rendered || e.inert || !snapshot::displayed(tree, b)) return std::nullopt;
  }
  // The order follows the layout, not the document, because tracking_button relies on the first
  // being the left one.
  if (rects[1]->x < rects[0]->x) return std::pair(buttons[1], buttons[0]);
  return std::pair(buttons[0], buttons[1]);
}

// Splits the pair at the middle of the gap between the buttons. With the left one from 0 to 40 and
// the right one at 50, the split is 45, and x = 45 already picks the right. The flag tells whether
// the chosen button may be activated.
std::pair<bool, NodeId> InputState::tracking_button(const snapshot::Snapshot& snap, std::pair<NodeId, NodeId> pair,
                                                    float x) const {
  const std::optional<layout::Rect> l = snap.tree().rect(pair.first), r = snap.tree().rect(pair.second);
  NodeId chosen = pair.first;
  if (l && r) {
    const float midpoint = (l->x + l->width + r->x) / 2;
    if (x >= midpoint) chosen = pair.second;
  }
  const ElementInfo* info = snap.get(chosen);
  return {focus::candidate(info) && !info->readonly, chosen};
}

// Position, serial and time are passed on as given, while the modifiers are the ones the state
// holds at the moment of the call.
void InputState::pointer_event(NodeId target, std::uint8_t phase, std::optional<std::uint8_t> button, float x, float y,
                               std::optional<std::uint64_t> serial, std::optional<double> time) {
  ev::Pointer event;
  event.phase = phase;
  event.button = button;
  event.x = x;
  event.y = y;
  event.modifiers = modifiers;
  event.geometry_serial = serial;
  event.time = time;
  emit(target, event);
}

// Returns true if the press starts a tracking sequence. The nearest button above the hit must
// itself be one of its parent's pair, not just share the container with it.
bool InputState::start_tracking(NodeId hit) {
  const snapshot::Snapshot& snap = routed();
  const std::optional<NodeId> b = snap.nearest(hit, [](const ElementInfo& e) { return e.button_like; });
  if (!b) return false;
  const ElementInfo& info = *snap.get(*b);
  if (!info.parent) return false;
  const NodeId container = *info.parent;
  const std::optional<std::pair<NodeId, NodeId>> pair = tracking_pair(snap, container);
  if (!pair || (pair->first != *b && pair->second != *b)) return false;
  if (!info.rendered || info.readonly) return false;
  const auto enabled = [&](NodeId n) {
    const ElementInfo* e = snap.get(n);
    return focus::candidate(e) && !e->readonly;
  };
  // One enabled button is enough, because the pointer can slide from a disabled button to its
  // enabled neighbour before release.
  if (!enabled(pair->first) && !enabled(pair->second)) return false;
  // Focus goes to the button that was hit, and is cleared if that button cannot take it.
  set_focus_with(focus::candidate(&info) ? b : std::nullopt, false, true);
  button_tracking = ButtonTracking{snap.get(container)->tracking_key, container, *b, *pair};
  document_dragging = false;
  return true;
}

// Needs an active button_tracking, which it dereferences unchecked. Pointer events keep going to
// the button where the press began, while the pressed look and the activation follow the pointer:
// press left, release over right, and the right one is activated.
void InputState::tracking_pointer(float x, float y, std::optional<std::uint8_t> button, std::uint8_t phase,
                                  std::optional<double> time) {
  const snapshot::Snapshot& snap = routed();
  const auto [enabled, chosen] = tracking_button(snap, button_tracking->pair, x);
  // Phase 1 is sent without a button number, whatever the caller passed.
  pointer_event(button_tracking->button, phase, phase == 1 ? std::nullopt : button, x, y, std::nullopt, time);
  pressed = enabled ? std::optional(chosen) : std::nullopt;
  if (phase == 2 || phase == 3) {
    // Tracking and the pressed state are cleared before activate, so the activation runs with the
    // sequence already ended. Phase 3 ends it without activating anything.
    button_tracking.reset();
    pressed.reset();
    if (phase == 2 && enabled) activate(chosen);
  }
}

// Ends a running sequence with a phase 3 event to the button where it began and no activation.
// Without one, neither event nor reset happens.
void InputState::cancel_button_tracking() {
  routed();
  if (!button_tracking) return;
  // The id is copied out first because the reset destroys the record that holds it.
  const NodeId button = button_tracking->button;
  button_tracking.reset();
  const auto [x, y] = pointer.value_or(std::pair(0.0f, 0.0f));
  pointer_event(button, 3, std::nullopt, x, y, std::nullopt, std::nullopt);
  pressed.reset();
  pressed_buttons = 0;
}

// Ends both kinds of capture, button tracking first. The position sent is the last known one, or
// 0, 0 if there is none, and a canvas owner also gets its geometry serial.
void InputState::cancel_ui_capture() {
  cancel_button_tracking();
  if (!ui_capture) return;
  const NodeId owner = *ui_capture;
  ui_capture.reset();
  const auto [x, y] = pointer.value_or(std::pair(0.0f, 0.0f));
  pointer_event(owner, 3, std::nullopt, x, y, canvas_geometry_serial(owner), std::nullopt);
  pressed.reset();
  pressed_buttons = 0;
}

// What counts is that canvas_captures has a value, not that the value is true, so a canvas that
// has stopped capturing still gets its serial with the cancelling event.
std::optional<std::uint64_t> InputState::canvas_geometry_serial(NodeId node) const {
  if (!snapshot) return std::nullopt;
  // Only a canvas box carries a geometry serial.
  if (!snapshot->layout().canvas_captures(node).has_value()) return std::nullopt;
  return frame_geometry_serial;
}

// Compares a canvas between two frames. The capture is lost when the canvas no longer captures,
// when its key changed, or when it shows another surface or generation. With no earlier canvas to
// compare, it is kept.
bool InputState::canvas_capture_lost(const snapshot::Snapshot& now, const snapshot::Snapshot* before, NodeId node) {
  const std::optional<bool> shows = now.layout().canvas_captures(node);
  if (!shows) return false;  // not a canvas (a vanished element is the other checks' business)
  if (!*shows) return true;
  const surfaces::canvas::CanvasBox* then = before ? snapshot::canvas_of(before->tree(), node) : nullptr;
  if (then == nullptr) return false;
  const surfaces::canvas::CanvasBox& canvas = *snapshot::canvas_of(now.tree(), node);
  // The surface a resolved view shows: its id and generation.
  const auto identity = [](const surfaces::canvas::CanvasBox& c) {
    // An unresolved view has no identity. Two unresolved frames therefore compare equal, while
    // going from resolved to unresolved, or back, counts as a loss.
    return c.resolved ? std::optional(std::pair(c.binding.surface_id, c.binding.generation)) : std::nullopt;
  };
  return canvas.key != then->key || identity(canvas) != identity(*then);
}

bool InputState::svg_eligible(NodeId) const {
  // Nothing in this system starts an SVG capture; one that exists never outlives a frame.
  return false;
}

}  // namespace ulvo::input
