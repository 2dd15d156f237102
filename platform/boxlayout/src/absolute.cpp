// Absolutely positioned boxes, and the root of a layout run.
#include <cmath>

#include "platform/boxlayout/compute.hpp"
#include "absolute.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {

using detail::BoxModel;
using detail::Container;
using detail::Placed;
using detail::place_absolute;

namespace {

// One axis of an absolutely positioned box: the offset of its border box from the padding
// box's start and its two used margins, from the insets (absent: auto), the margins (absent:
// auto), the used size and the static position along the axis (`static_pos`: the area's
// start, its length and the share of its free room before the margin box). `start_wins`
// picks which inset an over-constrained axis keeps.
struct AxisPlacement {
  float offset = 0.0f;
  float margin_start = 0.0f;
  float margin_end = 0.0f;
};

struct StaticAxis {
  float start = 0.0f;
  float length = 0.0f;
  float align = 0.0f;
};

// Two auto margins share negative room only when `centre_negative` (the vertical axis);
// otherwise the losing side takes it all.
AxisPlacement place_axis(float room, std::optional<float> start, std::optional<float> end,
                         std::optional<float> m_start, std::optional<float> m_end, float size,
                         StaticAxis static_pos, bool start_wins, bool centre_negative) {
  AxisPlacement p;
  // With both insets auto the box is aligned in the static area, auto margins counting as zero. An
  // area from 10 of length 100, align 0.5, size 30 and margins of 5 leave 60 free, so the offset
  // is 10 + 30 + 5 = 45. Free room may be negative, and the box then overhangs the area.
  if (!start && !end) {
    p.margin_start = m_start.value_or(0.0f);
    p.margin_end = m_end.value_or(0.0f);
    const float free = static_pos.length - (p.margin_start + size + p.margin_end);
    p.offset = static_pos.start + static_pos.align * free + p.margin_start;
    return p;
  }
  // A single inset fixes that edge, and nothing is left to distribute. From the end: room 200, end
  // 20, margin 5 and size 50 give an offset of 125.
  if (!start || !end) {
    p.margin_start = m_start.value_or(0.0f);
    p.margin_end = m_end.value_or(0.0f);
    p.offset = start ? *start + p.margin_start : room - *end - p.margin_end - size;
    return p;
  }
  // With both insets set, the two margins must add up to exactly this amount, so that insets,
  // margins and size fill the room.
  const float free = room - *start - *end - size;
  if (!m_start && !m_end) {
    // For insets of 0, room 200 and size 220, free is -20. Centring gives -10 on both sides;
    // otherwise the start edge stays at 0 when the start wins, and the end edge stays at 200 when
    // it does not.
    if (free >= 0.0f || centre_negative) {
      p.margin_start = p.margin_end = free / 2.0f;
    } else if (start_wins) {
      p.margin_end = free;
    } else {
      p.margin_start = free;
    }
  } else if (!m_start) {
    p.margin_end = *m_end;
    p.margin_start = free - *m_end;
  } else if (!m_end) {
    p.margin_start = *m_start;
    p.margin_end = free - *m_start;
  } else if (start_wins) {
    // Over-constrained: the losing margin is replaced by whatever balances the sum. Room 200,
    // insets 10 and 20, size 100 and margins of 5 leave 70, so the end margin becomes 65.
    p.margin_start = *m_start;
    p.margin_end = free - *m_start;
  } else {
    p.margin_end = *m_end;
    p.margin_start = free - *m_end;
  }
  // This also serves an axis whose end wins, because margin_start has already absorbed the
  // difference: in the example above it would be 65, giving offset 75 and 25 left for the end
  // inset and margin.
  p.offset = *start + p.margin_start;
  return p;
}

}  // namespace

namespace detail {

// Settles the size, runs one full layout, then derives the offsets from the resulting size.
// `static_pos` must be relative to the padding box of `cb`, as the insets are. The layout is
// returned, not stored, and its order is left to the caller.
Placed place_absolute(LayoutTree& tree, NodeId node, const Container& cb, const StaticPosition& static_pos) {
  const Style& style = tree.style(node);
  const Size<std::optional<float>> basis{cb.size.width, cb.size.height};
  const BoxModel box = detail::resolve_box(tree, style, basis);
  const auto left = detail::resolve(tree, style.inset.left, basis.width);
  const auto right = detail::resolve(tree, style.inset.right, basis.width);
  const auto top = detail::resolve(tree, style.inset.top, basis.height);
  const auto bottom = detail::resolve(tree, style.inset.bottom, basis.height);
  // Plain numbers for the size arithmetic; place_axis gets box.margin itself, since it must tell
  // an auto margin from a zero one.
  const Rect<float> m = detail::or_zero(box.margin);

  // Shared by the requests below. Its run mode stays at PerformLayout, so the width measurements
  // have to switch their copy to ComputeSize.
  LayoutInput probe;
  probe.parent_size = basis;
  probe.available_space = {AvailableSpace::definite(cb.size.width), AvailableSpace::definite(cb.size.height)};
  Size<std::optional<float>> own = detail::own_size(style, box, probe);

  if (!own.width) {
    if (left && right) {
      // Containing width 300, insets 20 and 30 and margins of 5 give 240 before clamping.
      own.width = box.clamp_width(cb.size.width - *left - *right - m.left - m.right);
    } else {
      // Shrink-to-fit into the room the insets leave. Without insets, a box aligned at the
      // static area's start may reach the containing block's end, one aligned at its end the
      // containing block's start, and a centred one equally far both ways, up to the nearer
      // edge of the containing block.
      float used_start = left ? *left : 0.0f;
      float used_end = right ? *right : 0.0f;
      if (!left && !right) {
        const float area_start = static_pos.origin.x;
        const float area_end = area_start + static_pos.area.width;
        if (static_pos.align.x == 0.0f) {
          used_start = area_start;
        } else if (static_pos.align.x == 1.0f) {
          used_end = cb.size.width - area_end;
        } else {
          // For a containing width of 300 and a centred area from 50 to 150, the anchor is 100 and
          // the reach 100, so the room runs from 0 to 200. An anchor outside the containing block
          // gives reach 0 and no room.
          const float anchor = area_start + static_pos.align.x * static_pos.area.width;
          const float reach = std::fmax(std::fmin(anchor, cb.size.width - anchor), 0.0f);
          used_start = anchor - reach;
          used_end = cb.size.width - anchor - reach;
        }
      }
      const float room = std::fmax(cb.size.width - used_start - used_end - m.left - m.right, 0.0f);
      LayoutInput in = probe;
      in.run_mode = RunMode::ComputeSize;
      in.axis = RequestedAxis::Horizontal;
      in.known_dimensions = {std::nullopt, own.height};
      // The result is max-content if that fits, else the larger of min-content and the room. With
      // room 250, a max-content of 400 and a min-content of 120 give 250; a min-content of 280
      // gives 280. The second measurement is skipped when the first fits.
      in.available_space.width = AvailableSpace::max_content();
      float w = tree.compute_child_layout(node, in).size.width;
      if (w > room) {
        in.available_space.width = AvailableSpace::min_content();
        w = std::fmax(tree.compute_child_layout(node, in).size.width, room);
      }
      own.width = box.clamp_width(w);
    }
    // This comes before the top and bottom insets are considered, so a height from the ratio takes
    // precedence over stretching between them.
    if (!own.height && style.aspect_ratio && *style.aspect_ratio > 0.0f) {
      own.height = box.clamp_height(detail::height_from_ratio(style, box, *own.width));
    }
  }
  if (!own.height && top && bottom) {
    own.height = box.clamp_height(cb.size.height - *top - *bottom - m.top - m.bottom);
  }

  // A height still unset here is left for the layout to decide, which is why placement below uses
  // out.size and not `own`.
  LayoutInput in = probe;
  in.known_dimensions = own;
  const LayoutOutput out = tree.compute_child_layout(node, in);
  const Size<float> size = out.size;

  // The containing block's direction, not the box's own, decides whether left or right wins. On
  // the vertical axis top wins.
  const bool ltr = cb.direction == Direction::Ltr;
  const AxisPlacement h = place_axis(cb.size.width, left, right, box.margin.left, box.margin.right, size.width,
                                     {static_pos.origin.x, static_pos.area.width, static_pos.align.x}, ltr, false);
  const AxisPlacement v = place_axis(cb.size.height, top, bottom, box.margin.top, box.margin.bottom, size.height,
                                     {static_pos.origin.y, static_pos.area.height, static_pos.align.y}, true, true);

  Placed placed;
  placed.output = out;
  // Offsets are from the padding box, while stored locations are from the border box; cb.origin is
  // the difference.
  placed.layout.location = {cb.origin.x + h.offset, cb.origin.y + v.offset};
  placed.layout.size = size;
  placed.layout.content_size = out.content_size;
  placed.layout.scrollbar_size = box.gutter;
  placed.layout.border = box.border;
  placed.layout.padding = box.padding;
  placed.layout.margin = {h.margin_start, h.margin_end, v.margin_start, v.margin_end};
  return placed;
}

}  // namespace detail

namespace {

// The origin is relative to the border box. Its x comes from the box model because the vertical
// scrollbar may be at the left under rtl; the horizontal bar is at the bottom, so y is the top
// border alone. Borders wider than the box give size 0.
Container padding_box(const Style& style, const BoxModel& box, Size<float> border_box) {
  Container cb;
  cb.origin = {box.padding_box_left(), box.border.top};
  cb.size = {std::fmax(border_box.width - box.border.left - box.border.right - box.gutter.width, 0.0f),
             std::fmax(border_box.height - box.border.top - box.border.bottom - box.gutter.height, 0.0f)};
  cb.direction = style.direction;
  return cb;
}

}  // namespace

// Needs the final output.size, and the lists and in-flow locations of the subtree already stored.
// It only ever enlarges output.content_size.
void compute_out_of_flow_layout(LayoutTree& tree, NodeId node, const LayoutInput& input, LayoutOutput& output) {
  const Style& style = tree.style(node);
  // A static node leaves its boxes to an ancestor; the root takes them even when static, as
  // nothing above it could.
  if (style.position == Position::Static && tree.parent(node)) return;
  const BoxModel box = detail::resolve_box(tree, style, input.parent_size);
  const Container cb = padding_box(style, box, output.size);

  // Every absolutely positioned box whose parent chain up to this node passes only through
  // boxes that are not positioned (those contain their own), found through the lists.
  struct Pending {
    NodeId node;
    Point<float> offset;  // of its border box, from ours
  };
  std::vector<Pending> stack{{node, {0.0f, 0.0f}}};
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    const std::size_t items = tree.out_of_flow(at.node).items.size();
    for (std::size_t k = 0; k < items; ++k) {
      // Copied, because place_absolute runs layouts through the tree before the node and order are
      // used again.
      const OutOfFlowItem item = tree.out_of_flow(at.node).items[k];
      StaticPosition static_pos = item.static_position;
      // Moves the static origin from the parent's border box to our padding box: a parent at 40,
      // an origin of 5 and a cb.origin of 2 give 43.
      static_pos.origin = {at.offset.x + static_pos.origin.x - cb.origin.x, at.offset.y + static_pos.origin.y - cb.origin.y};
      Placed placed = place_absolute(tree, item.node, cb, static_pos);
      placed.layout.order = item.order;
      tree.layout(item.node) = placed.layout;
      const Size<float> reach = detail::overflow_reach(tree.style(item.node), placed.layout.border, placed.output);
      output.content_size.width =
          std::fmax(output.content_size.width, placed.layout.location.x - cb.origin.x + reach.width);
      output.content_size.height =
          std::fmax(output.content_size.height, placed.layout.location.y - cb.origin.y + reach.height);
    }
    if (!tree.out_of_flow(at.node).below) continue;
    const std::size_t n = tree.child_count(at.node);
    // Pushed last to first, so that the stack yields the children in tree order.
    for (std::size_t i = n; i-- > 0;) {
      const NodeId c = tree.child(at.node, i);
      const Style& cs = tree.style(c);
      if (cs.display == Display::None || cs.position != Position::Static || tree.out_of_flow(c).empty()) continue;
      const Point<float> loc = tree.layout(c).location;
      stack.push_back({c, {at.offset.x + loc.x, at.offset.y + loc.y}});
    }
  }
}

LayoutOutput compute_root_layout(LayoutTree& tree, NodeId root, Size<AvailableSpace> available) {
  const Style& style = tree.style(root);
  const Size<std::optional<float>> parent{available.width.value(), available.height.value()};

  // Without insets the empty static position puts the box at the room's top left corner, moved by
  // its margins. If either axis is not definite, an absolute root takes the ordinary path below.
  if (style.position == Position::Absolute && available.width.is_definite() && available.height.is_definite()) {
    Container room;
    room.size = {*parent.width, *parent.height};
    Placed placed = place_absolute(tree, root, room, StaticPosition{});
    tree.layout(root) = placed.layout;
    return placed.output;
  }

  const BoxModel box = detail::resolve_box(tree, style, parent);
  LayoutInput in;
  in.parent_size = parent;
  in.available_space = available;
  Size<std::optional<float>> own = detail::own_size(style, box, in);
  // Room of 800 with margins of 10 on both sides gives 780 before clamping. Under min-content or
  // max-content room the width stays unset.
  if (!own.width && parent.width && style.display != Display::None) {
    // A block-level root fills definite room.
    own.width = box.clamp_width(*parent.width - box.margin_sum().width);
    if (!own.height && style.aspect_ratio && *style.aspect_ratio > 0.0f) {
      own.height = box.clamp_height(detail::height_from_ratio(style, box, *own.width));
    }
  }
  in.known_dimensions = own;
  const LayoutOutput out = tree.compute_child_layout(root, in);

  const Rect<float> m = detail::or_zero(box.margin);
  Layout layout;
  // Only the left and top margins move the root; leftover room is not shared between auto margins
  // as in place_axis.
  layout.location = {m.left, m.top};
  layout.size = out.size;
  layout.content_size = out.content_size;
  layout.scrollbar_size = box.gutter;
  layout.border = box.border;
  layout.padding = box.padding;
  layout.margin = m;
  tree.layout(root) = layout;
  return out;
}

}  // namespace platform::boxlayout
