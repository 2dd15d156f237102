/*
 * Turns the text of a property value into a typed result: a keyword, length, number or colour. Bad
 * input comes back as a message, or as an empty optional from `number`. Keywords go to the tables
 * of keywords.hpp and lengths to `math::length`, while `number` checks the grammar itself before
 * converting. `color` reads the hex and named forms directly and hands the inside of rgb() to
 * `functional`, which sends its pieces through `colour_channel` and `alpha_channel`, both built on
 * `number` and `channel_byte`.
 */
#include "ulvo/style/parse/values.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "style/numbers.hpp"
#include "style/parse/keywords.hpp"
#include "style/text.hpp"

namespace ulvo::style::parse {

namespace {

// Gives 0 to 15, or -1 for any other byte, so the sign must be tested before the digit is used.
int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Clamps to 0..high, then rounds halves away from zero: with a high of 255, 127.5 gives 128, -3
// gives 0 and 300 gives 255. `fmax` drops a NaN in favour of its other operand, so a NaN ends up
// as 0 and never reaches the cast.
std::uint8_t channel_byte(float v, float high) noexcept {
  v = std::fmin(std::fmax(v, 0.0f), high);
  const float rounded = std::round(v);
  return static_cast<std::uint8_t>(rounded > 255 ? 255 : rounded);
}

// A percentage becomes a fraction first, so `50%` and `0.5` both reach 127.5 and give 128. Values
// out of range are clamped, not refused. A space before the `%` is left in the number and makes it
// invalid.
Parsed<std::uint8_t> alpha_channel(std::string_view text) {
  std::optional<float> v;
  if (!text.empty() && text.back() == '%') {
    v = number(text.substr(0, text.size() - 1));
    if (v) *v /= 100.0f;
  } else {
    v = number(text);
  }
  if (!v) return fail(fmt::format("invalid alpha `{}`", text));
  return channel_byte(std::fmin(std::fmax(*v, 0.0f), 1.0f) * 255.0f, 255.0f);
}

// A plain number is already on the 0..255 scale and may have a fraction; a percentage is scaled to
// it, so `20%` gives 51 and `100%` gives 255.
Parsed<std::uint8_t> colour_channel(std::string_view text) {
  std::optional<float> v;
  if (!text.empty() && text.back() == '%') {
    v = number(text.substr(0, text.size() - 1));
    if (v) *v *= 2.55f;
  } else {
    v = number(text);
  }
  if (!v) return fail(fmt::format("invalid colour channel `{}`", text));
  return channel_byte(*v, 255.0f);
}

// The channels of an rgb()/rgba() content, before the message is wrapped.
Parsed<Color> functional(std::string_view content) {
  std::vector<std::string_view> channels;
  std::optional<std::string_view> alpha;
  // One comma anywhere selects the comma form, in which a slash has no meaning: `1, 2, 3 / 0.5`
  // fails because its third channel is `3 / 0.5`.
  if (content.find(',') != std::string_view::npos) {
    // Empty pieces are kept, so `1,,2` passes the count as three channels and is then refused for
    // the empty one.
    for (const std::string_view piece : text::split_every(content, ',')) channels.push_back(text::trim(piece));
    if (channels.size() != 3 && channels.size() != 4) {
      return fail(fmt::format("expected 3 or 4 arguments, got {}", channels.size()));
    }
    if (channels.size() == 4) {
      // Taking the fourth piece out leaves exactly the three channels that the loop below indexes.
      alpha = channels[3];
      channels.pop_back();
    }
  } else {
    const std::size_t slash = content.find('/');
    if (slash != std::string_view::npos) alpha = text::trim(content.substr(slash + 1));
    // Without a slash, `slash` is npos and `substr` takes the whole content. `1 2 3 / 50%` gives
    // three channels and the alpha `50%`.
    channels = text::split_ascii_ws(content.substr(0, slash));
    if (channels.size() != 3) return fail(fmt::format("expected 3 colour channels, got {}", channels.size()));
  }
  Color color;
  color.a = 255;
  if (alpha) {
    auto a = alpha_channel(*alpha);
    if (!a) return fail(std::move(a.error()));
    color.a = *a;
  }
  // The targets stand in the written order of the channels, so one loop can fill them.
  std::uint8_t* out[3] = {&color.r, &color.g, &color.b};
  for (std::size_t i = 0; i < 3; ++i) {
    auto c = colour_channel(channels[i]);
    if (!c) return fail(std::move(c.error()));
    *out[i] = *c;
  }
  return color;
}

struct NamedColour {
  std::string_view name;
  Color color;
};

// Names must be lower case here, as `color` lowers the value and then compares exactly. Spelling
// variants such as `gray` and `grey` need a row each.
constexpr std::array<NamedColour, 32> NAMED_COLOURS = {{
    {"red", Color::rgba(255, 0, 0)},        {"lime", Color::rgba(0, 255, 0)},
    {"blue", Color::rgba(0, 0, 255)},       {"cyan", Color::rgba(0, 255, 255)},
    {"aqua", Color::rgba(0, 255, 255)},     {"gray", Color::rgba(128, 128, 128)},
    {"grey", Color::rgba(128, 128, 128)},   {"navy", Color::rgba(0, 0, 128)},
    {"teal", Color::rgba(0, 128, 128)},     {"pink", Color::rgba(255, 192, 203)},
    {"gold", Color::rgba(255, 215, 0)},     {"black", Color::rgba(0, 0, 0)},
    {"white", Color::rgba(255, 255, 255)},  {"green", Color::rgba(0, 128, 0)},
    {"olive", Color::rgba(128, 128, 0)},    {"brown", Color::rgba(165, 42, 42)},
    {"coral", Color::rgba(255, 127, 80)},   {"yellow", Color::rgba(255, 255, 0)},
    {"silver", Color::rgba(192, 192, 192)}, {"maroon", Color::rgba(128, 0, 0)},
    {"purple", Color::rgba(128, 0, 128)},   {"orange", Color::rgba(255, 165, 0)},
    {"indigo", Color::rgba(75, 0, 130)},    {"violet", Color::rgba(238, 130, 238)},
    {"salmon", Color::rgba(250, 128, 114)}, {"tomato", Color::rgba(255, 99, 71)},
    {"magenta", Color::rgba(255, 0, 255)},  {"fuchsia", Color::rgba(255, 0, 255)},
    {"crimson", Color::rgba(220, 20, 60)},  {"skyblue", Color::rgba(135, 206, 235)},
    {"steelblue", Color::rgba(70, 130, 180)}, {"transparent", Color::rgba(0, 0, 0, 0)},
}};

}  // namespace

// The body is visible only in this source file, so a call from another one links only if its type
// is instantiated below. A new keyword type needs a table in keywords.hpp and a line in this list.
template <class T>
Parsed<T> keyword(std::string_view value) {
  return keywords::lookup(value, keywords::Set<T>::words);
}

template Parsed<Display> keyword<Display>(std::string_view);
template Parsed<Position> keyword<Position>(std::string_view);
template Parsed<BoxSizing> keyword<BoxSizing>(std::string_view);
template Parsed<Overflow> keyword<Overflow>(std::string_view);
template Parsed<Visibility> keyword<Visibility>(std::string_view);
template Parsed<Direction> keyword<Direction>(std::string_view);
template Parsed<FlexDirection> keyword<FlexDirection>(std::string_view);
template Parsed<FlexWrap> keyword<FlexWrap>(std::string_view);
template Parsed<std::optional<JustifyContent>> keyword<std::optional<JustifyContent>>(std::string_view);
template Parsed<FontStyle> keyword<FontStyle>(std::string_view);
template Parsed<TextAlign> keyword<TextAlign>(std::string_view);
template Parsed<WhiteSpace> keyword<WhiteSpace>(std::string_view);
template Parsed<TextDecorationLine> keyword<TextDecorationLine>(std::string_view);
template Parsed<ListStyleType> keyword<ListStyleType>(std::string_view);
template Parsed<UserSelect> keyword<UserSelect>(std::string_view);
template Parsed<visual::TextOverflow> keyword<visual::TextOverflow>(std::string_view);
template Parsed<visual::TextTransform> keyword<visual::TextTransform>(std::string_view);
template Parsed<visual::ImageRendering> keyword<visual::ImageRendering>(std::string_view);
template Parsed<visual::ObjectFit> keyword<visual::ObjectFit>(std::string_view);
template Parsed<scrollbar::ScrollbarVisibility> keyword<scrollbar::ScrollbarVisibility>(std::string_view);

std::string expected_1_to_4(std::size_t count) { return fmt::format("expected 1 to 4 values, got {}", count); }

// The keyword is tried before the length, ignoring ASCII case; a null `spec.keyword` turns that
// test off. The value is appended to the error here, whereas the two px functions pass the message
// on unchanged.
Parsed<Length> length(std::string_view value, LengthSpec spec) {
  if (spec.keyword != nullptr && text::iequals(value, spec.keyword)) return Length::Auto();
  auto parsed = math::length(value, FIXED_CONTEXT, true, spec.allow_negative);
  if (!parsed) return fail(fmt::format("{}, got `{}`", parsed.error(), value));
  return parsed;
}

Parsed<float> px_non_negative(std::string_view value) {
  auto parsed = math::length(value, FIXED_CONTEXT, false, false);
  if (!parsed) return fail(std::move(parsed.error()));
  return parsed->value;
}

// Differs from `px_non_negative` only in the last argument, the place where `length` passes
// `spec.allow_negative`.
Parsed<float> px_signed(std::string_view value) {
  auto parsed = math::length(value, FIXED_CONTEXT, false, true);
  if (!parsed) return fail(std::move(parsed.error()));
  return parsed->value;
}

// The grammar is an optional sign, digits, and optionally a point with at least one digit after
// it. `.5` and `-3` fit; `5.`, `1e3` and `inf` are refused here, whatever `parse_f32` would make
// of them.
std::optional<float> number(std::string_view value) {
  std::string_view body = value;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  // True for empty text as well, which lets the whole part of `.5` through; the branches below
  // test for emptiness where it matters.
  auto digits = [](std::string_view s) {
    for (const char c : s) {
      if (!text::is_ascii_digit(c)) return false;
    }
    return true;
  };
  if (!digits(whole)) return std::nullopt;
  if (point == std::string_view::npos) {
    // Catches the empty value and a lone sign.
    if (whole.empty()) return std::nullopt;
  } else {
    const std::string_view fraction = body.substr(point + 1);
    if (fraction.empty() || !digits(fraction)) return std::nullopt;
  }
  // Converts `value` and not `body`, which has lost its sign. Plain digits can still exceed the
  // range of a float, so a result that is not finite is refused.
  const std::optional<float> v = numbers::parse_f32(value);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

Parsed<float> number_non_negative(std::string_view value) {
  const std::optional<float> v = number(value);
  if (!v) return fail(fmt::format("expected a number, got `{}`", value));
  // `-0` is not below zero and passes this test.
  if (*v < 0) return fail(fmt::format("must not be negative, got `{}`", value));
  return *v;
}

// Matching runs on a lower-case copy, so every form ignores ASCII case, while the messages quote
// the value as written. Nothing is trimmed: a space around a name makes it unknown.
Parsed<Color> color(std::string_view value) {
  const std::string lower = text::lower_ascii(value);
  if (lower.empty()) return fail(fmt::format("unknown colour `{}`", value));
  if (lower.front() == '#') {
    int d[8] = {};
    const std::size_t n = lower.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
      const int v = hex_digit(lower[i + 1]);
      // Tested before the write, so a ninth digit is refused instead of running past `d`. A lone
      // `#` skips the loop and ends in the default case.
      if (v < 0 || i >= 8) return fail(fmt::format("invalid hex colour `{}`", value));
      d[i] = v;
    }
    auto b = [](int v) { return static_cast<std::uint8_t>(v); };
    switch (n) {
      // Multiplying by 17 repeats the digit, as 15 * 17 = 255: `#f80` gives 255, 136, 0.
      case 3:
        return Color::rgba(b(d[0] * 17), b(d[1] * 17), b(d[2] * 17));
      case 4:
        return Color::rgba(b(d[0] * 17), b(d[1] * 17), b(d[2] * 17), b(d[3] * 17));
      // Two digits make a byte: the `80` in `#ff8000` gives 8 * 16 + 0 = 128.
      case 6:
        return Color::rgba(b(d[0] * 16 + d[1]), b(d[2] * 16 + d[3]), b(d[4] * 16 + d[5]));
      case 8:
        return Color::rgba(b(d[0] * 16 + d[1]), b(d[2] * 16 + d[3]), b(d[4] * 16 + d[5]), b(d[6] * 16 + d[7]));
      default:
        return fail(fmt::format("invalid hex colour `{}`", value));
    }
  }
  // Length of the opening to cut off; 0 means the value is not in functional form. Both spellings
  // lead to the same parser, so either may carry an alpha or leave it out.
  std::size_t prefix = 0;
  if (lower.starts_with("rgba(")) {
    prefix = 5;
  } else if (lower.starts_with("rgb(")) {
    prefix = 4;
  }
  if (prefix != 0) {
    // The closing parenthesis must be the last byte, so text after it is reported as unterminated
    // too.
    if (lower.size() <= prefix || lower.back() != ')') return fail(fmt::format("unterminated rgb() in `{}`", value));
    // The views handed down point into `lower`, which lives until this function returns; the
    // resulting colour does not refer to it.
    auto parsed = functional(std::string_view(lower).substr(prefix, lower.size() - prefix - 1));
    if (!parsed) return fail(fmt::format("{} in `{}`", parsed.error(), value));
    return parsed;
  }
  for (const NamedColour& named : NAMED_COLOURS) {
    if (named.name == lower) return named.color;
  }
  return fail(fmt::format("unknown colour `{}`", value));
}

}  // namespace ulvo::style::parse
