/*
 * Checks how a range input's attributes become scaled integers, and how those are snapped, stepped
 * and printed. decimal reads a text as digits plus a count of fraction digits, for_node brings
 * min, max and step to one common scale, and value, key and format then work on integers in that
 * scale. The tests are mostly tables run through one loop, with the input streamed so that a
 * failing row names itself.
 */
#include "ulvo/input/slider.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo_testing/xml_doc.hpp"

namespace input_slider_test {

using ulvo::input::slider::decimal;
using ulvo::input::slider::RangeSpec;

TEST(Slider, DecimalTexts) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::int64_t, std::uint8_t>> expected;
  };
  // The expected pair is the number without its point and the count of fraction digits: "12.5" is
  // 125 with 1, and "1.50" keeps its zero as 150 with 2. Leading zeros do not count towards the
  // limit of fifteen digits, but a tenth fraction digit is refused even when it is zero.
  const Case cases[] = {
      {"12", {{12, 0}}},
      {"12.5", {{125, 1}}},
      {".5", {{5, 1}}},
      {"+3", {{3, 0}}},
      {"-0.5", {{-5, 1}}},
      {"-0", {{0, 0}}},
      {"1.50", {{150, 2}}},
      {"0000000000000001", {{1, 0}}},
      {"999999999999999", {{999'999'999'999'999, 0}}},
      {"1000000000000000", std::nullopt},
      {"0.123456789", {{123'456'789, 9}}},
      {"0.1234567890", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"5.", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {" 5", std::nullopt},
      {"1e3", std::nullopt},
      {"--1", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit
  };
  for (const auto& c : cases) EXPECT_EQ(decimal(c.text), c.expected) << c.text;
}

std::optional<RangeSpec> spec_of(const std::string& attributes) {
  auto doc = ulvo_testing::xml_document("<div><input id='r' type='range' " + attributes + "/></div>");
  EXPECT_TRUE(doc) << doc.error();
  return RangeSpec::for_node(*doc, *ulvo_testing::by_id(*doc, "r"));
}

TEST(Slider, SpecsFromAttributes) {
  struct Case {
    const char* attributes;
    std::optional<RangeSpec> expected;
  };
  // The fields are min, max, step and the shared number of decimals. A step of 0.25 needs two, so
  // 0.5 becomes 50 and 10 becomes 1000. The fifteen-digit limit holds after scaling: with six
  // decimals 1000000000 would need sixteen digits and the whole spec is refused, while 999999999
  // still fits.
  const Case cases[] = {
      {"", RangeSpec{0, 100, 1, 0}},
      {"min='0.5' max='10' step='0.25'", RangeSpec{50, 1000, 25, 2}},
      {"min='-5' max='5' step='.5'", RangeSpec{-50, 50, 5, 1}},
      {"min=''", std::nullopt},
      {"min=' 5'", std::nullopt},
      {"step='0'", std::nullopt},
      {"step='-1'", std::nullopt},
      {"max='-1'", std::nullopt},
      {"min='5' max='5'", RangeSpec{5, 5, 1, 0}},
      {"min='0.000001' max='1000000000'", std::nullopt},
      {"min='0.000001' max='999999999'", RangeSpec{1, 999'999'999'000'000, 1'000'000, 6}},
      {"max='abc'", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(spec_of(c.attributes), c.expected) << c.attributes;

  auto doc = ulvo_testing::xml_document("<div><input id='t' type='text'/><input id='r' type=' RANGE '/></div>");
  ASSERT_TRUE(doc);
  EXPECT_FALSE(RangeSpec::for_node(*doc, *ulvo_testing::by_id(*doc, "t")));
  EXPECT_EQ(RangeSpec::for_node(*doc, *ulvo_testing::by_id(*doc, "r")), (RangeSpec{0, 100, 1, 0}));
}

TEST(Slider, SnappingAndFormatting) {
  struct Case {
    RangeSpec spec;
    std::optional<const char*> text;
    const char* expected;  // format(value(text))
  };
  const RangeSpec ten{0, 10, 1, 0};
  const RangeSpec quarter{50, 1000, 25, 2};
  // Values snap to steps counted from min, with halves going up: 3.375 lies midway between 3.25
  // and 3.50 and gives 3.50. A max that is off the grid cannot be reached, so 10 with step 3 gives
  // 9. Absent or unreadable text gives the middle step.
  const Case cases[] = {
      {RangeSpec{0, 100, 1, 0}, std::nullopt, "50"},
      {RangeSpec{0, 5, 2, 0}, std::nullopt, "2"},
      {RangeSpec{0, 1, 1, 0}, std::nullopt, "1"},
      {ten, "2.5", "3"},
      {ten, "2.4", "2"},
      {ten, "-7", "0"},
      {ten, "12", "10"},
      {ten, "letters", "5"},
      {RangeSpec{0, 10, 3, 0}, "10", "9"},
      {quarter, "3.3", "3.25"},
      {quarter, "3.375", "3.50"},
      {quarter, "3.37499", "3.25"},
      {quarter, "0.0000000001", "5.25"},  // ten fraction digits: not a decimal, the middle step
      {quarter, "2", "2.00"},
      {RangeSpec{-15, 15, 10, 1}, "-0.5", "-0.5"},
      {RangeSpec{-15, 15, 10, 1}, std::nullopt, "0.5"},
  };
  for (const auto& c : cases) {
    const std::int64_t v = RangeSpec::value(c.spec, c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    EXPECT_EQ(RangeSpec::format(c.spec, v), c.expected) << (c.text ? *c.text : "(none)");
  }
  const RangeSpec two{0, 0, 1, 2};
  EXPECT_EQ(RangeSpec::format(two, 150), "1.50");
  // The fraction is padded with zeros on the left, or 105 would print as 1.5. The next check needs
  // the sign written separately, because the whole part of -0.5 is 0.
  EXPECT_EQ(RangeSpec::format(two, 105), "1.05");
  EXPECT_EQ(RangeSpec::format(RangeSpec{0, 0, 1, 1}, -5), "-0.5");
  EXPECT_EQ(RangeSpec::format(two, 0), "0.00");
  EXPECT_EQ(RangeSpec::format(RangeSpec{}, 0), "0");
  EXPECT_EQ(RangeSpec::format(RangeSpec{}, INT64_MIN), "-9223372036854775808");
}

TEST(Slider, Keys) {
  struct Case {
    RangeSpec spec;
    std::int64_t current;
    const char* key;
    bool rtl;
    std::optional<std::int64_t> expected;
  };
  const RangeSpec three{0, 10, 3, 0};
  // End and PageUp stop at 9, the last step within max 10. A key that cannot move further still
  // returns the current value, while nullopt means the key is not a slider key; names match by
  // exact case.
  const Case cases[] = {
      {three, 3, "Home", false, 0},      {three, 3, "End", false, 9},       {three, 0, "PageUp", false, 9},
      {three, 0, "ArrowDown", false, 0}, {three, 3, "ArrowUp", false, 6},   {three, 9, "ArrowUp", false, 9},
      {three, 6, "PageDown", false, 0},  {three, 3, "ArrowRight", false, 6}, {three, 3, "ArrowRight", true, 0},
      {three, 3, "ArrowLeft", false, 0}, {three, 3, "ArrowLeft", true, 6},  {three, 3, "arrowup", false, std::nullopt},
      {three, 3, "Enter", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RangeSpec::key(c.spec, c.current, c.key, c.rtl), c.expected) << c.key << " rtl=" << c.rtl;
  }
}

TEST(SliderDeathTest, MisusedSpecsStop) {
  EXPECT_DEATH(RangeSpec::value(RangeSpec{5, 1, 1, 0}, std::nullopt), "min > max. min = 5, max = 1");
  // The text has one decimal and the spec none, so both are brought to the finer scale before the
  // check, and the message shows 50 and 10 instead of 5 and 1.
  EXPECT_DEATH(RangeSpec::value(RangeSpec{5, 1, 1, 0}, "1.5"), "min > max. min = 50, max = 10");
  EXPECT_DEATH(RangeSpec::key(RangeSpec{5, 1, 1, 0}, 0, "End", false), "min > max. min = 5, max = 1");
}

TEST(Slider, Direction) {
  // The nearest dir attribute decides, even when it is empty or not the exact text rtl. That is
  // why b and c do not inherit the outer rtl.
  auto doc = ulvo_testing::xml_document(
      "<div dir='rtl'><input id='a' type='range'/><p dir='RTL'><input id='b' type='range'/></p>"
      "<p dir=''><input id='c' type='range'/></p><input id='d' type='range' dir='rtl'/></div>");
  ASSERT_TRUE(doc);
  auto rtl = [&](const char* id) { return ulvo::input::slider::rtl(*doc, *ulvo_testing::by_id(*doc, id)); };
  EXPECT_TRUE(rtl("a"));
  EXPECT_FALSE(rtl("b"));
  EXPECT_FALSE(rtl("c"));
  EXPECT_TRUE(rtl("d"));
  EXPECT_FALSE(ulvo::input::slider::rtl(*doc, ulvo::document::NodeId{9999}));
}

}  // namespace input_slider_test
