// Hit testing and the box queries: clips, content boxes and node look-ups.
#include <algorithm>
#include <cmath>

#include "ulvo/layout/finish.hpp"
#include "ulvo/style/math.hpp"
#include "ulvo/svg/scene.hpp"

namespace ulvo::layout {

namespace hit_detail {

// Finds the document node under a point by reading a laid-out tree without changing it. hit_test
// chooses the box ranges to search, and hit_range scans one range backwards, dropping boxes whose
// ancestors clip the point through child_clip. The climbs to an ancestor stop at the range's first
// box, so they rely on parents having lower indices than their children. Rectangles include their
// left and top edges but not the right and bottom, so boxes that share an edge don't both claim
// it.
bool inside(const Rect& r, float x, float y) { return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height; }

float padding_at(const style::Length& l, float basis) {
  switch (l.kind) {
    case style::Length::Kind::Px: return l.value;
    case style::Length::Kind::Percent: return basis * l.value / 100;
    case style::Length::Kind::Calc: {
      // A calc result is a double and may be NaN or too large for a float. NaN becomes 0 and the
      // rest is clamped to the finite float range before the cast, which would otherwise be
      // undefined.
      const double v = l.calc->evaluate(basis);
      constexpr double lim = 3.4028234663852886e38;
      return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, -lim, lim));
    }
    default: return 0;
  }
}

bool on_bar(const ScrollInfo& s, float x, float y) {
  const Rect& v = s.viewport;
  const float bw = s.bar_width, hw = s.hit_width;
  if (s.vertical) {
    // Overlay bars shorten each other so that their corner belongs to neither. With a 100 by 50
    // viewport at the origin, bar width 6 and hit width 12, the vertical bar covers x 88 to 100
    // and y 0 to 44. Bars that aren't overlays lie just beyond the viewport's edge.
    const float len = std::max(v.height - (s.overlay && s.horizontal ? bw : 0.0f), 0.0f);
    const Rect area = s.overlay ? Rect{v.x + v.width - std::min(std::max(hw, bw), v.width), v.y,
                                       std::min(std::max(hw, bw), v.width), len}
                                : Rect{v.x + v.width, v.y, std::min(bw, v.width), len};
    if (inside(area, x, y)) return true;
  }
  if (s.horizontal) {
    const float len = std::max(v.width - (s.overlay && s.vertical ? bw : 0.0f), 0.0f);
    const Rect area = s.overlay ? Rect{v.x, v.y + v.height - std::min(std::max(hw, bw), v.height), len,
                                       std::min(std::max(hw, bw), v.height)}
                                : Rect{v.x, v.y + v.height, len, std::min(bw, v.height)};
    if (inside(area, x, y)) return true;
  }
  return false;
}

}  // namespace hit_detail

using namespace hit_detail;

Rect LayoutBox::range_rect() const {
  const float w = std::max(rect.width - border[3] - border[1], 0.0f);
  const float top = padding_at(style().padding.top, w), right = padding_at(style().padding.right, w);
  const float bottom = padding_at(style().padding.bottom, w), left = padding_at(style().padding.left, w);
  // Border indices run top, right, bottom, left. Sizes stop at 0 when borders and padding exceed
  // the box, but the origin still moves in by the full left and top amounts.
  return {rect.x + border[3] + left, rect.y + border[0] + top, std::max(w - left - right, 0.0f),
          std::max(std::max(rect.height - border[0] - border[2], 0.0f) - top - bottom, 0.0f)};
}

const ScrollInfo* LayoutTree::scroll_info(document::NodeId node) const {
  auto it = scroll_infos.find(node);
  return it == scroll_infos.end() ? nullptr : &it->second;
}

// The area that limits a box's children, or none when they may overflow. It says nothing about the
// box itself, so callers apply it to descendants and to markers.
std::optional<Rect> child_clip(const LayoutTree& tree, BoxIndex index) {
  const LayoutBox& b = tree.boxes.at(index);
  if (!b.fragments.empty()) return std::nullopt;
  if (b.style().overflow_x == style::Overflow::Visible && b.style().overflow_y == style::Overflow::Visible)
    return std::nullopt;
  // A scroller clips to its viewport; other boxes, and controls of kind 3, clip to the area inside
  // their borders.
  if (b.control.kind != 3)
    if (const ScrollInfo* s = tree.scroll_info(b.node)) return s->viewport;
  return Rect{b.rect.x + b.border[3], b.rect.y + b.border[0], std::max(b.rect.width - b.border[3] - b.border[1], 0.0f),
              std::max(b.rect.height - b.border[0] - b.border[2], 0.0f)};
}

std::optional<document::NodeId> hit_range(const LayoutTree& tree, BoxIndex first, BoxIndex end, float x, float y) {
  if (first >= end) return std::nullopt;
  // Testing before decrementing lets the unsigned index reach 0 without wrapping.
  for (BoxIndex i = end; i-- > first;) {
    const LayoutBox& b = tree.boxes[i];
    bool other_popup = false;
    // Boxes within an anchored subtree other than the one rooted at first are left out, because
    // hit_test searches those subtrees in their own passes.
    for (const auto& a : tree.anchored)
      if (a.box_index != first && a.box_index <= i && a.box_index < tree.boxes.size() && i < tree.boxes[a.box_index].end)
        other_popup = true;
    if (other_popup) continue;

    bool marker = false;
    // Only list-item boxes show markers; the look-up is skipped for the rest.
    if (auto li = b.style().display == style::Display::ListItem ? tree.list_items.find(b.node) : tree.list_items.end();
        li != tree.list_items.end() && li->second.marker_box) {
      const std::size_t t = *li->second.marker_box;
      if (t < tree.text_boxes.size() && tree.text_boxes[t].entry == i && inside(tree.text_boxes[t].rect, x, y) &&
          b.style().visibility != style::Visibility::Hidden) {
        // The marker lies beside the item's box, so the item's own clip can hide it; the ancestor
        // loop below starts only at the parent.
        const auto clip = child_clip(tree, i);
        marker = !clip || inside(*clip, x, y);
      }
    }
    bool hit = marker;
    // A fragmented box is hit only on its pieces, not in the gaps between them.
    if (!b.fragments.empty())
      hit = hit || std::any_of(b.fragments.begin(), b.fragments.end(), [&](const Rect& f) { return inside(f, x, y); });
    else
      hit = hit || inside(b.rect, x, y);
    if (!hit) continue;

    bool clipped = false;
    // Ancestors above first are ignored, so a popup isn't cut off by the scrollers that contain
    // it.
    if (i != first)
      for (std::optional<BoxIndex> a = b.parent; a && *a >= first; a = tree.boxes[*a].parent)
        if (auto clip = child_clip(tree, *a); clip && !inside(*clip, x, y)) {
          clipped = true;
          break;
        }
    if (clipped) continue;
    // A box that takes no pointer input lets what lies beneath be hit.
    if (b.style().pointer_events == style::PointerEvents::None) continue;

    // The innermost scroller whose shown bar is under the point wins, even over the content that
    // was hit.
    for (std::optional<BoxIndex> a = i; a && *a >= first; a = tree.boxes[*a].parent)
      if (const ScrollInfo* s = tree.scroll_info(tree.boxes[*a].node); s && s->bars_shown && on_bar(*s, x, y))
        return tree.boxes[*a].node;

    // Inside an SVG scene, the element drawn under the point.
    if (auto scene = tree.scenes.find(b.node); scene != tree.scenes.end() && scene->second) {
      // Scene coordinates start at the content box's corner. If no element is picked, the box's
      // own node is returned.
      const Rect c = b.range_rect();
      const double dx = static_cast<double>(x) - c.x, dy = static_cast<double>(y) - c.y;
      const svg::scene::Scene& sc = *scene->second;
      if (dx >= 0 && dx < sc.width && dy >= 0 && dy < sc.height)
        if (auto picked = svg::scene::Scene::pick_items(sc, sc.items, dx, dy)) return *picked;
    }
    return b.node;
  }
  return std::nullopt;
}

std::optional<document::NodeId> hit_test(const LayoutTree& tree, float x, float y) {
  // Later anchored boxes are tried first, and all of them before the top layer.
  for (auto a = tree.anchored.rbegin(); a != tree.anchored.rend(); ++a)
    if (a->box_index < tree.boxes.size())
      if (auto hit = hit_range(tree, a->box_index, tree.boxes[a->box_index].end, x, y)) return hit;
  if (tree.top_layer.empty()) return hit_range(tree, 0, tree.boxes.size(), x, y);
  const BoxIndex r = tree.top_layer.back();
  if (r >= tree.boxes.size()) return std::nullopt;
  if (auto hit = hit_range(tree, r, tree.boxes[r].end, x, y)) return hit;
  // A miss inside the last top-layer box still returns its node, so nothing beneath it is reached.
  return tree.boxes[r].node;
}

}  // namespace ulvo::layout
