#pragma once
// The computed style of one element: the flat record that layout, text, paint, SVG and input
// read once the cascade has finished it.
//
// The cascade builds it in a fixed order: a default-constructed style (every field at its
// initial value), `inherit_from` the parent's style, the matched declarations in cascade order
// (`parse::apply_declaration`), then `finish`. After that it is never changed in place. Copies
// are deep except for calc() trees, which stay shared; equality compares field by field in
// record order and stops at the first difference.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ulvo/style/svg_presentation.hpp"
#include "ulvo/style/values.hpp"

namespace ulvo::style {

namespace scrollbar {

struct ScrollbarStyle {
  double hide_delay = 900;  // milliseconds
  float width = 12;
  float hit_width = 12;
  float radius = 0;
  float inset = 0;
  ScrollbarVisibility visibility = ScrollbarVisibility::Always;
  std::optional<Color> thumb_color;
  std::optional<Color> track_color;
  bool overlay = false;  // true: the bar overlays the content; false: it takes room

  friend bool operator==(const ScrollbarStyle&, const ScrollbarStyle&) = default;
};

}  // namespace scrollbar

namespace select {

// The popup list of a select control.
struct SelectPopupStyle {
  std::vector<visual::BoxShadow> shadow;
  std::optional<float> width;       // absent: auto
  std::optional<float> row_height;  // absent: auto
  Color background = Color::rgba(255, 255, 255);
  Color border_color = Color::rgba(128, 128, 128);
  Color color = Color::rgba(0, 0, 0);
  Color disabled_color = Color::rgba(160, 160, 160);
  Color highlight = Color::rgba(76, 141, 255);
  Color highlight_color = Color::rgba(255, 255, 255);
  float radius = 0;
  float max_height = 320;
  float border_width = 1;
  float offset_x = 0;
  float offset_y = 0;
  float padding_left = 4;
  float padding_right = 4;
  float separator_width = 0;
  Color separator_color = Color::transparent();
  bool checkmark = false;  // the chosen row is marked by a check mark rather than the highlight

  friend bool operator==(const SelectPopupStyle&, const SelectPopupStyle&) = default;
};

}  // namespace select

struct ComputedStyle;

// An optional, deep-copied `ComputedStyle` (the ::before and ::after styles).
class PseudoStyle {
 public:
  PseudoStyle() = default;
  explicit PseudoStyle(ComputedStyle style);
  PseudoStyle(const PseudoStyle& other);
  PseudoStyle(PseudoStyle&&) noexcept = default;
  PseudoStyle& operator=(const PseudoStyle& other);
  PseudoStyle& operator=(PseudoStyle&&) noexcept = default;
  ~PseudoStyle();

  explicit operator bool() const noexcept { return style_ != nullptr; }
  const ComputedStyle* get() const noexcept { return style_.get(); }
  const ComputedStyle& operator*() const noexcept { return *style_; }
  const ComputedStyle* operator->() const noexcept { return style_.get(); }

  friend bool operator==(const PseudoStyle& a, const PseudoStyle& b);

 private:
  std::unique_ptr<ComputedStyle> style_;
};

struct ComputedStyle {
  // The SVG presentation sub-style, display and the pseudo-elements.
  SvgSlot svg;
  Display display = Display::Block;
  Direction direction = Direction::Ltr;
  PseudoStyle before;
  PseudoStyle after;

  // The box.
  Position position = Position::Static;
  Edges<Length> inset;
  Length width;
  Length height;
  Length min_width;
  Length min_height;
  Length max_width;   // Auto: no limit
  Length max_height;  // Auto: no limit
  std::optional<float> aspect_ratio;  // width divided by height
  bool aspect_ratio_auto = true;
  bool content = false;  // generated content (an empty string)

  // Spacing, borders and background. The colour of a border side is its entry in
  // `border_colors` when present, else `border_color`.
  Edges<Length> margin = Edges<Length>::all(Length::Px(0));
  Edges<Length> padding = Edges<Length>::all(Length::Px(0));
  Edges<float> border_width;
  Edges<BorderStyle> border_style = Edges<BorderStyle>::all(BorderStyle::Solid);
  Color border_color = Color::black();
  Edges<std::optional<Color>> border_colors;
  float border_radius = 0;
  Color background_color = Color::transparent();
  float opacity = 1;

  // Flex and grid. Absent alignments mean normal (auto for align-self).
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  std::optional<JustifyContent> justify_content;
  std::optional<Align> align_items;
  std::optional<Align> align_self;
  float flex_grow = 0;
  float flex_shrink = 1;
  Length flex_basis;
  Length row_gap = Length::Px(0);
  Length column_gap = Length::Px(0);
  std::vector<Track> grid_template_columns;
  std::vector<Track> grid_template_rows;
  std::optional<GridLines> grid_column;  // absent: auto
  std::optional<GridLines> grid_row;     // absent: auto

  // Overflow, scrolling, decoration and outline.
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
  scrollbar::ScrollbarStyle scrollbar;
  BoxSizing box_sizing = BoxSizing::BorderBox;
  TextDecorationLine text_decoration_line = TextDecorationLine::None;
  std::vector<visual::BoxShadow> box_shadow;
  visual::ObjectFit object_fit = visual::ObjectFit::Fill;
  visual::TextOverflow text_overflow = visual::TextOverflow::Clip;
  float outline_width = 3;
  OutlineStyle outline_style = OutlineStyle::None;
  std::optional<Color> outline_color;  // absent: the element's `color`
  float outline_offset = 0;

  // Form-control internals (the -ulvo- properties).
  std::optional<Color> placeholder_color;
  std::optional<Color> selection_color;
  std::optional<Color> backdrop_color;
  select::SelectPopupStyle select_popup;
  SelectIndicator select_indicator = SelectIndicator::Triangle;
  std::optional<Color> range_track_color;
  std::optional<Color> range_fill_color;
  std::optional<Color> range_thumb_color;
  std::optional<float> range_track_inset;
  std::vector<visual::BoxShadow> range_thumb_shadow;
  float range_thumb_width = 20;
  float range_thumb_height = 20;
  float range_thumb_radius = 10;
  float range_track_height = 4;
  float range_track_offset_y = 0;

  // Interaction and highlights.
  Visibility visibility = Visibility::Visible;
  Cursor cursor = Cursor::Auto;
  UserSelect user_select = UserSelect::Selectable;
  PointerEvents pointer_events = PointerEvents::Auto;
  std::optional<Color> highlight_color;
  std::optional<Color> highlight_current_color;

  // Colour and text.
  Color color = Color::black();
  FontFamily font_family;
  float font_size = 16;
  std::uint16_t font_weight = 400;
  FontStyle font_style = FontStyle::Normal;
  LineHeight line_height;
  float letter_spacing = 0;
  TextAlign text_align = TextAlign::Start;
  Length text_indent = Length::Px(0);
  ListStyleType list_style_type = ListStyleType::None;
  WhiteSpace white_space = WhiteSpace::Normal;
  visual::TextTransform text_transform = visual::TextTransform::None;
  visual::ImageRendering image_rendering = visual::ImageRendering::Smooth;

  // One process-wide initial style, built on first use, for nodes that have no style of their own.
  static const ComputedStyle& shared_default();

  // Copies the inherited fields from the parent: the SVG sub-style (through its own inheritance
  // step), the scrollbar style, direction, cursor, visibility, user-select, pointer-events, colour, the font
  // fields, line height, text-align, text-indent, list-style-type, white-space, text-transform,
  // letter-spacing and image-rendering.
  void inherit_from(const ComputedStyle& parent);
  // Every field that `inherit_from` copies is equal (the SVG sub-style compared whole), so that
  // two children of these parents with the same declarations get equal styles.
  bool inherits_same(const ComputedStyle& other) const;

  // The normalisation after the last declaration: em and ex SVG stroke lengths become px, an
  // overflow axis left visible beside a non-visible one becomes auto, and a border side whose
  // style is none gets width 0.
  void finish();

  friend bool operator==(const ComputedStyle& a, const ComputedStyle& b);
};

// A finished computed style as the cascade publishes it: shared, never changed, by the cascade's
// map and by the boxes of every frame laid out from it (a restyle makes a new one).
using SharedStyle = std::shared_ptr<const ComputedStyle>;

}  // namespace ulvo::style
