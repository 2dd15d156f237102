/*
 * Turns the text of font properties into typed values, or into a message that explains the
 * refusal. A single family goes through font_family; font_family_list checks each entry of a
 * comma-separated list with it and keeps one. font_shorthand drives the other parsers, taking
 * style and weight prefixes, then the size, an optional line height and the families. It holds the
 * results in locals first, so the ComputedStyle changes only when the whole value is accepted.
 */
#include <fmt/format.h>

#include <array>
#include <cmath>

#include "style/numbers.hpp"
#include "style/text.hpp"
#include "ulvo/style/parse/values.hpp"

namespace ulvo::style::parse {

namespace {

bool has_quote(std::string_view s) noexcept { return s.find_first_of("'\"") != std::string_view::npos; }

std::string collapse_ascii_ws(std::string_view text) {
  std::string out;
  for (const std::string_view word : text::split_ascii_ws(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

// Quoted and unquoted names follow different rules. Inside quotes `"serif"` is a plain name,
// commas are allowed and inner spaces stay as written; without quotes the keywords are matched
// first and runs of whitespace shrink to one space.
Parsed<FontFamily> font_family(std::string_view value) {
  auto invalid = [&] { return fail(fmt::format("invalid font family `{}`", value)); };
  std::string name;
  if (value.size() > 1 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
    name = std::string(text::trim(value.substr(1, value.size() - 2)));
    if (name.empty()) return invalid();
  } else {
    if (value.find(',') != std::string_view::npos) return fail("font family lists are not supported; give one family");
    if (text::iequals(value, "default")) return FontFamily::Default();
    if (text::iequals(value, "serif")) return FontFamily::Generic(GenericFamily::Serif);
    if (text::iequals(value, "sans-serif")) return FontFamily::Generic(GenericFamily::SansSerif);
    if (text::iequals(value, "monospace")) return FontFamily::Generic(GenericFamily::Monospace);
    name = collapse_ascii_ws(value);
    if (name.empty()) return invalid();
  }
  // Matching outer quotes do not prove a single quoted name: `'A', 'B'` also starts and ends with
  // the same quote and is stripped to `A', 'B`. The quotes left inside are what get it refused.
  if (has_quote(name)) return invalid();
  return FontFamily::Named(std::move(name));
}

Parsed<FontFamily> font_family_list(std::string_view value, const ApplyContext& context) {
  const std::vector<Piece> pieces = split_top_level(value, ',');
  if (pieces.size() == 1) return font_family(value);
  std::vector<FontFamily> families;
  families.reserve(pieces.size());
  // Every entry is parsed before one is chosen, so a bad name rejects the list even if an earlier
  // family is available.
  for (const Piece& piece : pieces) {
    const std::string_view entry = text::trim(piece.text);
    if (entry.empty()) return fail(fmt::format("empty entry in font family list `{}`", value));
    auto family = font_family(entry);
    if (!family) return family;
    families.push_back(std::move(*family));
  }
  // The first family that the font set can match wins, and Default needs no lookup. With no font
  // set, an empty one or no match, the first listed family is kept.
  if (context.fonts != nullptr && !context.fonts->empty()) {
    for (FontFamily& family : families) {
      if (family.kind == FontFamily::Kind::Default || context.fonts->matched(family)) return std::move(family);
    }
  }
  return std::move(families.front());
}

Parsed<std::uint16_t> font_weight(std::string_view value) {
  if (text::iequals(value, "normal")) return std::uint16_t{400};
  if (text::iequals(value, "bold")) return std::uint16_t{700};
  const std::optional<float> v = number(value);
  // The range is tested before rounding: 0.6 is refused although it would round to 1, while 349.6
  // becomes 350. The bounds also keep the cast to uint16_t in range.
  if (!v || *v < 1 || *v > 1000) return fail(fmt::format("expected normal | bold | a number 1-1000, got `{}`", value));
  return static_cast<std::uint16_t>(std::round(*v));
}

Parsed<LineHeight> line_height(std::string_view value) {
  if (text::iequals(value, "normal")) return LineHeight::Normal();
  if (value.size() >= 2 && text::iends_with(value, "px")) {
    auto px = px_non_negative(value);
    if (!px) return fail(std::move(px.error()));
    return LineHeight::Px(*px);
  }
  const std::optional<float> v = number(value);
  if (!v) return fail(fmt::format("expected normal, a px length, or a number, got `{}`", value));
  if (*v < 0) return fail(fmt::format("must not be negative, got `{}`", value));
  return LineHeight::Number(*v);
}

namespace ext {

Parsed<float> font_size(std::string_view value, float inherited) {
  struct Size {
    std::string_view word;
    float px;
  };
  static constexpr std::array<Size, 8> KEYWORDS = {{
      {"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16},
      {"large", 18}, {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48},
  }};
  float px = 0;
  bool found = false;
  for (const Size& size : KEYWORDS) {
    if (text::iequals(value, size.word)) {
      px = size.px;
      found = true;
    }
  }
  // Relative words and percentages scale the inherited size. With 20 inherited, `larger` gives 24,
  // `smaller` about 16.67 and `150%` gives 30.
  if (text::iequals(value, "larger")) {
    px = inherited * 1.2f;
    found = true;
  } else if (text::iequals(value, "smaller")) {
    px = inherited / 1.2f;
    found = true;
  }
  if (!found) {
    auto parsed = math::length(value, FIXED_CONTEXT, true, false);
    if (!parsed) return fail(std::move(parsed.error()));
    switch (parsed->kind) {
      case Length::Kind::Px:
        px = parsed->value;
        break;
      case Length::Kind::Percent:
        px = inherited * parsed->value / 100.0f;
        break;
      case Length::Kind::Calc: {
        px = numbers::clamp_to_f32(parsed->calc->evaluate(inherited));
        break;
      }
      // px is still 0 here, so this case ends in the greater-than-zero error below.
      case Length::Kind::Auto:
        break;
    }
  }
  // A percentage or `larger` of a huge inherited size can overflow; an infinite font size would
  // poison every length that depends on it.
  if (!std::isfinite(px)) return fail("nonfinite CSS length");
  if (px == 0) return fail("must be greater than zero");
  return px;
}

Parsed<float> letter_spacing(std::string_view value) {
  if (text::iequals(value, "normal")) return 0.0f;
  auto px = px_signed(value);
  if (!px) return fail(fmt::format("expected normal or a px length, got `{}`", value));
  return *px;
}

std::size_t end_component(std::string_view text) noexcept {
  return text::find_top_level(text, [](char c) { return text::is_ascii_ws(c); });
}

platform::Result<void, std::string> font_shorthand(ComputedStyle& style, std::string_view value,
                                                   const ApplyContext& context) {
  static constexpr std::array<std::string_view, 6> SYSTEM_FONTS = {
      "caption", "icon", "menu", "message-box", "small-caption", "status-bar"};
  for (const std::string_view system : SYSTEM_FONTS) {
    if (text::iequals(value, system)) return fail(fmt::format("system font `{}` is not supported", system));
  }

  // Prefixes: at most a style and a weight (and `normal`s) before the size.
  bool italic = false;
  std::optional<std::uint16_t> weight;
  std::size_t count = 0;
  std::string_view rest = value;
  std::string_view token;
  // Each round looks at one whitespace-delimited token and drops it from rest only if it is a
  // prefix. Another token stops the loop with rest still pointing at it, ready for the size. For
  // `italic 700 16px/1.5 serif` it stops at `16px/1.5`.
  while (true) {
    rest = text::trim_start(rest);
    std::size_t end = 0;
    while (end < rest.size() && !text::is_ascii_ws(rest[end])) ++end;
    token = rest.substr(0, end);
    if (token.empty()) return fail(fmt::format("expected a font size and family in `{}`", value));
    bool prefix = false;
    if (!italic && text::iequals(token, "italic")) {
      italic = true;
      prefix = true;
    } else if (text::iequals(token, "normal")) {
      // `normal` is caught before font_weight, which would read it as 400 and use up the weight
      // slot; `normal bold 16px serif` would then stop at `bold`.
      prefix = true;
    } else if (text::iequals(token, "oblique")) {
      return fail("`oblique` is not supported; use italic");
    } else if (!weight) {
      if (auto w = font_weight(token)) {
        weight = *w;
        prefix = true;
      }
    }
    if (!prefix) break;
    if (count == 2) return fail(fmt::format("at most a style and a weight may precede the size in `{}`", value));
    ++count;
    rest.remove_prefix(end);
  }

  const std::string lowered = text::lower_ascii(token);
  for (const std::string_view word : {"small-caps", "condensed", "expanded", "semi-condensed", "semi-expanded"}) {
    if (lowered.find(word) != std::string::npos) {
      return fail(fmt::format("`{}`: font-variant and font-stretch are not supported in `font`", token));
    }
  }

  // The size runs to the first whitespace or `/` outside parentheses.
  const std::size_t size_end = text::find_top_level(rest, [](char c) { return text::is_ascii_ws(c) || c == '/'; });
  auto size_text = math::units(rest.substr(0, size_end), length_context(style, "font", context));
  if (!size_text) return fail(std::move(size_text.error()));
  const float inherited = context.parent_font_size ? *context.parent_font_size : style.font_size;
  auto size = font_size(*size_text, inherited);
  if (!size) return fail(std::move(size.error()));
  rest = text::trim_ascii_ws(rest.substr(size_end));

  // A set optional marks that a slash was seen. For `16px serif` it stays empty, and the line
  // height goes back to normal.
  std::optional<std::string_view> line_height_text;
  if (!rest.empty() && rest.front() == '/') {
    rest = text::trim_ascii_ws(rest.substr(1));
    const std::size_t end = end_component(rest);
    line_height_text = rest.substr(0, end);
    rest = text::trim_ascii_ws(rest.substr(end));
  }

  const std::string_view families = text::trim(rest);
  if (families.empty()) return fail(fmt::format("missing font family in `{}`", value));
  auto family = font_family_list(families, context);
  if (!family) return fail(std::move(family.error()));

  LineHeight height = LineHeight::Normal();
  if (line_height_text) {
    // Font-relative lengths in the line height depend on the size and family set by this same
    // value, not on the old ones. The copy supplies them without touching style, as a failure is
    // still possible.
    ComputedStyle sized = style;
    sized.font_size = *size;
    sized.font_family = *family;
    auto rewritten = math::units(*line_height_text, length_context(sized, "line-height", context));
    if (!rewritten) return fail(std::move(rewritten.error()));
    auto parsed = line_height(*rewritten);
    if (!parsed) return fail(std::move(parsed.error()));
    height = *parsed;
  }

  // Nothing from here on can be refused, so the fields change together. Parts left out are reset,
  // not kept: `16px serif` sets normal style, weight 400 and normal line height.
  style.font_style = italic ? FontStyle::Italic : FontStyle::Normal;
  style.font_weight = weight.value_or(400);
  style.font_size = *size;
  style.line_height = height;
  style.font_family = std::move(*family);
  return {};
}

}  // namespace ext

}  // namespace ulvo::style::parse
