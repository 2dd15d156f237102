// Pointer routing: the order in which a pointer event is offered to the open popups, captures,
// button tracking and the document; presses become focus changes, selections and slider drags, a
// release over the pressed element a click.
#include <algorithm>
#include <cmath>

#include "routing.hpp"
#include "ulvo/layout/finish.hpp"

namespace ulvo::input {

namespace ev = document::event;
using routing::Control;
using routing::ElementInfo;
using routing::contains;

namespace {

// Moves an offset back to the start of the UTF-8 character it falls in, within the text.
std::size_t char_start(std::string_view text, std::size_t offset) {
  // Clamping comes first, so an offset past the end becomes the end and is left there. For the
  // bytes 61 C3 A9, offset 2 falls on a continuation byte and moves back to 1.
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
  return offset;
}

// A match on the pressed element or one found above it keeps a press from starting a document
// selection.
bool no_document_selection(const ElementInfo& e) {
  return e.button_like || e.control != Control::None || e.editable != 0;
}

}  // namespace

// Phase 0 is a press, 1 a move, 2 a release, and 3 drops all held buttons and running drags. State
// is updated first, then the event is routed, and queued scrolls are flushed last.
void InputState::feed_pointer(float x, float y, std::optional<std::uint8_t> button, std::uint8_t phase,
                              std::optional<ev::Modifiers> given, double time, bool time_given) {
  const bool finite = std::isfinite(x) && std::isfinite(y);
  if (finite && snapshot) {
    // Overlay bars that show while hovered.
    if (phase == 1) {
      const std::optional<NodeId> bar = hover_scrollbar_at(x, y);
      if (bar != hovered_scrollbar) redraw = true;
      hovered_scrollbar = bar;
    } else if (phase == 3) {
      hovered_scrollbar.reset();
      redraw = true;
    }
  }
  // Coordinates that are not finite change no pointer state, not even the modifiers or held
  // buttons.
  if (!finite) {
    flush_scrolls();
    return;
  }
  // Without modifiers of its own the event uses the last known ones, including those set by keys.
  if (given) modifiers = *given;
  if (phase == 0) keyboard_modality = false;
  pointer = std::pair(x, y);
  // A missing button counts as button 0. Numbers from 32 up are still routed but not recorded,
  // since shifting a 32-bit value that far is undefined.
  const unsigned bit = button.value_or(0);
  if (phase == 3) {
    pressed_buttons = 0;
  } else if (bit < 32) {
    if (phase == 0) pressed_buttons |= 1u << bit;
    else if (phase == 2) pressed_buttons &= ~(1u << bit);
  }
  if (snapshot) {
    // The routing result says whether pseudo state has to be rebuilt, not whether something was
    // hit.
    if (route_pointer(x, y, button, phase, time, time_given)) rebuild_pseudo();
    track_ime();
  }
  flush_scrolls();
}

// Needs open_select to be set. Returns true when the popup used the event; false lets
// route_pointer carry on with the content below.
bool InputState::select_popup_pointer(float x, float y, bool primary, std::uint8_t phase) {
  const layout::LayoutTree& tree = routed().tree();
  const NodeId select = open_select->first;
  // Null when the layout holds no popup for this select. Then no point counts as inside, and a
  // primary press closes the popup.
  const layout::Popup* popup = tree.open_popup && tree.open_popup->node == select ? &*tree.open_popup : nullptr;
  const bool inside = popup != nullptr && contains(popup->rect, x, y);
  const std::optional<layout::ScrollInfo::Bar> bar = popup != nullptr ? popup->scroll.vertical_bar() : std::nullopt;
  if (popup_thumb_drag) {
    if (phase == 1 && bar) {
      const float travel = bar->track.height - bar->thumb.height;
      if (travel > 0) {
        // Maps thumb travel to scroll distance. With a track of 100, a thumb of 20, content 500
        // and viewport 100, travel is 80 and most is 400, so a thumb 40 below the top scrolls to
        // 200.
        const float most = std::max(popup->scroll.content.second - popup->scroll.viewport.height, 0.0f);
        popup_scroll_to((y - popup->scroll.viewport.y - *popup_thumb_drag) / travel * most);
      }
    } else if ((phase == 2 && primary) || phase == 3) {
      popup_thumb_drag.reset();
    }
    return true;
  }
  if (phase == 0 && primary && bar && contains(bar->track, x, y)) {
    popup_press.reset();
    if (contains(bar->thumb, x, y)) {
      // Remembers where in the thumb it was gripped, so the thumb does not jump to the pointer on
      // the first move.
      popup_thumb_drag = y - bar->thumb.y;
    } else {
      const float current = popup_scroll.value_or(popup->scroll.offset.second);
      // A press on the track beside the thumb scrolls by one viewport height towards the pointer.
      popup_scroll_to(current + (y < bar->thumb.y ? -1.0f : 1.0f) * popup->scroll.viewport.height);
    }
    return true;
  }
  std::optional<std::size_t> row;
  // Testing the viewport first keeps rows that are scrolled out of view from matching. A disabled
  // row counts as no row.
  if (popup != nullptr && contains(popup->scroll.viewport, x, y)) {
    for (std::size_t i = 0; i < popup->rows.size(); ++i) {
      if (contains(popup->rows[i].rect, x, y) && !popup->rows[i].disabled) {
        row = i;
        break;
      }
    }
  }
  switch (phase) {
    case 0:
      // A press inside records its row, or none on a disabled row. A primary press outside closes
      // the popup and is used up, so it does not also act on what lies beneath.
      if (primary && inside) {
        popup_press = row;
      } else if (primary) {
        close_popup();
        redraw = true;
      }
      return true;
    case 1:
      // Hovering moves the highlighted row and fixes the scroll position at the one currently laid
      // out.
      if (row && *row != open_select->second) {
        open_select = std::pair(select, *row);
        popup_scroll = popup->scroll.offset.second;
        redraw = true;
      }
      return inside;
    case 2: {
      const std::optional<std::size_t> pressed_row = popup_press;
      popup_press.reset();
      // A row is chosen only when press and release fall on the same one. Sliding to another row
      // before letting go chooses nothing, yet the release is still used up.
      if (primary && pressed_row && row == pressed_row) {
        choose(select, *row);
        return true;
      }
      return inside || pressed_row.has_value();
    }
    default: popup_press.reset(); return false;
  }
}

// Offers the event in a fixed order: select popup, swallowed release, anchored popups, scrollbar
// drag, button tracking, the two captures, then the document. Moving a step changes who wins when
// several are active.
bool InputState::route_pointer(float x, float y, std::optional<std::uint8_t> button, std::uint8_t phase, double time,
                               bool time_given) {
  const snapshot::Snapshot& snap = routed();
  const layout::LayoutTree& tree = snap.tree();
  const bool primary = !button || *button == 0;
  const std::optional<double> stamp = time_given && std::isfinite(time) ? std::optional(time) : std::nullopt;
  // A move is reported without a button even if the caller named one.
  const std::optional<std::uint8_t> shown_button = phase == 1 ? std::nullopt : button;

  if (phase == 0 && primary) {
    nav_start.reset();
    nav_start_after = false;
  }
  if (open_select && select_popup_pointer(x, y, primary, phase)) return true;
  // The press that dismissed the popups was used up, so its release must be too; otherwise it
  // could become a click.
  if ((phase == 2 || phase == 3) && swallow_release) {
    swallow_release = false;
    pressed.reset();
    return true;
  }
  if (phase == 0 && primary && !tree.anchored.empty()) {
    const std::optional<NodeId> top = routing::box_node(tree, tree.anchored.back().box_index);
    const std::optional<NodeId> hit = layout::hit_test(tree, x, y);
    // A press within the topmost popup leaves the chain as it is.
    if (!(top && hit && snap.is_within(*hit, *top))) {
      const std::vector<TopAnchored> chain = anchored_chain();
      std::optional<std::size_t> inside;
      for (std::size_t i = 0; hit && i < chain.size() && !inside; ++i) {
        if (snap.is_within(*hit, chain[i].popup)) inside = i;
      }
      // A press outside every popup dismisses the whole chain and goes no further.
      if (!inside) {
        dismiss_chain();
        swallow_release = true;
        pressed.reset();
        return true;
      }
      // The chain entries before the one pressed in are dismissed and that one stays: with inside
      // 2, entries 0 and 1 get Dismiss.
      for (std::size_t i = 0; i < *inside; ++i) emit(chain[i].popup, ev::Dismiss{});
    }
  }
  if (scrollbar_drag) {
    if (phase == 1) drag_to(*scrollbar_drag, x, y);
    // Reported while the drag still exists, as the node is read from it; the reset follows.
    if (phase == 2 && primary) scrollbar_scrolled(scrollbar_drag->node);
    if ((phase == 2 && primary) || phase == 3) scrollbar_drag.reset();
  }

  // A scrollbar under the pointer wins over the content it covers.
  std::optional<NodeId> hit = scrollbar_at(x, y, false);
  if (!hit) hit = layout::hit_test(tree, x, y);
  if (phase == 0 && primary) {
    // Remembers the link together with its document. click() activates a link only if both still
    // match, so one that appears under the pointer between press and release is not followed.
    press_target.reset();
    if (hit) {
      const std::optional<NodeId> link = snap.nearest(*hit, [](const ElementInfo& e) { return e.link; });
      if (link && focus::eligible(snap, *link, false)) press_target = std::pair(snap.document(), *link);
    }
  }
  std::optional<NodeId> owner;
  bool may_capture = false;
  if (hit) {
    owner = snap.capture_owner(*hit);
    // A capture owner may take the press only while nothing else holds the pointer.
    may_capture = owner && !svg_capture && !press_capture && !text_drag && !range_drag && !scrollbar_drag &&
                  !document_dragging;
  }
  hovered = hit;

  if (phase == 0 && primary && !button_tracking && !ui_capture && !svg_capture && !press_capture && !range_drag &&
      !scrollbar_drag && hit) {
    start_tracking(*hit);
  }
  // If the call above has just begun tracking, this same press is delivered to it here.
  if (button_tracking) {
    if ((phase == 0 || phase == 2) && !primary) return false;
    tracking_pointer(x, y, button, phase, stamp);
    return true;
  }

  // The capture gets moves, the primary release and phase 3 wherever the pointer is; presses and
  // other releases pass on to the steps below.
  if (svg_capture && (phase == 1 || phase == 3 || (phase == 2 && primary))) {
    pointer_event(svg_capture->node, phase, shown_button, x, y, frame_geometry_serial, stamp);
    if (phase == 1) return true;
    svg_capture.reset();
    const std::optional<NodeId> was = pressed;
    pressed.reset();
    // Unlike ui_capture below, this capture still allows a click when it ends with a release.
    if (phase == 2 && was && hit) click(*was, *hit);
    return true;
  }
  if (ui_capture) {
    if (phase == 0 || (phase == 2 && !primary)) return false;
    pointer_event(*ui_capture, phase, shown_button, x, y, canvas_geometry_serial(*ui_capture), stamp);
    if (phase == 1) return true;
    ui_capture.reset();
    // Clearing pressed means a captured gesture does not end in a click.
    pressed.reset();
    return true;
  }

  std::optional<NodeId> target = hit;
  // press_capture keeps receiving moves and releases even when the pointer has left the element. A
  // press goes to the capture owner if it may capture, otherwise to the element hit.
  if (press_capture && phase != 0) target = press_capture;
  else if (phase == 0 && primary && may_capture) target = owner;
  if (target) pointer_event(*target, phase, shown_button, x, y, canvas_geometry_serial(*target), stamp);

  if (list_pointer(primary, phase, x, y)) return true;

  switch (phase) {
    case 0: {
      if (!primary) return true;
      if (hit) {
        // Tested before focus is touched, so using a scrollbar does not take focus away from a
        // field.
        if (scrollbar_press(*hit, x, y)) return true;
        pressed = hit;
        // A press on a label leaves focus alone; click() passes it to the label's control on
        // release.
        if (label_hit(*hit)) return true;
      } else {
        pressed.reset();
      }
      std::optional<NodeId> focus_target = hit ? suggestion_anchor(true, *hit) : std::nullopt;
      const bool from_suggestion = focus_target.has_value();
      if (!focus_target && hit) {
        // Focus goes to the nearest ancestor that can take it. If there is none, or it lies
        // outside the modal, the call below clears focus.
        focus_target = snap.nearest(*hit, [](const ElementInfo& e) { return focus::candidate(&e); });
        if (focus_target && !focus::inside_modal(snap, *focus_target)) focus_target.reset();
      }
      // Must precede the captures and drags set below, because a change of focus resets them.
      set_focus_with(focus_target, false, true);
      if (may_capture) {
        ui_capture = owner;
        document_dragging = false;
        return true;
      }
      if (from_suggestion) return true;
      if (focus_target) {
        const ElementInfo& t = *snap.get(*focus_target);
        // The slider follows the press at once and captures the pointer, so dragging outside it
        // still moves the value.
        if (t.control == Control::Range && !t.readonly && !t.disabled) {
          range_drag = focus_target;
          press_capture = focus_target;
          range_pointer(*focus_target, x);
        }
        text_press(*focus_target, x, y, time_given, time);
        if (t.control == Control::Range) return true;
      }
      document_press(focus_target, hit, x, y, time_given, time);
      return true;
    }
    case 1:
      if (range_drag) range_pointer(*range_drag, x);
      if (text_drag) text_drag_to(*text_drag, x, y);
      if (document_dragging) document_drag(x, y);
      return true;
    case 2: {
      if (!primary) return true;
      // The drag is copied and ended before the last position is applied.
      const std::optional<NodeId> slider = range_drag;
      range_drag.reset();
      if (slider) range_pointer(*slider, x);
      text_drag.reset();
      document_dragging = false;
      press_capture.reset();
      // pressed is cleared before the click runs, so whatever the click sets off finds no press
      // still pending.
      const std::optional<NodeId> was = pressed;
      pressed.reset();
      if (was && hit) click(*was, *hit);
      return true;
    }
    default:
      // Phase 3 ends every drag without a click or a last slider update.
      range_drag.reset();
      pressed.reset();
      text_drag.reset();
      press_capture.reset();
      document_dragging = false;
      return true;
  }
}

// Returns true when a bar took the press. The vertical bar is tried first.
bool InputState::scrollbar_press(NodeId node, float x, float y) {
  const layout::ScrollInfo* info = routed().tree().scroll_info(node);
  if (info == nullptr || !info->bars_shown) return false;
  for (const bool vertical : {true, false}) {
    const std::optional<layout::ScrollInfo::Bar> bar = vertical ? info->vertical_bar() : info->horizontal_bar();
    if (!bar || !contains(bar->track, x, y)) continue;
    const float along = vertical ? y : x;
    const float thumb_start = vertical ? bar->thumb.y : bar->thumb.x;
    if (contains(bar->thumb, x, y)) {
      // Stores the distance from the start of the thumb to the pointer, which drag_to subtracts
      // again.
      scrollbar_drag = ScrollbarDrag{node, along - thumb_start, vertical};
      return true;
    }
    const float extent = vertical ? info->viewport.height : info->viewport.width;
    // Pages by the viewport less 40, but by at least 40: an extent of 300 moves 260, an extent of
    // 60 moves 40. A press before the thumb goes backwards.
    const float page = std::max(extent - 40, 40.0f) * (along < thumb_start ? -1.0f : 1.0f);
    std::pair<float, float> offset = *scroll_offset(node);
    (vertical ? offset.second : offset.first) += page;
    scroll_to(node, *info, offset.first, offset.second);
    return true;
  }
  return false;
}

// The inverse of placing the thumb: its position along the free part of the track becomes a scroll
// offset. The other axis keeps its offset.
void InputState::drag_to(const ScrollbarDrag& drag, float x, float y) {
  const layout::ScrollInfo* info = routed().tree().scroll_info(drag.node);
  if (info == nullptr) return;
  const std::optional<layout::ScrollInfo::Bar> bar = drag.vertical ? info->vertical_bar() : info->horizontal_bar();
  if (!bar) return;
  const float travel = drag.vertical ? bar->track.height - bar->thumb.height : bar->track.width - bar->thumb.width;
  // A thumb that fills its track has nowhere to go, and dividing by the travel would fail.
  if (travel <= 0) return;
  const float content = drag.vertical ? info->content.second : info->content.first;
  const float extent = drag.vertical ? info->viewport.height : info->viewport.width;
  const float start = drag.vertical ? info->viewport.y : info->viewport.x;
  const float along = drag.vertical ? y : x;
  std::pair<float, float> offset = *scroll_offset(drag.node);
  (drag.vertical ? offset.second : offset.first) = std::max(content - extent, 0.0f) * (along - start - drag.grab) / travel;
  scroll_to(drag.node, *info, offset.first, offset.second);
}

// The walk upwards stops at the first interactive element, so a link or field inside a label
// handles its own press.
std::optional<NodeId> InputState::label_hit(NodeId node) const {
  const snapshot::Snapshot& snap = routed();
  for (NodeId at : snap.ancestors(node)) {
    const ElementInfo& e = *snap.get(at);
    if (e.is_label) return at;
    if (e.focusable || e.button_like || e.link || e.control != Control::None || e.tabindex || e.editable != 0) break;
  }
  return std::nullopt;
}

// p is where the press landed and r where the release did. They need not be the same node, only
// lead to the same label or control, so pressing a button's icon and releasing on its text still
// counts.
void InputState::click(NodeId p, NodeId r) {
  const snapshot::Snapshot& snap = routed();
  if (const std::optional<NodeId> label = label_hit(p)) {
    if (label_hit(r) != label) return;
    const std::optional<NodeId> control = snap.get(*label)->label_target;
    if (!control) return;
    const ElementInfo* c = snap.get(*control);
    // The control is tested afresh, since a label can point to one that is disabled, hidden, inert
    // or outside the modal.
    if (!focus::candidate(c) || !focus::outside_inert(snap, *control) || !snapshot::displayed(snap.tree(), *control) ||
        !focus::inside_modal(snap, *control)) {
      return;
    }
    // Every usable target gets focus; beyond that only checkboxes, radios and button-like controls
    // act.
    set_focus_with(control, false, true);
    if (c->control == Control::Checkbox || c->control == Control::Radio) toggle(*control);
    else if (c->button_like) activate(*control);
    return;
  }
  const auto same = [&](auto predicate) -> std::optional<NodeId> {
    const std::optional<NodeId> a = snap.nearest(p, predicate);
    return a && a == snap.nearest(r, predicate) ? a : std::nullopt;
  };
  if (const auto select = same([](const ElementInfo& e) { return e.control == Control::Select; })) {
    open_popup(*select);
    return;
  }
  if (const auto active = same([](const ElementInfo& e) { return e.button_like || e.link; })) {
    const ElementInfo& a = *snap.get(*active);
    if (a.disabled) return;
    // Links need more than a matching press and release: the press must have been recorded for
    // this link in this document, and the link must still be eligible.
    if (a.link && (press_target != std::pair(snap.document(), *active) || !focus::eligible(snap, *active, false))) {
      return;
    }
    activate(*active);
    return;
  }
  if (const auto box = same([](const ElementInfo& e) {
        return e.control == Control::Checkbox || e.control == Control::Radio;
      })) {
    toggle(*box);
  }
}

// Returns 1, 2 or 3 for a single, double or triple press. Without a usable time the history is
// dropped and each press counts as single.
std::uint8_t InputState::count_press(NodeId key, float x, float y, bool time_given, double time) {
  if (!time_given || !std::isfinite(time)) {
    last_press.reset();
    return 1;
  }
  std::uint8_t count = 1;
  // The press must follow the previous one on the same key within 500 time units and 4 units on
  // each axis. A clock that runs backwards starts again at 1.
  if (last_press && last_press->node == key && time >= last_press->time && time - last_press->time <= 500 &&
      std::fabs(x - last_press->x) <= 4 && std::fabs(y - last_press->y) <= 4) {
    // The count cycles: 1 % 3 + 1 = 2, 2 % 3 + 1 = 3, and 3 % 3 + 1 = 1 for a fourth quick press.
    count = static_cast<std::uint8_t>(last_press->count % 3 + 1);
  }
  last_press = LastPress{key, time, x, y, count};
  return count;
}

void InputState::text_press(NodeId node, float x, float y, bool time_given, double time) {
  const snapshot::Snapshot& snap = routed();
  const ElementInfo* info = snap.get(node);
  // The node must already hold focus, so route_pointer calls this only after set_focus_with.
  if (info == nullptr || !routing::is_text(*info) || focus != node || !text_positions) return;
  const std::optional<std::size_t> at = text_positions->caret_offset_at(snap.tree(), node, x, y);
  if (!at) return;
  const std::uint8_t count = count_press(node, x, y, time_given, time);
  edit::EditBuffer& b = buffer(node);
  const std::string_view text = b.text();
  const std::size_t offset = char_start(text, *at);
  std::size_t anchor = b.anchor(), caret = b.caret();
  if (count == 1) {
    caret = offset;
    // Shift keeps the old anchor, so the press extends the selection.
    if (!modifiers.shift) anchor = offset;
    text_drag = node;
  } else if (count == 2) {
    const edit::Span word = edit::word_range(text, offset);
    anchor = word.first;
    caret = word.second;
    text_drag.reset();
  } else {
    // A third press selects the line in a text area but the whole text in a single-line field.
    const edit::Span line = info->control == Control::TextArea ? b.line_at(offset) : edit::Span{0, text.size()};
    anchor = line.first;
    caret = line.second;
    text_drag.reset();
  }
  const bool moved = anchor != b.anchor() || caret != b.caret();
  // An open composition is ended even when the press lands where the caret already is.
  if (moved || b.composition()) b.set_state(text, anchor, caret, std::nullopt);
  if (moved) redraw = true;
}

void InputState::text_drag_to(NodeId node, float x, float y) {
  if (focus != node || !text_positions) {
    // Losing focus ends the drag for good; missing text positions only skip this move.
    if (focus != node) text_drag.reset();
    return;
  }
  const std::optional<std::size_t> at = text_positions->caret_offset_at(routed().tree(), node, x, y);
  if (!at) return;
  edit::EditBuffer& b = buffer(node);
  const std::size_t caret = char_start(b.text(), *at);
  const bool moved = caret != b.caret();
  // The anchor stays where the press put it and only the caret follows the pointer.
  if (moved || b.composition()) b.set_state(b.text(), b.anchor(), caret, std::nullopt);
  if (moved) redraw = true;
}

// An open modal confines document selection to itself.
std::optional<NodeId> InputState::selection_root() const {
  const snapshot::Snapshot& snap = routed();
  if (const std::optional<NodeId> modal = snap.modal()) return modal;
  return snap.info()->root;
}

void InputState::set_document_selection(std::optional<range::TextRange> selection) {
  if (selection == document_selection) return;
  // Going from one collapsed selection to another, or to none, asks for no redraw.
  if ((document_selection && !document_selection->collapsed()) || (selection && !selection->collapsed())) {
    redraw = true;
  }
  document_selection = selection;
}

void InputState::document_press(std::optional<NodeId> target, std::optional<NodeId> hit, float x, float y,
                                bool time_given, double time) {
  const snapshot::Snapshot& snap = routed();
  const layout::LayoutTree& tree = snap.tree();
  // An editable target keeps the pointer through press_capture, and the document's own selection
  // is dropped.
  if (target && snap.get(*target)->editable != 0) {
    press_capture = target;
    set_document_selection(std::nullopt);
    return;
  }
  bool may = hit.has_value() && !snap.nearest(*hit, no_document_selection);
  if (may) {
    const layout::LayoutBox* box = tree.get(*hit);
    may = box != nullptr && box->style().user_select != style::UserSelect::None;
  }
  const std::optional<NodeId> root = selection_root();
  std::optional<TextPosition> at;
  if (may && root && text_positions) at = text_positions->pos_at(tree, *root, x, y);
  // A press that finds no selectable text clears the selection.
  if (!at) {
    set_document_selection(std::nullopt);
    return;
  }
  // Counted against the root rather than the element hit, so a double press is recognised even
  // when its two presses hit different elements.
  const std::uint8_t count = count_press(*root, x, y, time_given, time);
  range::TextRange selection{at->first, at->second, at->first, at->second};
  if (count == 1) {
    // Shift keeps the existing anchor and moves only the focus end to the press.
    if (document_selection && modifiers.shift) {
      selection.anchor_node = document_selection->anchor_node;
      selection.anchor_offset = document_selection->anchor_offset;
    }
    document_dragging = true;
  } else {
    // Two presses take the word and three the block. If neither is found, the selection stays
    // collapsed at the press.
    const std::optional<range::TextRange> around =
        count == 2 ? text_positions->word_at(tree, *at) : text_positions->block_at(tree, *at);
    if (around) selection = *around;
    document_dragging = false;
  }
  set_document_selection(selection);
}

void InputState::document_drag(float x, float y) {
  const std::optional<NodeId> root = snapshot ? selection_root() : std::nullopt;
  if (!root || !document_selection) {
    document_dragging = false;
    return;
  }
  const snapshot::Snapshot& snap = *snapshot;
  if (!text_positions) return;
  const std::optional<TextPosition> at = text_positions->pos_at(snap.tree(), *root, x, y);
  if (!at) return;
  const TextPosition anchor{document_selection->anchor_node, document_selection->anchor_offset};
  // Dragging away from the anchor cancels a press on a link, so selecting its text does not follow
  // it. This comes before the early return below, which skips moves that leave the focus end in
  // place.
  if (*at != anchor && pressed && snap.nearest(*pressed, [](const ElementInfo& e) { return e.link; })) pressed.reset();
  if (*at == TextPosition{document_selection->focus_node, document_selection->focus_offset}) return;
  document_selection->focus_node = at->first;
  document_selection->focus_offset = at->second;
  redraw = true;
}

void InputState::select_all_document() {
  const snapshot::Snapshot& snap = routed();
  const std::optional<NodeId> root = selection_root();
  if (!root || snap.tree().get(*root) == nullptr || !text_positions) return;
  // If the root yields no text range, the current selection is kept.
  if (const std::optional<range::TextRange> all = text_positions->all_text(snap.tree(), *root)) {
    set_document_selection(all);
  }
}

style::Cursor InputState::cursor() const {
  if (!snapshot) return style::Cursor::Default;
  const snapshot::Snapshot& snap = *snapshot;
  // A capturing element decides the cursor before the hovered one, so the cursor holds steady
  // while a drag leaves it.
  const std::optional<NodeId> subject = ui_capture ? ui_capture : press_capture ? press_capture : hovered;
  if (!subject) return style::Cursor::Default;
  if (pointer && scrollbar_at(pointer->first, pointer->second, false)) return style::Cursor::Default;
  const layout::LayoutBox* box = nullptr;
  // Elements without a layout box take the style of the nearest ancestor that has one.
  for (std::optional<NodeId> at = subject; at && box == nullptr;) {
    box = snap.tree().get(*at);
    const ElementInfo* info = snap.get(*at);
    at = info != nullptr ? info->parent : std::nullopt;
  }
  if (box == nullptr) return style::Cursor::Default;
  // A cursor set by style wins; only Auto falls through to the text test below.
  if (box->style().cursor != style::Cursor::Auto) return box->style().cursor;
  const bool text = snap.nearest(*subject, [](const ElementInfo& e) {
    return e.editable != 0 || routing::is_text(e);
  }).has_value();
  return text ? style::Cursor::Text : style::Cursor::Default;
}

}  // namespace ulvo::input
