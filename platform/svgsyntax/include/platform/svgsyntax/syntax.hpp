#pragma once
// The value syntax of SVG attributes and properties: numbers, lengths, lists, angles, colours,
// paints, path data and transform lists. Only grammar lives here: every reader gives the values
// as written (numbers as f64, units as written) and leaves bounds and meaning to its caller.
//
// Numbers: an optional sign, digits with an optional fraction (or a fraction alone), and an
// exponent only where `e` or `E` is followed by a digit or a sign and a digit, so `1em` is the
// number 1 and the unit em, and `1.5.5` is the two numbers 1.5 and .5. Lists separate their
// entries by whitespace (space, tab, CR, LF) and/or one comma.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::svgsyntax {

enum class Unit : std::uint8_t { None, Em, Ex, Px, In, Cm, Mm, Pt, Pc, Percent };

struct Length {
  double number = 0;
  Unit unit = Unit::None;
  friend constexpr bool operator==(const Length&, const Length&) = default;
};

// Straight (not premultiplied) 8-bit channels.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// A number at the start of text: its value and the bytes it took; none when text does not start
// with one. The value may be infinite when the digits overflow.
struct Scanned {
  double value = 0;
  std::size_t used = 0;
};
std::optional<Scanned> scan_number(std::string_view text);

// The whole text as one number (nothing before or after it).
std::optional<double> number(std::string_view text);
// The whole text as a decimal number the way the C library reads one (sign, digits, fraction,
// exponent; "1." and "1e5" alike), without leading whitespace, hexadecimal, inf or nan.
std::optional<double> decimal(std::string_view text);
// The whole text as one number and an optional unit (none, em, ex, px, in, cm, mm, pt, pc, %);
// nothing before, between or after.
std::optional<Length> length(std::string_view text);
// Lengths or numbers separated by whitespace and/or commas; surrounding whitespace is allowed.
// None on any syntax error (a leading, trailing or doubled comma included).
std::optional<std::vector<Length>> length_list(std::string_view text);
std::optional<std::vector<double>> number_list(std::string_view text);

// The numbers of a list one at a time, so that a caller can stop before storing too many.
class NumberListReader {
 public:
  explicit NumberListReader(std::string_view text);
  // The next number; none at the end. After a syntax error `failed()` is true and the end is
  // reported.
  std::optional<double> next();
  bool failed() const { return failed_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool first_ = true;
  bool failed_ = false;
};

// An angle: a number with an optional unit deg, grad, rad or turn, in degrees.
std::optional<double> angle(std::string_view text);

// #rgb, #rgba, #rrggbb, #rrggbbaa; rgb() and rgba() with integers or percentages (comma or space
// syntax, alpha as a number or percentage); hsl() and hsla(); the CSS colour names and
// transparent, names in any ASCII case. Surrounding whitespace is allowed.
std::optional<Color> color(std::string_view text);

// A paint as written.
struct Paint {
  enum class Kind : std::uint8_t { None, CurrentColor, Color, Url };
  Kind kind = Kind::None;
  Color color;  // Color
  std::string link;  // Url: the text inside url(), unquoted
  // Url: the fallback after the reference (None, CurrentColor or Color).
  std::optional<Kind> fallback;
  Color fallback_color;
};
// none, currentColor (any ASCII case), a colour, or url(link) optionally followed by none,
// currentColor or a colour. Surrounding whitespace is allowed.
std::optional<Paint> paint(std::string_view text);

// One command of path data: its letter as written (upper case absolute, lower case relative)
// and its numbers (flags of arcs as 0 or 1).
struct PathCommand {
  char letter = 'M';
  std::uint8_t count = 0;
  double args[7]{};
};

// Path data, a command at a time: letters M L H V C S Q T A Z (either case), the first a move,
// numbers after a command repeat it (after a move, as a line), the flags of an arc a single 0 or
// 1 each, which need no separator after them.
class PathReader {
 public:
  explicit PathReader(std::string_view text) : text_(text) {}
  // True when only whitespace remains.
  bool at_end();
  // The next command; none at the end or on a syntax error (then `failed()` is true).
  std::optional<PathCommand> next();
  bool failed() const { return failed_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  char previous_ = 0;
  bool failed_ = false;
};

// One transform item. rotate(a cx cy) is given as three items: translate(cx cy), rotate(a),
// translate(-cx -cy).
struct TransformItem {
  enum class Kind : std::uint8_t { Matrix, Translate, Scale, Rotate, SkewX, SkewY };
  Kind kind = Kind::Matrix;
  double args[6]{};  // matrix: a..f; translate: tx ty; scale: sx sy; rotate and skews: degrees
};

// A transform list: items separated by whitespace and/or commas; each a name, optional
// whitespace, and the arguments in parentheses separated by whitespace and/or commas.
class TransformReader {
 public:
  explicit TransformReader(std::string_view text) : text_(text) {}
  bool at_end();
  std::optional<TransformItem> next();
  bool failed() const { return failed_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool first_ = true;
  bool failed_ = false;
  TransformItem pending_[2];
  int pending_count_ = 0;
};

}  // namespace platform::svgsyntax
