/*
 * Checks how CSS length text becomes a px value, a percentage or a calc() tree, and which message
 * comes back when it is refused. Most tests pass text through `length_of`, which turns either
 * outcome into one string for comparison with a table or a literal. Trees are also taken out of
 * the parsed length and evaluated against a basis, the amount that 100% stands for. `math::units`
 * is tested on its own: it rewrites relative units inside a longer text and leaves the rest as it
 * was.
 */
#include "ulvo/style/math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ulvo/style/describe.hpp"

namespace style_math_test {

using namespace ulvo::style;
using math::Expression;
using math::LengthContext;

// The viewport is 0 by 0, so `10vw` gives 0px. An em and a rem are 16px and a ch is 8px, so `2ch`
// gives 16px.
const LengthContext FIXED{0, 0, 16, 16, 8};

// The length as text, or "error: message".
std::string length_of(const std::string& text, bool allow_percent = true, bool allow_negative = true,
                      const LengthContext& context = FIXED) {
  auto length = math::length(text, context, allow_percent, allow_negative);
  // Both outcomes share one string, so a single table can mix accepted and refused text.
  if (!length) return "error: " + length.error();
  return describe(*length);
}

struct Case {
  std::string text;
  std::string want;
};

// Text without a percentage folds to plain px at once: `min(10px, 20px)` is 10px. With a
// percentage the tree is kept, where a subtraction is a Sum with a Scale of -1 and a division by 4
// is a Scale of 0.25. In clamp() the lower bound wins over the upper, so `clamp(100px, 50px,
// 10px)` is 100px. Arithmetic needs a function or parentheses around it.
TEST(CalcLength, AcceptedFormsAndTheirTrees) {
  const Case cases[] = {
      {"0", "0px"},
      {"-0", "0px"},
      {"10px", "10px"},
      {"10PX", "10px"},
      {"1e3px", "1000px"},
      {"2em", "32px"},
      {"1rem", "16px"},
      {"2ch", "16px"},
      {"10vw", "0px"},
      {"50%", "50%"},
      {"calc(50%)", "50%"},
      {"calc(0)", "0px"},
      {"calc(2 * 10px)", "20px"},
      {"calc(2*3px)", "6px"},
      {"calc(10px / 4)", "2.5px"},
      {"CALC(1PX)", "1px"},
      {"calc (1px)", "1px"},
      {"(1px + 2px)", "3px"},
      {"calc(1 + 2) * 1px", "error: unexpected tokens in CSS length"},
      {"calc(100% - 20px)", "calc(Sum(Percent(100), Scale(Px(20), -1)))"},
      {"calc(10px + 50%)", "calc(Sum(Px(10), Scale(Percent(50), 1)))"},
      {"min(10px, 5%)", "calc(Min(Px(10), Percent(5)))"},
      {"max(10px, 5%, 1em)", "calc(Max(Px(10), Percent(5), Px(16)))"},
      {"clamp(1px, 50%, 10px)", "calc(Clamp(Px(1), Percent(50), Px(10)))"},
      {"calc(100% / 4)", "calc(Scale(Percent(100), 0.25))"},
      {"min(10px, 20px)", "10px"},
      {"clamp(100px, 50px, 10px)", "100px"},
      {"calc(10px - 20px)", "-10px"},
      {"-5px", "-5px"},
  };
  for (const Case& c : cases) EXPECT_EQ(length_of(c.text), c.want) << c.text;
}

// A plain `0` is a length, but a 0 inside min() is a bare number and is refused. A product needs a
// unitless side and a division a nonzero unitless divisor. `1e` is read as the number 1 with the
// unit `e`, because no digit follows to make an exponent.
TEST(CalcLength, RefusedFormsAndTheirMessages) {
  const Case cases[] = {
      {"5", "error: a nonzero length requires a unit"},
      {"calc(5)", "error: a nonzero length requires a unit"},
      {"10px 20px", "error: unexpected tokens in CSS length"},
      {"10px + 5px", "error: unexpected tokens in CSS length"},
      {"calc(100%-20px)", "error: CSS + and - require whitespace on both sides"},
      {"calc(1px +2px)", "error: CSS + and - require whitespace on both sides"},
      {"calc(1px+ 2px)", "error: CSS + and - require whitespace on both sides"},
      {"calc(5px / 0)", "error: invalid CSS math product or division"},
      {"calc(5px / 0.0)", "error: invalid CSS math product or division"},
      {"calc(10px * 2px)", "error: invalid CSS math product or division"},
      {"calc(2 / 1px)", "error: invalid CSS math product or division"},
      {"calc(1 + 2px)", "error: incompatible CSS math dimensions"},
      {"min(10px, 0)", "error: expected length in CSS comparison"},
      {"clamp(1px, 2px)", "error: invalid CSS math function or arity"},
      {"calc(1px, 2px)", "error: invalid CSS math function or arity"},
      {"foo(1px)", "error: invalid CSS math function or arity"},
      {"calc()", "error: invalid CSS number"},
      {"1.px", "error: a CSS decimal point requires a following digit"},
      {".px", "error: a CSS decimal point requires a following digit"},
      {"1e+px", "error: invalid CSS number"},
      {"1.2.3px", "error: invalid CSS number"},
      {"1e", "error: unsupported CSS length unit `e`"},
      {"10pt", "error: unsupported CSS length unit `pt`"},
      {"auto", "error: expected CSS math function"},
      {"calc(1px", "error: unclosed CSS math function"},
      {"(1px", "error: unclosed CSS math group"},
      {"1e39px", "error: invalid CSS number"},
      // Evaluated in f64, then clamped into the f32 range.
      {"calc(1e30px * 1e30)", "3.4028235e+38px"},
  };
  for (const Case& c : cases) EXPECT_EQ(length_of(c.text), c.want) << c.text;
}

TEST(CalcLength, NegativesAndPercentagesByRule) {
  // A negative literal is an error, while a negative result of calc() is clamped: 10px - 20px
  // gives 0px.
  EXPECT_EQ(length_of("-5px", true, false), "error: negative length is not allowed here");
  EXPECT_EQ(length_of("calc(10px - 20px)", true, false), "0px");
  EXPECT_EQ(length_of("-0px", true, false), "0px");
  EXPECT_EQ(length_of("-10%", true, false), "error: negative percentage is not allowed here");
  EXPECT_EQ(length_of("-10%", true, true), "-10%");
  // The sign depends on the basis, so the clamp is stored in the tree. With negatives allowed, the
  // next case keeps the bare Sum.
  EXPECT_EQ(length_of("calc(50% - 10px)", true, false), "calc(NonNegative(Sum(Percent(50), Scale(Px(10), -1))))");
  EXPECT_EQ(length_of("calc(50% - 10px)", true, true), "calc(Sum(Percent(50), Scale(Px(10), -1)))");
  EXPECT_EQ(length_of("50%", false, true), "error: percentages are not allowed here");
  // A negative zero after rounding to f32 is no negative length.
  EXPECT_EQ(length_of("calc(0px - 1e-46px)", true, false), "0px");
}

TEST(CalcLength, NoNonFiniteNumberSurvivesInATree) {
  // An infinite factor under min() evaluates finitely at every basis but would make the style
  // unequal to itself once it became NaN; such trees are refused.
  EXPECT_EQ(length_of("min(calc(1e30 * 1e30 * 1px), 5%)"), "error: nonfinite CSS math expression");
  EXPECT_EQ(length_of("min(calc((1e30 * 1e30 - 1e30 * 1e30) * 1px), 5%)"), "error: nonfinite CSS math expression");
  // 1e38 * 16 is 1.6e39, above the f32 maximum of about 3.4e38.
  EXPECT_EQ(length_of("min(1e38em, 5%)"), "error: nonfinite CSS math expression");
}

// Two separate limits, each tested on both sides of its edge: nesting depth, and the length of a
// flat sum that is only one level deep.
TEST(CalcLength, ComplexityLimits) {
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "calc(";
    text += "1px";
    for (int i = 0; i < levels; ++i) text += ")";
    return text;
  };
  EXPECT_EQ(length_of(nested(24)), "1px");
  EXPECT_EQ(length_of(nested(25)), "error: CSS math complexity limit exceeded");
  auto terms = [](int n) {
    std::string text = "calc(1px";
    // Counting starts at 1 because the prefix already holds the first term: `terms(3)` is
    // `calc(1px + 1px + 1px)`.
    for (int i = 1; i < n; ++i) text += " + 1px";
    return text + ")";
  };
  EXPECT_EQ(length_of(terms(127)), "127px");
  EXPECT_EQ(length_of(terms(128)), "error: CSS math complexity limit exceeded");
}

TEST(CalcExpression, EvaluatesWithTheBasis) {
  // The text must contain a percentage; otherwise it folds to plain px and there is no tree to
  // return.
  auto tree = [](const char* text) {
    auto length = math::length(text, FIXED, true, true);
    EXPECT_TRUE(length && length->is_calc()) << text;
    return *length->calc;
  };
  // At a basis of 300 the result is 300 - 20 = 280.
  EXPECT_EQ(tree("calc(100% - 20px)").evaluate(300), 280);
  EXPECT_EQ(tree("calc(100% - 20px)"), Expression::Sum(Expression::Percent(100), Expression::Scale(Expression::Px(20), -1)));
  EXPECT_EQ(tree("clamp(100px, 50%, 10px)").evaluate(0), 100);
  EXPECT_EQ(tree("min(10px, 50%)").evaluate(10), 5);
  EXPECT_EQ(tree("max(10px, 50%)").evaluate(10), 10);
  EXPECT_TRUE(tree("min(10px, 50%)").percentage());
  // NaN operands are ignored by the comparisons.
  const Expression nan_sum = Expression::Sum(Expression::Px(1), Expression::Scale(Expression::Percent(1), 1));
  // The tree holds only finite numbers; the NaN enters through the basis, making the sum NaN and
  // leaving 2 as the maximum.
  EXPECT_EQ(Expression::Max({Expression::Px(2), nan_sum}).evaluate(std::nan("")), 2);
  EXPECT_EQ(Expression::NonNegative(Expression::Px(-3)).evaluate(0), 0);
  // An empty comparison yields the neutral value, which any finite operand would replace.
  EXPECT_EQ(Expression::Min({}).evaluate(0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Expression::Max({}).evaluate(0), -std::numeric_limits<double>::infinity());
}

// Quoted strings, escaped quotes included, `#` tokens and identifiers such as `h1em` are copied
// unchanged, as their digits are not lengths. Percentages stay too, since no basis is known here.
TEST(CalcUnits, RewritesRelativeUnitsIntoPx) {
  // The viewport is 800 wide and 600 high, so `10vmin` is 60px and `10vmax` is 80px.
  const LengthContext fonts{800, 600, 16, 16, 8};
  const Case cases[] = {
      {"2em", "32px"},
      {"-1.5rem", "-24px"},
      {"'2em'", "'2em'"},
      {"\"2em\"", "\"2em\""},
      {"'a\\'2em'", "'a\\'2em'"},
      {"#1em1em", "#1em1em"},
      {"50%", "50%"},
      {"10px", "10px"},
      {"h1em", "h1em"},
      {"-webkit-2em", "-webkit-2em"},
      {"calc(100% - 2em)", "calc(100% - 32px)"},
      {"1e1em", "160px"},
      {"10vw", "80px"},
      {"10vh", "60px"},
      {"10vmin", "60px"},
      {"10vmax", "80px"},
      {"0.1em", "1.6px"},
      {"1EM", "16px"},
      {"3ch", "24px"},
      {"", ""},
      {".em", "error: invalid relative CSS number"},
      {"1.2.3em", "error: invalid relative length"},
      {"1e38em", "error: nonfinite relative length"},
  };
  for (const Case& c : cases) {
    auto out = math::units(c.text, fonts);
    EXPECT_EQ(out ? *out : "error: " + out.error(), c.want) << c.text;
  }
  // The shortest decimal that reads back, never an exponent.
  auto big = math::units("1e20em", LengthContext{0, 0, 1, 1, 1});
  // With a 1px em the output is the number itself, so only its formatting is under test.
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, "100000000000000000000px");
  auto small = math::units("1e-10em", LengthContext{0, 0, 1, 1, 1});
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, "0.0000000001px");
}

}  // namespace style_math_test
