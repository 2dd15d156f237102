/*
 * Turns style lengths into the numbers the layout algorithms compute with. resolve_box builds a
 * node's box model from its style and the containing block, and own_size combines that model with
 * the caller's known dimensions, the clamps and the aspect ratio. An absent optional means "not
 * determined" and is carried along rather than replaced by 0, so that a later step can still fill
 * it. After a child is laid out, relative_offset gives its shift and record_child stores its
 * layout and widens the parent's extent.
 */
#include "resolve.hpp"

namespace platform::boxlayout {

// Min-content and max-content room pass through unchanged; definite room stops at 0 instead of
// going negative.
AvailableSpace AvailableSpace::minus(float amount) const {
  if (kind_ != Kind::Definite) return *this;
  return definite(std::fmax(value_ - amount, 0.0f));
}

namespace detail {

Rect<float> resolve_rect(LayoutTree& tree, const Rect<LengthPercentage>& r, std::optional<float> basis) {
  return {resolve(tree, r.left, basis), resolve(tree, r.right, basis), resolve(tree, r.top, basis),
          resolve(tree, r.bottom, basis)};
}

// Sides that are auto or lack a basis stay absent, so callers can still tell an auto margin from a
// margin of 0.
Rect<std::optional<float>> resolve_rect(LayoutTree& tree, const Rect<LengthPercentageAuto>& r,
                                        std::optional<float> basis) {
  return {resolve(tree, r.left, basis), resolve(tree, r.right, basis), resolve(tree, r.top, basis),
          resolve(tree, r.bottom, basis)};
}

namespace {

// A size property as a border-box size: content-box sizes gain padding and border.
[[gnu::always_inline]] inline std::optional<float> border_box(LayoutTree& tree, const Style& style, const Dimension& d,
                                                              std::optional<float> basis, float padding_border) {
  std::optional<float> v = resolve(tree, d, basis);
  // A content-box width of 100 with 10 of padding on both sides becomes 120. The same applies to
  // minimums and maximums, so all of them compare as border-box sizes.
  if (v && style.box_sizing == BoxSizing::ContentBox) *v += padding_border;
  return v;
}

}  // namespace

BoxModel resolve_box(LayoutTree& tree, const Style& style, Size<std::optional<float>> parent_size) {
  // Padding, border and margins all resolve against the containing block's width. The model is
  // made whole at once (a default one would be cleared first, on every call).
  const Rect<float> padding = resolve_rect(tree, style.padding, parent_size.width);
  const Rect<float> border = resolve_rect(tree, style.border, parent_size.width);
  const Size<float> pb{padding.left + padding.right + border.left + border.right,
                       padding.top + padding.bottom + border.top + border.bottom};
  // Filled by position, so the order must match the fields of BoxModel; swapped minimum and
  // maximum would still compile.
  BoxModel box{padding,
               border,
               style.scrollbar_gutter(),
               style.direction == Direction::Rtl,
               resolve_rect(tree, style.margin, parent_size.width),
               {border_box(tree, style, style.size.width, parent_size.width, pb.width),
                border_box(tree, style, style.size.height, parent_size.height, pb.height)},
               {border_box(tree, style, style.min_size.width, parent_size.width, pb.width),
                border_box(tree, style, style.min_size.height, parent_size.height, pb.height)},
               {border_box(tree, style, style.max_size.width, parent_size.width, pb.width),
                border_box(tree, style, style.max_size.height, parent_size.height, pb.height)}};

  const bool absolute = style.position == Position::Absolute;
  Rect<float> insets{};
  // Insets of other positions stay 0 here, since they do not change how much room stretch can
  // fill. An auto inset of an absolute box also counts as 0.
  if (absolute) {
    insets = {resolve(tree, style.inset.left, parent_size.width).value_or(0.0f),
              resolve(tree, style.inset.right, parent_size.width).value_or(0.0f),
              resolve(tree, style.inset.top, parent_size.height).value_or(0.0f),
              resolve(tree, style.inset.bottom, parent_size.height).value_or(0.0f)};
  }
  const Rect<float> m = or_zero(box.margin);
  // The result is already a border-box size, so no padding is added whatever box-sizing says: 300
  // of parent width, margins of 6 and 6 and a left inset of 4 give 284. Without a parent width the
  // size stays absent, as for auto. Clamping is left to own_size.
  if (style.size.width.kind() == Dimension::Kind::Stretch && parent_size.width) {
    box.size.width = std::fmax(*parent_size.width - m.left - m.right - insets.left - insets.right, 0.0f);
  }
  if (style.size.height.kind() == Dimension::Kind::Stretch && parent_size.height) {
    box.size.height = std::fmax(*parent_size.height - m.top - m.bottom - insets.top - insets.bottom, 0.0f);
  }
  return box;
}

// The caller must have checked that the ratio is present and positive. For a content box of ratio
// 2 with 10 of padding all round, a width of 120 gives (120 - 20) / 2 + 20 = 70.
float height_from_ratio(const Style& style, const BoxModel& box, float width) {
  const Size<float> pb = box.padding_border();
  if (style.box_sizing == BoxSizing::ContentBox) {
    return std::fmax(width - pb.width, 0.0f) / *style.aspect_ratio + pb.height;
  }
  return width / *style.aspect_ratio;
}

float width_from_ratio(const Style& style, const BoxModel& box, float height) {
  const Size<float> pb = box.padding_border();
  if (style.box_sizing == BoxSizing::ContentBox) {
    return std::fmax(height - pb.height, 0.0f) * *style.aspect_ratio + pb.width;
  }
  return height * *style.aspect_ratio;
}

namespace {
// A zero, negative, infinite or NaN ratio counts as none, which also keeps the division in
// height_from_ratio away from zero.
bool usable_ratio(const Style& style) {
  return style.aspect_ratio && *style.aspect_ratio > 0.0f && std::isfinite(*style.aspect_ratio);
}
}  // namespace

Size<std::optional<float>> own_size(const Style& style, const BoxModel& box, const LayoutInput& input) {
  Size<std::optional<float>> own = input.known_dimensions;
  // Under content sizing neither the style's sizes nor the ratio may contribute; the caller's
  // known dimensions are returned as they came, unclamped.
  if (input.sizing_mode != SizingMode::InherentSize) return own;
  if (!own.width && box.size.width) own.width = box.clamp_width(*box.size.width);
  if (!own.height && box.size.height) own.height = box.clamp_height(*box.size.height);
  if (usable_ratio(style)) {
    // The ratio starts from the clamped axis, and its result is clamped in turn without feeding
    // back: width 100, ratio 2 and a maximum height of 20 give 100 by 20. With both axes known the
    // ratio has no effect.
    if (own.width && !own.height) {
      own.height = box.clamp_height(height_from_ratio(style, box, *own.width));
    } else if (own.height && !own.width) {
      own.width = box.clamp_width(width_from_ratio(style, box, *own.height));
    }
  }
  return own;
}

Point<float> relative_offset(LayoutTree& tree, const Style& cs, Size<std::optional<float>> basis, Direction dir) {
  if (cs.position != Position::Relative) return {};
  const auto l = resolve(tree, cs.inset.left, basis.width);
  const auto r = resolve(tree, cs.inset.right, basis.width);
  const auto t = resolve(tree, cs.inset.top, basis.height);
  const auto b = resolve(tree, cs.inset.bottom, basis.height);
  Point<float> off;
  // A right or bottom inset pushes away from its edge, hence the negation. The direction is the
  // caller's `dir`, not the one in the child's style.
  if (dir == Direction::Ltr) off.x = l ? *l : (r ? -*r : 0.0f);
  else off.x = r ? -*r : (l ? *l : 0.0f);
  off.y = t ? *t : (b ? -*b : 0.0f);
  return off;
}

void record_child(LayoutTree& tree, NodeId parent, const BoxModel& parent_box, NodeId child, const Layout& layout,
                  bool perform, Size<float>& extent) {
  const Style& cs = tree.style(child);
  if (perform) {
    // A static child is no containing block for the absolute boxes listed under it, so the parent
    // is flagged to have them found from further up.
    if (cs.position == Position::Static && !tree.out_of_flow(child).empty()) tree.out_of_flow(parent).below = true;
    tree.layout(child) = layout;
  }
  LayoutOutput out;
  out.size = layout.size;
  out.content_size = layout.content_size;
  const Size<float> reach = overflow_reach(cs, layout.border, out);
  // Locations count from the parent's border box, so its border and any left gutter come off: a
  // child at x 13 reaching 50, inside a border of 3, extends to 60. The extent only grows, so
  // children may be recorded in any order.
  extent.width = std::fmax(extent.width, layout.location.x - parent_box.padding_box_left() + reach.width);
  extent.height = std::fmax(extent.height, layout.location.y - parent_box.border.top + reach.height);
}

}  // namespace detail
}  // namespace platform::boxlayout
