#pragma once
// Resolution of style lengths against their bases, and the box model of one node.
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/boxlayout/style.hpp"
#include "platform/boxlayout/tree.hpp"

namespace platform::boxlayout::detail {

inline constexpr float infinity = std::numeric_limits<float>::infinity();

// Inline: an optional<float> returned from a call goes through memory, and reading it back
// stalls on the store (these run for every side of every box, many times a layout).
template <class T>
[[gnu::always_inline]] inline std::optional<float> resolve_value(LayoutTree& tree, const T& v,
                                                                 std::optional<float> basis) {
  using Kind = typename T::Kind;
  if (v.kind() == Kind::Length) return v.value();
  if (!basis) return std::nullopt;
  if (v.kind() == Kind::Percent) return *basis * v.value();
  if (v.kind() == Kind::Calc) return tree.resolve_calc(v.calc_id(), *basis);
  return std::nullopt;
}
[[gnu::always_inline]] inline std::optional<float> resolve(LayoutTree& tree, const Dimension& d,
                                                           std::optional<float> basis) {
  return resolve_value(tree, d, basis);
}
[[gnu::always_inline]] inline std::optional<float> resolve(LayoutTree& tree, const LengthPercentageAuto& l,
                                                           std::optional<float> basis) {
  return resolve_value(tree, l, basis);
}
// An unresolvable percentage or calc() counts 0.
[[gnu::always_inline]] inline float resolve(LayoutTree& tree, const LengthPercentage& l, std::optional<float> basis) {
  return resolve_value(tree, l, basis).value_or(0.0f);
}

Rect<float> resolve_rect(LayoutTree& tree, const Rect<LengthPercentage>& r, std::optional<float> basis);
Rect<std::optional<float>> resolve_rect(LayoutTree& tree, const Rect<LengthPercentageAuto>& r,
                                        std::optional<float> basis);
inline Rect<float> or_zero(const Rect<std::optional<float>>& r) {
  return {r.left.value_or(0.0f), r.right.value_or(0.0f), r.top.value_or(0.0f), r.bottom.value_or(0.0f)};
}

// `v` limited to at most `max`, then at least `min` (a minimum wins over a maximum).
inline float clamp(float v, std::optional<float> min, std::optional<float> max) {
  if (max) v = std::fmin(v, *max);
  if (min) v = std::fmax(v, *min);
  return v;
}
inline std::optional<float> clamp(std::optional<float> v, std::optional<float> min, std::optional<float> max) {
  if (!v) return v;
  return clamp(*v, min, max);
}

// A node's box model, resolved against its containing block (`parent_size`). Sizes are
// border-box sizes; a size that cannot be resolved (auto, or a percentage of an unknown
// basis) is absent. Stretch is resolved to the containing block less the margins (and, for an
// absolutely positioned box, the insets).
struct BoxModel {
  Rect<float> padding;
  Rect<float> border;
  Size<float> gutter;                 // scrollbar gutter
  bool gutter_at_left = false;        // the vertical bar sits at the left (rtl), not the right
  Rect<std::optional<float>> margin;  // absent: auto
  Size<std::optional<float>> size;
  Size<std::optional<float>> min;
  Size<std::optional<float>> max;

  Size<float> padding_border() const {
    return {padding.left + padding.right + border.left + border.right,
            padding.top + padding.bottom + border.top + border.bottom};
  }
  // Padding, border and scrollbar gutter: the least a border box can be.
  Size<float> frame() const {
    Size<float> pb = padding_border();
    return {pb.width + gutter.width, pb.height + gutter.height};
  }
  // The padding box's left edge, from the border box's.
  float padding_box_left() const { return border.left + (gutter_at_left ? gutter.width : 0.0f); }
  Size<float> margin_sum() const {
    Rect<float> m = or_zero(margin);
    return {m.left + m.right, m.top + m.bottom};
  }
  // A border-box width clamped by min and max, never smaller than the frame.
  float clamp_width(float w) const { return std::fmax(clamp(w, min.width, max.width), frame().width); }
  float clamp_height(float h) const { return std::fmax(clamp(h, min.height, max.height), frame().height); }
};

BoxModel resolve_box(LayoutTree& tree, const Style& style, Size<std::optional<float>> parent_size);

// The box model a node's own algorithm works with: under SizingMode::ContentSize its size,
// minimum and maximum do not apply.
inline BoxModel resolve_own_box(LayoutTree& tree, const Style& style, const LayoutInput& input) {
  BoxModel box = resolve_box(tree, style, input.parent_size);
  if (input.sizing_mode == SizingMode::ContentSize) box.size = box.min = box.max = {};
  return box;
}

// The size a node takes from its own style: the known dimensions, else its own size
// (clamped), with an aspect ratio carrying a known axis to an unknown one.
Size<std::optional<float>> own_size(const Style& style, const BoxModel& box, const LayoutInput& input);

// The other axis from an aspect ratio, in the box that box-sizing names.
float height_from_ratio(const Style& style, const BoxModel& box, float width);
float width_from_ratio(const Style& style, const BoxModel& box, float height);

// The offset of a relatively positioned box (zero for other boxes): left wins over right
// (right under rtl), top over bottom; a percentage of an unknown basis counts as auto.
Point<float> relative_offset(LayoutTree& tree, const Style& cs, Size<std::optional<float>> basis, Direction dir);

// The layout of a box that is not displayed.
inline Layout empty_layout(std::uint32_t order) {
  Layout l;
  l.order = order;
  return l;
}

// A child that is not displayed: it and its subtree get empty layouts.
inline void hide_child(LayoutTree& tree, NodeId child, std::uint32_t order) {
  tree.compute_child_layout(child, LayoutInput::hidden());
  tree.layout(child) = empty_layout(order);
}

// Sorts the children of a flex or grid container: those not displayed get an empty layout
// (in a full layout, which also empties the container's out-of-flow list), absolutely
// positioned ones are listed in `absolute` (node and order), `in_flow(node, order)` takes
// the rest.
template <class InFlow>
void sort_children(LayoutTree& tree, NodeId node, bool perform, std::vector<std::pair<NodeId, std::uint32_t>>& absolute,
                   InFlow&& in_flow) {
  if (perform) tree.out_of_flow(node).clear();
  const std::size_t n = tree.child_count(node);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeId c = tree.child(node, i);
    const Style& cs = tree.style(c);
    const auto order = static_cast<std::uint32_t>(i);
    if (cs.display == Display::None) {
      if (perform) hide_child(tree, c, order);
    } else if (cs.position == Position::Absolute) {
      absolute.emplace_back(c, order);
    } else {
      in_flow(c, order);
    }
  }
}

// Records a laid-out in-flow child of `parent`: in a full layout its layout, and whether the
// containing block's pass must look below it for absolutely positioned boxes; always its
// reach, in `extent` (the children's extent from the parent's padding box's top left).
void record_child(LayoutTree& tree, NodeId parent, const BoxModel& parent_box, NodeId child, const Layout& layout,
                  bool perform, Size<float>& extent);

// A result that carries only a size.
inline LayoutOutput sized(Size<float> size) {
  LayoutOutput out;
  out.size = size;
  return out;
}

// How far a laid-out child reaches from its border box's top left corner: its border box,
// and on an axis with visible overflow also its content.
inline Size<float> overflow_reach(const Style& style, const Rect<float>& border, const LayoutOutput& out) {
  Size<float> reach = out.size;
  if (style.overflow.x == Overflow::Visible) {
    reach.width = std::fmax(reach.width, border.left + out.content_size.width);
  }
  if (style.overflow.y == Overflow::Visible) {
    reach.height = std::fmax(reach.height, border.top + out.content_size.height);
  }
  return reach;
}

}  // namespace platform::boxlayout::detail
