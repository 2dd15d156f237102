#pragma once
// The style record of one box, as the engine reads it, and its length types. Every field
// starts at the CSS initial value.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/boxlayout/geometry.hpp"

namespace platform::boxlayout {

// A calc() value, handed back to the tree's calc hook together with the percentage basis
// it needs. The key is opaque to the engine; the tree maps it back to its expression.
struct CalcId {
  const void* key = nullptr;
  friend bool operator==(const CalcId&, const CalcId&) = default;
};

namespace detail {
// What the length types below share: a kind, a px value or fraction, and a calc() id.
template <class Self, class K>
class LengthValue {
 public:
  using Kind = K;
  static constexpr Self length(float px) { return make(Kind::Length, px, {}); }
  // `fraction` is the percentage divided by 100: 50% is 0.5.
  static constexpr Self percent(float fraction) { return make(Kind::Percent, fraction, {}); }
  static constexpr Self calc(CalcId id) { return make(Kind::Calc, 0.0f, id); }

  constexpr Kind kind() const { return kind_; }
  constexpr float value() const { return value_; }  // px, the fraction, or the fr factor
  constexpr CalcId calc_id() const { return calc_; }
  friend constexpr bool operator==(const Self& a, const Self& b) {
    const LengthValue& x = a;
    const LengthValue& y = b;
    return x.kind_ == y.kind_ && x.value_ == y.value_ && x.calc_ == y.calc_;
  }

 protected:
  static constexpr Self make(Kind k, float v, CalcId c) {
    Self s;
    LengthValue& base = s;
    base.kind_ = k;
    base.value_ = v;
    base.calc_ = c;
    return s;
  }

 private:
  Kind kind_{};  // the first kind: Length for LengthPercentage, Auto for the others
  float value_ = 0.0f;
  CalcId calc_;
};

enum class LengthPercentageKind : unsigned char { Length, Percent, Calc };
enum class LengthPercentageAutoKind : unsigned char { Auto, Length, Percent, Calc };
enum class DimensionKind : unsigned char { Auto, Length, Percent, Calc, Stretch };
enum class MaxTrackSizingKind : unsigned char { Auto, Length, Percent, Calc, Fraction };
}  // namespace detail

// A length or a percentage (padding, border, gap); 0 px by default.
class LengthPercentage : public detail::LengthValue<LengthPercentage, detail::LengthPercentageKind> {};

// A length, a percentage or auto (margin, inset); auto by default.
class LengthPercentageAuto : public detail::LengthValue<LengthPercentageAuto, detail::LengthPercentageAutoKind> {
 public:
  static constexpr LengthPercentageAuto automatic() { return {}; }
  constexpr bool is_auto() const { return kind() == Kind::Auto; }
};

// A size input (width, height, their minimums and maximums, flex basis); auto by default,
// which as a maximum means none. Stretch fills the containing block: its size less the box's
// margins and (when absolutely positioned) insets.
class Dimension : public detail::LengthValue<Dimension, detail::DimensionKind> {
 public:
  static constexpr Dimension automatic() { return {}; }
  static constexpr Dimension stretch() { return make(Kind::Stretch, 0.0f, {}); }
  constexpr bool is_auto() const { return kind() == Kind::Auto; }
};

enum class Display : unsigned char { Block, Flex, Grid, None };
enum class BoxSizing : unsigned char { ContentBox, BorderBox };
enum class Direction : unsigned char { Ltr, Rtl };
// Only scroll reserves a scrollbar gutter. Hidden and scroll make the box a scroll container
// (a new formatting context); clip only clips and leaves layout as visible does.
enum class Overflow : unsigned char { Visible, Clip, Hidden, Scroll };
enum class Position : unsigned char { Static, Relative, Absolute };
enum class FlexDirection : unsigned char { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : unsigned char { NoWrap, Wrap, WrapReverse };
enum class AlignItems : unsigned char { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class JustifyContent : unsigned char {
  Start, End, FlexStart, FlexEnd, Center, Stretch, SpaceBetween, SpaceAround, SpaceEvenly
};

// The maximum of a grid track: a length, a percentage, calc(), auto (the default) or a
// flexible fraction.
class MaxTrackSizing : public detail::LengthValue<MaxTrackSizing, detail::MaxTrackSizingKind> {
 public:
  static constexpr MaxTrackSizing automatic() { return {}; }
  static constexpr MaxTrackSizing fraction(float fr) { return make(Kind::Fraction, fr, {}); }
};

// One grid track: its minimum and maximum sizing functions.
struct TrackSize {
  LengthPercentageAuto min;
  MaxTrackSizing max;
  friend bool operator==(const TrackSize&, const TrackSize&) = default;
};

struct RepeatCount {
  enum class Kind : unsigned char { Count, AutoFill, AutoFit };
  Kind kind = Kind::Count;
  std::uint16_t count = 1;  // for Kind::Count
  friend bool operator==(const RepeatCount&, const RepeatCount&) = default;
};

// One entry of a grid template: a single track, or repeat(count, tracks).
struct TemplateComponent {
  enum class Kind : unsigned char { Single, Repeat };
  Kind kind = Kind::Single;
  TrackSize single;
  RepeatCount count;
  std::vector<TrackSize> tracks;

  static TemplateComponent track(TrackSize t) { return {Kind::Single, t, {}, {}}; }
  static TemplateComponent repeat(RepeatCount c, std::vector<TrackSize> ts) {
    return {Kind::Repeat, {}, c, std::move(ts)};
  }
  friend bool operator==(const TemplateComponent&, const TemplateComponent&) = default;
};

// A grid line of a placement: auto, or a line number (never 0; negative counts from the end).
struct GridPlacement {
  enum class Kind : unsigned char { Auto, Line };
  Kind kind = Kind::Auto;
  std::int16_t line = 0;
  static constexpr GridPlacement automatic() { return {}; }
  static constexpr GridPlacement at(std::int16_t n) { return {Kind::Line, n}; }
  friend bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

struct Style {
  Display display = Display::Block;
  BoxSizing box_sizing = BoxSizing::ContentBox;
  Direction direction = Direction::Ltr;
  Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  float scrollbar_width = 0.0f;  // the gutter an axis with Overflow::Scroll reserves
  Position position = Position::Static;
  Rect<LengthPercentageAuto> inset;

  Size<Dimension> size;
  Size<Dimension> min_size;
  Size<Dimension> max_size;
  std::optional<float> aspect_ratio;  // width divided by height

  Rect<LengthPercentageAuto> margin{LengthPercentageAuto::length(0), LengthPercentageAuto::length(0),
                                    LengthPercentageAuto::length(0), LengthPercentageAuto::length(0)};
  Rect<LengthPercentage> padding;
  Rect<LengthPercentage> border;
  Size<LengthPercentage> gap;  // width: column gap, height: row gap

  Dimension flex_basis;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  std::optional<AlignItems> align_items;
  std::optional<AlignItems> align_self;  // none: the parent's align_items applies
  std::optional<JustifyContent> justify_content;

  std::vector<TemplateComponent> grid_template_columns;
  std::vector<TemplateComponent> grid_template_rows;
  Line<GridPlacement> grid_row;
  Line<GridPlacement> grid_column;

  // A scroll container: overflow hidden or scroll on some axis.
  bool is_scroll_container() const {
    auto scrolls = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
    return scrolls(overflow.x) || scrolls(overflow.y);
  }
  // The room taken by scrollbars: the vertical bar (overflow-y scroll) takes width, at the
  // right (at the left under rtl); the horizontal bar (overflow-x scroll) takes height, at
  // the bottom.
  Size<float> scrollbar_gutter() const {
    return {overflow.y == Overflow::Scroll ? scrollbar_width : 0.0f,
            overflow.x == Overflow::Scroll ? scrollbar_width : 0.0f};
  }
  friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace platform::boxlayout
