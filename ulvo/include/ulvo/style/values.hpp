#pragma once
// The value types of computed styles: colours, lengths, the four edges of a box, grid tracks and
// placements, shadows, font families, line heights and the keyword enumerations.
//
// All are plain values owned by the style that holds them, except the calc() tree of a length,
// which is immutable and shared by reference counting. Equality compares numbers as IEEE floats
// (0 equals -0) and calc trees structurally, never by identity. The declaration parser makes sure
// no number held here is infinite or NaN.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulvo::style {

namespace math {
struct Expression;
}

// Straight (not premultiplied) 8-bit channels; alpha 255 is opaque.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  static constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return Color{r, g, b, a};
  }
  static constexpr Color transparent() { return Color{}; }
  static constexpr Color black() { return rgba(0, 0, 0); }

  friend bool operator==(const Color&, const Color&) = default;
};

// A computed length. `Auto` stands for the keyword its property names (auto, or none for the
// max- sizes); `Percent` holds the percentage number (50 for 50%); `Calc` holds a math
// expression that contains a percentage and is evaluated once the consumer knows the basis.
struct Length {
  enum class Kind : std::uint8_t { Auto, Px, Percent, Calc };

  Kind kind = Kind::Auto;
  float value = 0;                               // Px: pixels; Percent: the percentage
  std::shared_ptr<const math::Expression> calc;  // Calc only, never null there

  static Length Auto() { return Length{}; }
  static Length Px(float px) { return Length{Kind::Px, px, nullptr}; }
  static Length Percent(float percent) { return Length{Kind::Percent, percent, nullptr}; }
  static Length Calc(std::shared_ptr<const math::Expression> expression) {
    return Length{Kind::Calc, 0, std::move(expression)};
  }

  bool is_auto() const noexcept { return kind == Kind::Auto; }
  bool is_px() const noexcept { return kind == Kind::Px; }
  bool is_percent() const noexcept { return kind == Kind::Percent; }
  bool is_calc() const noexcept { return kind == Kind::Calc; }

  friend bool operator==(const Length& a, const Length& b);
};

// Four values of one kind, in the order top, right, bottom, left.
template <class T>
struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};

  static Edges all(const T& value) { return Edges{value, value, value, value}; }

  friend bool operator==(const Edges&, const Edges&) = default;
};

enum class RepeatKind : std::uint8_t { Count, AutoFit, AutoFill };

// One grid track of a template list. `MinMax` holds its two bounds in `tracks` (minimum first);
// `Repeat` holds its list in `tracks`, its kind and, for `RepeatKind::Count`, a count of 1 to
// 256. A repeat never holds another repeat. Copies are deep except for the shared calc tree.
struct Track {
  enum class Kind : std::uint8_t { Auto, Px, Percent, Fr, Calc, MinMax, Repeat };

  Kind kind = Kind::Auto;
  float value = 0;            // Px: pixels; Percent: the percentage; Fr: the factor
  Length calc;                // Calc: a `Length::Calc`
  std::vector<Track> tracks;  // MinMax: {minimum, maximum}; Repeat: the repeated tracks
  RepeatKind repeat = RepeatKind::Count;
  std::uint16_t count = 0;  // Repeat with RepeatKind::Count

  static Track Auto() { return Track{}; }
  static Track Px(float px);
  static Track Percent(float percent);
  static Track Fr(float factor);
  static Track Calc(Length length);
  static Track MinMax(Track minimum, Track maximum);
  static Track Repeat(std::vector<Track> list, RepeatKind kind, std::uint16_t count);

  const Track& minimum() const { return tracks[0]; }
  const Track& maximum() const { return tracks[1]; }
  // Px, Percent and Calc; a MinMax with at least one such bound.
  bool fixed_size() const noexcept;

  friend bool operator==(const Track& a, const Track& b);
};

// The placement on one grid axis: a start line and an optional end line, never 0 (negative
// numbers count from the end). The computed fields hold an optional `GridLines`; absent is auto.
struct GridLines {
  std::int16_t start = 1;
  std::optional<std::int16_t> end;

  static GridLines Start(std::int16_t line) { return GridLines{line, std::nullopt}; }
  static GridLines StartEnd(std::int16_t start, std::int16_t end) { return GridLines{start, end}; }

  friend bool operator==(const GridLines&, const GridLines&) = default;
};

enum class GenericFamily : std::uint8_t { Serif, SansSerif, Monospace };

// `Default` is the text system's default binding; `Named` holds the family name as written (its
// bare words joined by single spaces); `Generic` one of the three generic families.
struct FontFamily {
  enum class Kind : std::uint8_t { Default, Named, Generic };

  Kind kind = Kind::Default;
  GenericFamily generic = GenericFamily::Serif;  // Generic only
  std::string name;                              // Named only

  static FontFamily Default() { return FontFamily{}; }
  static FontFamily Named(std::string name) { return FontFamily{Kind::Named, GenericFamily::Serif, std::move(name)}; }
  static FontFamily Generic(GenericFamily generic) { return FontFamily{Kind::Generic, generic, {}}; }

  friend bool operator==(const FontFamily& a, const FontFamily& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::Named) return a.name == b.name;
    if (a.kind == Kind::Generic) return a.generic == b.generic;
    return true;
  }
};

// `Px` is an absolute line height; `Number` a factor of the font size.
struct LineHeight {
  enum class Kind : std::uint8_t { Normal, Px, Number };

  Kind kind = Kind::Normal;
  float value = 0;

  static LineHeight Normal() { return LineHeight{}; }
  static LineHeight Px(float px) { return LineHeight{Kind::Px, px}; }
  static LineHeight Number(float factor) { return LineHeight{Kind::Number, factor}; }

  friend bool operator==(const LineHeight& a, const LineHeight& b) {
    return a.kind == b.kind && (a.kind == Kind::Normal || a.value == b.value);
  }
};

// Keyword enumerations; the numbers are the declaration order.
enum class Display : std::uint8_t { Block, ListItem, Inline, InlineBlock, InlineFlex, Flex, Grid, None };
enum class Position : std::uint8_t { Static, Relative, Absolute };
enum class Direction : std::uint8_t { Ltr, Rtl };
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };
enum class Overflow : std::uint8_t { Visible, Hidden, Auto, Scroll };
enum class Visibility : std::uint8_t { Visible, Hidden };
enum class BorderStyle : std::uint8_t { Solid, None };
enum class OutlineStyle : std::uint8_t { None, Solid };
enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class JustifyContent : std::uint8_t {
  Start, End, FlexStart, FlexEnd, Center, Stretch, SpaceBetween, SpaceAround, SpaceEvenly,
};
// align-items and align-self.
enum class Align : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class FontStyle : std::uint8_t { Normal, Italic };
enum class TextAlign : std::uint8_t { Start, End, Left, Right, Center, Justify };
enum class WhiteSpace : std::uint8_t { Normal, Pre, PreWrap, NoWrap };
enum class ListStyleType : std::uint8_t { None, Disc, Circle, Square, Decimal };
enum class TextDecorationLine : std::uint8_t { None, Underline };
// `Selectable` is written auto or text.
enum class UserSelect : std::uint8_t { Selectable, None };
// Whether pointer input reaches a box: `None` only for the exact keyword none; every other
// accepted keyword (auto and the SVG ones) lets it through.
enum class PointerEvents : std::uint8_t { Auto, None };
enum class SelectIndicator : std::uint8_t { Triangle, Chevrons, None };
enum class Cursor : std::uint8_t {
  Auto, Default, None, ContextMenu, Help, Pointer, Progress, Wait, Cell, Crosshair, Text,
  VerticalText, Alias, Copy, Move, NoDrop, NotAllowed, Grab, Grabbing, AllScroll, ColResize,
  RowResize, NResize, EResize, SResize, WResize, NeResize, NwResize, SeResize, SwResize, EwResize,
  NsResize, NeswResize, NwseResize, ZoomIn, ZoomOut,
};

namespace visual {

enum class TextOverflow : std::uint8_t { Clip, Ellipsis };
enum class TextTransform : std::uint8_t { None, Uppercase, Lowercase, Capitalize };
// `Smooth` is written auto, smooth or high-quality; `Pixelated` pixelated or crisp-edges.
enum class ImageRendering : std::uint8_t { Smooth, Pixelated };
enum class ObjectFit : std::uint8_t { Fill, Contain, Cover };

// One shadow of `box-shadow`, in CSS pixels; the blur radius lies in 0..256. An absent colour
// means the element's `color`.
struct BoxShadow {
  float offset_x = 0;
  float offset_y = 0;
  float blur = 0;
  float spread = 0;
  std::optional<Color> color;
  bool inset = false;

  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

}  // namespace visual

namespace scrollbar {
enum class ScrollbarVisibility : std::uint8_t { Always, Interaction, Scrolling, Never };
}

}  // namespace ulvo::style
