#pragma once
// The value parsers of the declaration parser. Each takes one trimmed value text (relative units
// already rewritten into px by the dispatcher) and returns the value or one message: lower-case
// English without a full stop that quotes the offending text in backticks. None writes a style,
// except the shorthands that say so.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/style/parse.hpp"

namespace ulvo::style::parse {

template <class T>
using Parsed = platform::Result<T, std::string>;

// The context the leaf parsers resolve a relative unit against when one still reaches them:
// 1em = 1rem = 16px, 1ch = 8px, viewport units 0 (the dispatcher has rewritten the element's own
// units before).
inline constexpr math::LengthContext FIXED_CONTEXT{0, 0, 16, 16, 8};

// A word of a fixed set, ASCII case-insensitive; else "expected one of {}, got `{}`" with the
// words joined by " | ". Defined for Display, Position, BoxSizing, Overflow, Visibility,
// Direction, FlexDirection, FlexWrap, std::optional<JustifyContent> (normal is absent),
// FontStyle, TextAlign, WhiteSpace, TextDecorationLine, ListStyleType, UserSelect,
// visual::TextOverflow, visual::TextTransform, visual::ImageRendering, visual::ObjectFit and
// scrollbar::ScrollbarVisibility.
template <class T>
Parsed<T> keyword(std::string_view value);

// What `length` accepts besides a length: a keyword that gives `Length::Auto`, and negatives.
struct LengthSpec {
  const char* keyword = nullptr;  // "auto", "none" or none
  bool allow_negative = false;
};

// A length, percentage or math function; messages read "{}, got `{}`" around the math message.
Parsed<Length> length(std::string_view value, LengthSpec spec);
// A px-only length, not negative / signed; the math messages unwrapped.
Parsed<float> px_non_negative(std::string_view value);
Parsed<float> px_signed(std::string_view value);
// An optional sign, then digits, or digits, a point and digits; no exponent, no unit.
std::optional<float> number(std::string_view value);
Parsed<float> number_non_negative(std::string_view value);
// #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba() in comma or space syntax, and 32 names.
Parsed<Color> color(std::string_view value);

// "expected 1 to 4 values, got {}".
std::string expected_1_to_4(std::size_t count);

// The one-to-four value box shorthands with the usual repetition; every token is parsed before
// the count is checked ("expected 1 to 4 values, got {}").
template <class T, class Item>
Parsed<Edges<T>> edges(std::string_view value, Item&& item) {
  const std::vector<std::string_view> tokens = split_ws_top_level(value);
  std::vector<T> items;
  items.reserve(tokens.size());
  for (const std::string_view token : tokens) {
    Parsed<T> parsed = item(token);
    if (!parsed) return platform::unexpected(std::move(parsed.error()));
    items.push_back(std::move(*parsed));
  }
  switch (items.size()) {
    case 1:
      return Edges<T>{items[0], items[0], items[0], items[0]};
    case 2:
      return Edges<T>{items[0], items[1], items[0], items[1]};
    case 3:
      return Edges<T>{items[0], items[1], items[2], items[1]};
    case 4:
      return Edges<T>{items[0], items[1], items[2], items[3]};
    default:
      return platform::unexpected(expected_1_to_4(items.size()));
  }
}

// Font values.
Parsed<FontFamily> font_family(std::string_view value);
// A comma list of families, of which the first that is `default` or resolves to a registered
// font is kept (the first when none does, or when no font is registered).
Parsed<FontFamily> font_family_list(std::string_view value, const ApplyContext& context);
Parsed<std::uint16_t> font_weight(std::string_view value);
Parsed<LineHeight> line_height(std::string_view value);

// Flex, alignment and grid values.
struct Flex {
  float grow = 0;
  float shrink = 1;
  Length basis;

  friend bool operator==(const Flex&, const Flex&) = default;
};
Parsed<Flex> flex(std::string_view value);
// Absent for the property's own keyword (`none_keyword`: normal or auto).
Parsed<std::optional<Align>> align(std::string_view value, std::string_view none_keyword);
// Track lists: at most 256 explicit tracks, 1024 after expanding counted repeats, one auto
// repeat (of fixed-size tracks only), nesting depth 8.
Parsed<std::vector<Track>> tracks(std::string_view value);
Parsed<Track> tracks_single(std::string_view value, std::size_t depth);
// Absent for auto.
Parsed<std::optional<GridLines>> grid_lines(std::string_view value);

// Borders, outlines, shadows, cursors and overflow.
Parsed<BorderStyle> border_style(std::string_view value);
Parsed<OutlineStyle> outline_style(std::string_view value);
// Width, style and colour in any order; writes the four widths, styles and the common colour.
platform::Result<void, std::string> border_shorthand(ComputedStyle& style, std::string_view value);
platform::Result<void, std::string> outline_shorthand(ComputedStyle& style, std::string_view value);
Parsed<Cursor> cursor(std::string_view value);
Parsed<Overflow> overflow(std::string_view value);

namespace ext {

// A font size keyword, length or percentage of the inherited size (`inherited`, px).
Parsed<float> font_size(std::string_view value, float inherited);
Parsed<float> letter_spacing(std::string_view value);
// The `font` shorthand on the unrewritten value; writes font style, weight, size, line height
// and family together, or nothing.
platform::Result<void, std::string> font_shorthand(ComputedStyle& style, std::string_view value,
                                                   const ApplyContext& context);
// The byte length of the first component of a text: up to the first ASCII whitespace outside
// parentheses.
std::size_t end_component(std::string_view text) noexcept;

// One shadow: two to four px lengths in one run, `inset` and a colour before or after it.
Parsed<visual::BoxShadow> shadow(std::string_view value);
// none, or at most 8 comma-separated shadows.
Parsed<std::vector<visual::BoxShadow>> box_shadow(std::string_view value);

}  // namespace ext

}  // namespace ulvo::style::parse
