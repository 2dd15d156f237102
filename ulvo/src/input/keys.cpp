// Keys and focus: the order in which a key is offered to the subsystem's handlers, the bindings of
// the focused element, Tab order, radio and selection groups, and the one place focus changes.
#include <algorithm>
#include <cmath>

#include "routing.hpp"

namespace ulvo::input {

namespace ev = document::event;
using routing::Control;
using routing::ElementInfo;

namespace focus {

// Accepts null, so a failed lookup can be passed straight in. A tabindex counts when it is
// present, whatever its value, so an element with -1 can still take focus; selection_tab_stop is
// what keeps it out of the Tab order. Inert ancestors, display and the modal are not looked at
// here.
bool candidate(const ElementInfo* info) {
  return info != nullptr && !info->disabled && info->rendered &&
         (info->focusable || info->tabindex || info->editable != 0);
}

// One inert element on the ancestor chain is enough to rule the node out.
bool outside_inert(const snapshot::Snapshot& snap, NodeId node) {
  for (NodeId at : snap.ancestors(node)) {
    if (snap.get(at)->inert) return false;
  }
  return true;
}

// With no modal open the whole document counts as inside.
bool inside_modal(const snapshot::Snapshot& snap, NodeId node) {
  const std::optional<NodeId> modal = snap.modal();
  return !modal || snap.is_within(node, *modal);
}

// With for_tab false the element need not be able to take focus at all, only be rendered, enabled,
// displayed and outside inert content. With true it must also be focusable, have a tabindex or be
// editable.
bool eligible_unscoped(const snapshot::Snapshot& snap, NodeId node, bool for_tab) {
  const ElementInfo* info = snap.get(node);
  if (info == nullptr || !info->rendered || info->disabled) return false;
  if (for_tab && !(info->focusable || info->tabindex || info->editable != 0)) return false;
  return snapshot::displayed(snap.tree(), node) && outside_inert(snap, node);
}

bool eligible(const snapshot::Snapshot& snap, NodeId node, bool for_tab) {
  return eligible_unscoped(snap, node, for_tab) && inside_modal(snap, node);
}

}  // namespace focus

namespace {

// These keys neither switch on keyboard_modality nor use up an armed Tab escape; dispatch_key
// relies on both.
bool is_modifier_key(std::string_view key) {
  return key == "Alt" || key == "Meta" || key == "Shift" || key == "Control";
}

bool is_letter_a(std::string_view key) { return key == "a" || key == "A"; }

bool is_arrow(std::string_view key) {
  return key == "ArrowUp" || key == "ArrowDown" || key == "ArrowLeft" || key == "ArrowRight";
}

// Keys a tree consumes without acting on them.
bool tree_key(std::string_view key, const ev::Modifiers& m) {
  return key == " " || (routing::primary_modifier(m) && is_letter_a(key)) || key == "End" || key == "Home" ||
         key == "PageUp" || key == "PageDown" || is_arrow(key) || key == "ContextMenu" || (m.shift && key == "F10");
}

}  // namespace

// Creates the buffer on first use from the snapshot's value and revision; later calls return the
// same buffer, with its edits and caret. A node missing from the snapshot starts with empty text.
edit::EditBuffer& InputState::buffer(NodeId node) {
  auto it = edits.find(node);
  if (it != edits.end()) return it->second;
  const snapshot::Snapshot& snap = routed();
  const ElementInfo* info = snap.get(node);
  return edits.emplace(node, edit::EditBuffer(info != nullptr ? info->value.view() : std::string_view(), snap.revision()))
      .first->second;
}

void InputState::feed_key(std::string_view key, bool released, ev::Modifiers given, bool repeat,
                          std::optional<double> time) {
  // An empty key or one over 256 bytes is not dispatched and leaves the modifiers as they were,
  // but pending scrolls are still flushed.
  if (key.empty() || key.size() > 256) {
    track_ime();
    flush_scrolls();
    return;
  }
  // The key itself decides its own modifier, whatever the caller reported: pressing Shift with
  // given.shift false still records shift as true, and releasing it records false.
  if (key == "Alt") given.alt = !released;
  else if (key == "Meta") given.meta = !released;
  else if (key == "Shift") given.shift = !released;
  else if (key == "Control") given.control = !released;
  // Stored even without a snapshot, because pointer events that bring no modifiers of their own
  // reuse these.
  modifiers = given;
  if (snapshot) {
    dispatch_key(key, released, repeat, time);
    rebuild_pseudo();
    track_ime();
  }
  flush_scrolls();
}

void InputState::dispatch_key(std::string_view key, bool released, bool repeat, std::optional<double> time) {
  const snapshot::Snapshot& snap = routed();
  const ElementInfo* focused = focus ? snap.get(*focus) : nullptr;

  // Looks the buffer up instead of calling buffer(), so a key press alone does not create one for
  // an element that has not been edited.
  auto buffer_it = focus ? edits.find(*focus) : edits.end();
  const bool composing = buffer_it != edits.end() && buffer_it->second.composition().has_value();
  // The event goes out for presses, releases and composing keys alike, before any built-in
  // handling. Without focus it goes to the root.
  if (const std::optional<NodeId> target = focus ? focus : snap.info()->root) {
    ev::Key event;
    event.phase = released ? 1 : 0;
    event.repeat = repeat;
    event.composing = composing;
    event.modifiers = modifiers;
    event.key = std::string(key);
    if (time && std::isfinite(*time)) event.time = *time;
    emit(*target, std::move(event));
  }
  // From here on only presses outside a composition act, so keys used while composing cannot move
  // focus, submit a form or scroll.
  if (released || composing) return;
  const bool modifier_key = is_modifier_key(key);
  if (!modifier_key) keyboard_modality = true;
  // Holding Enter on a link activates it once; the repeats are reported as events and stop here.
  if (repeat && key == "Enter" && focused != nullptr && focused->link) return;
  const bool armed = tab_escape_armed;
  // The escape lasts for one key, but modifiers keep it. After Escape, Shift, Tab: Escape arms it,
  // Shift leaves it armed, and Tab reads armed as true while clearing the field, so Shift+Tab gets
  // out of the editable element as well.
  tab_escape_armed = modifier_key && armed;

  if (key == "Escape") {
    // Must come after the assignment above, which has just cleared the flag for this same key.
    if (focused != nullptr && focused->editable == 2) tab_escape_armed = true;
    // One Escape undoes one thing: first a running capture or button tracking, then the open
    // select popup, then whatever anchored_key takes, and last the modal, which is only sent a
    // Dismiss event.
    if (ui_capture || button_tracking) {
      cancel_ui_capture();
      return;
    }
    if (open_select) {
      close_popup();
      redraw = true;
      return;
    }
    if (anchored_key(key, modifiers)) return;
    if (const std::optional<NodeId> modal = snap.modal()) {
      emit(*modal, ev::Dismiss{});
      return;
    }
  } else if (open_select) {
    // The open popup takes every key; Tab closes it and moves on.
    if (key != "Tab") {
      popup_key(key);
      return;
    }
    close_popup();
    redraw = true;
  }
  if (anchored_key(key, modifiers)) return;

  if (key == "Tab") {
    // In such an element Tab belongs to the content, which has already received the key event.
    // Focus moves on only if Escape came just before.
    if (focused != nullptr && focused->editable == 2 && !armed) return;
    tab(modifiers.shift);
    return;
  }
  // Other editable elements also get their keys through the event alone; no group, control or
  // scroll binding runs for them.
  if (focused != nullptr && focused->editable != 0) return;
  // Comes before focused_key so that arrows move within a radio or selection group. Shift does not
  // prevent this, but Control, Alt and Meta do.
  if (!modifiers.control && !modifiers.alt && !modifiers.meta && group_keys(key)) return;
  if (focus && focused_key(*focus, key, modifiers)) return;
  if (focus) {
    // Only the nearest tree is asked. The keys it takes end here, so they do not scroll the page
    // behind it.
    for (NodeId at : snap.ancestors(*focus)) {
      if (snap.get(at)->tree) {
        if (tree_key(key, modifiers)) return;
        break;
      }
    }
  }
  // Reached only when the focused element did not take the key: in a text field the same shortcut
  // selects the field's own text through edit_key.
  if (routing::primary_modifier(modifiers) && is_letter_a(key)) {
    select_all_document();
    return;
  }
  if (const std::optional<std::string_view> scroll = scroll_key(snap, focus, key, modifiers)) key_scroll(*scroll);
}

// Returns the key to scroll by, or nothing when the key must not scroll. Keys with no link to
// scrolling, such as a letter, may come back unchanged, so sorting them out is left to key_scroll.
// The view refers to the caller's key or to a literal and must not outlive the key.
std::optional<std::string_view> scroll_key(const snapshot::Snapshot& snap, std::optional<NodeId> focus,
                                           std::string_view key, ev::Modifiers m) {
  bool composite = false;
  if (focus) {
    for (NodeId at : snap.ancestors(*focus)) composite = composite || snap.get(at)->composite;
  }
  const ElementInfo* focused = focus ? snap.get(*focus) : nullptr;
  // Space pages only while a link has focus, and Shift turns it upwards: Shift+Space becomes
  // PageUp.
  const auto space = [&]() -> std::optional<std::string_view> {
    if (focused == nullptr || !focused->link) return std::nullopt;
    return m.shift ? "PageUp" : "PageDown";
  };
  // Inside a composite the plain arrows, Home, End and page keys are held back. With Control, Alt
  // or Meta they still pass, so Control+End scrolls while End does not.
  if (composite) {
    if (m.control) return key;
    if (m.alt || m.meta) return key == " " ? std::nullopt : std::optional(key);
    if (key == "End" || key == "Home" || key == "PageUp" || key == "PageDown" || is_arrow(key)) return std::nullopt;
    return key == " " ? space() : std::optional(key);
  }
  if (key != " ") return key;
  if (m.control || m.alt || m.meta) return std::nullopt;
  return space();
}

// Returns true when the key is used up, which stops the tree, select-all and scroll steps in
// dispatch_key. The first matching kind of control decides, and keys it refuses travel on.
bool InputState::focused_key(NodeId node, std::string_view key, ev::Modifiers m) {
  const ElementInfo* info = routed().get(node);
  if (info == nullptr) return false;
  const bool plain = !m.control && !m.alt && !m.meta;
  if (info->control == Control::Range) {
    if (!info->range || !plain) return false;
    // A value the user has already set lives in range_overrides and wins over the snapshot's;
    // stepping from the snapshot value would jump back.
    auto it = range_overrides.find(node);
    const std::int64_t current = slider::RangeSpec::value(
        *info->range, it != range_overrides.end() ? std::string_view(it->second.value) : info->value.view());
    const std::optional<std::int64_t> next = slider::RangeSpec::key(*info->range, current, key, info->rtl);
    // A readonly or disabled slider keeps its value but still uses up the key, so the page does
    // not scroll instead.
    if (next && !info->readonly && !info->disabled) range_set(node, *info, *next);
    return next.has_value();
  }
  if (info->link) {
    // Space is left alone on purpose of the order here: it falls through to scroll_key, which
    // turns it into paging for a focused link.
    if (key != "Enter" || info->disabled) return false;
    activate(node);
    return true;
  }
  if (info->button_like) {
    if ((key != " " && key != "Enter") || info->disabled) return false;
    activate(node);
    return true;
  }
  if (info->control == Control::Checkbox || info->control == Control::Radio) {
    if (key != " ") return false;
    toggle(node);
    return true;
  }
  if (info->control == Control::Select) return info->list_box ? list_key(node, key) : select_key(node, key);
  if (routing::is_text(*info)) return edit_key(node, *info, key, m);
  return false;
}

bool InputState::edit_key(NodeId node, const ElementInfo& info, std::string_view key, ev::Modifiers m) {
  const bool plain = !m.control && !m.alt && !m.meta;
  const bool area = info.control == Control::TextArea;
  // Swallowed without changing the value or moving the caret, so the page does not scroll either.
  if ((key == "ArrowUp" || key == "ArrowDown") && plain && info.spin_button) return true;
  // Enter in a single-line field submits its form and is used up even when there is no form.
  if (key == "Enter" && !area) {
    if (info.form) submit(*info.form);
    return true;
  }
  const bool editing = key == "Enter" || (routing::primary_modifier(m) && is_letter_a(key)) || key == "End" ||
                       key == "Home" || key == "Delete" || key == "Backspace" || key == "ArrowLeft" ||
                       key == "ArrowRight";
  // A text area uses up the vertical and page keys without moving its caret here; a single-line
  // field lets them go on to scrolling.
  if (!editing) return area && (key == "PageUp" || key == "PageDown" || key == "ArrowUp" || key == "ArrowDown");
  edit::EditBuffer& b = buffer(node);
  // Kept so that a pure caret or selection move can be noticed below and redrawn.
  const std::size_t caret = b.caret(), anchor = b.anchor();
  bool changed = false;
  const bool shift = m.shift;
  if (key == "Enter") {
    // A readonly field still allows caret moves and select-all; only the three editing branches
    // test the flag.
    if (!info.readonly) changed = b.insert("\n", true);
  } else if (routing::primary_modifier(m) && is_letter_a(key)) {
    b.select_all();
  } else if (key == "End") {
    b.end(shift);
  } else if (key == "Home") {
    b.home(shift);
  } else if (key == "Delete" || key == "Backspace") {
    if (!info.readonly) changed = key == "Delete" ? b.delete_forward() : b.backspace();
  } else if (m.control || m.alt) {
    if (key == "ArrowLeft") b.word_left(shift);
    else b.word_right(shift);
  } else if (key == "ArrowLeft") {
    b.left(shift);
  } else {
    b.right(shift);
  }
  // Changed text is reported in full with a Change event; a moved caret or anchor only asks for a
  // redraw. Backspace at the start of the text, for instance, should do neither.
  if (changed) {
    redraw = true;
    emit(node, ev::Change{platform::WipingString(b.text())});
  } else if (b.caret() != caret || b.anchor() != anchor) {
    redraw = true;
  }
  return true;
}

// Builds the Tab order afresh on each call and picks the stop after or before the starting point,
// wrapping at both ends. Returns nothing only when there are no stops.
std::optional<NodeId> InputState::tab_next(bool backwards) const {
  const snapshot::Snapshot& snap = routed();
  const snapshot::DocInfo& info = *snap.info();
  struct Candidate {
    NodeId node;
    std::size_t index;  // in document order
    int group;
    std::int64_t tabindex;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < info.order.size(); ++i) {
    const NodeId node = info.order[i];
    // selection_tab_stop reduces each radio or selection group to a single stop. Elements in
    // anchored popups are left out of this order.
    if (!selection_tab_stop(node) || !focus::eligible_unscoped(snap, node, true) || !focus::inside_modal(snap, node) ||
        routing::in_anchored_popup(snap, node)) {
      continue;
    }
    // Positive tabindexes form group 0 in rising order; the rest follow as group 1. Elements with
    // tabindex 2, none and 1, in that document order, are visited as 1, 2, none.
    const std::optional<std::int64_t> tabindex = info.elements.at(node).tabindex;
    const bool positive = tabindex && *tabindex > 0;
    candidates.push_back({node, i, positive ? 0 : 1, positive ? *tabindex : 0});
  }
  // The sort must be stable: equal keys keep the document order in which they were collected.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::pair(a.group, a.tabindex) < std::pair(b.group, b.tabindex);
  });
  if (candidates.empty()) return std::nullopt;
  // nav_start, when set, overrides focus as the place to continue from; set_focus_with and a
  // primary press clear it.
  const std::optional<NodeId> start = nav_start ? nav_start : focus;
  const auto first = [&] { return backwards ? candidates.back().node : candidates.front().node; };
  if (!start) return first();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].node != *start) continue;
    // With nav_start_after the starting point lies behind the node, so going backwards reaches the
    // node itself first. Otherwise the size is added before subtracting because the index is
    // unsigned: with 3 stops, index 0 goes to (0 + 3 - 1) % 3 = 2.
    if (backwards) return nav_start_after ? candidates[i].node : candidates[(i + candidates.size() - 1) % candidates.size()].node;
    return candidates[(i + 1) % candidates.size()].node;
  }
  // The start is not a stop itself, for example because its tabindex is -1, so its document
  // position is used. The scan below runs in Tab order, so a later element with a positive
  // tabindex is found before a nearer one without.
  const auto at = std::find(info.order.begin(), info.order.end(), *start);
  if (at == info.order.end()) return first();
  const std::size_t j = static_cast<std::size_t>(at - info.order.begin());
  if (!backwards) {
    for (const Candidate& c : candidates) {
      if (c.index > j) return c.node;
    }
    return candidates.front().node;
  }
  for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
    if (c->index < j) return c->node;
  }
  return candidates.back().node;
}

void InputState::tab(bool backwards) {
  if (const std::optional<NodeId> next = tab_next(backwards)) set_focus_with(next, true, true);
}

// Emits Blur while the old element still holds focus and Focus once the new one does. A null
// target clears focus.
void InputState::set_focus_with(std::optional<NodeId> target, bool visible, bool scroll) {
  routed();
  nav_start.reset();
  nav_start_after = false;
  // Focusing the same element again sends no events, does not scroll and leaves popups, captures
  // and drags alone.
  if (target == focus) {
    focus_visible = visible && focus.has_value();
    return;
  }
  if (open_select) {
    close_popup();
    redraw = true;
  }
  cancel_ui_capture();
  if (focus) emit(*focus, ev::Blur{});
  focus = target;
  // Drags and captures belong to the element losing focus. Callers that start one on the new
  // element must do so after this call, as route_pointer does.
  range_drag.reset();
  text_drag.reset();
  press_capture.reset();
  tab_escape_armed = false;
  focus_visible = visible && focus.has_value();
  if (focus) {
    emit(*focus, ev::Focus{});
    if (scroll) scroll_into_view(*focus);
  }
}

// Radio and selection groups.

std::vector<NodeId> InputState::radio_items(NodeId node, bool tab_only) const {
  const snapshot::Snapshot& snap = routed();
  std::vector<NodeId> items;
  const ElementInfo* self = snap.get(node);
  // A radio without a name belongs to no group, so the result is empty and the arrows do not move
  // from it.
  if (self == nullptr || self->control != Control::Radio || !self->name) return items;
  for (NodeId other : snap.info()->order) {
    const ElementInfo& e = snap.info()->elements.at(other);
    // A group is the radios with the same name and the same form owner, in document order.
    if (e.control != Control::Radio || e.name != self->name || e.form != self->form) continue;
    if (!focus::inside_modal(snap, other) || !focus::candidate(&e)) continue;
    // Arrow keys may reach a radio with a negative tabindex, but Tab may not.
    if (tab_only && e.tabindex && *e.tabindex < 0) continue;
    if (!focus::outside_inert(snap, other) || !snapshot::displayed(snap.tree(), other)) continue;
    items.push_back(other);
  }
  return items;
}

// Finds the nearest container whose navigation is 0 or 1. The search starts at the parent, so a
// container is not within its own scope.
std::optional<NodeId> InputState::selection_scope(NodeId node) const {
  const snapshot::Snapshot& snap = routed();
  const ElementInfo* info = snap.get(node);
  if (info == nullptr) return std::nullopt;
  for (std::optional<NodeId> at = info->parent; at;) {
    const ElementInfo* e = snap.get(*at);
    if (e == nullptr) return std::nullopt;
    if (e->navigation == 0 || e->navigation == 1) return at;
    at = e->parent;
  }
  return std::nullopt;
}

// Takes only buttons whose nearest container is this one; buttons of a nested container form their
// own group.
std::vector<NodeId> InputState::selection_items(NodeId container) const {
  const snapshot::Snapshot& snap = routed();
  std::vector<NodeId> items;
  for (NodeId node : snap.info()->order) {
    const ElementInfo& e = snap.info()->elements.at(node);
    if (!e.is_button || !focus::candidate(&e) || !focus::outside_inert(snap, node) ||
        selection_scope(node) != container || !snapshot::displayed(snap.tree(), node)) {
      continue;
    }
    items.push_back(node);
  }
  return items;
}

// Leaves one stop per group. In a selection group it is the focused member, else the first pressed
// one, else the first. With three buttons, the second pressed and focus elsewhere, only the second
// is a stop.
bool InputState::selection_tab_stop(NodeId node) const {
  const snapshot::Snapshot& snap = routed();
  const ElementInfo* info = snap.get(node);
  if (info == nullptr) return false;
  if (info->is_button) {
    if (const std::optional<NodeId> container = selection_scope(node)) {
      const std::vector<NodeId> members = selection_items(*container);
      if (focus && std::find(members.begin(), members.end(), *focus) != members.end()) return node == *focus;
      for (NodeId m : members) {
        if (snap.get(m)->pressed) return m == node;
      }
      return !members.empty() && members.front() == node;
    }
  }
  // For radios the checked member is the stop, or the first if none is checked. An empty name
  // makes no group here, so such a radio is judged by its own tabindex below.
  if (info->control == Control::Radio && info->name && !info->name->empty()) {
    const std::vector<NodeId> members = radio_items(node, true);
    for (NodeId m : members) {
      if (is_checked(m)) return m == node;
    }
    return !members.empty() && members.front() == node;
  }
  return focus::candidate(info) && (!info->tabindex || *info->tabindex >= 0);
}

bool InputState::group_keys(std::string_view key) {
  if (!focus) return false;
  const snapshot::Snapshot& snap = routed();
  const NodeId f = *focus;
  if (is_arrow(key)) {
    const std::vector<NodeId> members = radio_items(f, false);
    const auto at = std::find(members.begin(), members.end(), f);
    if (at != members.end()) {
      const bool rtl = snap.get(f)->rtl;
      // Right-to-left swaps only the horizontal arrows; Down is forward either way.
      const bool forward = key == "ArrowDown" || (key == "ArrowRight" && !rtl) || (key == "ArrowLeft" && rtl);
      const std::size_t p = static_cast<std::size_t>(at - members.begin()), n = members.size();
      const NodeId next = members[forward ? (p + 1) % n : (p + n - 1) % n];
      // Focus moves before the radio is toggled, and both happen on one arrow press, wrapping at
      // the ends.
      set_focus_with(next, true, true);
      toggle(next);
      return true;
    }
  }
  const std::optional<NodeId> container = selection_scope(f);
  if (!container) return false;
  const ElementInfo& c = *snap.get(*container);
  const bool vertical = c.navigation == 1;
  const bool back_key = vertical ? key == "ArrowUp" : key == "ArrowLeft";
  const bool forward_key = vertical ? key == "ArrowDown" : key == "ArrowRight";
  // Arrows across the container's axis are not taken, so ArrowDown in a horizontal group can still
  // scroll.
  if (key != "Home" && key != "End" && !back_key && !forward_key) return false;
  const std::vector<NodeId> members = selection_items(*container);
  const auto at = std::find(members.begin(), members.end(), f);
  if (at == members.end()) return false;
  const std::size_t p = static_cast<std::size_t>(at - members.begin()), n = members.size();
  std::size_t target = 0;
  if (key == "Home") {
    target = 0;
  } else if (key == "End") {
    target = n - 1;
  } else {
    // The inequality flips direction only for horizontal right-to-left groups: ArrowLeft there
    // gives false != true, which is forward.
    const bool forward = forward_key != (!vertical && c.rtl);
    target = forward ? (p + 1) % n : (p + n - 1) % n;
  }
  // Landing on the same button, as with Home on the first one, uses up the key without activating
  // it again.
  if (members[target] != f) {
    set_focus_with(members[target], true, true);
    activate(members[target]);
  }
  return true;
}

}  // namespace ulvo::input
