/*
 * Implements the value semantics of computed styles: equality, deep copying of pseudo-element
 * styles, inheritance from a parent and the final adjustments between fields. Lengths and grid
 * tracks are tagged values, so their comparisons look at the members that the kind uses. A style
 * takes the inherited fields from its parent through inherit_from, and finish then settles values
 * that depend on other fields, which means it has to run once font_size, overflow and borders have
 * their final values. Equality of a whole style recurses into its pseudo-element styles.
 */
#include "ulvo/style/computed.hpp"

#include "ulvo/style/math.hpp"

namespace ulvo::style {

// The kind decides which member counts: two Auto lengths are equal whatever value holds, and Px 10
// never equals Percent 10. A Calc length must have a non-null calc, since the expressions
// themselves are compared through the pointer.
bool operator==(const Length& a, const Length& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Length::Kind::Auto:
      return true;
    case Length::Kind::Px:
    case Length::Kind::Percent:
      return a.value == b.value;
    case Length::Kind::Calc:
      return *a.calc == *b.calc;
  }
  return false;
}

// The factories fill members the kind does not use with neutral values, in declaration order:
// kind, value, calc, tracks, repeat, count. A change to the order of Track's members has to be
// repeated in these initialisers.
Track Track::Px(float px) { return Track{Kind::Px, px, {}, {}, RepeatKind::Count, 0}; }
Track Track::Percent(float percent) { return Track{Kind::Percent, percent, {}, {}, RepeatKind::Count, 0}; }
Track Track::Fr(float factor) { return Track{Kind::Fr, factor, {}, {}, RepeatKind::Count, 0}; }
Track Track::Calc(Length length) { return Track{Kind::Calc, 0, std::move(length), {}, RepeatKind::Count, 0}; }

// Stores the two bounds as exactly two entries in tracks, minimum first. Pushing them after the
// reserve moves both in, where a braced list of tracks would copy them with their nested vectors.
Track Track::MinMax(Track minimum, Track maximum) {
  Track track{Kind::MinMax, 0, {}, {}, RepeatKind::Count, 0};
  track.tracks.reserve(2);
  track.tracks.push_back(std::move(minimum));
  track.tracks.push_back(std::move(maximum));
  return track;
}

// The count is kept only for RepeatKind::Count. Repeat(list, AutoFit, 5) stores 0, so no
// meaningless number travels with an automatic repeat.
Track Track::Repeat(std::vector<Track> list, RepeatKind kind, std::uint16_t count) {
  return Track{Kind::Repeat, 0, {}, std::move(list), kind, kind == RepeatKind::Count ? count : std::uint16_t{0}};
}

// For minmax one fixed bound is enough: minmax(100px, 1fr) is fixed, minmax(auto, 1fr) is not.
// Auto, Fr and Repeat fall to the default and give false; a Repeat is not searched for fixed
// tracks inside it.
bool Track::fixed_size() const noexcept {
  switch (kind) {
    case Kind::Px:
    case Kind::Percent:
    case Kind::Calc:
      return true;
    case Kind::MinMax:
      return minimum().fixed_size() || maximum().fixed_size();
    default:
      return false;
  }
}

// Compares by kind, as for Length. MinMax and Repeat compare their nested vectors, which calls
// this operator again for the entries, in order.
bool operator==(const Track& a, const Track& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Track::Kind::Auto:
      return true;
    case Track::Kind::Px:
    case Track::Kind::Percent:
    case Track::Kind::Fr:
      return a.value == b.value;
    case Track::Kind::Calc:
      return a.calc == b.calc;
    case Track::Kind::MinMax:
      return a.tracks == b.tracks;
    case Track::Kind::Repeat:
      // The count matters only when both sides repeat a given number of times; for the automatic
      // kinds it is ignored, so two such tracks are equal when their lists are.
      return a.repeat == b.repeat && (a.repeat != RepeatKind::Count || a.count == b.count) && a.tracks == b.tracks;
  }
  return false;
}

// Owns its style through a unique_ptr, because ComputedStyle holds PseudoStyle members and so
// cannot contain itself by value. Building from a style always leaves the pointer set; null stands
// for an absent pseudo-element.
PseudoStyle::PseudoStyle(ComputedStyle style) : style_(std::make_unique<ComputedStyle>(std::move(style))) {}
// Copies are deep, nested pseudo-element styles included, so changing one copy never shows in the
// other.
PseudoStyle::PseudoStyle(const PseudoStyle& other)
    : style_(other.style_ ? std::make_unique<ComputedStyle>(*other.style_) : nullptr) {}
PseudoStyle& PseudoStyle::operator=(const PseudoStyle& other) {
  // The new copy is complete before the old style is released, so if the allocation throws, this
  // object keeps its former style. The self check saves a needless deep copy.
  if (this != &other) style_ = other.style_ ? std::make_unique<ComputedStyle>(*other.style_) : nullptr;
  return *this;
}
// Defined here, where ComputedStyle is a complete type, as the unique_ptr needs that to delete it.
PseudoStyle::~PseudoStyle() = default;

// Two absent styles are equal; an absent one differs from a present one, even if the present one
// holds nothing but defaults.
bool operator==(const PseudoStyle& a, const PseudoStyle& b) {
  if (a.style_ && b.style_) return *a.style_ == *b.style_;
  return !a.style_ && !b.style_;
}

const ComputedStyle& ComputedStyle::shared_default() {
  // Built on the first call, which C++ makes thread-safe, and shared from then on, so callers may
  // keep the reference but cannot change the style.
  static const ComputedStyle style;
  return style;
}

// Overwrites the inherited fields with the parent's values and leaves the others, such as margin
// or display, as they were. It must therefore run before the element's own declarations are
// applied, or it would wipe out those that set an inherited field.
void ComputedStyle::inherit_from(const ComputedStyle& parent) {
  // The svg record is not copied whole: the child gets what inherited() returns, or no record if
  // the parent has none.
  if (const SvgSubStyle* record = parent.svg.get()) {
    svg.reset(record->inherited());
  } else {
    svg.reset(nullptr);
  }
  // The stored declarations belong to the element itself, so they are dropped even when the parent
  // has an svg record.
  svg.declarations.clear();
  scrollbar = parent.scrollbar;
  direction = parent.direction;
  cursor = parent.cursor;
  visibility = parent.visibility;
  user_select = parent.user_select;
  pointer_events = parent.pointer_events;
  color = parent.color;
  font_family = parent.font_family;
  font_size = parent.font_size;
  font_weight = parent.font_weight;
  font_style = parent.font_style;
  line_height = parent.line_height;
  text_align = parent.text_align;
  text_indent = parent.text_indent;
  list_style_type = parent.list_style_type;
  white_space = parent.white_space;
  text_transform = parent.text_transform;
  letter_spacing = parent.letter_spacing;
  image_rendering = parent.image_rendering;
}

// Tests the same fields that inherit_from copies, so a new inherited field has to be added in both
// places. If it were missing here, two parents that hand down different values would pass as the
// same. The svg slot is compared as it stands, not reduced to its inherited() part.
bool ComputedStyle::inherits_same(const ComputedStyle& o) const {
  return svg == o.svg && scrollbar == o.scrollbar && direction == o.direction && cursor == o.cursor &&
         visibility == o.visibility && user_select == o.user_select && pointer_events == o.pointer_events &&
         color == o.color &&
         font_family == o.font_family && font_size == o.font_size && font_weight == o.font_weight &&
         font_style == o.font_style && line_height == o.line_height && text_align == o.text_align &&
         text_indent == o.text_indent && list_style_type == o.list_style_type && white_space == o.white_space &&
         text_transform == o.text_transform && letter_spacing == o.letter_spacing &&
         image_rendering == o.image_rendering;
}

void ComputedStyle::finish() {
  // Needs the final font_size, since units relative to the font are resolved against it.
  if (SvgSubStyle* record = svg.get()) record->resolve_font_units(font_size);
  // Visible cannot be combined with another overflow on the other axis, so the visible axis
  // becomes Auto: Hidden and Visible turn into Hidden and Auto. If both are Visible, or neither
  // is, nothing changes.
  if (overflow_x != Overflow::Visible && overflow_y == Overflow::Visible) {
    overflow_y = Overflow::Auto;
  } else if (overflow_x == Overflow::Visible && overflow_y != Overflow::Visible) {
    overflow_x = Overflow::Auto;
  }
  // A side without a style takes no space: a width of 3 with style None becomes 0, so later users
  // of border_width need not look at border_style.
  if (border_style.top == BorderStyle::None) border_width.top = 0;
  if (border_style.right == BorderStyle::None) border_width.right = 0;
  if (border_style.bottom == BorderStyle::None) border_width.bottom = 0;
  if (border_style.left == BorderStyle::None) border_width.left = 0;
}

// In record order, so that the comparison stops at the first differing field.
bool operator==(const ComputedStyle& a, const ComputedStyle& b) {
  // A field added to ComputedStyle must be added here as well; without it change::classify would
  // return EQUAL for styles that differ in that field.
  return a.svg == b.svg && a.display == b.display && a.direction == b.direction && a.before == b.before &&
         a.after == b.after &&
         // the box
         a.position == b.position && a.inset == b.inset && a.width == b.width && a.height == b.height &&
         a.min_width == b.min_width && a.min_height == b.min_height && a.max_width == b.max_width &&
         a.max_height == b.max_height && a.aspect_ratio == b.aspect_ratio &&
         a.aspect_ratio_auto == b.aspect_ratio_auto && a.content == b.content &&
         // spacing, borders and background
         a.margin == b.margin && a.padding == b.padding && a.border_width == b.border_width &&
         a.border_style == b.border_style && a.border_color == b.border_color &&
         a.border_colors == b.border_colors && a.border_radius == b.border_radius &&
         a.background_color == b.background_color && a.opacity == b.opacity &&
         // flex and grid
         a.flex_direction == b.flex_direction && a.flex_wrap == b.flex_wrap &&
         a.justify_content == b.justify_content && a.align_items == b.align_items &&
         a.align_self == b.align_self && a.flex_grow == b.flex_grow && a.flex_shrink == b.flex_shrink &&
         a.flex_basis == b.flex_basis && a.row_gap == b.row_gap && a.column_gap == b.column_gap &&
         a.grid_template_columns == b.grid_template_columns && a.grid_template_rows == b.grid_template_rows &&
         a.grid_column == b.grid_column && a.grid_row == b.grid_row &&
         // overflow, scrolling, decoration and outline
         a.overflow_x == b.overflow_x && a.overflow_y == b.overflow_y && a.scrollbar == b.scrollbar &&
         a.box_sizing == b.box_sizing && a.text_decoration_line == b.text_decoration_line &&
         a.box_shadow == b.box_shadow && a.object_fit == b.object_fit && a.text_overflow == b.text_overflow &&
         a.outline_width == b.outline_width && a.outline_style == b.outline_style &&
         a.outline_color == b.outline_color && a.outline_offset == b.outline_offset &&
         // form-control internals
         a.placeholder_color == b.placeholder_color && a.selection_color == b.selection_color &&
         a.backdrop_color == b.backdrop_color && a.select_popup == b.select_popup &&
         a.select_indicator == b.select_indicator && a.range_track_color == b.range_track_color &&
         a.range_fill_color == b.range_fill_color && a.range_thumb_color == b.range_thumb_color &&
         a.range_track_inset == b.range_track_inset && a.range_thumb_shadow == b.range_thumb_shadow &&
         a.range_thumb_width == b.range_thumb_width && a.range_thumb_height == b.range_thumb_height &&
         a.range_thumb_radius == b.range_thumb_radius && a.range_track_height == b.range_track_height &&
         a.range_track_offset_y == b.range_track_offset_y &&
         // interaction and highlights
         a.visibility == b.visibility && a.cursor == b.cursor && a.user_select == b.user_select &&
         a.pointer_events == b.pointer_events &&
         a.highlight_color == b.highlight_color && a.highlight_current_color == b.highlight_current_color &&
         // colour and text
         a.color == b.color && a.font_family == b.font_family && a.font_size == b.font_size &&
         a.font_weight == b.font_weight && a.font_style == b.font_style && a.line_height == b.line_height &&
         a.letter_spacing == b.letter_spacing && a.text_align == b.text_align &&
         a.text_indent == b.text_indent && a.list_style_type == b.list_style_type &&
         a.white_space == b.white_space && a.text_transform == b.text_transform &&
         a.image_rendering == b.image_rendering;
}

}  // namespace ulvo::style
