/*
 * Checks the SVG value parsers against literal results and against strtod. The one-shot parsers
 * return an optional that is empty when the text is rejected. PathReader and TransformReader are
 * pulled instead: next() yields items until it returns nothing, and failed() then tells a normal
 * end from a syntax error. Tabled cases stream their input, so a failure names its row.
 */
#include "platform/svgsyntax/syntax.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace svgsyntax_test {

using namespace platform::svgsyntax;

TEST(Numbers, ExponentsOnlyWithDigitsAndPointsStartNewNumbers) {
  struct Case {
    std::string text;
    std::optional<std::vector<double>> numbers;
  } cases[] = {
      {"1e2", std::vector<double>{100}},
      {"1.5.5", std::vector<double>{1.5, 0.5}},
      {"-1-2+3", std::vector<double>{-1, -2, 3}},
      {" 1, 2  3 ", std::vector<double>{1, 2, 3}},
      {"1,,2", std::nullopt},
      {"1,", std::nullopt},
      {",1", std::nullopt},
      {"1 x", std::nullopt},
      {"", std::vector<double>{}},
      {".5e-1", std::vector<double>{0.05}},
  };
  // A sign or a second point starts the next number, so 1.5.5 gives 1.5 and 0.5, while a comma
  // must stand singly between two numbers. Empty text is an empty list, not a failure.
  for (const Case& c : cases) EXPECT_EQ(number_list(c.text), c.numbers) << c.text;
  // 1em is the number 1 followed by the unit em, not an exponent.
  EXPECT_EQ(length("1em"), (Length{1, Unit::Em}));
  EXPECT_EQ(length("1e1em"), (Length{10, Unit::Em}));
  EXPECT_FALSE(number("1em"));
}

// Every number reads as strtod reads it, on both sides of the digit counts where the reading
// leaves the exact quotient of mantissa and power of ten, and past the range of doubles.
TEST(Numbers, ValuesAsStrtodReadsThem) {
  std::vector<std::string> texts = {"0",        "-0",         "+0.0",        "00012.50",   "0.1",
                                    "0.3",      "-323.8",     "999.9",       ".000001",    "123456789012345",
                                    "1234567890123456", "12345678901234567890", "0.1234567890123456789",
                                    "9007199254740993", "0.0000000000000000000001", "0.00000000000000000000001",
                                    "1e308",    "1e309",      "-1e400",      "1e-320",     "1e-400",
                                    "2.2250738585072011e-308", "4.9e-324", "+.5",       "7e1"};
  // The fixed nonzero seed makes this xorshift sequence, and so the 2000 texts, the same in every
  // run; a zero state would stay zero.
  std::uint64_t x = 88172645463325252u;
  for (int i = 0; i < 2000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const int point = static_cast<int>(x % 24);
    std::string digits = std::to_string(x >> 8);
    // Keeps at least one digit and at most all of them, so resize never pads the text with NUL
    // characters.
    digits.resize(1 + (x >> 3) % digits.size());
    const int size = static_cast<int>(digits.size());
    if (point > 0 && point < size) digits.insert(digits.size() - point, ".");
    // The size was taken before the point went in, so at most one branch applies: 12345 with point
    // 2 becomes 123.45, and 123 with point 5 becomes 0.00123.
    if (point >= size) digits = "0." + std::string(point - size, '0') + digits;
    texts.push_back((x & 1 ? "-" : "") + digits);
  }
  for (const std::string& text : texts) {
    const auto n = number(text);
    ASSERT_TRUE(n) << text;
    const double expected = std::strtod(text.c_str(), nullptr);
    // Negative zero compares equal to zero, so the value check below would not notice a lost sign
    // on -0.
    EXPECT_EQ(std::signbit(*n), std::signbit(expected)) << text;
    EXPECT_EQ(*n, expected) << text;
  }
}

TEST(Numbers, Decimals) {
  EXPECT_EQ(decimal("1."), 1.0);
  EXPECT_EQ(decimal("-2.5e1"), -25.0);
  // strtod would take the leading space, the hexadecimal form, inf and nan, so decimal() has to be
  // stricter than that.
  for (const char* bad : {"", " 1", "1 ", "0x10", "inf", "nan", "1e", "--1"}) EXPECT_FALSE(decimal(bad)) << bad;
}

TEST(Lengths, WholeTextOnly) {
  EXPECT_EQ(length("50%"), (Length{50, Unit::Percent}));
  EXPECT_EQ(length("2.5mm"), (Length{2.5, Unit::Mm}));
  EXPECT_EQ(length("-3"), (Length{-3, Unit::None}));
  for (const char* bad : {"2 em", "2em ", " 2", "2qq", "", "em", "2.5.5"}) EXPECT_FALSE(length(bad)) << bad;
  EXPECT_EQ(length_list("5, 0 3px 10%"),
            (std::vector<Length>{{5, Unit::None}, {0, Unit::None}, {3, Unit::Px}, {10, Unit::Percent}}));
  EXPECT_FALSE(length_list("5,,3"));
  EXPECT_FALSE(length_list("5 x"));
}

TEST(Angles, Units) {
  EXPECT_DOUBLE_EQ(*angle("90"), 90);
  EXPECT_DOUBLE_EQ(*angle("100grad"), 90);
  EXPECT_NEAR(*angle("3.141592653589793rad"), 180, 1e-9);
  EXPECT_DOUBLE_EQ(*angle("0.5turn"), 180);
  EXPECT_FALSE(angle("90 deg"));
}

TEST(Colours, Forms) {
  struct Case {
    std::string text;
    std::optional<Color> color;
  } cases[] = {
      {"#f00", Color{255, 0, 0, 255}},
      {"#F008", Color{255, 0, 0, 136}},
      {"#102030", Color{16, 32, 48, 255}},
      {"#10203040", Color{16, 32, 48, 64}},
      {"#12345", std::nullopt},
      {"rgb(1, 2, 3)", Color{1, 2, 3, 255}},
      {"rgb(1 2 3 / 50%)", Color{1, 2, 3, 128}},
      {"rgba(100%, 0%, 50%, 0.5)", Color{255, 0, 128, 128}},
      {"rgb(300, -4, 3)", Color{255, 0, 3, 255}},
      {"rgb(1, 2 3)", std::nullopt},
      {"rgb(1%, 2, 3)", std::nullopt},
      {"hsl(120, 100%, 50%)", Color{0, 255, 0, 255}},
      {"RebeccaPurple", Color{102, 51, 153, 255}},
      {" yellowgreen ", Color{154, 205, 50, 255}},
      {"transparent", Color{0, 0, 0, 0}},
      {"notacolour", std::nullopt},
      {"", std::nullopt},
  };
  // Short forms double each hex digit, so the 8 in #F008 is 0x88 = 136. Alpha 50% is 127.5,
  // rounded up to 128, and 300 and -4 clamp to 255 and 0. Channels may not mix separators, nor
  // percentages with plain numbers.
  for (const Case& c : cases) EXPECT_EQ(color(c.text), c.color) << c.text;
}

TEST(Paints, ReferencesAndFallbacks) {
  auto p = paint("url(#a) red");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, Paint::Kind::Url);
  EXPECT_EQ(p->link, "#a");
  EXPECT_EQ(p->fallback, Paint::Kind::Color);
  EXPECT_EQ(p->fallback_color, (Color{255, 0, 0, 255}));
  p = paint("url('#g') none");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->link, "#g");
  EXPECT_EQ(p->fallback, Paint::Kind::None);
  EXPECT_EQ(paint("CURRENTCOLOR")->kind, Paint::Kind::CurrentColor);
  EXPECT_EQ(paint("none")->kind, Paint::Kind::None);
  EXPECT_EQ(paint("#0f0")->kind, Paint::Kind::Color);
  // Case matters for None although CURRENTCOLOR passes above, and an unreadable fallback rejects
  // the whole paint.
  for (const char* bad : {"url(#a", "url()", "url(#a) bogus", "None", "inherit"}) EXPECT_FALSE(paint(bad)) << bad;
}

std::string letters(std::string_view d, bool* failed = nullptr) {
  PathReader r(d);
  std::string out;
  while (const auto c = r.next()) {
    out += c->letter;
    for (int i = 0; i < c->count; ++i) {
      out += ' ';
      const double v = c->args[i];
      out += v == std::floor(v) ? std::to_string(static_cast<long long>(v)) : std::to_string(v);
    }
    out += ';';
  }
  if (failed) *failed = r.failed();
  return out;
}

TEST(PathData, CommandsAndRepetition) {
  struct Case {
    std::string d;
    std::string commands;
    bool failed;
  } cases[] = {
      {"M0 0 L10 10", "M 0 0;L 10 10;", false},
      {"m10 10 5 0", "m 10 10;l 5 0;", false},
      {"M1,2,3,4", "M 1 2;L 3 4;", false},
      {"M0 0a10 10 0 1010 10", "M 0 0;a 10 10 0 1 0 10 10;", false},
      {"M0 0 h5v5zm1 1", "M 0 0;h 5;v 5;z;m 1 1;", false},
      {"M0 0 C1 1 2 2 3 3 4 4 5 5 6 6", "M 0 0;C 1 1 2 2 3 3;C 4 4 5 5 6 6;", false},
      {"L1 1", "", true},
      {"M0 0 L", "M 0 0;", true},
      {"M0 0 z 1 1", "M 0 0;z;", true},
      {"M0 0 A1 1 0 2 0 3 3", "M 0 0;", true},
      {"M0 0,", "", true},
      {"   ", "", false},
  };
  // Extra pairs after a moveto become linetos of the same case, and arc flags are one character
  // each, so 1010 10 reads as 1, 0, 10, 10. Commands completed before an error are still
  // delivered, but a dangling comma fails the moveto it follows.
  for (const Case& c : cases) {
    bool failed = false;
    EXPECT_EQ(letters(c.d, &failed), c.commands) << c.d;
    EXPECT_EQ(failed, c.failed) << c.d;
  }
}

TEST(TransformLists, ItemsAndExpansion) {
  using K = TransformItem::Kind;
  TransformReader r("translate(10) scale(2), rotate(90 5 6) skewX(30)matrix(1 2 3 4 5 6)");
  std::vector<TransformItem> items;
  while (const auto i = r.next()) items.push_back(*i);
  EXPECT_FALSE(r.failed());
  // rotate(90 5 6) expands to a move to the centre, the turn and the move back, so five functions
  // give 1+1+3+1+1 = 7 items. Stopping here keeps the indexing below in range.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].kind, K::Translate);
  EXPECT_EQ(items[0].args[1], 0);
  EXPECT_EQ(items[1].args[1], 2);  // scale(2) is scale(2 2)
  EXPECT_EQ(items[2].kind, K::Translate);
  EXPECT_EQ(items[2].args[0], 5);
  EXPECT_EQ(items[3].kind, K::Rotate);
  EXPECT_EQ(items[4].kind, K::Translate);
  EXPECT_EQ(items[4].args[1], -6);
  EXPECT_EQ(items[5].kind, K::SkewX);
  EXPECT_EQ(items[6].args[5], 6);
  for (const char* bad : {"rotate(1 2)", "scale()", "translate(1,)", "foo(1)", "translate(1),", "matrix(1 2 3 4 5)",
                          "translate(1"}) {
    TransformReader b(bad);
    // The reader is drained first because an error can lie behind items that parsed well.
    while (b.next()) {
    }
    EXPECT_TRUE(b.failed()) << bad;
  }
}

}  // namespace svgsyntax_test
