/*
 * Compares two computed styles and reports the strongest kind of update the difference calls for.
 * classify first tests full equality, then asks layout_differs about the fields treated as
 * geometry; a difference found by the first test but not by the second is PAINT. The two small
 * scrollbar helpers reduce a scrollbar style to what affects space, so that some visibility
 * changes stay cheap.
 */
#include "ulvo/style/change.hpp"

namespace ulvo::style::change {

namespace {

// Width the scrollbar takes away from the content. An overlay bar, a zero width or visibility
// Never gives 0, so an 8 wide overlay bar has no gutter.
float gutter(const scrollbar::ScrollbarStyle& s) {
  return !s.overlay && s.width > 0 && s.visibility != scrollbar::ScrollbarVisibility::Never ? s.width : 0.0f;
}

bool shown(const scrollbar::ScrollbarStyle& s) {
  return s.visibility != scrollbar::ScrollbarVisibility::Never && s.width > 0;
}

// Whether any layout-affecting quantity differs, in the order they are compared.
bool layout_differs(const ComputedStyle& a, const ComputedStyle& b) {
  const auto& sa = a.scrollbar;
  const auto& sb = b.scrollbar;
  // Visibility counts only through gutter and shown. Going from Never to another value with width
  // 8 changes shown, even for an overlay bar whose gutter stays 0, whereas switching between two
  // values other than Never changes neither and is not a layout difference.
  if (gutter(sa) != gutter(sb) || shown(sa) != shown(sb) || sa.width != sb.width || sa.overlay != sb.overlay ||
      sa.hit_width != sb.hit_width) {
    return true;
  }
  const auto& pa = a.select_popup;
  const auto& pb = b.select_popup;
  if (pa.max_height != pb.max_height || pa.row_height != pb.row_height || pa.padding_left != pb.padding_left ||
      pa.padding_right != pb.padding_right) {
    return true;
  }
  // before and after are compared as whole styles, so a colour change inside a pseudo-element
  // counts as layout here, although the same change on the element itself does not.
  return a.display != b.display || a.direction != b.direction || a.content != b.content || a.before != b.before ||
         a.after != b.after ||
         a.position != b.position || a.inset != b.inset || a.width != b.width || a.height != b.height ||
         a.min_width != b.min_width || a.min_height != b.min_height || a.max_width != b.max_width ||
         a.max_height != b.max_height || a.aspect_ratio != b.aspect_ratio ||
         a.aspect_ratio_auto != b.aspect_ratio_auto ||
         a.margin != b.margin || a.padding != b.padding || a.border_width != b.border_width ||
         a.border_style != b.border_style ||
         a.flex_direction != b.flex_direction || a.flex_wrap != b.flex_wrap ||
         a.justify_content != b.justify_content || a.align_items != b.align_items || a.align_self != b.align_self ||
         a.flex_grow != b.flex_grow || a.flex_shrink != b.flex_shrink || a.flex_basis != b.flex_basis ||
         a.row_gap != b.row_gap || a.column_gap != b.column_gap ||
         a.grid_template_columns != b.grid_template_columns || a.grid_template_rows != b.grid_template_rows ||
         a.grid_column != b.grid_column || a.grid_row != b.grid_row ||
         a.overflow_x != b.overflow_x || a.overflow_y != b.overflow_y || a.box_sizing != b.box_sizing ||
         a.text_overflow != b.text_overflow ||
         a.font_family != b.font_family || a.font_size != b.font_size || a.font_weight != b.font_weight ||
         a.font_style != b.font_style || a.line_height != b.line_height || a.text_align != b.text_align ||
         a.text_indent != b.text_indent || a.list_style_type != b.list_style_type ||
         a.white_space != b.white_space || a.letter_spacing != b.letter_spacing ||
         a.text_transform != b.text_transform;
}

}  // namespace

// Full equality must be tested first, because PAINT means "different, but not in layout_differs".
// A new color gives PAINT and a new font_size gives LAYOUT. A field missing from ComputedStyle's
// operator== would be reported as EQUAL, and one missing from layout_differs as PAINT.
std::uint8_t classify(const ComputedStyle& previous, const ComputedStyle& next) {
  if (previous == next) return EQUAL;
  return layout_differs(previous, next) ? LAYOUT : PAINT;
}

}  // namespace ulvo::style::change
