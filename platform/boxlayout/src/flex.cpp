// Flexbox layout: items collected into lines, flexible lengths resolved per line, lines sized
// and stretched, items aligned along both axes.
#include <cmath>
#include <limits>
#include <vector>

#include "axis.hpp"
#include "platform/boxlayout/compute.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {

using detail::Axis;
using detail::BoxModel;
using detail::infinity;

namespace {


struct Item {
  NodeId node = 0;
  std::uint32_t order = 0;
  const Style* style = nullptr;
  BoxModel box;
  Rect<float> margin;  // auto margins count 0 until the free space is shared
  Rect<bool> auto_margin;
  AlignItems align = AlignItems::Stretch;
  bool stretch = false;  // align stretch, auto cross size, no auto cross margin
  float base = 0.0f;     // flex base size, border box
  float hypo = 0.0f;     // hypothetical main size
  float min_main = 0.0f;
  float max_main = infinity;
  float target = 0.0f;
  bool frozen = false;
  float violation = 0.0f;
  float cross = 0.0f;  // hypothetical, then used cross size
  std::optional<float> baseline;
  // From the margin box's top to the baseline; in a column, where an item's baseline is its
  // left border edge (ltr or rtl alike), from the margin box's cross-start edge to that edge.
  float ascent = 0.0f;
  float main_pos = 0.0f;  // margin box, from the line's main start
  float cross_pos = 0.0f; // margin box, from the line's cross start
  Point<float> location;
  LayoutOutput out;
};

struct FlexLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  float cross = 0.0f;
  float pos = 0.0f;  // from the content box's cross start
  float max_ascent = 0.0f;
  bool baseline = false;
};

class FlexLayout {
 public:
  FlexLayout(LayoutTree& tree, NodeId node, const LayoutInput& input)
      : tree_(tree), node_(node), input_(input), style_(tree.style(node)),
        box_(detail::resolve_own_box(tree, style_, input)), frame_(box_.frame()),
        ax_{style_.flex_direction == FlexDirection::Row || style_.flex_direction == FlexDirection::RowReverse} {
    const bool rtl = style_.direction == Direction::Rtl;
    const bool wrap_reverse = style_.flex_wrap == FlexWrap::WrapReverse;
    direction_reversed_ = style_.flex_direction == FlexDirection::RowReverse ||
                          style_.flex_direction == FlexDirection::ColumnReverse;
    main_reversed_ = ax_.row ? rtl != direction_reversed_ : direction_reversed_;
    cross_reversed_ = ax_.row ? wrap_reverse : rtl != wrap_reverse;
    single_line_ = style_.flex_wrap == FlexWrap::NoWrap;
  }

  LayoutOutput run();

 private:
  void collect();
  Size<std::optional<float>> inner_size() const { return {inner_w_, inner_h_}; }
  LayoutOutput size_item(const Item& it, Size<std::optional<float>> known, Size<AvailableSpace> room,
                         SizingMode mode, RequestedAxis axis, bool baseline = false) const;
  Item make_item(NodeId c, std::uint32_t order, Size<std::optional<float>> basis) const;
  float intrinsic_width(AvailableSpace kind);
  float fit_width();
  std::optional<float> measure_cross(const Item& it) const;
  void resolve_item(Item& it);
  void break_lines(float limit);
  void resolve_flexible(FlexLine& line, float space);
  void size_cross(Item& it, bool baseline);
  void size_lines();
  void align_main(FlexLine& line);
  void align_cross(FlexLine& line);
  Point<float> physical(const Item& it, const FlexLine& line) const;
  void place_out_of_flow();
  float main_gap() const { return detail::resolve(tree_, ax_.row ? style_.gap.width : style_.gap.height, inner_main()); }
  float cross_gap() const { return detail::resolve(tree_, ax_.row ? style_.gap.height : style_.gap.width, inner_cross()); }
  std::optional<float> inner_main() const { return ax_.row ? inner_w_ : inner_h_; }
  std::optional<float> inner_cross() const { return ax_.row ? inner_h_ : inner_w_; }
  AvailableSpace room(bool horizontal) const {
    const std::optional<float> inner = horizontal ? inner_w_ : inner_h_;
    if (inner) return AvailableSpace::definite(*inner);
    const Size<float> m = box_.margin_sum();
    return horizontal ? input_.available_space.width.minus(m.width + frame_.width)
                      : input_.available_space.height.minus(m.height + frame_.height);
  }

  LayoutTree& tree_;
  NodeId node_;
  const LayoutInput& input_;
  const Style& style_;
  BoxModel box_;
  Size<float> frame_;
  Axis ax_;
  bool direction_reversed_ = false;
  bool main_reversed_ = false;
  bool cross_reversed_ = false;
  bool single_line_ = true;
  std::optional<float> inner_w_;
  std::optional<float> inner_h_;
  std::vector<Item> items_;
  std::vector<std::pair<NodeId, std::uint32_t>> absolute_;
  std::vector<FlexLine> lines_;
};

LayoutOutput FlexLayout::size_item(const Item& it, Size<std::optional<float>> known, Size<AvailableSpace> room,
                                   SizingMode mode, RequestedAxis axis, bool baseline) const {
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  in.sizing_mode = mode;
  in.axis = axis;
  in.needs_baseline = baseline;
  in.known_dimensions = known;
  in.parent_size = inner_size();
  in.available_space = room;
  return tree_.compute_child_layout(it.node, in);
}

void FlexLayout::collect() {
  detail::sort_children(tree_, node_, input_.run_mode == RunMode::PerformLayout, absolute_,
                        [&](NodeId c, std::uint32_t order) { items_.push_back(make_item(c, order, inner_size())); });
}

Item FlexLayout::make_item(NodeId c, std::uint32_t order, Size<std::optional<float>> basis) const {
  Item it;
  it.node = c;
  it.order = order;
  it.style = &tree_.style(c);
  it.box = detail::resolve_box(tree_, *it.style, basis);
  it.margin = detail::or_zero(it.box.margin);
  it.auto_margin = {!it.box.margin.left, !it.box.margin.right, !it.box.margin.top, !it.box.margin.bottom};
  it.align = it.style->align_self.value_or(style_.align_items.value_or(AlignItems::Stretch));
  const bool auto_cross_margin = ax_.cross_lo(it.auto_margin) || ax_.cross_hi(it.auto_margin);
  const Dimension& cross_size = ax_.row ? it.style->size.height : it.style->size.width;
  it.stretch = it.align == AlignItems::Stretch && cross_size.is_auto() && !auto_cross_margin;
  return it;
}

// The content box's min-content or max-content width: the items' contributions added up
// along a row (the widest one when a row may wrap at min-content), the widest one across
// a column.
float FlexLayout::intrinsic_width(AvailableSpace kind) {
  const bool min = kind.kind() == AvailableSpace::Kind::MinContent;
  float sum = 0.0f;
  float widest = 0.0f;
  std::size_t count = 0;
  const Size<std::optional<float>> basis{std::nullopt, inner_h_};
  for (const Item& item : items_) {
    const Item it = make_item(item.node, item.order, basis);
    const std::optional<float> height = it.box.size.height ? std::optional(it.box.clamp_height(*it.box.size.height))
                                                           : std::nullopt;
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.axis = RequestedAxis::Horizontal;
    in.known_dimensions = {std::nullopt, height};
    in.parent_size = basis;
    in.available_space = {kind, room(false)};
    const float w = tree_.compute_child_layout(it.node, in).size.width + it.margin.left + it.margin.right;
    sum += w;
    widest = std::fmax(widest, w);
    ++count;
  }
  if (!ax_.row) return widest;
  if (min && !single_line_) return widest;
  const float gaps = count > 1 ? detail::resolve(tree_, style_.gap.width, std::nullopt) * static_cast<float>(count - 1) : 0.0f;
  return sum + gaps;
}

// The content box's width when the parent left it open: the content fitted into the room.
float FlexLayout::fit_width() {
  const AvailableSpace r = room(true);
  if (r.kind() == AvailableSpace::Kind::MinContent) return intrinsic_width(r);
  const float max = intrinsic_width(AvailableSpace::max_content());
  if (!r.is_definite() || max <= *r.value()) return max;
  return std::fmax(intrinsic_width(AvailableSpace::min_content()), *r.value());
}

// The cross size an item is measured with before its line is known: its own, or the line's
// when a single line fills a definite cross size and the item stretches.
std::optional<float> FlexLayout::measure_cross(const Item& it) const {
  const std::optional<float> own = ax_.cross(it.box.size);
  if (own) return ax_.row ? it.box.clamp_height(*own) : it.box.clamp_width(*own);
  if (it.stretch && single_line_ && inner_cross()) {
    const float v = *inner_cross() - ax_.cross_sum(it.margin);
    return ax_.row ? it.box.clamp_height(v) : it.box.clamp_width(v);
  }
  return std::nullopt;
}

void FlexLayout::resolve_item(Item& it) {
  const Style& cs = *it.style;
  const Size<float> pb = it.box.padding_border();
  const float frame_main = ax_.main(it.box.frame());
  const std::optional<float> cross = measure_cross(it);
  const AvailableSpace cross_room = room(!ax_.row);
  const RequestedAxis main_axis = ax_.row ? RequestedAxis::Horizontal : RequestedAxis::Vertical;
  // The room the content is measured in: max-content, unless the container itself is being
  // sized under a min-content constraint.
  const AvailableSpace main_room =
      room(ax_.row).kind() == AvailableSpace::Kind::MinContent ? AvailableSpace::min_content() : AvailableSpace::max_content();
  auto content_main = [&](AvailableSpace kind) {
    const Size<std::optional<float>> known = ax_.size<std::optional<float>>(std::nullopt, cross);
    const Size<AvailableSpace> r = ax_.size(kind, cross ? AvailableSpace::definite(*cross) : cross_room);
    return ax_.main(size_item(it, known, r, SizingMode::ContentSize, main_axis).size);
  };

  // The flex basis: a definite flex-basis, else a definite main size, else the content's.
  std::optional<float> basis;
  if (!cs.flex_basis.is_auto()) {
    basis = detail::resolve(tree_, cs.flex_basis, inner_main());
    if (basis && cs.box_sizing == BoxSizing::ContentBox) *basis += ax_.main(pb);
  }
  // An auto basis takes the main size; a percentage of an indefinite size means the content.
  if (!basis && cs.flex_basis.is_auto()) basis = ax_.main(it.box.size);
  it.base = std::fmax(basis ? *basis : content_main(main_room), frame_main);

  // The automatic minimum: the content's min-content size, at most the specified size and the
  // maximum; none for scroll containers.
  const Dimension& min_style = ax_.row ? cs.min_size.width : cs.min_size.height;
  const std::optional<float> max = ax_.main(it.box.max);
  it.max_main = max ? *max : infinity;
  if (min_style.is_auto() && !cs.is_scroll_container()) {
    float m = content_main(AvailableSpace::min_content());
    if (const std::optional<float> specified = ax_.main(it.box.size)) m = std::fmin(m, *specified);
    it.min_main = std::fmin(m, it.max_main);
  } else {
    it.min_main = ax_.main(it.box.min).value_or(0.0f);
  }
  it.hypo = std::fmax(detail::clamp(it.base, it.min_main, it.max_main), frame_main);
}

void FlexLayout::break_lines(float limit) {
  lines_.clear();
  const float gap = main_gap();
  FlexLine line;
  float used = 0.0f;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const float outer = items_[i].hypo + ax_.main_sum(items_[i].margin);
    if (!single_line_ && i > line.begin && used + gap + outer > limit) {
      line.end = i;
      lines_.push_back(line);
      line = FlexLine{};
      line.begin = i;
      used = 0.0f;
    }
    used += (i > line.begin ? gap : 0.0f) + outer;
  }
  line.end = items_.size();
  lines_.push_back(line);
}

// Grows or shrinks the line's items to fill `space`, freezing the ones their limits stop.
void FlexLayout::resolve_flexible(FlexLine& line, float space) {
  const float gaps = main_gap() * static_cast<float>(line.end - line.begin - 1);
  float hypo_sum = 0.0f;
  for (std::size_t i = line.begin; i < line.end; ++i) hypo_sum += items_[i].hypo + ax_.main_sum(items_[i].margin);
  const bool grow = hypo_sum + gaps < space;

  for (std::size_t i = line.begin; i < line.end; ++i) {
    Item& it = items_[i];
    const float factor = grow ? it.style->flex_grow : it.style->flex_shrink;
    it.target = it.hypo;
    it.frozen = factor == 0.0f || (grow && it.base > it.hypo) || (!grow && it.base < it.hypo);
  }
  auto free_space = [&] {
    float used = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items_[i];
      used += (it.frozen ? it.target : it.base) + ax_.main_sum(it.margin);
    }
    return space - used;
  };
  const float initial = free_space();

  for (;;) {
    float factors = 0.0f;
    float scaled = 0.0f;
    bool any = false;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items_[i];
      if (it.frozen) continue;
      any = true;
      factors += grow ? it.style->flex_grow : it.style->flex_shrink;
      scaled += it.style->flex_shrink * (it.base - ax_.main(it.box.padding_border()));
    }
    if (!any) break;
    float remaining = free_space();
    if (factors < 1.0f && std::fabs(initial * factors) < std::fabs(remaining)) remaining = initial * factors;

    float total_violation = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      if (it.frozen) continue;
      float t = it.base;
      if (remaining != 0.0f) {
        if (grow) {
          t = it.base + remaining * it.style->flex_grow / factors;
        } else if (scaled > 0.0f) {
          t = it.base + remaining * it.style->flex_shrink * (it.base - ax_.main(it.box.padding_border())) / scaled;
        }
      }
      const float clamped = std::fmax(detail::clamp(t, it.min_main, it.max_main), ax_.main(it.box.frame()));
      it.violation = clamped - t;
      it.target = clamped;
      total_violation += it.violation;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      if (it.frozen) continue;
      if (total_violation == 0.0f || (total_violation > 0.0f && it.violation > 0.0f) ||
          (total_violation < 0.0f && it.violation < 0.0f)) {
        it.frozen = true;
      }
    }
  }
}

// The hypothetical cross size, and (when `baseline`) the baseline, of an item whose main
// size is settled.
void FlexLayout::size_cross(Item& it, bool baseline) {
  const std::optional<float> cross = measure_cross(it);
  const Size<std::optional<float>> known = ax_.size<std::optional<float>>(it.target, cross);
  const AvailableSpace cross_room = cross ? AvailableSpace::definite(*cross) : room(!ax_.row);
  const Size<AvailableSpace> r = ax_.size(AvailableSpace::definite(it.target), cross_room);
  it.out = size_item(it, known, r, SizingMode::InherentSize, ax_.row ? RequestedAxis::Vertical : RequestedAxis::Horizontal,
                     baseline);
  it.cross = ax_.cross(it.out.size);
  it.baseline = it.out.first_baselines.y;
  if (ax_.row) it.ascent = it.margin.top + it.baseline.value_or(it.out.size.height);
  else it.ascent = cross_reversed_ ? it.margin.right + it.cross : it.margin.left;
}

bool aligns_baseline(const Axis& ax, const Item& it) {
  return it.align == AlignItems::Baseline && !ax.cross_lo(it.auto_margin) && !ax.cross_hi(it.auto_margin);
}

void FlexLayout::size_lines() {
  for (FlexLine& line : lines_) {
    float outer_max = 0.0f;
    float descent = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items_[i];
      const float outer = it.cross + ax_.cross_sum(it.margin);
      if (aligns_baseline(ax_, it)) {
        line.baseline = true;
        line.max_ascent = std::fmax(line.max_ascent, it.ascent);
        descent = std::fmax(descent, outer - it.ascent);
      } else {
        outer_max = std::fmax(outer_max, outer);
      }
    }
    line.cross = std::fmax(outer_max, line.max_ascent + descent);
  }
  if (single_line_) {
    FlexLine& line = lines_.front();
    if (inner_cross()) {
      line.cross = *inner_cross();
    } else {
      const float frame_cross = ax_.cross(frame_);
      const std::optional<float> min = ax_.cross(box_.min);
      const std::optional<float> max = ax_.cross(box_.max);
      line.cross = detail::clamp(line.cross, min ? std::optional(*min - frame_cross) : std::nullopt,
                                 max ? std::optional(*max - frame_cross) : std::nullopt);
    }
  }
}

float distributed_offset(JustifyContent j, float free, std::size_t n, float* between) {
  *between = 0.0f;
  switch (j) {
    case JustifyContent::FlexEnd: return free;
    case JustifyContent::Center: return free / 2.0f;
    case JustifyContent::SpaceBetween:
      if (free > 0.0f && n > 1) *between = free / static_cast<float>(n - 1);
      return 0.0f;
    // Without free space these pack at the start (the caller maps overflow to `start`).
    case JustifyContent::SpaceAround:
      if (free <= 0.0f) return 0.0f;
      *between = free / static_cast<float>(n);
      return *between / 2.0f;
    case JustifyContent::SpaceEvenly:
      if (free <= 0.0f) return 0.0f;
      *between = free / static_cast<float>(n + 1);
      return *between;
    default: return 0.0f;
  }
}

void FlexLayout::align_main(FlexLine& line) {
  const float gap = main_gap();
  const std::size_t n = line.end - line.begin;
  float used = gap * static_cast<float>(n - 1);
  int autos = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    const Item& it = items_[i];
    used += it.target + ax_.main_sum(it.margin);
    autos += ax_.main_lo(it.auto_margin) + ax_.main_hi(it.auto_margin);
  }
  float free = *inner_main() - used;
  if (autos > 0 && free > 0.0f) {
    const float share = free / static_cast<float>(autos);
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      if (ax_.main_lo(it.auto_margin)) ax_.main_lo(it.margin) = share;
      if (ax_.main_hi(it.auto_margin)) ax_.main_hi(it.margin) = share;
    }
    free = 0.0f;
  }
  JustifyContent j = style_.justify_content.value_or(JustifyContent::FlexStart);
  // Overflowing items fall back from space-around and space-evenly to safe centring, which
  // is the start: the writing mode's, not the flex direction's.
  if ((j == JustifyContent::SpaceAround || j == JustifyContent::SpaceEvenly) && free < 0.0f) j = JustifyContent::Start;
  if (j == JustifyContent::Start) j = direction_reversed_ ? JustifyContent::FlexEnd : JustifyContent::FlexStart;
  if (j == JustifyContent::End) j = direction_reversed_ ? JustifyContent::FlexStart : JustifyContent::FlexEnd;
  float between = 0.0f;
  float pos = distributed_offset(j, free, n, &between);
  for (std::size_t i = line.begin; i < line.end; ++i) {
    Item& it = items_[i];
    it.main_pos = pos;
    pos += it.target + ax_.main_sum(it.margin) + gap + between;
  }
}

void FlexLayout::align_cross(FlexLine& line) {
  const bool wrap_reverse = style_.flex_wrap == FlexWrap::WrapReverse;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    Item& it = items_[i];
    const float outer = it.cross + ax_.cross_sum(it.margin);
    const float free = line.cross - outer;
    const bool lo = ax_.cross_lo(it.auto_margin);
    const bool hi = ax_.cross_hi(it.auto_margin);
    if (lo || hi) {
      // Auto margins share positive free space; otherwise the margin box starts at the
      // line's block-start or inline-start edge: the top, the left, or the right under rtl.
      if (free > 0.0f) {
        if (lo && hi) ax_.cross_lo(it.margin) = ax_.cross_hi(it.margin) = free / 2.0f;
        else if (lo) ax_.cross_lo(it.margin) = free;
        else ax_.cross_hi(it.margin) = free;
      }
      const bool at_right = !ax_.row && style_.direction == Direction::Rtl;
      it.cross_pos = cross_reversed_ != at_right ? line.cross - (it.cross + ax_.cross_sum(it.margin)) : 0.0f;
      continue;
    }
    AlignItems a = it.align;
    if (a == AlignItems::Start) a = wrap_reverse ? AlignItems::FlexEnd : AlignItems::FlexStart;
    if (a == AlignItems::End) a = wrap_reverse ? AlignItems::FlexStart : AlignItems::FlexEnd;
    if (a == AlignItems::Baseline && !aligns_baseline(ax_, it)) a = AlignItems::FlexStart;
    switch (a) {
      case AlignItems::FlexEnd: it.cross_pos = free; break;
      case AlignItems::Center: it.cross_pos = free / 2.0f; break;
      case AlignItems::Baseline: {
        const float down = line.max_ascent - it.ascent;  // from the line's top (a column's cross start)
        it.cross_pos = ax_.row && cross_reversed_ ? line.cross - outer - down : down;
        break;
      }
      default: it.cross_pos = 0.0f; break;
    }
  }
}

// The border box's position from the container's border box, before relative offsets.
Point<float> FlexLayout::physical(const Item& it, const FlexLine& line) const {
  const float outer_main = it.target + ax_.main_sum(it.margin);
  const float outer_cross = it.cross + ax_.cross_sum(it.margin);
  const float m = main_reversed_ ? *inner_main() - it.main_pos - outer_main : it.main_pos;
  const float c = cross_reversed_ ? *inner_cross() - line.pos - it.cross_pos - outer_cross : line.pos + it.cross_pos;
  const float main_at = m + ax_.main_lo(it.margin);
  const float cross_at = c + ax_.cross_lo(it.margin);
  const Point<float> origin{box_.padding_box_left() + box_.padding.left, box_.border.top + box_.padding.top};
  return ax_.row ? Point<float>{origin.x + main_at, origin.y + cross_at}
                 : Point<float>{origin.x + cross_at, origin.y + main_at};
}

// The static position of an absolutely positioned child: where it would be as the only item,
// aligned by justify-content and its own alignment.
void FlexLayout::place_out_of_flow() {
  const bool wrap_reverse = style_.flex_wrap == FlexWrap::WrapReverse;
  for (const auto& [c, order] : absolute_) {
    const Style& cs = tree_.style(c);
    JustifyContent j = style_.justify_content.value_or(JustifyContent::FlexStart);
    if (j == JustifyContent::Start) j = direction_reversed_ ? JustifyContent::FlexEnd : JustifyContent::FlexStart;
    if (j == JustifyContent::End) j = direction_reversed_ ? JustifyContent::FlexStart : JustifyContent::FlexEnd;
    float main_share = 0.0f;  // of the free space before the box, along main
    if (j == JustifyContent::FlexEnd) main_share = 1.0f;
    else if (j == JustifyContent::Center || j == JustifyContent::SpaceAround || j == JustifyContent::SpaceEvenly) main_share = 0.5f;
    AlignItems a = cs.align_self.value_or(style_.align_items.value_or(AlignItems::Stretch));
    if (a == AlignItems::Start) a = wrap_reverse ? AlignItems::FlexEnd : AlignItems::FlexStart;
    if (a == AlignItems::End) a = wrap_reverse ? AlignItems::FlexStart : AlignItems::FlexEnd;
    float cross_share = 0.0f;
    if (a == AlignItems::FlexEnd) cross_share = 1.0f;
    else if (a == AlignItems::Center) cross_share = 0.5f;

    // The shares from the physical left and top of the content box; the box itself is sized
    // in its containing block, which places it.
    const bool x_at_right = ax_.row ? main_reversed_ : cross_reversed_;
    const bool y_at_bottom = ax_.row ? cross_reversed_ : main_reversed_;
    const float x_share = ax_.row ? main_share : cross_share;
    const float y_share = ax_.row ? cross_share : main_share;
    const StaticPosition at{{box_.padding_box_left() + box_.padding.left, box_.border.top + box_.padding.top},
                            {*inner_w_, *inner_h_},
                            {x_at_right ? 1.0f - x_share : x_share, y_at_bottom ? 1.0f - y_share : y_share}};
    tree_.out_of_flow(node_).items.push_back({c, order, at});
  }
}

LayoutOutput FlexLayout::run() {
  const Size<std::optional<float>> own = detail::own_size(style_, box_, input_);
  const bool sizing = input_.run_mode == RunMode::ComputeSize;
  if (sizing && own.width && own.height && !input_.needs_baseline) return detail::sized({*own.width, *own.height});
  if (own.width) inner_w_ = std::fmax(*own.width - frame_.width, 0.0f);
  if (own.height) inner_h_ = std::fmax(*own.height - frame_.height, 0.0f);
  collect();

  // The width is settled first: either axis may need it.
  float width;
  if (own.width) {
    width = *own.width;
  } else {
    width = box_.clamp_width(fit_width() + frame_.width);
    inner_w_ = std::fmax(width - frame_.width, 0.0f);
    for (Item& it : items_) it = make_item(it.node, it.order, inner_size());
  }
  if (sizing && input_.axis == RequestedAxis::Horizontal && !input_.needs_baseline) return detail::sized({width, 0.0f});

  for (Item& it : items_) resolve_item(it);
  if (!items_.empty()) {
    if (inner_main()) {
      break_lines(*inner_main());
    } else {
      // A column of indefinite height wraps at its maximum height, and is as tall as its
      // tallest line within its limits.
      const std::optional<float> max = box_.max.height;
      break_lines(max ? std::fmax(*max - frame_.height, 0.0f) : infinity);
      float tallest = 0.0f;
      const float gap = main_gap();
      for (const FlexLine& line : lines_) {
        float used = gap * static_cast<float>(line.end - line.begin - 1);
        for (std::size_t i = line.begin; i < line.end; ++i) used += items_[i].hypo + ax_.main_sum(items_[i].margin);
        tallest = std::fmax(tallest, used);
      }
      inner_h_ = std::fmax(box_.clamp_height(tallest + frame_.height) - frame_.height, 0.0f);
    }
    for (FlexLine& line : lines_) resolve_flexible(line, *inner_main());
    // Baseline-aligned items need their baselines; when only this container's size is asked
    // for, its own baseline needs the first item's as well.
    for (std::size_t i = 0; i < items_.size(); ++i) {
      size_cross(items_[i], (ax_.row && aligns_baseline(ax_, items_[i])) || (sizing && input_.needs_baseline && i == 0));
    }
    size_lines();
  }

  if (!inner_h_ && !ax_.row) inner_h_ = std::fmax(box_.clamp_height(frame_.height) - frame_.height, 0.0f);  // no items

  // The cross size: the lines' when not known, then extra room shared among the lines.
  const float cgap = cross_gap();
  float lines_cross = lines_.empty() ? 0.0f : cgap * static_cast<float>(lines_.size() - 1);
  for (const FlexLine& line : lines_) lines_cross += line.cross;
  if (!inner_cross()) {
    const float content = lines_cross;
    inner_h_ = std::fmax(box_.clamp_height(content + frame_.height) - frame_.height, 0.0f);
  }
  if (!single_line_ && !lines_.empty() && *inner_cross() > lines_cross) {
    const float extra = (*inner_cross() - lines_cross) / static_cast<float>(lines_.size());
    for (FlexLine& line : lines_) line.cross += extra;
  }
  const float height = *inner_h_ + frame_.height;

  float pos = 0.0f;
  for (FlexLine& line : lines_) {
    line.pos = pos;
    pos += line.cross + cgap;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      if (!it.stretch) continue;
      const float v = line.cross - ax_.cross_sum(it.margin);
      it.cross = ax_.row ? it.box.clamp_height(v) : it.box.clamp_width(v);
    }
    align_main(line);
    align_cross(line);
  }

  const bool perform = input_.run_mode == RunMode::PerformLayout;
  LayoutOutput out;
  out.size = {width, height};
  Size<float> extent{box_.padding.left, box_.padding.top};
  for (const FlexLine& line : lines_) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      const Point<float> at = physical(it, line);
      const Point<float> off = detail::relative_offset(tree_, *it.style, inner_size(), style_.direction);
      it.location = {at.x + off.x, at.y + off.y};
      if (perform) {
        LayoutInput in;
        in.known_dimensions = ax_.size<std::optional<float>>(it.target, it.cross);
        in.parent_size = inner_size();
        in.available_space = {AvailableSpace::definite(*inner_w_), AvailableSpace::from(inner_h_, AvailableSpace::max_content())};
        it.out = tree_.compute_child_layout(it.node, in);
        it.baseline = it.out.first_baselines.y;
      }
      detail::record_child(tree_, node_, box_, it.node,
                           Layout{it.order, it.location, it.out.size, it.out.content_size, it.box.gutter,
                                  it.box.border, it.box.padding, it.margin},
                           perform, extent);
    }
  }
  if (perform) place_out_of_flow();
  out.content_size = {extent.width + box_.padding.right, extent.height + box_.padding.bottom};

  // The first line's baseline: that of its baseline-aligned items in a row, else of its first
  // item (synthesized from the bottom of its border box when it has none).
  if (!lines_.empty()) {
    const FlexLine& line = lines_.front();
    const Item* from = &items_[line.begin];
    if (line.baseline && ax_.row) {
      for (std::size_t i = line.begin; i < line.end; ++i) {
        if (aligns_baseline(ax_, items_[i])) {
          from = &items_[i];
          break;
        }
      }
    }
    out.first_baselines.y = from->location.y + from->baseline.value_or(from->out.size.height);
  }
  return out;
}

}  // namespace

LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
  if (input.run_mode == RunMode::PerformHiddenLayout) return compute_hidden_layout(tree, node);
  return FlexLayout(tree, node, input).run();
}

}  // namespace platform::boxlayout
