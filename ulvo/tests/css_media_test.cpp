/*
 * Parses media query preludes and evaluates the resulting expression against viewport sizes. One
 * table pairs accepted preludes with widths and heights on both sides of each limit, and a second
 * lists preludes that must be refused with one common message. The remaining tests fix the
 * normalised text, the shape of the expression tree and the value of empty operand lists.
 */
#include "ulvo/css/media.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ulvo::css::media::Comparison;
using ulvo::css::media::Dimension;
using ulvo::css::media::Expr;
using ulvo::css::media::MediaQuery;

// nested(2, "width") gives "((width))". The innermost pair belongs to the feature itself and
// counts as a level: 16 levels are accepted and 17 refused, so the two tables pin the limit from
// both sides.
std::string nested(int levels, const std::string& inside) {
  return std::string(levels, '(') + inside + std::string(levels, ')');
}

// One size to try and the answer the query must give for it.
struct Viewport {
  float width;
  float height;
  bool expected;
};

struct MediaCase {
  std::string prelude;
  std::vector<Viewport> viewports;
};

TEST(MediaQuery, EvaluatesAgainstViewports) {
  // Fractions such as 599.5 and 0.25 are exact in a float, so the comparisons at the limits are
  // not blurred by rounding. A value too small for a float, 1e-50px, becomes 0 and is met by width
  // 0. A bare feature such as (width) is true when the size is not zero, and a square viewport
  // counts as portrait.
  const std::vector<MediaCase> cases = {
      {"(min-width: 600px)", {{600, 400, true}, {599.5f, 400, false}, {1200, 400, true}}},
      {"(max-width: 600px)", {{600, 400, true}, {600.5f, 400, false}}},
      {"(width: 600px)", {{600, 1, true}, {601, 1, false}}},
      {"(width > 600px)", {{600, 400, false}, {601, 400, true}}},
      {"(width>=600px)", {{600, 400, true}, {599, 400, false}}},
      {"(600px < width)", {{600, 400, false}, {601, 400, true}}},
      {"(600px >= width)", {{600, 400, true}, {601, 400, false}}},
      {"(400px <= width <= 700px)", {{399, 1, false}, {400, 1, true}, {700, 1, true}, {701, 1, false}}},
      {"(700px > width >= 400px)", {{400, 1, true}, {700, 1, false}}},
      {"(100px<height<200px)", {{0, 150, true}, {0, 200, false}}},
      {"(width)", {{1, 0, true}, {0, 100, false}}},
      {"(height: 0)", {{10, 0, true}, {10, 1, false}}},
      {"(width: -0px)", {{0, 10, true}}},
      {"(min-width: 1e3px)", {{1000, 1, true}, {999, 1, false}}},
      {"(min-width: .5px)", {{0.5f, 1, true}, {0.25f, 1, false}}},
      {"(max-height: 300.5px)", {{1, 300.5f, true}, {1, 301, false}}},
      {"(min-width: 1e-50px)", {{0, 1, true}}},
      {"(orientation: portrait)", {{500, 500, true}, {501, 500, false}, {400, 500, true}}},
      {"(orientation: landscape)", {{500, 500, false}, {501, 500, true}}},
      {"all", {{1, 1, true}}},
      {"screen", {{1, 1, true}}},
      {"print", {{1, 1, false}}},
      {"not print", {{1, 1, true}}},
      {"not screen", {{1, 1, false}}},
      {"only screen", {{1, 1, true}}},
      {"only screen and (max-width: 100px)", {{100, 1, true}, {101, 1, false}}},
      {"print and (min-width: 0)", {{100, 1, false}}},
      // not before a media type negates the whole query, condition included.
      {"not screen and (min-width: 600px)", {{500, 1, true}, {700, 1, false}}},
      {"not (min-width: 600px)", {{500, 1, true}, {600, 1, false}}},
      {"not (not (width))", {{5, 1, true}, {0, 1, false}}},
      {"print, (max-width: 400px)", {{300, 1, true}, {500, 1, false}}},
      {"(min-width: 100px) and (max-width: 200px)", {{150, 1, true}, {250, 1, false}, {50, 1, false}}},
      {"(max-width: 100px) or (min-width: 200px)", {{50, 1, true}, {150, 1, false}, {250, 1, true}}},
      {"((min-width: 100px) and (max-width: 200px)) or (width = 500px)",
       {{150, 1, true}, {500, 1, true}, {300, 1, false}}},
      {"(width = 500px) or ((min-width: 100px) and (max-width: 200px))", {{150, 1, true}, {300, 1, false}}},
      {"screen and ((max-width: 100px) or (min-width: 200px))", {{50, 1, true}, {150, 1, false}}},
      // Case and spacing between words do not matter.
      {"SCREEN   AND\t(MIN-WIDTH:600PX)", {{600, 1, true}, {599, 1, false}}},
      {"( min-width : 600px )", {{600, 1, true}}},
      {nested(16, "width"), {{1, 1, true}, {0, 1, false}}},
  };
  for (const auto& c : cases) {
    // Parsing happens once per prelude. The expression holds no viewport, so the same result is
    // evaluated for each size.
    auto parsed = MediaQuery::parse(c.prelude);
    // Fatal, because the loop below reads the parsed value.
    ASSERT_TRUE(parsed) << c.prelude;
    for (const auto& v : c.viewports) {
      EXPECT_EQ(parsed->expr.matches(v.width, v.height), v.expected) << c.prelude << " at " << v.width << "x" << v.height;
    }
  }
}

TEST(MediaQuery, RefusedPreludes) {
  // One bad part refuses the whole list, as in "screen, foo". Mixing and with or needs
  // parentheses, a double comparison must point one way, and = cannot be chained. A length needs
  // its unit unless it is 0, and 1e40px is beyond the range of a float. In "(width)) and
  // ((height)" the counts of opening and closing brackets agree, but a bracket closes too early,
  // so counting alone would not catch it.
  const std::vector<std::string> invalid = {
      "",
      "   ",
      "(width \xE2\x89\xA4 600px)",  // a typed less-than-or-equal sign
      "screen, (min-width: 1px) \xC3\xA9",
      "(min-width: 600)",
      "(min-width: 600em)",
      "(min-width: 600 px)",
      "(min-width: 6 00px)",
      "(min-wid th: 600px)",
      "(min-width: -1px)",
      "(min-width: +-1px)",
      "(min-width: 1e40px)",
      "(min-width: px)",
      "(min-width: 00)",
      "(min-width: infpx)",
      "(color)",
      "(orientation)",
      "(orientation: square)",
      "(aspect-ratio: 1)",
      "(min-height)",
      "(width < height)",
      "(width 600px)",
      "(width < 600px < 700px)",
      "(600px < width > 700px)",
      "(600px = width = 700px)",
      "(600px < width < 700px < 800px)",
      "(min-width: 1px) and (max-width: 2px) or (width)",
      "screen and (min-width: 1px) or (max-width: 2px)",
      "screen and",
      "screen foo",
      "screen and and (width)",
      "(width) and and (height)",
      "only (width)",
      "only foo",
      "not foo",
      "not only screen",
      "foo",
      "screen, foo",
      "screen,",
      ",screen",
      "(min-width: 600px",
      "min-width: 600px)",
      ")(",
      "(width)) and ((height)",
      "(width) (height)",
      "not (width) and (height)",
      nested(17, "width"),
  };
  for (const auto& prelude : invalid) {
    auto parsed = MediaQuery::parse(prelude);
    // The error can be read only when there is no value, so this check has to come first and be
    // fatal.
    ASSERT_FALSE(parsed) << prelude;
    EXPECT_EQ(parsed.error().display(), "unsupported or invalid viewport media query; block skipped");
  }
}

TEST(MediaQuery, NormalisedTextAndTree) {
  auto parsed = MediaQuery::parse("NOT  Screen\nand (Min-Width:600PX), (100px < HEIGHT <= 200px)");
  ASSERT_TRUE(parsed);
  // The text is lower-cased and each run of whitespace, line breaks included, shrinks to one
  // space. No space is added where there was none, so min-width:600px stays tight.
  EXPECT_EQ(parsed->text, "not screen and (min-width:600px), (100px < height <= 200px)");
  // A comma becomes any, and the leading not wraps the media type together with its condition.
  // screen turns into constant true. The range splits into two comparisons with the feature on the
  // left, so 100px < height is stored as height Greater 100.
  const Expr expected = Expr::any({
      Expr::negate(Expr::all({Expr::constant(true), Expr::size(Comparison::GreaterEqual, Dimension::Width, 600)})),
      Expr::all({Expr::size(Comparison::Greater, Dimension::Height, 100),
                 Expr::size(Comparison::LessEqual, Dimension::Height, 200)}),
  });
  EXPECT_EQ(parsed->expr, expected);
}

// With no operands, any finds nothing that holds and all finds nothing that fails. An empty
// prelude does not end up as such a list, since the parser refuses it.
TEST(MediaQuery, EmptyOperandLists) {
  EXPECT_FALSE(Expr::any({}).matches(1, 1));
  EXPECT_TRUE(Expr::all({}).matches(1, 1));
}

}  // namespace
