// Block layout: the flow of block-level boxes in a block container.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/boxlayout/compute.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {

using detail::BoxModel;

namespace {

// The widest margin box among the in-flow children when each takes its min-content or
// max-content width (`kind`). Percentage margins count 0: their basis is what is being found.
float content_width(LayoutTree& tree, NodeId node, AvailableSpace kind, std::optional<float> content_height) {
  float widest = 0.0f;
  const std::size_t n = tree.child_count(node);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeId c = tree.child(node, i);
    const Style& cs = tree.style(c);
    if (cs.display == Display::None || cs.position == Position::Absolute) continue;
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.axis = RequestedAxis::Horizontal;
    in.parent_size = {std::nullopt, content_height};
    in.available_space = {kind, AvailableSpace::max_content()};
    const float w = tree.compute_child_layout(c, in).size.width;
    const Rect<float> m = detail::or_zero(detail::resolve_rect(tree, cs.margin, std::nullopt));
    widest = std::fmax(widest, w + m.left + m.right);
  }
  return widest;
}

// A block container of this many children or more keeps a memo of its flow, when the tree
// keeps one.
constexpr std::size_t MEMO_CHILDREN = 16;

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Bit for bit: a flow that differs only in the sign of a zero places its boxes differently.
bool same_flow(const FlowCheckpoint& a, const FlowCheckpoint& b) {
  return same_bits(a.y, b.y) && a.pending == b.pending && a.top == b.top && a.at_top == b.at_top &&
         a.below == b.below && a.baseline.has_value() == b.baseline.has_value() &&
         (!a.baseline || same_bits(*a.baseline, *b.baseline)) && same_bits(a.extent.width, b.extent.width) &&
         same_bits(a.extent.height, b.extent.height);
}

struct Flow {
  float end = 0.0f;  // bottom of the in-flow content, from the border box's top
  CollapsibleMarginSet top;
  CollapsibleMarginSet bottom;
  bool collapses_through = false;
  std::optional<float> baseline;
  Size<float> extent;  // of the children, from the padding box's top left
};

Flow lay_out_children(LayoutTree& tree, NodeId node, const Style& style, const BoxModel& box, float width,
                      std::optional<float> height, const LayoutInput& input) {
  const bool perform = input.run_mode == RunMode::PerformLayout;
  const Size<float> frame = box.frame();
  const float cw = std::fmax(width - frame.width, 0.0f);
  const std::optional<float> ch =
      height ? std::optional<float>(std::fmax(*height - frame.height, 0.0f)) : std::nullopt;
  const float content_left = box.padding_box_left() + box.padding.left;

  const bool new_context = style.is_scroll_container() || style.position == Position::Absolute;
  const bool collapse_top = input.vertical_margins_are_collapsible.start && !new_context &&
                            box.padding.top == 0.0f && box.border.top == 0.0f;
  // The bottom edge lets margins through when nothing separates it from the last child.
  const bool open_bottom = input.vertical_margins_are_collapsible.end && !new_context &&
                           box.padding.bottom == 0.0f && box.border.bottom == 0.0f && box.gutter.height == 0.0f;
  const bool collapse_bottom = open_bottom && style.size.height.is_auto() && !input.known_dimensions.height;
  const bool zero_height = !input.known_dimensions.height &&
                           (style.size.height.is_auto() || (box.size.height && *box.size.height == 0.0f));

  Flow flow;
  flow.extent = {box.padding.left, box.padding.top};
  float y = box.border.top + box.padding.top;  // top of the next box, before pending margins
  CollapsibleMarginSet pending;                // margins adjoining the next box's top
  bool at_top = collapse_top;                  // no box yet separates the children from our top

  const std::size_t n = tree.child_count(node);
  auto save = [&] {
    return FlowCheckpoint{y, pending, flow.top, flow.baseline, flow.extent, at_top, tree.out_of_flow(node).below};
  };
  auto restore = [&](const FlowCheckpoint& c) {
    y = c.y;
    pending = c.pending;
    flow.top = c.top;
    flow.baseline = c.baseline;
    flow.extent = c.extent;
    at_top = c.at_top;
    tree.out_of_flow(node).below = c.below;
  };
  // With a memo of the same input, the children before the first touched one are as they were
  // and so is the flow ahead of it; past the last touched one the flow may come back to where
  // it was, and the rest is as it was.
  FlowMemo* memo = perform && n >= MEMO_CHILDREN ? tree.flow_memo(node) : nullptr;
  std::size_t first = 0;
  std::size_t settled_from = FlowMemo::none;  // from here on a child may find the flow as it was
  if (memo && memo->valid && !memo->absolute && memo->input == input && memo->before.size() == n + 1) {
    first = std::min(memo->touched_first, n);
    settled_from = std::max(memo->touched_end, first);
    restore(memo->before[first]);
  } else {
    if (perform) tree.out_of_flow(node).clear();
    if (memo) {
      memo->valid = false;
      memo->before.resize(n + 1);
    }
  }
  std::size_t last = n;  // the children laid out: [first, last)

  LayoutInput child_in;
  child_in.run_mode = perform ? RunMode::PerformLayout : RunMode::ComputeSize;
  child_in.parent_size = {cw, ch};
  child_in.available_space = {AvailableSpace::definite(cw),
                              AvailableSpace::from(ch, AvailableSpace::max_content())};
  child_in.vertical_margins_are_collapsible = {true, true};

  for (std::size_t i = first; i < n; ++i) {
    if (memo) {
      if (i >= settled_from && same_flow(save(), memo->before[i])) {
        restore(memo->before[n]);
        last = i;
        break;
      }
      memo->before[i] = save();
    }
    const NodeId c = tree.child(node, i);
    const Style& cs = tree.style(c);
    const auto order = static_cast<std::uint32_t>(i);
    if (cs.display == Display::None) {
      if (perform) detail::hide_child(tree, c, order);
      continue;
    }
    if (cs.position == Position::Absolute) {
      if (perform) {
        // At the line's start: the left of the content box, or its right under rtl.
        const float sy = at_top ? y : y + pending.resolve();
        const float align = style.direction == Direction::Rtl ? 1.0f : 0.0f;
        tree.out_of_flow(node).items.push_back({c, order, {{content_left, sy}, {cw, 0.0f}, {align, 0.0f}}});
      }
      continue;
    }

    const BoxModel cb = detail::resolve_box(tree, cs, {cw, ch});
    const Rect<float> cm = detail::or_zero(cb.margin);
    // The used width: the specified one, else the content box less the margins; then the
    // limits. Auto margins share what is left; with none auto, the end margin gives way.
    std::optional<float> specified = cb.size.width;
    if (!specified && cs.aspect_ratio && *cs.aspect_ratio > 0.0f && cb.size.height) {
      specified = detail::width_from_ratio(cs, cb, cb.clamp_height(*cb.size.height));
    }
    const float w = cb.clamp_width(specified ? *specified : cw - cm.left - cm.right);
    const float free = cw - w;
    // Auto margins share what is left; where the box and its other margins overflow they
    // count 0, and the end margin gives way (the left one under rtl).
    float ml = cm.left;
    const bool overflows = free - cm.left - cm.right < 0.0f;
    if (style.direction == Direction::Rtl && (overflows || (cb.margin.left && cb.margin.right))) {
      ml = free - cm.right;
    } else if (!cb.margin.left && !cb.margin.right) {
      ml = std::fmax(free, 0.0f) / 2.0f;
    } else if (!cb.margin.left) {
      ml = std::fmax(free - cm.right, 0.0f);
    }
    const float mr = free - ml;

    child_in.known_dimensions = {w, std::nullopt};
    child_in.needs_baseline = !perform && input.needs_baseline && !flow.baseline;
    const LayoutOutput out = tree.compute_child_layout(c, child_in);
    const CollapsibleMarginSet top = out.top_margin.collapse_with_margin(cm.top);
    const CollapsibleMarginSet bottom = out.bottom_margin.collapse_with_margin(cm.bottom);

    float cy;
    if (out.margins_can_collapse_through) {
      const CollapsibleMarginSet through = top.collapse_with_set(bottom);
      if (at_top) {
        flow.top = flow.top.collapse_with_set(through);
        cy = y;
      } else {
        cy = y + pending.collapse_with_set(top).resolve();
        pending = pending.collapse_with_set(through);
      }
    } else {
      if (at_top) {
        flow.top = flow.top.collapse_with_set(top);
        cy = y;
        at_top = false;
      } else {
        cy = y + pending.collapse_with_set(top).resolve();
      }
      y = cy + out.size.height;
      pending = bottom;
    }

    const Point<float> off = detail::relative_offset(tree, cs, {cw, ch}, style.direction);
    const Point<float> location{content_left + ml + off.x, cy + off.y};
    if (!flow.baseline && out.first_baselines.y) flow.baseline = location.y + *out.first_baselines.y;
    detail::record_child(tree, node, box, c,
                         Layout{order, location, out.size, out.content_size, cb.gutter, cb.border, cb.padding,
                                {ml, mr, cm.top, cm.bottom}},
                         perform, flow.extent);
  }
  if (memo) {
    if (last == n) memo->before[n] = save();
    memo->valid = true;
    memo->absolute = !tree.out_of_flow(node).items.empty();
    memo->input = input;
    memo->touched_first = FlowMemo::none;
    memo->touched_end = 0;
    memo->placed_first = first;
    memo->placed_end = last;
  }

  if (at_top) {
    flow.end = y;
    flow.collapses_through = open_bottom && zero_height;
  } else if (collapse_bottom) {
    flow.end = y;
    flow.bottom = pending;
  } else {
    flow.end = y + pending.resolve();
  }
  if (!collapse_top) flow.top = {};
  flow.extent.height = std::fmax(flow.extent.height, flow.end - box.border.top);
  return flow;
}

}  // namespace

LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
  if (input.run_mode == RunMode::PerformHiddenLayout) return compute_hidden_layout(tree, node);
  const Style& style = tree.style(node);
  const BoxModel box = detail::resolve_own_box(tree, style, input);
  const Size<float> frame = box.frame();
  const Size<std::optional<float>> own = detail::own_size(style, box, input);
  const bool sizing = input.run_mode == RunMode::ComputeSize;

  // A size request that needs the baseline lays the children out all the same.
  const bool size_only = sizing && !input.needs_baseline;
  if (size_only && own.width && own.height) return detail::sized({*own.width, *own.height});
  if (size_only && own.width && input.axis == RequestedAxis::Horizontal) return detail::sized({*own.width, 0.0f});

  const std::optional<float> content_height =
      own.height ? std::optional<float>(std::fmax(*own.height - frame.height, 0.0f)) : std::nullopt;
  float width;
  if (own.width) {
    width = *own.width;
  } else {
    // Without a known width the content decides: min-content, max-content, or the content
    // fitted into definite room (at least its min-content width, at most its max-content).
    const AvailableSpace room = input.available_space.width.minus(box.margin_sum().width + frame.width);
    float inner;
    if (room.kind() == AvailableSpace::Kind::MinContent) {
      inner = content_width(tree, node, AvailableSpace::min_content(), content_height);
    } else {
      inner = content_width(tree, node, AvailableSpace::max_content(), content_height);
      if (room.is_definite() && inner > *room.value()) {
        inner = std::fmax(content_width(tree, node, AvailableSpace::min_content(), content_height), *room.value());
      }
    }
    width = box.clamp_width(inner + frame.width);
  }
  if (size_only && input.axis == RequestedAxis::Horizontal) return detail::sized({width, 0.0f});

  const Flow flow = lay_out_children(tree, node, style, box, width, own.height, input);
  const float natural_height = flow.end + box.padding.bottom + box.border.bottom + box.gutter.height;
  const float height = own.height ? *own.height : box.clamp_height(natural_height);

  LayoutOutput out;
  out.size = {width, height};
  out.content_size = {flow.extent.width + box.padding.right, flow.extent.height + box.padding.bottom};
  out.first_baselines.y = flow.baseline;
  out.top_margin = flow.top;
  // A last child's bottom margin leaves through our bottom only while our height is the
  // content's; when a minimum or maximum changed it, the margin ends inside and is dropped.
  if (height == natural_height) out.bottom_margin = flow.bottom;
  out.margins_can_collapse_through =
      flow.collapses_through && height == 0.0f && (!box.size.height || *box.size.height == 0.0f);
  if (flow.collapses_through && !out.margins_can_collapse_through) {
    // A minimum height keeps the box open: the children's margins stay at its top.
    out.bottom_margin = {};
  }
  return out;
}

}  // namespace platform::boxlayout
