/*
 * Parses borders, outlines, cursors, overflow and shadows from value text. The border and outline
 * shorthands share one routine that sorts up to three pieces into width, style and colour; the
 * callers then fill in defaults and write the style, which stays untouched when any piece is
 * refused. The style parsers serve both the shorthands and single properties, and their error
 * wording matters to the shared routine. A shadow list is cut at its commas and each part parsed
 * alone, with one bad part refusing the list.
 */
#include <fmt/format.h>

#include <array>

#include "style/parse/keywords.hpp"
#include "style/text.hpp"
#include "ulvo/style/parse/values.hpp"

namespace ulvo::style::parse {

namespace {

constexpr std::size_t MAX_SHADOWS = 8;
constexpr float MAX_BLUR = 256;

bool one_of(std::string_view value, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words) {
    if (text::iequals(value, w)) return true;
  }
  return false;
}

// The width, style and colour of a border or outline shorthand, in any order.
template <class Style>
struct Line {
  std::optional<float> width;
  std::optional<Style> style;
  std::optional<Color> color;
};

// Each piece goes to the first free slot that accepts it, tried as width, style, colour. In `red
// 2px solid` the first piece fails as width and style and ends as the colour. `misfit` must be a
// format string with one placeholder for the piece.
template <class Style, class StyleParser>
Parsed<Line<Style>> line_shorthand(std::string_view value, StyleParser parse_style, const char* misfit) {
  const std::vector<std::string_view> pieces = split_ws_top_level(value);
  if (pieces.empty() || pieces.size() > 3) return fail(fmt::format("expected 1 to 3 values, got {}", pieces.size()));
  Line<Style> line;
  for (const std::string_view piece : pieces) {
    if (!line.width) {
      // A filled slot is not tried again, so the second width in `1px 2px` finds no taker and ends
      // in the misfit error.
      if (auto width = px_non_negative(piece)) {
        line.width = *width;
        continue;
      }
    }
    if (!line.style) {
      auto style = parse_style(piece);
      if (style) {
        line.style = *style;
        continue;
      }
      // Known but unsupported words such as `dashed` keep their own message. This relies on the
      // words `not supported` in the style parsers' errors; rewording those would bring back the
      // general misfit text.
      if (style.error().find("not supported") != std::string::npos) return fail(std::move(style.error()));
    }
    if (!line.color) {
      if (auto colour = color(piece)) {
        line.color = *colour;
        continue;
      }
    }
    return fail(fmt::format(fmt::runtime(misfit), piece));
  }
  return line;
}

struct CursorName {
  std::string_view word;
  Cursor cursor;
};

// The size has to follow the list: with too few entries the array is filled up with empty words,
// which an empty value could match.
constexpr std::array<CursorName, 36> CURSORS = {{
    {"auto", Cursor::Auto},
    {"default", Cursor::Default},
    {"none", Cursor::None},
    {"context-menu", Cursor::ContextMenu},
    {"help", Cursor::Help},
    {"pointer", Cursor::Pointer},
    {"progress", Cursor::Progress},
    {"wait", Cursor::Wait},
    {"cell", Cursor::Cell},
    {"crosshair", Cursor::Crosshair},
    {"text", Cursor::Text},
    {"vertical-text", Cursor::VerticalText},
    {"alias", Cursor::Alias},
    {"copy", Cursor::Copy},
    {"move", Cursor::Move},
    {"no-drop", Cursor::NoDrop},
    {"not-allowed", Cursor::NotAllowed},
    {"grab", Cursor::Grab},
    {"grabbing", Cursor::Grabbing},
    {"all-scroll", Cursor::AllScroll},
    {"col-resize", Cursor::ColResize},
    {"row-resize", Cursor::RowResize},
    {"n-resize", Cursor::NResize},
    {"e-resize", Cursor::EResize},
    {"s-resize", Cursor::SResize},
    {"w-resize", Cursor::WResize},
    {"ne-resize", Cursor::NeResize},
    {"nw-resize", Cursor::NwResize},
    {"se-resize", Cursor::SeResize},
    {"sw-resize", Cursor::SwResize},
    {"ew-resize", Cursor::EwResize},
    {"ns-resize", Cursor::NsResize},
    {"nesw-resize", Cursor::NeswResize},
    {"nwse-resize", Cursor::NwseResize},
    {"zoom-in", Cursor::ZoomIn},
    {"zoom-out", Cursor::ZoomOut},
}};

}  // namespace

Parsed<BorderStyle> border_style(std::string_view value) {
  if (text::iequals(value, "solid")) return BorderStyle::Solid;
  if (text::iequals(value, "none")) return BorderStyle::None;
  if (one_of(value, {"dashed", "dotted", "double", "groove", "ridge", "inset", "outset", "hidden"})) {
    // line_shorthand looks for `not supported` in this text; the error below must not contain it.
    return fail(fmt::format("`border-style: {}` is not supported yet", text::lower_ascii(value)));
  }
  return fail(fmt::format("expected one of solid | none, got `{}`", value));
}

Parsed<OutlineStyle> outline_style(std::string_view value) {
  if (text::iequals(value, "none")) return OutlineStyle::None;
  if (text::iequals(value, "solid")) return OutlineStyle::Solid;
  if (one_of(value, {"auto", "dashed", "dotted", "double", "groove", "ridge", "inset", "outset"})) {
    return fail(fmt::format("`outline-style: {}` is not supported yet", text::lower_ascii(value)));
  }
  return fail(fmt::format("expected one of none | solid, got `{}`", value));
}

platform::Result<void, std::string> border_shorthand(ComputedStyle& style, std::string_view value) {
  auto line = line_shorthand<BorderStyle>(
      value, border_style, "`{}` is not a px width, border style (solid | none), or colour, or repeats one");
  if (!line) return fail(std::move(line.error()));
  // Each part left out is reset to a default, not kept: `border: red` gives 3px solid red.
  style.border_width = Edges<float>::all(line->width.value_or(3));
  style.border_style = Edges<BorderStyle>::all(line->style.value_or(BorderStyle::Solid));
  // Empties the per-side colours, or those of an earlier longhand would outlive the shorthand.
  style.border_colors = Edges<std::optional<Color>>{};
  // The fallback is the text colour at this moment, so `color` has to be applied first to count.
  style.border_color = line->color.value_or(style.color);
  return {};
}

platform::Result<void, std::string> outline_shorthand(ComputedStyle& style, std::string_view value) {
  auto line = line_shorthand<OutlineStyle>(
      value, outline_style, "`{}` is not a px width, outline style (solid | none), or colour, or repeats one");
  if (!line) return fail(std::move(line.error()));
  style.outline_width = line->width.value_or(3);
  // Without a style the outline is none, where the border would be solid; a missing colour stays
  // empty.
  style.outline_style = line->style.value_or(OutlineStyle::None);
  style.outline_color = line->color;
  return {};
}

Parsed<Cursor> cursor(std::string_view value) {
  if (value.find(',') != std::string_view::npos) return fail("cursor lists are not supported; give one keyword");
  for (const CursorName& name : CURSORS) {
    if (text::iequals(value, name.word)) return name.cursor;
  }
  return fail(fmt::format("unknown cursor keyword `{}`", value));
}

Parsed<Overflow> overflow(std::string_view value) {
  if (text::iequals(value, "clip")) return fail("`overflow: clip` is not supported");
  return keyword<Overflow>(value);
}

namespace ext {

Parsed<visual::BoxShadow> shadow(std::string_view value) {
  if (value.empty()) return fail("empty shadow in list");
  std::vector<float> lengths;
  bool inset = false;
  // Lengths must stand together. A colour or `inset` after a length closes the run, so in `2px 2px
  // red 4px` the last length is refused, while `red 2px 2px 4px` is fine.
  bool closed = false;
  std::optional<Color> colour;
  for (const std::string_view token : split_ws_top_level(value)) {
    if (text::iequals(token, "inset")) {
      if (inset) return fail("`inset` given twice");
      inset = true;
      if (!lengths.empty()) closed = true;
    } else if (auto px = px_signed(token)) {
      if (closed || lengths.size() == 4) return fail(fmt::format("unexpected length `{}` in shadow `{}`", token, value));
      lengths.push_back(*px);
    } else if (auto c = color(token)) {
      if (colour) return fail(fmt::format("two colours in shadow `{}`", value));
      colour = *c;
      if (!lengths.empty()) closed = true;
    } else {
      return fail(fmt::format("`{}` is not a px length, `inset`, or a colour (in shadow `{}`)", token, value));
    }
  }
  if (lengths.size() < 2) return fail(fmt::format("expected 2 to 4 lengths in shadow `{}`", value));
  visual::BoxShadow shadow;
  shadow.offset_x = lengths[0];
  shadow.offset_y = lengths[1];
  // The order is x, y, blur, spread; missing ones are 0. Only the blur is barred from being
  // negative.
  shadow.blur = lengths.size() > 2 ? lengths[2] : 0;
  shadow.spread = lengths.size() > 3 ? lengths[3] : 0;
  shadow.color = colour;
  shadow.inset = inset;
  if (shadow.blur < 0) return fail(fmt::format("blur radius must not be negative in shadow `{}`", value));
  if (shadow.blur > MAX_BLUR) {
    return fail(fmt::format("blur radius over {}px is not supported in shadow `{}`", MAX_BLUR, value));
  }
  return shadow;
}

Parsed<std::vector<visual::BoxShadow>> box_shadow(std::string_view value) {
  std::vector<visual::BoxShadow> list;
  if (text::iequals(value, "none")) return list;
  const std::vector<Piece> pieces = split_top_level(value, ',');
  // Counted before parsing, so an overlong list costs no shadow parsing.
  if (pieces.size() > MAX_SHADOWS) {
    return fail(fmt::format("at most {} shadows are supported, got {}", MAX_SHADOWS, pieces.size()));
  }
  for (const Piece& piece : pieces) {
    auto one = shadow(text::trim(piece.text));
    if (!one) return fail(std::move(one.error()));
    list.push_back(*one);
  }
  return list;
}

}  // namespace ext

}  // namespace ulvo::style::parse
