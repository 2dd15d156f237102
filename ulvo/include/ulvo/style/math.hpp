#pragma once
// CSS math: the calc() expression tree, its evaluation for a percentage basis, the parser of
// numbers with units, groups and the functions calc, min, max and clamp, and `units`, the pass
// that rewrites relative-unit numbers of a whole value into px text.
//
// A tree is immutable once built and shared by the lengths that hold it (`Length::Calc`).
// One value may hold at most 24 levels of nesting and 128 atoms.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/style/values.hpp"

namespace ulvo::style::math {

// The sizes relative units resolve against, in px.
struct LengthContext {
  float viewport_width = 0;   // vw, vmin, vmax
  float viewport_height = 0;  // vh, vmin, vmax
  float font_size = 16;       // em
  float root_font_size = 16;  // rem
  float ch_width = 8;         // ch

  friend bool operator==(const LengthContext&, const LengthContext&) = default;
};

// The calc() tree. `value` is the payload of Px and Percent (the percentage number) and the
// factor of Scale. `operands`: Sum two (left, right), Scale one, Min and Max any number, Clamp
// three (minimum, value, maximum), NonNegative one. a - b is Sum(a, Scale(b, -1)); division by n
// is Scale by 1 / n.
struct Expression {
  enum class Kind : std::uint8_t { Px, Percent, Sum, Scale, Min, Max, Clamp, NonNegative };

  Kind kind = Kind::Px;
  float value = 0;
  std::vector<Expression> operands;

  static Expression Px(float px) { return Expression{Kind::Px, px, {}}; }
  static Expression Percent(float percent) { return Expression{Kind::Percent, percent, {}}; }
  static Expression Sum(Expression left, Expression right);
  static Expression Scale(Expression inner, float factor);
  static Expression Min(std::vector<Expression> list) { return Expression{Kind::Min, 0, std::move(list)}; }
  static Expression Max(std::vector<Expression> list) { return Expression{Kind::Max, 0, std::move(list)}; }
  static Expression Clamp(Expression minimum, Expression value, Expression maximum);
  static Expression NonNegative(Expression inner);

  // The value in px for a percentage basis in px. Min, Max, Clamp and NonNegative ignore a NaN
  // operand; an empty Min is +infinity, an empty Max -infinity; Clamp takes the minimum of value
  // and maximum first, so a minimum above the maximum wins.
  double evaluate(double basis) const;
  // Whether any node is a Percent.
  bool percentage() const;
  // Whether every number in the tree is finite.
  bool finite() const;
  // The variant names with their payloads, as in Sum(Percent(100), Scale(Px(20), -1)).
  std::string debug() const;

  friend bool operator==(const Expression& a, const Expression& b);
};

// One parse step: a bare number, or a length expression.
struct Value {
  bool is_number = false;
  float number = 0;
  Expression expression;

  static Value Number(float n) { return Value{true, n, {}}; }
  static Value Length(Expression e) { return Value{false, 0, std::move(e)}; }
};

// A recursive-descent parser over one value. Every atom attempt counts; the 129th of one parse,
// or an atom nested deeper than 24, fails with "CSS math complexity limit exceeded".
class Parser {
 public:
  Parser(std::string_view text, const LengthContext& context) : text_(text), context_(context) {}

  platform::Result<Value, std::string> sum(std::size_t depth);
  platform::Result<Value, std::string> product(std::size_t depth);
  platform::Result<Value, std::string> atom(std::size_t depth);

  std::size_t position() const noexcept { return pos_; }
  void skip_whitespace() noexcept;

 private:
  platform::Result<Value, std::string> function(std::string name, std::size_t depth);
  platform::Result<Value, std::string> number();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t nodes_ = 0;
  LengthContext context_;
};

// One length: a number with a unit, a group or a math function, against `context`. An
// expression with a percentage becomes `Length::Calc` (wrapped in NonNegative when negatives are
// refused), a plain percentage `Length::Percent`, anything else is evaluated into `Length::Px`.
platform::Result<Length, std::string> length(std::string_view value, const LengthContext& context,
                                             bool allow_percent, bool allow_negative);

// Rewrites every number with a unit em, rem, ch, vw, vh, vmin or vmax outside quoted strings
// into "{}px" with the shortest decimal that reads back to the same f32 (never an exponent).
// Words (names, hex colours, h1) and other numbers are copied unchanged.
platform::Result<std::string, std::string> units(std::string_view value, const LengthContext& context);

}  // namespace ulvo::style::math
