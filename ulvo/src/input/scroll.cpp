// Scrolling by input: the wheel, the scrolling keys, bringing a focused box into view, the
// scrollbars under the pointer and the Scroll events for offsets that changed. Input only records
// offsets; the next frame lays the scrollers out at them.
#include <algorithm>
#include <cmath>

#include "routing.hpp"
#include "ulvo/layout/finish.hpp"

namespace ulvo::input {

namespace ev = document::event;
using routing::ElementInfo;
using style::scrollbar::ScrollbarVisibility;

namespace {

// The largest horizontal offset: content 300 wide in a viewport of 100 gives 200, and content that
// fits gives 0.
float most_x(const layout::ScrollInfo& info) { return std::max(info.content.first - info.viewport.width, 0.0f); }
float most_y(const layout::ScrollInfo& info) { return std::max(info.content.second - info.viewport.height, 0.0f); }

// A target offset limited to [0, most]; a non-finite one is 0.
float limit(float value, float most) { return std::isfinite(value) ? std::clamp(value, 0.0f, most) : 0.0f; }

bool auto_hides(ScrollbarVisibility v) {
  return v == ScrollbarVisibility::Interaction || v == ScrollbarVisibility::Scrolling;
}

// Where the pointer finds a scroller's bars: an overlay bar answers over its hit width inside the
// viewport, a classic bar over its own strip beside the viewport.
bool on_bar(const layout::ScrollInfo& s, float x, float y) {
  const layout::Rect& v = s.viewport;
  // The hit width can widen an overlay bar's target but never make it narrower than the bar
  // itself.
  const float reach = std::max(s.hit_width, s.bar_width);
  if (s.vertical) {
    // Two overlay bars share a corner inside the viewport, so each gives up one bar width of its
    // length. Classic bars lie outside the viewport and keep the full length.
    const float length = std::max(v.height - (s.overlay && s.horizontal ? s.bar_width : 0.0f), 0.0f);
    const float across = s.overlay ? std::min(reach, v.width) : std::min(v.width, s.bar_width);
    const float left = s.overlay ? v.x + v.width - across : v.x + v.width;
    if (routing::contains(layout::Rect{left, v.y, across, length}, x, y)) return true;
  }
  if (s.horizontal) {
    const float length = std::max(v.width - (s.overlay && s.vertical ? s.bar_width : 0.0f), 0.0f);
    const float across = s.overlay ? std::min(reach, v.height) : std::min(v.height, s.bar_width);
    const float top = s.overlay ? v.y + v.height - across : v.y + v.height;
    if (routing::contains(layout::Rect{v.x, top, length, across}, x, y)) return true;
  }
  return false;
}

}  // namespace

// An offset recorded by input wins over the laid-out one, which lags until the next layout.
// Without a snapshot, or for a node that is no scroller, there is none.
std::optional<std::pair<float, float>> InputState::scroll_offset(NodeId node) const {
  if (!snapshot) return std::nullopt;
  const layout::ScrollInfo* info = snapshot->tree().scroll_info(node);
  if (info == nullptr) return std::nullopt;
  if (auto it = scroll_offsets.find(node); it != scroll_offsets.end()) return it->second;
  return info->offset;
}

// Returns false when the limited target equals the current offset. The wheel and key code read
// that as a scroller at its limit and try the next one out.
bool InputState::scroll_to(NodeId node, const layout::ScrollInfo& info, float x, float y) {
  const std::pair<float, float> current = scroll_offset(node).value_or(info.offset);
  const std::pair<float, float> next{limit(x, most_x(info)), limit(y, most_y(info))};
  if (next == current) return false;
  scroll_offsets[node] = next;
  scrollbar_scrolled(node);
  redraw = true;
  // A node is queued once however often it moves before the flush, so its moves end up in one
  // Scroll event with the last offset.
  if (std::find(pending_scrolls.begin(), pending_scrolls.end(), node) == pending_scrolls.end()) {
    pending_scrolls.push_back(node);
  }
  return true;
}

// Each scroll restarts the hide delay of an auto-hiding bar; bars with other visibilities get no
// deadline.
void InputState::scrollbar_scrolled(NodeId node) {
  if (!snapshot) return;
  const layout::LayoutBox* box = snapshot->tree().get(node);
  if (box != nullptr && auto_hides(box->style().scrollbar.visibility)) {
    scrollbar_deadlines[node] = now + box->style().scrollbar.hide_delay;
  }
}

// Lists the node and its ancestors from the inside out, ending with the first top-layer or
// anchored popup element. Scrolling that starts inside such an element therefore does not spill
// over to the page behind it.
std::vector<NodeId> InputState::scroll_chain(NodeId node) const {
  const snapshot::Snapshot& snap = routed();
  const layout::LayoutTree& tree = snap.tree();
  std::vector<NodeId> stops;
  for (layout::BoxIndex index : tree.top_layer) {
    if (auto n = routing::box_node(tree, index)) stops.push_back(*n);
  }
  for (const auto& popup : tree.anchored) {
    if (auto n = routing::box_node(tree, popup.box_index)) stops.push_back(*n);
  }
  std::vector<NodeId> chain;
  for (NodeId at : snap.ancestors(node)) {
    chain.push_back(at);
    if (std::find(stops.begin(), stops.end(), at) != stops.end()) break;
  }
  return chain;
}

// The wheel goes to one place: the open drop-down, else the list box under the pointer, else the
// scroll chain of the element hit. Each path ends in flush_scrolls, so offsets recorded earlier
// are announced even when this input is ignored.
void InputState::feed_scroll(float x, float y, float dx, float dy) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(dx) || !std::isfinite(dy) || !snapshot) {
    flush_scrolls();
    return;
  }
  const snapshot::Snapshot& snap = *snapshot;
  const layout::LayoutTree& tree = snap.tree();
  if (open_select) {
    // The open drop-down holds the wheel: its list scrolls, the page under it never does.
    if (tree.open_popup && routing::contains(tree.open_popup->rect, x, y)) {
      if (tree.open_popup->node == open_select->first) {
        const layout::ScrollInfo& s = tree.open_popup->scroll;
        const float most = most_y(s);
        const float current = std::clamp(popup_scroll.value_or(s.offset.second), 0.0f, most);
        const float sum = current + dy;
        // Two finite numbers can still add up to infinity; the offset then stays where it was.
        const float next = std::isfinite(sum) ? std::clamp(sum, 0.0f, most) : current;
        if (!popup_scroll || *popup_scroll != next) redraw = true;
        popup_scroll = next;
      }
      // Rows may have moved under a held button, so the release must not count as a click on the
      // row first pressed.
      popup_press.reset();
    }
    flush_scrolls();
    return;
  }
  const std::optional<NodeId> hit = layout::hit_test(tree, x, y);
  if (hit) {
    if (const std::optional<NodeId> list = snap.nearest(*hit, [](const ElementInfo& e) { return e.list_box; })) {
      const auto geometry = tree.popups.find(*list);
      // A disabled list box does not scroll, yet it still takes the wheel: the scroll chain is not
      // tried.
      if (!snap.get(*list)->disabled && geometry != tree.popups.end()) {
        const layout::ScrollInfo& s = geometry->second.scroll;
        const auto stored = list_scroll.find(*list);
        const float current =
            std::clamp(stored != list_scroll.end() ? stored->second : s.offset.second, 0.0f, most_y(s));
        list_scroll_to(*list, current + dy);
      }
      list_press.reset();
    } else {
      // The innermost scroller that can move takes the whole delta; one at its limit passes it on.
      for (NodeId at : scroll_chain(*hit)) {
        const layout::ScrollInfo* info = tree.scroll_info(at);
        if (info == nullptr) continue;
        const auto [ox, oy] = *scroll_offset(at);
        if (scroll_to(at, *info, ox + (info->scroll_x ? dx : 0.0f), oy + (info->scroll_y ? dy : 0.0f))) break;
      }
    }
  }
  flush_scrolls();
}

// Starts at the focused element, else at the last top-layer element, else at the root, and moves
// the first vertical scroller in the chain that can still go that way.
void InputState::key_scroll(std::string_view key) {
  const snapshot::Snapshot& snap = routed();
  const layout::LayoutTree& tree = snap.tree();
  std::optional<NodeId> start = focus;
  if (!start && !tree.top_layer.empty()) start = routing::box_node(tree, tree.top_layer.back());
  if (!start) start = snap.info()->root;
  if (!start) return;
  for (NodeId at : scroll_chain(*start)) {
    const layout::ScrollInfo* info = tree.scroll_info(at);
    if (info == nullptr || !info->scroll_y) continue;
    const auto [ox, oy] = *scroll_offset(at);
    // A page keeps 40 of the old view visible but is never less than 40: a viewport of 300 moves
    // by 260, one of 60 by 40.
    const float page = std::max(info->viewport.height - 40, 40.0f);
    float y = 0;
    // The targets may lie outside the range, since scroll_to limits them.
    if (key == "ArrowUp") y = oy - 40;
    else if (key == "ArrowDown") y = oy + 40;
    else if (key == "PageUp") y = oy - page;
    else if (key == "PageDown") y = oy + page;
    else if (key == "Home") y = 0;
    else if (key == "End") y = most_y(*info);
    else return;
    if (scroll_to(at, *info, ox, y)) return;
  }
}

// Works from the inner scroller outwards, scrolling each just enough to show the rect.
// include_self says whether the node's own scroller takes part.
void InputState::scroll_rect_into_view_from(NodeId node, const layout::Rect& rect, bool include_self) {
  const layout::LayoutTree& tree = routed().tree();
  layout::Rect r = rect;
  for (NodeId at : scroll_chain(node)) {
    if (at == node && !include_self) continue;
    const layout::ScrollInfo* info = tree.scroll_info(at);
    if (info == nullptr) continue;
    const layout::Rect& v = info->viewport;
    // The nearest edge: a box taller (or wider) than the viewport shows its start.
    const auto delta = [](float start, float length, float view_start, float view_length) {
      if (start < view_start) return start - view_start;
      if (start + length > view_start + view_length) {
        // With a view from 0 to 100, a box at 120 of length 30 gives min(50, 120) = 50 and shows
        // its end. With length 150 it gives min(170, 120) = 120 and shows its start.
        return std::min(start + length - (view_start + view_length), start - view_start);
      }
      return 0.0f;
    };
    // The rects come from the layout made at info->offset, so the target is worked out from that
    // offset, not from one recorded since.
    const auto [lx, ly] = info->offset;
    const float nx = limit(lx + delta(r.x, r.width, v.x, v.width), most_x(*info));
    const float ny = limit(ly + delta(r.y, r.height, v.y, v.height), most_y(*info));
    if (scroll_offset(at) != std::pair(nx, ny)) scroll_to(at, *info, nx, ny);
    // Moves the rect to where it will stand after this scroll, so that the next scroller out aims
    // at its new place.
    r.x -= nx - lx;
    r.y -= ny - ly;
  }
}

// Passes false because showing an element means moving the scrollers around it, not its own
// content.
void InputState::scroll_into_view(NodeId node) {
  if (const std::optional<layout::Rect> rect = routed().tree().rect(node)) scroll_rect_into_view_from(node, *rect, false);
}

// Finds the innermost scroller whose bar lies under the point. With hovering set, an Interaction
// bar answers even while it is not shown, which lets the pointer bring it up.
std::optional<NodeId> InputState::scrollbar_at(float x, float y, bool hovering) const {
  if (!snapshot) return std::nullopt;
  const snapshot::Snapshot& snap = *snapshot;
  const layout::LayoutTree& tree = snap.tree();
  const std::optional<NodeId> hit = layout::hit_test(tree, x, y);
  if (!hit) return std::nullopt;
  for (NodeId at : snap.ancestors(*hit)) {
    const layout::ScrollInfo* info = tree.scroll_info(at);
    const layout::LayoutBox* box = tree.get(at);
    if (info == nullptr || box == nullptr) continue;
    const auto& bar = box->style().scrollbar;
    if (bar.width <= 0 || bar.visibility == ScrollbarVisibility::Never) continue;
    const bool qualifies = info->bars_shown || (hovering && bar.visibility == ScrollbarVisibility::Interaction);
    if (qualifies && on_bar(*info, x, y)) return at;
  }
  return std::nullopt;
}

// The lookup may also return a shown bar of another visibility; those do not react to hovering and
// are filtered out here.
std::optional<NodeId> InputState::hover_scrollbar_at(float x, float y) const {
  const std::optional<NodeId> bar = scrollbar_at(x, y, true);
  const layout::LayoutBox* box = bar ? snapshot->tree().get(*bar) : nullptr;
  if (box == nullptr || box->style().scrollbar.visibility != ScrollbarVisibility::Interaction) return std::nullopt;
  return bar;
}

void InputState::flush_scrolls() {
  // The list is taken over before emitting, so a scroll recorded meanwhile lands in the emptied
  // member and not in the vector being walked. The clear is needed because a moved-from vector has
  // no specified content.
  std::vector<NodeId> pending = std::move(pending_scrolls);
  pending_scrolls.clear();
  if (!snapshot) return;
  for (NodeId node : pending) {
    if (auto it = scroll_offsets.find(node); it != scroll_offsets.end()) {
      emit(node, ev::Scroll{it->second.first, it->second.second});
    }
  }
}

}  // namespace ulvo::input
