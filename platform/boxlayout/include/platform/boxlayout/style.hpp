#pragma once
// The style record of one box, as the engine reads it, and its length types. Every field
// starts at the CSS initial value.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/boxlayout/geometry.hpp"

namespace platform::boxlayout {

// A calc() value, handed back to the tree's calc hook together with the percentage basis
// it needs. The key is opaque to the engine; the tree maps it back to its expression.
struct CalcId {
  const void* key = nullptr;
  friend bool operator==(const CalcId&, const CalcId&) = default;
};

// A length or a percentage (padding, border, gap).
class LengthPercentage {
 public:
  enum class Kind : unsigned char { Length, Percent, Calc };
  constexpr LengthPercentage() = default;
  static constexpr LengthPercentage length(float px) { return {Kind::Length, px, {}}; }
  // `fraction` is the percentage divided by 100: 50% is 0.5.
  static constexpr LengthPercentage percent(float fraction) { return {Kind::Percent, fraction, {}}; }
  static constexpr LengthPercentage calc(CalcId id) { return {Kind::Calc, 0.0f, id}; }

  constexpr Kind kind() const { return kind_; }
  constexpr float value() const { return value_; }  // px, or the fraction
  constexpr CalcId calc_id() const { return calc_; }
  friend bool operator==(const LengthPercentage&, const LengthPercentage&) = default;

 private:
  constexpr LengthPercentage(Kind k, float v, CalcId c) : kind_(k), value_(v), calc_(c) {}
  Kind kind_ = Kind::Length;
  float value_ = 0.0f;
  CalcId calc_;
};

// A length, a percentage or auto (margin, inset).
class LengthPercentageAuto {
 public:
  enum class Kind : unsigned char { Auto, Length, Percent, Calc };
  constexpr LengthPercentageAuto() = default;
  static constexpr LengthPercentageAuto automatic() { return {Kind::Auto, 0.0f, {}}; }
  static constexpr LengthPercentageAuto length(float px) { return {Kind::Length, px, {}}; }
  static constexpr LengthPercentageAuto percent(float fraction) { return {Kind::Percent, fraction, {}}; }
  static constexpr LengthPercentageAuto calc(CalcId id) { return {Kind::Calc, 0.0f, id}; }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_auto() const { return kind_ == Kind::Auto; }
  constexpr float value() const { return value_; }
  constexpr CalcId calc_id() const { return calc_; }
  friend bool operator==(const LengthPercentageAuto&, const LengthPercentageAuto&) = default;

 private:
  constexpr LengthPercentageAuto(Kind k, float v, CalcId c) : kind_(k), value_(v), calc_(c) {}
  Kind kind_ = Kind::Auto;
  float value_ = 0.0f;
  CalcId calc_;
};

// A size input (width, height, their minimums and maximums, flex basis). Auto as a maximum
// means none. Stretch fills the containing block: its size less the box's margins and insets.
class Dimension {
 public:
  enum class Kind : unsigned char { Auto, Length, Percent, Calc, Stretch };
  constexpr Dimension() = default;
  static constexpr Dimension automatic() { return {Kind::Auto, 0.0f, {}}; }
  static constexpr Dimension length(float px) { return {Kind::Length, px, {}}; }
  static constexpr Dimension percent(float fraction) { return {Kind::Percent, fraction, {}}; }
  static constexpr Dimension calc(CalcId id) { return {Kind::Calc, 0.0f, id}; }
  static constexpr Dimension stretch() { return {Kind::Stretch, 0.0f, {}}; }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_auto() const { return kind_ == Kind::Auto; }
  constexpr float value() const { return value_; }
  constexpr CalcId calc_id() const { return calc_; }
  friend bool operator==(const Dimension&, const Dimension&) = default;

 private:
  constexpr Dimension(Kind k, float v, CalcId c) : kind_(k), value_(v), calc_(c) {}
  Kind kind_ = Kind::Auto;
  float value_ = 0.0f;
  CalcId calc_;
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

// The maximum of a grid track: a length, a percentage, calc(), auto or a flexible fraction.
class MaxTrackSizing {
 public:
  enum class Kind : unsigned char { Auto, Length, Percent, Calc, Fraction };
  constexpr MaxTrackSizing() = default;
  static constexpr MaxTrackSizing automatic() { return {Kind::Auto, 0.0f, {}}; }
  static constexpr MaxTrackSizing length(float px) { return {Kind::Length, px, {}}; }
  static constexpr MaxTrackSizing percent(float fraction) { return {Kind::Percent, fraction, {}}; }
  static constexpr MaxTrackSizing calc(CalcId id) { return {Kind::Calc, 0.0f, id}; }
  static constexpr MaxTrackSizing fraction(float fr) { return {Kind::Fraction, fr, {}}; }

  constexpr Kind kind() const { return kind_; }
  constexpr float value() const { return value_; }
  constexpr CalcId calc_id() const { return calc_; }
  friend bool operator==(const MaxTrackSizing&, const MaxTrackSizing&) = default;

 private:
  constexpr MaxTrackSizing(Kind k, float v, CalcId c) : kind_(k), value_(v), calc_(c) {}
  Kind kind_ = Kind::Auto;
  float value_ = 0.0f;
  CalcId calc_;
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
  // The room taken by scrollbars: the vertical bar (overflow-y scroll) takes width, the
  // horizontal bar (overflow-x scroll) takes height.
  Size<float> scrollbar_gutter() const {
    return {overflow.y == Overflow::Scroll ? scrollbar_width : 0.0f,
            overflow.x == Overflow::Scroll ? scrollbar_width : 0.0f};
  }
};

}  // namespace platform::boxlayout
