/*
 * Parses CSS lengths and math functions into a checked length, and rewrites relative units inside
 * longer style text to px. The parser descends from sums through products to atoms, which recurse
 * into sums for groups and function arguments, all sharing one read position and one atom count.
 * Units such as em and vw are resolved against the context while parsing, so only percentages
 * still depend on a basis when the tree is evaluated. The length function then rejects leftover
 * text, nonfinite results and disallowed signs or percentages, and keeps a tree only when a
 * percentage is mixed into math.
 */
#include "ulvo/style/math.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "style/numbers.hpp"
#include "style/text.hpp"

namespace ulvo::style::math {

namespace {

using text::is_ascii_ws;

// Depth grows by one for each group or function, which bounds the parser's recursion. The atom
// limit also bounds long flat chains, whose sums nest to the left without adding depth.
constexpr std::size_t MAX_DEPTH = 24;
constexpr std::size_t MAX_ATOMS = 128;

// Every `.` of a number text is followed by a digit inside it.
bool points_followed_by_digits(std::string_view number) noexcept {
  for (std::size_t i = 0; i < number.size(); ++i) {
    // This refuses `1.` and `1.px`, while `.5` passes.
    if (number[i] == '.' && (i + 1 >= number.size() || !text::is_ascii_digit(number[i + 1]))) return false;
  }
  return true;
}

// The end of a number's exponent starting at `i` (an `e` or `E`), or `i` when there is none:
// the letter must be followed by a digit or a sign, and a sign is taken even without digits.
std::size_t exponent_end(std::string_view text, std::size_t i) noexcept {
  // In `2em` the `e` is followed by `m`, so the index comes back unchanged and `em` is left for
  // the unit scan. In `1e3px` the `e3` is taken and `px` remains.
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E') || i + 1 >= text.size()) return i;
  const char next = text[i + 1];
  if (!text::is_ascii_digit(next) && next != '+' && next != '-') return i;
  i += 2;
  while (i < text.size() && text::is_ascii_digit(text[i])) ++i;
  return i;
}

void debug_into(const Expression& e, std::string& out) {
  auto list = [&](const char* name) {
    out += name;
    out += '(';
    for (std::size_t i = 0; i < e.operands.size(); ++i) {
      if (i) out += ", ";
      debug_into(e.operands[i], out);
    }
    out += ')';
  };
  switch (e.kind) {
    case Expression::Kind::Px:
      out += fmt::format("Px({})", e.value);
      break;
    case Expression::Kind::Percent:
      out += fmt::format("Percent({})", e.value);
      break;
    case Expression::Kind::Sum:
      list("Sum");
      break;
    case Expression::Kind::Scale:
      out += "Scale(";
      debug_into(e.operands[0], out);
      out += fmt::format(", {})", e.value);
      break;
    case Expression::Kind::Min:
      list("Min");
      break;
    case Expression::Kind::Max:
      list("Max");
      break;
    case Expression::Kind::Clamp:
      list("Clamp");
      break;
    case Expression::Kind::NonNegative:
      list("NonNegative");
      break;
  }
}

}  // namespace

Expression Expression::Sum(Expression left, Expression right) {
  Expression e{Kind::Sum, 0, {}};
  e.operands.reserve(2);
  e.operands.push_back(std::move(left));
  e.operands.push_back(std::move(right));
  return e;
}

Expression Expression::Scale(Expression inner, float factor) {
  // The factor sits in the same field as a px or percent number, so finite() checks it too.
  Expression e{Kind::Scale, factor, {}};
  e.operands.push_back(std::move(inner));
  return e;
}

Expression Expression::Clamp(Expression minimum, Expression value, Expression maximum) {
  Expression e{Kind::Clamp, 0, {}};
  // Evaluation reads these operands by index, so the order minimum, value, maximum must stay.
  e.operands.reserve(3);
  e.operands.push_back(std::move(minimum));
  e.operands.push_back(std::move(value));
  e.operands.push_back(std::move(maximum));
  return e;
}

Expression Expression::NonNegative(Expression inner) {
  Expression e{Kind::NonNegative, 0, {}};
  e.operands.push_back(std::move(inner));
  return e;
}

// The basis is the length that 100% stands for. Sum(Percent(50), Px(10)) with basis 200 gives 100
// + 10 = 110. The work is done in double, so float-sized intermediates have room to grow before
// they overflow.
double Expression::evaluate(double basis) const {
  switch (kind) {
    case Kind::Px:
      return value;
    case Kind::Percent:
      return basis * static_cast<double>(value) / 100.0;
    case Kind::Sum:
      return operands[0].evaluate(basis) + operands[1].evaluate(basis);
    case Kind::Scale:
      return operands[0].evaluate(basis) * static_cast<double>(value);
    case Kind::Min: {
      double least = std::numeric_limits<double>::infinity();
      // fmin passes over a NaN operand instead of returning it, so a bad number can stay hidden in
      // the tree; finite() looks at the stored numbers for that reason.
      for (const Expression& e : operands) least = std::fmin(least, e.evaluate(basis));
      return least;
    }
    case Kind::Max: {
      double greatest = -std::numeric_limits<double>::infinity();
      for (const Expression& e : operands) greatest = std::fmax(greatest, e.evaluate(basis));
      return greatest;
    }
    case Kind::Clamp: {
      const double v = operands[1].evaluate(basis);
      const double hi = operands[2].evaluate(basis);
      // The maximum is applied first, so the minimum wins when the two cross: clamp(10px, 5px,
      // 3px) takes 3 and then 10.
      return std::fmax(operands[0].evaluate(basis), std::fmin(v, hi));
    }
    case Kind::NonNegative:
      return std::fmax(operands[0].evaluate(basis), 0.0);
  }
  return 0;
}

// This asks about the shape of the tree, not its result: `0%` counts, and so does a percentage
// that min() would never pick.
bool Expression::percentage() const {
  if (kind == Kind::Percent) return true;
  return std::any_of(operands.begin(), operands.end(), [](const Expression& e) { return e.percentage(); });
}

bool Expression::finite() const {
  if (!std::isfinite(value)) return false;
  return std::all_of(operands.begin(), operands.end(), [](const Expression& e) { return e.finite(); });
}

std::string Expression::debug() const {
  std::string out;
  debug_into(*this, out);
  return out;
}

// Equality is structural, so the same sum with its operands swapped compares unequal.
bool operator==(const Expression& a, const Expression& b) {
  return a.kind == b.kind && a.value == b.value && a.operands == b.operands;
}

void Parser::skip_whitespace() noexcept {
  while (pos_ < text_.size() && is_ascii_ws(text_[pos_])) ++pos_;
}

platform::Result<Value, std::string> Parser::sum(std::size_t depth) {
  auto left = product(depth);
  if (!left) return left;
  while (pos_ < text_.size()) {
    // The product parser puts the position back before any whitespace it skipped without finding
    // an operator. That lets this loop see whether there was a space before the sign.
    const std::size_t start = pos_;
    skip_whitespace();
    if (pos_ >= text_.size()) return left;
    const char op = text_[pos_];
    if (op != '+' && op != '-') return left;
    const bool space_before = pos_ > start;
    const bool space_after = pos_ + 1 < text_.size() && is_ascii_ws(text_[pos_ + 1]);
    // Without this rule `1px -2px` could be read as a subtraction or as two values. Here it fails,
    // because no space follows the minus.
    if (!space_before || !space_after) return fail("CSS + and - require whitespace on both sides");
    ++pos_;
    auto right = product(depth);
    if (!right) return right;
    const float sign = op == '-' ? -1.0f : 1.0f;
    if (left->is_number && right->is_number) {
      left = Value::Number(left->number + sign * right->number);
    } else if (!left->is_number && !right->is_number) {
      // Subtraction is a sum whose right side is scaled by -1: `10px - 4px` becomes 10 + 4 * -1 =
      // 6. Plain addition gets a scale of 1, so the tree has the same shape for both.
      left = Value::Length(Expression::Sum(std::move(left->expression), Expression::Scale(std::move(right->expression), sign)));
    } else {
      return fail("incompatible CSS math dimensions");
    }
  }
  return left;
}

platform::Result<Value, std::string> Parser::product(std::size_t depth) {
  auto left = atom(depth);
  if (!left) return left;
  while (pos_ < text_.size()) {
    const std::size_t start = pos_;
    skip_whitespace();
    if (pos_ >= text_.size() || (text_[pos_] != '*' && text_[pos_] != '/')) {
      // Restoring the position gives the whitespace back to sum(), which needs it to accept a
      // following `+` or `-`.
      pos_ = start;
      return left;
    }
    const char op = text_[pos_++];
    auto right = atom(depth);
    if (!right) return right;
    if (left->is_number && right->is_number) {
      if (op == '*') {
        left = Value::Number(left->number * right->number);
      } else {
        // Division by zero is refused at once, before an infinity or NaN can enter the value.
        if (right->number == 0) return fail("invalid CSS math product or division");
        left = Value::Number(left->number / right->number);
      }
    } else if (left->is_number && op == '*') {
      // A number may stand on the left of `*` but not of `/`; number by length and length by
      // length end in the last branch.
      left = Value::Length(Expression::Scale(std::move(right->expression), left->number));
    } else if (!left->is_number && right->is_number) {
      if (op == '*') {
        left = Value::Length(Expression::Scale(std::move(left->expression), right->number));
      } else {
        if (right->number == 0) return fail("invalid CSS math product or division");
        // Division is stored as scaling by the reciprocal, so `10px / 4` becomes Px(10) scaled by
        // 0.25. A divisor so small that its reciprocal is infinite is caught later by the checks
        // in length().
        left = Value::Length(Expression::Scale(std::move(left->expression), 1.0f / right->number));
      }
    } else {
      return fail("invalid CSS math product or division");
    }
  }
  return left;
}

platform::Result<Value, std::string> Parser::atom(std::size_t depth) {
  // Groups and functions count as atoms as well as their contents: `calc(1px + 2px)` uses three.
  // The count is never lowered, so it covers the whole parse.
  ++nodes_;
  if (depth > MAX_DEPTH || nodes_ > MAX_ATOMS) return fail("CSS math complexity limit exceeded");
  skip_whitespace();
  if (pos_ < text_.size() && text_[pos_] == '(') {
    ++pos_;
    auto inner = sum(depth + 1);
    if (!inner) return inner;
    skip_whitespace();
    if (pos_ >= text_.size() || text_[pos_] != ')') return fail("unclosed CSS math group");
    ++pos_;
    // A group leaves no node of its own; its value passes up unchanged, be it a number or a
    // length.
    return inner;
  }
  if (pos_ < text_.size() && text::is_ascii_letter(text_[pos_])) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (text::is_ascii_letter(text_[pos_]) || text_[pos_] == '-')) ++pos_;
    std::string name = text::lower_ascii(text_.substr(start, pos_ - start));
    skip_whitespace();
    if (pos_ >= text_.size() || text_[pos_] != '(') return fail("expected CSS math function");
    ++pos_;
    return function(std::move(name), depth);
  }
  return number();
}

// Starts just after the opening parenthesis and consumes through the closing one. An empty
// argument fails, since the number parser finds no digits in it.
platform::Result<Value, std::string> Parser::function(std::string name, std::size_t depth) {
  std::vector<Value> args;
  while (true) {
    auto arg = sum(depth + 1);
    if (!arg) return arg;
    args.push_back(std::move(*arg));
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (pos_ >= text_.size() || text_[pos_] != ')') return fail("unclosed CSS math function");
    ++pos_;
    break;
  }
  // calc() adds no node and may return a plain number, so it is handled before the loop that
  // demands lengths. With two arguments it falls through and is refused.
  if (name == "calc" && args.size() == 1) return std::move(args[0]);
  std::vector<Expression> list;
  list.reserve(args.size());
  for (Value& arg : args) {
    if (arg.is_number) return fail("expected length in CSS comparison");
    list.push_back(std::move(arg.expression));
  }
  if (name == "min") return Value::Length(Expression::Min(std::move(list)));
  if (name == "max") return Value::Length(Expression::Max(std::move(list)));
  if (name == "clamp" && list.size() == 3) {
    return Value::Length(Expression::Clamp(std::move(list[0]), std::move(list[1]), std::move(list[2])));
  }
  return fail("invalid CSS math function or arity");
}

platform::Result<Value, std::string> Parser::number() {
  const std::size_t start = pos_;
  if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
  while (pos_ < text_.size() && (text::is_ascii_digit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
  // The exponent has to be taken before the unit scan, or the `e` of `1e3px` would be read as the
  // start of a unit.
  pos_ = exponent_end(text_, pos_);
  const std::string_view number = text_.substr(start, pos_ - start);
  if (!points_followed_by_digits(number)) return fail("a CSS decimal point requires a following digit");
  const std::optional<float> v = numbers::parse_f32(number);
  // The float parser returns infinity for a number such as `1e39`, so having a value is not
  // enough. It also refuses `1.2.3`, because it must read the whole text.
  if (!v || !std::isfinite(*v)) return fail("invalid CSS number");
  const std::size_t unit_start = pos_;
  while (pos_ < text_.size() && (text::is_ascii_letter(text_[pos_]) || text_[pos_] == '%')) ++pos_;
  // A number without a unit is allowed here as a factor or divisor; length() decides whether it
  // may be the final result.
  if (pos_ == unit_start) return Value::Number(*v);
  const std::string unit = text::lower_ascii(text_.substr(unit_start, pos_ - unit_start));
  const LengthContext& c = context_;
  if (unit == "%") return Value::Length(Expression::Percent(*v));
  if (unit == "px") return Value::Length(Expression::Px(*v));
  // With a font size of 16, `2em` becomes Px(32). This product can overflow to infinity, which is
  // left for length() to reject.
  if (unit == "em") return Value::Length(Expression::Px(*v * c.font_size));
  if (unit == "rem") return Value::Length(Expression::Px(*v * c.root_font_size));
  if (unit == "ch") return Value::Length(Expression::Px(*v * c.ch_width));
  if (unit == "vw") return Value::Length(Expression::Px(*v * c.viewport_width / 100.0f));
  if (unit == "vh") return Value::Length(Expression::Px(*v * c.viewport_height / 100.0f));
  if (unit == "vmin") {
    return Value::Length(Expression::Px(*v * std::min(c.viewport_width, c.viewport_height) / 100.0f));
  }
  if (unit == "vmax") {
    return Value::Length(Expression::Px(*v * std::max(c.viewport_width, c.viewport_height) / 100.0f));
  }
  return fail(fmt::format("unsupported CSS length unit `{}`", unit));
}

platform::Result<Length, std::string> length(std::string_view value, const LengthContext& context,
                                             bool allow_percent, bool allow_negative) {
  Parser parser(value, context);
  // Parsing starts at an atom, not a sum, so a bare `1px + 2px` stops after `1px` and is refused
  // as leftover text. Math needs a function or parentheses around it.
  auto parsed = parser.atom(0);
  if (!parsed) return fail(std::move(parsed.error()));
  parser.skip_whitespace();
  if (parser.position() != value.size()) return fail("unexpected tokens in CSS length");
  Expression e;
  if (parsed->is_number) {
    // The negated comparison also refuses NaN, which number arithmetic can produce from
    // infinities. Zero passes without a unit, even as `calc(0)`.
    if (!(parsed->number == 0)) return fail("a nonzero length requires a unit");
    e = Expression::Px(0);
  } else {
    e = std::move(parsed->expression);
  }
  const bool percentage = e.percentage();
  if (!allow_percent && percentage) return fail("percentages are not allowed here");
  // Different bases can select different operands: min(100%, 50px) takes the percentage at 0 and
  // the 50px at 1e10.
  for (const double basis : {0.0, 1.0, 1e10}) {
    if (!std::isfinite(e.evaluate(basis))) return fail("nonfinite CSS math expression");
  }
  // A tree may stay finite at those bases while holding an infinite or NaN number under min()
  // or max(); such a number would make the style unequal to itself.
  if (!e.finite()) return fail("nonfinite CSS math expression");
  const bool uses_parens = value.find('(') != std::string_view::npos;
  if (percentage) {
    // calc() leaves no node, so `calc(50%)` is stored as a plain percentage too.
    if (e.kind == Expression::Kind::Percent) {
      if (allow_negative || !(e.value < 0)) return Length::Percent(e.value);
      return fail("negative percentage is not allowed here");
    }
    // The sign is unknown until the basis is, so the floor at zero becomes part of the tree:
    // `calc(50% - 20px)` with basis 20 would be -10 and evaluates to 0.
    if (!allow_negative) e = Expression::NonNegative(std::move(e));
    return Length::Calc(std::make_shared<const Expression>(std::move(e)));
  }
  // With no percentage in the tree the basis has no effect, so any value would do.
  const double wide = e.evaluate(0);
  const float v = numbers::clamp_to_f32(wide);
  if (!std::isfinite(v)) return fail("nonfinite CSS length");
  // The threshold is half the smallest positive float. Negative results no larger than that round
  // to zero as a float, so they are not treated as negative.
  if (wide < -0x1p-150) {
    if (allow_negative) return Length::Px(v);
    // Where negatives are not allowed, a computed one is raised to zero and a literal one is an
    // error: `calc(-5px)` gives 0, while `-5px` fails.
    if (uses_parens) return Length::Px(0);
    return fail("negative length is not allowed here");
  }
  if (allow_negative) return Length::Px(v);
  // This also turns a negative zero into a positive one.
  return Length::Px(v > 0 ? v : 0.0f);
}

// Scans the text once and replaces only numbers with a relative unit. With a font size of 16, `2em
// solid` becomes `32px solid`. The other tokens are copied as written, so functions and operators
// stay in place.
platform::Result<std::string, std::string> units(std::string_view text, const LengthContext& context) {
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size() + 8);
  const float vw = context.viewport_width / 100.0f;
  const float vh = context.viewport_height / 100.0f;
  std::size_t i = 0;
  auto word = [&](std::size_t from) {
    std::size_t j = from;
    while (j < text.size() && (text::is_ascii_letter(text[j]) || text::is_ascii_digit(text[j]) || text[j] == '_' || text[j] == '-')) ++j;
    return j;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // A quoted string, copied as it is; a backslash takes the next byte with it.
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
    } else if (text::is_ascii_letter(c) || c == '#' || c == '_') {
      // Names and hash tokens are taken whole, digits included, so the tail of `h2em` or `#2em` is
      // not converted.
      const std::size_t j = word(i + 1);
      out.append(text.substr(i, j - i));
      i = j;
    } else if (c == '-') {
      // A dash before a letter or another dash starts a name, as in `--gap-2em`, which is copied
      // whole. Otherwise only the dash is copied and the number is converted on the next pass, so
      // `-2em` becomes `-32px`.
      if (i + 1 < text.size() && (text::is_ascii_letter(text[i + 1]) || text[i + 1] == '-')) {
        const std::size_t j = word(i + 1);
        out.append(text.substr(i, j - i));
        i = j;
      } else {
        out += '-';
        ++i;
      }
    } else if (c == '.' || text::is_ascii_digit(c)) {
      std::size_t j = i;
      while (j < text.size() && (text::is_ascii_digit(text[j]) || text[j] == '.')) ++j;
      j = exponent_end(text, j);
      const std::string_view number = text.substr(i, j - i);
      std::size_t k = j;
      while (k < text.size() && text::is_ascii_letter(text[k])) ++k;
      const std::string unit = text::lower_ascii(text.substr(j, k - j));
      float size = 0;
      if (unit == "em") {
        size = context.font_size;
      } else if (unit == "rem") {
        size = context.root_font_size;
      } else if (unit == "ch") {
        size = context.ch_width;
      } else if (unit == "vw") {
        size = vw;
      } else if (unit == "vh") {
        size = vh;
      } else if (unit == "vmin") {
        size = std::min(vw, vh);
      } else if (unit == "vmax") {
        size = std::max(vw, vh);
      } else {
        // Numbers with no unit or with another one, such as `10px`, are copied without being
        // parsed or checked. A `%` is not a letter, so it is copied on the next pass.
        out.append(text.substr(i, k - i));
        i = k;
        continue;
      }
      if (!points_followed_by_digits(number)) return fail("invalid relative CSS number");
      const std::optional<float> v = numbers::parse_f32(number);
      if (!v) return fail("invalid relative length");
      const float px = *v * size;
      // One check covers both an infinite number and an overflowing product; infinity times a zero
      // size is NaN and fails too.
      if (!std::isfinite(px)) return fail("nonfinite relative length");
      // The number is written without an exponent, so `1e2em` at size 16 comes out as `1600px`.
      out += numbers::shortest(px);
      out += "px";
      i = k;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace ulvo::style::math
