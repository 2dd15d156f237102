/*
 * Turns attribute text into numbers, lengths, angles, colours, paints, path commands and transform
 * items. scan_number is the shared core: it reads a number at the start of a text and says how
 * many bytes it took. Whole-text functions then check what is left, while the list, path and
 * transform readers move a position on by that count. A reader is called through next() until it
 * yields nothing, and failed() then tells a syntax error from the plain end. paint relies on color
 * for its colours, and color on colour_args for the forms with parentheses.
 */
#include "platform/svgsyntax/syntax.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "names.hpp"

namespace platform::svgsyntax {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only and does not depend on the locale, so bytes of UTF-8 text pass
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void skip_ws(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && is_ws(s[pos])) ++pos;
}

// Whitespace, then at most one comma, then whitespace.
void skip_separator(std::string_view s, std::size_t& pos) {
  skip_ws(s, pos);
  if (pos < s.size() && s[pos] == ',') {
    ++pos;
    skip_ws(s, pos);
  }
}

// No text at all is a valid answer, Unit::None, while an unknown unit gives nullopt. Units match
// in lower case only, so "PX" is unknown.
std::optional<Unit> unit_of(std::string_view s) {
  if (s.empty()) return Unit::None;
  if (s == "%") return Unit::Percent;
  if (s == "em") return Unit::Em;
  if (s == "ex") return Unit::Ex;
  if (s == "px") return Unit::Px;
  if (s == "in") return Unit::In;
  if (s == "cm") return Unit::Cm;
  if (s == "mm") return Unit::Mm;
  if (s == "pt") return Unit::Pt;
  if (s == "pc") return Unit::Pc;
  return std::nullopt;
}

// A length at pos: a number and the longest unit that follows it.
std::optional<Length> scan_length(std::string_view s, std::size_t& pos) {
  const auto n = scan_number(s.substr(pos));
  if (!n) return std::nullopt;
  pos += n->used;
  Length out{n->value, Unit::None};
  if (pos < s.size() && s[pos] == '%') {
    out.unit = Unit::Percent;
    ++pos;
  } else if (pos + 1 < s.size()) {
    // Letters that form no known unit are left unread. In a list they then stand directly after
    // the number, which length_list rejects, so "1zz" fails there.
    if (const auto u = unit_of(s.substr(pos, 2)); u && *u != Unit::None) {
      out.unit = *u;
      pos += 2;
    }
  }
  return out;
}

}  // namespace

// Takes the longest number at the start and ignores what follows. The extent is settled first, by
// the grammar alone, and then the value is computed, exactly where that is possible and through
// the library otherwise.
std::optional<Scanned> scan_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t int_start = i;
  // The digits as an integer while it stays exact, and how many of them follow the point.
  std::uint64_t mantissa = 0;
  int significant = 0, fraction = 0;
  auto digit = [&](char c) {
    // Leading zeros are not significant: "0.0012" has 2 significant digits and 4 after the point,
    // so it becomes 12 / 10000.
    if (significant > 0 || c != '0') ++significant;
    // Nineteen digits fit in 64 bits. Later ones are still counted but not added, which is
    // harmless because the mantissa is only used up to 15 digits.
    if (significant <= 19) mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
  };
  while (i < s.size() && is_digit(s[i])) digit(s[i++]);
  bool digits = i > int_start;
  // The point belongs to the number only with a digit after it. In "1.5.5" the second point ends
  // the first number, and ".5" is read by the next call.
  if (i < s.size() && s[i] == '.' && i + 1 < s.size() && is_digit(s[i + 1])) {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      digit(s[i++]);
      ++fraction;
    }
    digits = true;
  } else if (digits && i < s.size() && s[i] == '.') {
    // "1." : the point is not part of the number (it may start the next one).
  }
  if (!digits) return std::nullopt;
  bool exponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // Looks ahead with a separate index, so an "e" without digits is not consumed: "1em" and "1e+"
    // both stop after the 1, and the rest is left to the caller.
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && is_digit(s[j])) {
      while (j < s.size() && is_digit(s[j])) ++j;
      i = j;
      exponent = true;
    }
  }
  // Up to 15 significant digits and 22 after the point, without an exponent: the mantissa and
  // the power of ten are exact doubles, so their quotient is the correctly rounded value.
  static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!exponent && significant <= 15 && fraction <= 22) {
    const double v = static_cast<double>(mantissa) / POW10[fraction];
    // The sign is applied to the finished value, so "-0" gives negative zero. For "-1.25" the
    // quotient is 125 / 100, then negated.
    return Scanned{s[0] == '-' ? -v : v, i};
  }
  // The grammar above fixed the extent; from_chars rounds as strtod does but takes no sign
  // and leaves a value that overflows or underflows unset, so those go to strtod (infinity, or
  // zero and the subnormals) on a bounded copy.
  const std::size_t sign = s[0] == '+' ? 1 : 0;
  double v = 0;
  if (const auto r = std::from_chars(s.data() + sign, s.data() + i, v); r.ec == std::errc{} && r.ptr == s.data() + i)
    return Scanned{v, i};
  // strtod needs a terminated string, which a view does not promise, and the copy also hides the
  // text after the number. "1e400" comes out as infinity, so callers that need finite values must
  // check.
  std::string copy(s.substr(0, i));
  char* end = nullptr;
  v = std::strtod(copy.c_str(), &end);
  return Scanned{v, i};
}

std::optional<double> number(std::string_view text) {
  // A number followed by anything, even a space, is refused: "12 " uses two of its three bytes.
  const auto n = scan_number(text);
  if (!n || n->used != text.size()) return std::nullopt;
  return n->value;
}

std::optional<double> decimal(std::string_view text) {
  if (text.empty() || is_ws(text.front()) || text.front() == '\f' || text.front() == '\v') return std::nullopt;
  // strtod would also accept hexadecimal, inf and nan; letting through only these characters rules
  // them out before it is called.
  for (char c : text)
    if (!(is_digit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // The end must be reached exactly, which refuses leftovers such as the second part of "1-2", and
  // also texts without digits such as ".", where strtod consumes nothing.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return v;
}

std::optional<Length> length(std::string_view text) {
  std::size_t pos = 0;
  const auto n = scan_number(text);
  if (!n) return std::nullopt;
  pos = n->used;
  const auto unit = unit_of(text.substr(pos));
  if (!unit) return std::nullopt;
  return Length{n->value, *unit};
}

std::optional<std::vector<Length>> length_list(std::string_view text) {
  std::vector<Length> out;
  std::size_t pos = 0;
  // Empty or blank text skips the loop and gives an empty list, not an error.
  skip_ws(text, pos);
  while (pos < text.size()) {
    const auto l = scan_length(text, pos);
    if (!l) return std::nullopt;
    out.push_back(*l);
    const std::size_t before = pos;
    skip_separator(text, pos);
    // Entries need a real separator here, so "1-2" is refused as well, although NumberListReader
    // accepts it as two numbers.
    if (pos < text.size() && pos == before) return std::nullopt;  // "1px2" runs together
    // At the end, a comma after the last entry makes the list invalid: "1px " is accepted and
    // "1px," is not. Leading and doubled commas fail earlier, since no number starts with a comma.
    if (pos == text.size() && text.find(',', before) != std::string_view::npos) return std::nullopt;
  }
  return out;
}

NumberListReader::NumberListReader(std::string_view text) : text_(text) { skip_ws(text_, pos_); }

std::optional<double> NumberListReader::next() {
  // Failure is sticky: later calls give nothing and do not move on.
  if (failed_) return std::nullopt;
  if (!first_) {
    const std::size_t before = pos_;
    skip_ws(text_, pos_);
    bool comma = false;
    if (pos_ < text_.size() && text_[pos_] == ',') {
      comma = true;
      ++pos_;
      skip_ws(text_, pos_);
    }
    if (pos_ >= text_.size()) {
      // Trailing whitespace is a plain end, but a comma promises another number, so "1, " is an
      // error.
      if (comma) failed_ = true;
      return std::nullopt;
    }
    // Numbers may touch when the next one starts with a sign or a point ("1-2", "1.5.5").
    if (pos_ == before && !(text_[pos_] == '-' || text_[pos_] == '+' || text_[pos_] == '.')) {
      failed_ = true;
      return std::nullopt;
    }
  } else if (pos_ >= text_.size()) {
    return std::nullopt;
  }
  // Cleared only once there is text to read; from now on a separator is looked for before each
  // number.
  first_ = false;
  const auto n = scan_number(text_.substr(pos_));
  if (!n) {
    failed_ = true;
    return std::nullopt;
  }
  pos_ += n->used;
  return n->value;
}

std::optional<std::vector<double>> number_list(std::string_view text) {
  NumberListReader reader(text);
  std::vector<double> out;
  while (const auto n = reader.next()) out.push_back(*n);
  // Numbers read before the error are dropped, so a caller never gets a partial list.
  if (reader.failed()) return std::nullopt;
  return out;
}

std::optional<double> angle(std::string_view text) {
  const auto n = scan_number(text);
  if (!n) return std::nullopt;
  const std::string_view unit = text.substr(n->used);
  if (unit.empty() || unit == "deg") return n->value;
  // A full turn is 400 grad, hence 0.9 degrees each; the next factor is 180 divided by pi. The
  // units are matched exactly, in lower case.
  if (unit == "grad") return n->value * 0.9;
  if (unit == "rad") return n->value * 57.29577951308232;
  if (unit == "turn") return n->value * 360.0;
  return std::nullopt;
}

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Minus one marks a character that is no hex digit, which callers must test before using the
  // value.
  return -1;
}

std::uint8_t clamp_byte(double v) {
  // Written as a negation so that NaN also ends up as 0. Infinity is caught by the next test, so
  // lround only sees values between 0 and 255.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

// The arguments of a colour function: numbers with an optional %, separated by commas, or by
// whitespace with an optional "/" before the alpha.
struct Arg {
  double value;
  bool percent;
};

// Accepts two styles that may not be mixed. The separator after the first argument decides: a
// comma there makes commas required between all the rest, and whitespace forbids them. Both "255,
// 0, 0, 0.5" and "255 0 0 / 0.5" give four arguments. Success means three or four entries, which
// color relies on when it indexes them.
std::optional<std::vector<Arg>> colour_args(std::string_view body) {
  std::vector<Arg> args;
  std::size_t pos = 0;
  skip_ws(body, pos);
  bool commas = false;
  bool slash = false;
  while (pos < body.size()) {
    auto n = scan_number(body.substr(pos));
    if (!n) return std::nullopt;
    pos += n->used;
    bool percent = false;
    if (pos < body.size() && body[pos] == '%') {
      percent = true;
      ++pos;
    } else if (args.empty()) {
      // hue units
      for (std::string_view u : {"deg", "grad", "rad", "turn"}) {
        if (body.substr(pos, u.size()) == u) {
          // Reads number and unit again together and stores degrees, so "0.5turn" becomes 180.
          if (const auto a = angle(std::string(body.substr(pos - n->used, n->used + u.size())))) n->value = *a;
          pos += u.size();
          break;
        }
      }
    }
    args.push_back({n->value, percent});
    const std::size_t before = pos;
    skip_ws(body, pos);
    if (pos >= body.size()) break;
    if (body[pos] == ',') {
      // Only the comma after the first argument can choose the comma style; one that turns up
      // later in a list begun with whitespace is an error.
      if (args.size() == 1) commas = true;
      else if (!commas) return std::nullopt;
      ++pos;
      skip_ws(body, pos);
      if (pos >= body.size()) return std::nullopt;
    } else if (body[pos] == '/') {
      // The slash is allowed once, in whitespace style, directly after the third argument.
      if (commas || slash || args.size() != 3) return std::nullopt;
      slash = true;
      ++pos;
      skip_ws(body, pos);
    } else {
      // In comma style whitespace alone does not separate. In the other style at least one
      // whitespace character is needed, so "1-2" is not two arguments.
      if (commas || pos == before) return std::nullopt;
    }
  }
  // Catches a slash with no alpha after it, as in "1 2 3 /".
  if (slash && args.size() != 4) return std::nullopt;
  if (args.size() != 3 && args.size() != 4) return std::nullopt;
  return args;
}

// Gives one channel from the hue as a fraction of a turn, with m1 and m2 as its lowest and highest
// level. The caller shifts the hue by a third either way, so the input can lie just outside 0 to 1
// and one wrap is enough. The channel rises over the first sixth, stays at m2 up to one half,
// falls until two thirds and then rests at m1.
double hue_to_rgb(double m1, double m2, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}

}  // namespace

// Tries three forms in turn: hex digits after "#", a function with parentheses, and a name. Once a
// text has the shape of one form, a mistake in it gives nullopt and the later forms are not tried.
std::optional<Color> color(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text[0] == '#') {
    const std::string_view h = text.substr(1);
    int v[8];
    for (std::size_t i = 0; i < h.size(); ++i) {
      // The index is tested before the write, so a ninth digit is refused without touching memory
      // past the array.
      if (i >= 8 || (v[i] = hex(h[i])) < 0) return std::nullopt;
    }
    switch (h.size()) {
      case 3:
      case 4:
        // A single digit stands for itself doubled, and 17 times the digit does that: "#f80" gives
        // 255, 136, 0. Alpha is opaque unless a fourth digit is present.
        return Color{static_cast<std::uint8_t>(v[0] * 17), static_cast<std::uint8_t>(v[1] * 17),
                     static_cast<std::uint8_t>(v[2] * 17),
                     static_cast<std::uint8_t>(h.size() == 4 ? v[3] * 17 : 255)};
      case 6:
      case 8:
        return Color{static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                     static_cast<std::uint8_t>(v[4] * 16 + v[5]),
                     static_cast<std::uint8_t>(h.size() == 8 ? v[6] * 16 + v[7] : 255)};
      default:
        return std::nullopt;
    }
  }
  const std::size_t open = text.find('(');
  if (open != std::string_view::npos) {
    if (text.back() != ')') return std::nullopt;
    const std::string_view name = text.substr(0, open);
    // Takes the text between the first "(" and the final ")". The check above ensures that the
    // last character is a different one from the opening parenthesis, so the length cannot wrap
    // below zero.
    const auto args = colour_args(text.substr(open + 1, text.size() - open - 2));
    if (!args) return std::nullopt;
    const auto& a = *args;
    double alpha = 1;
    if (a.size() == 4) alpha = a[3].percent ? a[3].value / 100 : a[3].value;
    // Checked before the clamp, which would otherwise turn an infinite alpha into 1.
    if (!std::isfinite(alpha)) return std::nullopt;
    alpha = alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
    const std::uint8_t a8 = clamp_byte(alpha * 255);
    if (iequals(name, "rgb") || iequals(name, "rgba")) {
      std::uint8_t c[3];
      for (int i = 0; i < 3; ++i) {
        // Percentages and plain numbers may not be mixed among the three channels. 50% gives
        // 127.5, which rounds to 128.
        if (a[i].percent != a[0].percent) return std::nullopt;
        const double v = a[i].percent ? a[i].value * 255 / 100 : a[i].value;
        if (!std::isfinite(v)) return std::nullopt;
        c[i] = clamp_byte(v);
      }
      return Color{c[0], c[1], c[2], a8};
    }
    if (iequals(name, "hsl") || iequals(name, "hsla")) {
      if (a[0].percent || !a[1].percent || !a[2].percent) return std::nullopt;
      // Brings the hue into one turn: fmod keeps the sign, so -120 stays -120 here and becomes 240
      // on the next line. An infinite hue turns into NaN, which the check below refuses.
      double h = std::fmod(a[0].value, 360.0);
      if (h < 0) h += 360;
      const double s = std::fmin(std::fmax(a[1].value / 100, 0.0), 1.0);
      const double l = std::fmin(std::fmax(a[2].value / 100, 0.0), 1.0);
      if (!std::isfinite(h)) return std::nullopt;
      // For hsl(120, 100%, 50%) m2 is 0.5 * 2 = 1 and m1 is 0. Green is taken at one third of a
      // turn and gets m2, while red and blue get m1, giving 0, 255, 0.
      const double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
      const double m1 = l * 2 - m2;
      h /= 360;
      return Color{clamp_byte(hue_to_rgb(m1, m2, h + 1.0 / 3) * 255), clamp_byte(hue_to_rgb(m1, m2, h) * 255),
                   clamp_byte(hue_to_rgb(m1, m2, h - 1.0 / 3) * 255), a8};
    }
    return std::nullopt;
  }
  // The longest CSS colour name, lightgoldenrodyellow, has 20 letters, so longer text cannot match
  // and is not copied.
  if (text.size() > 20) return std::nullopt;
  std::string low(text);
  for (char& c : low) c = lower(c);
  return detail::named_color(low);
}

// Tests the keywords and url() before colours. "none" and "url(" are matched in lower case only,
// while currentColor is taken in any case.
std::optional<Paint> paint(std::string_view text) {
  text = trim(text);
  Paint out;
  if (text == "none") return out;
  if (iequals(text, "currentcolor")) {
    out.kind = Paint::Kind::CurrentColor;
    return out;
  }
  if (text.substr(0, 4) == "url(") {
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view link = trim(text.substr(4, close - 4));
    // The size test keeps a lone quotation mark from being taken as both the opening and the
    // closing one. Quotes are removed only as a matching pair.
    if (link.size() >= 2 && (link.front() == '"' || link.front() == '\'') && link.back() == link.front())
      link = link.substr(1, link.size() - 2);
    // Tested after the quotes are gone, so url('') is refused too and a Url paint has a non-empty
    // link.
    if (link.empty()) return std::nullopt;
    out.kind = Paint::Kind::Url;
    out.link = std::string(link);
    const std::string_view rest = trim(text.substr(close + 1));
    // Without text after the reference, fallback stays unset, which a caller can tell from an
    // explicit "none". For "url(#g) red" the link is "#g" and the fallback is the colour.
    if (rest.empty()) return out;
    if (rest == "none") {
      out.fallback = Paint::Kind::None;
    } else if (iequals(rest, "currentcolor")) {
      out.fallback = Paint::Kind::CurrentColor;
    } else if (const auto c = color(rest)) {
      out.fallback = Paint::Kind::Color;
      out.fallback_color = *c;
    } else {
      return std::nullopt;
    }
    return out;
  }
  if (const auto c = color(text)) {
    out.kind = Paint::Kind::Color;
    out.color = *c;
    return out;
  }
  return std::nullopt;
}

// Path data ------------------------------------------------------------------------------------

namespace {

// Takes an upper case letter and also serves as the test for command letters: -1 means the
// character is none, while Z is a command with 0 numbers.
int arg_count(char upper) {
  switch (upper) {
    case 'M':
    case 'L':
    case 'T': return 2;
    case 'H':
    case 'V': return 1;
    case 'C': return 6;
    case 'S':
    case 'Q': return 4;
    case 'A': return 7;
    case 'Z': return 0;
    default: return -1;
  }
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool PathReader::at_end() {
  skip_ws(text_, pos_);
  return pos_ >= text_.size();
}

// Reads one command with its numbers, or the next group of numbers for the command before it.
// previous_ carries the letter between calls and is 0 until the first command has been read. The
// command is returned only after the text behind it has been checked for a misplaced comma.
std::optional<PathCommand> PathReader::next() {
  if (failed_) return std::nullopt;
  skip_ws(text_, pos_);
  if (pos_ >= text_.size()) return std::nullopt;
  auto fail = [&]() -> std::optional<PathCommand> {
    failed_ = true;
    return std::nullopt;
  };
  PathCommand cmd;
  const char c = text_[pos_];
  if (arg_count(upper(c)) >= 0) {
    // Path data has to begin with a move, in either case.
    if (previous_ == 0 && upper(c) != 'M') return fail();
    cmd.letter = c;
    ++pos_;
  } else {
    // Numbers repeat the previous command; after a move they are lines.
    if (previous_ == 0 || upper(previous_) == 'Z') return fail();
    if (!(is_digit(c) || c == '.' || c == '-' || c == '+' || c == ',')) return fail();
    if (c == ',') {
      ++pos_;
      skip_ws(text_, pos_);
    }
    // "M1 2 3 4 5 6" gives M, L, L: the second call changes the letter to L and stores that, and
    // the third repeats it. Lower case gives l, so relative coordinates stay relative.
    cmd.letter = previous_ == 'M' ? 'L' : previous_ == 'm' ? 'l' : previous_;
  }
  const char up = upper(cmd.letter);
  const int count = arg_count(up);
  for (int i = 0; i < count; ++i) {
    // A comma is accepted between numbers but not before the first, so "L,1 2" fails. The
    // separator may also be absent where the text splits by itself, as in "L1-2".
    if (i > 0) skip_separator(text_, pos_);
    else skip_ws(text_, pos_);
    // Arc flags are single characters and must not go through scan_number: in "A5 5 0 0110 10" the
    // digits 0110 are flag 0, flag 1 and the number 10.
    if (up == 'A' && (i == 3 || i == 4)) {
      if (pos_ >= text_.size() || (text_[pos_] != '0' && text_[pos_] != '1')) return fail();
      cmd.args[i] = text_[pos_] == '1' ? 1 : 0;
      ++pos_;
      continue;
    }
    const auto n = scan_number(text_.substr(pos_));
    if (!n) return fail();
    cmd.args[i] = n->value;
    pos_ += n->used;
  }
  cmd.count = static_cast<std::uint8_t>(count);
  // A comma may follow the last number before a repetition.
  const std::size_t save = pos_;
  skip_ws(text_, pos_);
  if (pos_ < text_.size() && text_[pos_] == ',') {
    // A comma is accepted only if more numbers can follow, so one after Z, before a command letter
    // or at the end fails. The failure takes the command just read with it. Otherwise the position
    // stays on the comma, and the next call consumes it.
    if (up == 'Z') return fail();
    std::size_t look = pos_ + 1;
    skip_ws(text_, look);
    if (look >= text_.size() || arg_count(upper(text_[look])) >= 0) return fail();
  } else {
    pos_ = save;
  }
  previous_ = cmd.letter;
  return cmd;
}

// Transform lists ------------------------------------------------------------------------------

bool TransformReader::at_end() {
  // Items waiting from a split rotate still have to be delivered, even when the text is used up.
  if (pending_count_ > 0) return false;
  // Works on a copy of the position, so asking does not consume a separator that next() has to
  // check.
  std::size_t p = pos_;
  skip_ws(text_, p);
  if (!first_ && p < text_.size() && text_[p] == ',') {
    ++p;
    skip_ws(text_, p);
    if (p >= text_.size()) return false;  // a trailing comma is an error, reported by next()
  }
  return p >= text_.size();
}

std::optional<TransformItem> TransformReader::next() {
  if (failed_) return std::nullopt;
  // Hands out the rest of a split rotate before reading more text, moving the second item to the
  // front.
  if (pending_count_ > 0) {
    const TransformItem item = pending_[0];
    pending_[0] = pending_[1];
    --pending_count_;
    return item;
  }
  auto fail = [&]() -> std::optional<TransformItem> {
    failed_ = true;
    return std::nullopt;
  };
  skip_ws(text_, pos_);
  if (!first_ && pos_ < text_.size() && text_[pos_] == ',') {
    ++pos_;
    skip_ws(text_, pos_);
    // A comma needs an item after it. Separators between items are optional, so
    // "scale(2)rotate(3)" is read as two items.
    if (pos_ >= text_.size()) return fail();
  }
  if (pos_ >= text_.size()) return std::nullopt;
  first_ = false;
  std::size_t name_end = pos_;
  while (name_end < text_.size() && ((text_[name_end] >= 'a' && text_[name_end] <= 'z') ||
                                     (text_[name_end] >= 'A' && text_[name_end] <= 'Z')))
    ++name_end;
  const std::string_view name = text_.substr(pos_, name_end - pos_);
  pos_ = name_end;
  skip_ws(text_, pos_);
  if (pos_ >= text_.size() || text_[pos_] != '(') return fail();
  ++pos_;
  double args[6];
  int n = 0;
  skip_ws(text_, pos_);
  while (pos_ < text_.size() && text_[pos_] != ')') {
    // After a comma a number must follow, so "(1,)" fails in the scan that comes next.
    if (n > 0) skip_separator(text_, pos_);
    const auto num = scan_number(text_.substr(pos_));
    // A seventh number is refused before it is stored, as args holds six.
    if (!num || n == 6) return fail();
    args[n++] = num->value;
    pos_ += num->used;
    skip_ws(text_, pos_);
  }
  if (pos_ >= text_.size()) return fail();
  ++pos_;  // ')'
  TransformItem item;
  using K = TransformItem::Kind;
  if (name == "matrix" && n == 6) {
    item.kind = K::Matrix;
    for (int i = 0; i < 6; ++i) item.args[i] = args[i];
  } else if (name == "translate" && (n == 1 || n == 2)) {
    item.kind = K::Translate;
    item.args[0] = args[0];
    // A missing second value is 0 for translate, but for scale it repeats the first, so scale(2)
    // scales both axes by 2. Names are case-sensitive, and a wrong count of arguments fails like
    // an unknown name.
    item.args[1] = n == 2 ? args[1] : 0;
  } else if (name == "scale" && (n == 1 || n == 2)) {
    item.kind = K::Scale;
    item.args[0] = args[0];
    item.args[1] = n == 2 ? args[1] : args[0];
  } else if (name == "rotate" && (n == 1 || n == 3)) {
    item.kind = K::Rotate;
    item.args[0] = args[0];
    if (n == 3) {
      TransformItem rotate = item;
      // rotate(90 10 20) is returned as translate(10 20), while rotate(90) and translate(-10 -20)
      // wait in pending_ in that order for the next two calls. The order matters, since transforms
      // do not commute.
      item = TransformItem{K::Translate, {args[1], args[2], 0, 0, 0, 0}};
      pending_[0] = rotate;
      pending_[1] = TransformItem{K::Translate, {-args[1], -args[2], 0, 0, 0, 0}};
      pending_count_ = 2;
    }
  } else if (name == "skewX" && n == 1) {
    item.kind = K::SkewX;
    item.args[0] = args[0];
  } else if (name == "skewY" && n == 1) {
    item.kind = K::SkewY;
    item.args[0] = args[0];
  } else {
    return fail();
  }
  return item;
}

}  // namespace platform::svgsyntax
