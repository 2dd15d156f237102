// Anchored popups (menus, suggestion lists and pickers shown next to an anchor): the keys of the
// topmost one, the chain of popups it is nested in, light dismiss and the anchor that keeps focus
// while a suggestion is pressed. Input never closes a popup: it queues Dismiss and moves focus
// back; the application closes it and the next layout no longer lists it.
#include <algorithm>

#include "routing.hpp"

namespace ulvo::input {

namespace ev = document::event;
using routing::ElementInfo;

// Lists the topmost popup first, then the popup that contains its anchor, and so on outwards until
// an anchor lies in no other popup. Entries whose box maps to no element are dropped at the start.
std::vector<TopAnchored> InputState::anchored_chain() const {
  const snapshot::Snapshot& snap = routed();
  const layout::LayoutTree& tree = snap.tree();
  std::vector<TopAnchored> entries;
  for (const auto& popup : tree.anchored) {
    if (auto element = routing::box_node(tree, popup.box_index)) entries.push_back({*element, popup.anchor, popup.kind});
  }
  std::vector<TopAnchored> chain;
  if (entries.empty()) return chain;
  std::optional<TopAnchored> at = entries.back();
  while (at) {
    const NodeId popup = at->popup;
    // Ends the walk if anchors lead back to a popup already listed; two popups anchored inside
    // each other would otherwise loop forever.
    if (std::any_of(chain.begin(), chain.end(), [&](const TopAnchored& c) { return c.popup == popup; })) break;
    chain.push_back(*at);
    const NodeId anchor = at->anchor;
    at.reset();
    // Searching backwards picks the popup listed last when the anchor lies inside several nested
    // ones.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      if (e->popup != popup && snap.is_within(anchor, e->popup)) {
        at = *e;
        break;
      }
    }
  }
  return chain;
}

// Queues Dismiss from the innermost popup outwards, then moves focus to the anchor of the
// outermost one, which lies outside the whole chain. If that anchor cannot take focus, focus is
// cleared.
void InputState::dismiss_chain() {
  const std::vector<TopAnchored> chain = anchored_chain();
  if (chain.empty()) return;
  for (const TopAnchored& entry : chain) emit(entry.popup, ev::Dismiss{});
  const NodeId anchor = chain.back().anchor;
  set_focus_with(focus::candidate(routed().get(anchor)) ? std::optional(anchor) : std::nullopt, false, true);
}

// Gives the anchor that keeps focus for a primary press inside the topmost popup, provided that
// popup is of kind 1 and its anchor can hold focus. In other cases the result is empty.
std::optional<NodeId> InputState::suggestion_anchor(bool primary, NodeId node) const {
  const snapshot::Snapshot& snap = routed();
  const layout::LayoutTree& tree = snap.tree();
  if (!primary || tree.anchored.empty()) return std::nullopt;
  const auto& top = tree.anchored.back();
  const std::optional<NodeId> popup = routing::box_node(tree, top.box_index);
  if (top.kind != 1 || !popup || !snap.is_within(node, *popup) || !focus::candidate(snap.get(top.anchor))) {
    return std::nullopt;
  }
  return top.anchor;
}

// The popup itself is left out even if it is focusable, so arrow keys move among its contents and
// never stop on the container.
std::vector<NodeId> InputState::anchored_items(NodeId popup) const {
  const snapshot::Snapshot& snap = routed();
  std::vector<NodeId> items;
  for (NodeId node : snap.info()->order) {
    if (node != popup && snap.is_within(node, popup) && focus::candidate(snap.get(node))) items.push_back(node);
  }
  return items;
}

void InputState::dismiss_anchored(NodeId popup, NodeId anchor) {
  const snapshot::Snapshot& snap = routed();
  emit(popup, ev::Dismiss{});
  // Focus that already sits outside the popup is left where it is. It moves to the anchor if it
  // was inside or if nothing was focused.
  if (focus && !snap.is_within(*focus, popup)) return;
  set_focus_with(focus::candidate(snap.get(anchor)) ? std::optional(anchor) : std::nullopt, false, true);
}

// Returns true when the key is consumed, even if nothing changed. Tab and Escape are handled
// before the modifier and kind checks, so they work for any popup whose box maps to an element.
bool InputState::anchored_key(std::string_view key, ev::Modifiers m) {
  const snapshot::Snapshot& snap = routed();
  const layout::LayoutTree& tree = snap.tree();
  if (tree.anchored.empty()) return false;
  const layout::anchored::AnchoredPopup& top = tree.anchored.back();
  const std::optional<NodeId> popup = routing::box_node(tree, top.box_index);
  if (!popup) return false;
  if (key == "Tab") {
    // The chain goes first because it puts focus back on the outermost anchor, and tab then moves
    // on from there, backwards with Shift.
    dismiss_chain();
    tab(m.shift);
    return true;
  }
  if (key == "Escape") {
    dismiss_anchored(*popup, top.anchor);
    return true;
  }
  if (m.control || m.alt || m.meta || top.kind == 2) return false;
  // For kind 1 these keys are claimed without moving focus; other keys are reported as not
  // handled.
  if (top.kind == 1) return key == "Enter" || key == "ArrowUp" || key == "ArrowDown";
  if (top.kind != 0) return false;

  // The direction comes from the popup's own box, so in a right-to-left menu ArrowLeft opens a
  // submenu and ArrowRight goes back.
  const bool rtl = tree.boxes[top.box_index].style().direction == style::Direction::Rtl;
  const std::string_view opening = rtl ? "ArrowLeft" : "ArrowRight";
  const std::string_view closing = rtl ? "ArrowRight" : "ArrowLeft";
  if (key == opening) {
    const ElementInfo* f = focus ? snap.get(*focus) : nullptr;
    if (f != nullptr && snap.is_within(*focus, *popup) && focus::candidate(f) && f->menu_button) emit(*focus, ev::Activate{});
    return true;
  }
  if (key == closing) {
    // Steps back one level, and only from a nested popup. With a single popup in the chain the key
    // is consumed and the popup stays.
    if (anchored_chain().size() > 1) dismiss_anchored(*popup, top.anchor);
    return true;
  }
  if (key != "Home" && key != "End" && key != "ArrowDown" && key != "ArrowUp") return false;
  const std::vector<NodeId> items = anchored_items(*popup);
  if (items.empty()) return true;
  const auto at = focus ? std::find(items.begin(), items.end(), *focus) : items.end();
  const std::size_t n = items.size();
  std::size_t target = 0;
  if (key == "End") {
    target = n - 1;
  } else if (key == "ArrowDown") {
    // Movement wraps: with four items, ArrowDown from index 3 gives (3 + 1) % 4 = 0, and ArrowUp
    // from 0 gives (0 + 4 - 1) % 4 = 3. Adding n first keeps the unsigned value from going below
    // zero. If no item has focus, ArrowDown starts at the first and ArrowUp at the last.
    target = at == items.end() ? 0 : (static_cast<std::size_t>(at - items.begin()) + 1) % n;
  } else if (key == "ArrowUp") {
    target = at == items.end() ? n - 1 : (static_cast<std::size_t>(at - items.begin()) + n - 1) % n;
  }
  set_focus_with(items[target], true, true);
  return true;
}

}  // namespace ulvo::input
