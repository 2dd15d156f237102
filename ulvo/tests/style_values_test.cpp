// The leaf value parsers: numbers, colours, keyword sets, grid tracks and lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "ulvo/style/describe.hpp"
#include "ulvo/style/parse/values.hpp"

namespace style_values_test {

using namespace ulvo::style;
using namespace ulvo::style::parse;

// Folds a result into one text, either the shown value or "error: " and the message, so a single
// table can hold accepted and refused input. `show` is not called on an error.
template <class T, class Show>
std::string shown(const Parsed<T>& parsed, Show show) {
  return parsed ? show(*parsed) : "error: " + parsed.error();
}

// One row of a table: the input, and the expected text of its result, which may be an error or the
// word "none".
struct Case {
  std::string text;
  std::string want;
};

TEST(Values, Numbers) {
  // A leading sign and a missing integer part are accepted, but a dot needs digits after it.
  // Exponents, hex, "inf" and surrounding spaces are refused. A 1 followed by 40 zeros is well
  // formed but exceeds the largest float, about 3.4e38, and so gives none. "-0" keeps its sign.
  const Case cases[] = {
      {"+1", "1"},  {"-0.5", "-0.5"}, {".5", "0.5"},     {"7", "7"},       {"5.", "none"}, {".", "none"},
      {"1e3", "none"}, {"1,5", "none"}, {"--1", "none"}, {"", "none"},     {"+-1", "none"}, {"1 ", "none"},
      {"0x1", "none"}, {"inf", "none"}, {"1" + std::string(40, '0'), "none"}, {"-0", "-0"},
  };
  for (const Case& c : cases) {
    const std::optional<float> n = number(c.text);
    EXPECT_EQ(n ? fmt::format("{}", *n) : "none", c.want) << c.text;
  }
  // Negative zero counts as non-negative and comes back with its sign intact.
  EXPECT_EQ(shown(number_non_negative("-0"), [](float v) { return fmt::format("{}", v); }), "-0");
  EXPECT_EQ(number_non_negative("-1").error(), "must not be negative, got `-1`");
  EXPECT_EQ(number_non_negative("x").error(), "expected a number, got `x`");
}

TEST(Values, Colours) {
  // Short hex doubles each digit, so the d in #abcd is 0xdd, or 221. Channels are rounded and
  // clamped: 300 gives 255, -5 gives 0, and 50% is 127.5, which gives 128. An alpha of 2 is
  // clamped to opaque. The slash before alpha belongs to the space-separated form, so "3/0.5"
  // among commas is a bad channel. Errors quote the whole input as written, but the faulty part in
  // lower case.
  const Case cases[] = {
      {"#ABC", "rgba(170, 187, 204, 255)"},
      {"#abcd", "rgba(170, 187, 204, 221)"},
      {"#102030", "rgba(16, 32, 48, 255)"},
      {"#10203040", "rgba(16, 32, 48, 64)"},
      {"#12345", "error: invalid hex colour `#12345`"},
      {"#ggg", "error: invalid hex colour `#ggg`"},
      {"#", "error: invalid hex colour `#`"},
      {"#1234567890", "error: invalid hex colour `#1234567890`"},
      {"RGB(255, 0, 0)", "rgba(255, 0, 0, 255)"},
      {"rgb(255 0 0 / 50%)", "rgba(255, 0, 0, 128)"},
      {"rgba(0,0,0)", "rgba(0, 0, 0, 255)"},
      {"rgb(0, 0, 0, 0.5)", "rgba(0, 0, 0, 128)"},
      {"rgb(300, -5, 50%)", "rgba(255, 0, 128, 255)"},
      {"rgb(1 2 3 / 2)", "rgba(1, 2, 3, 255)"},
      {"rgb(1.5, 2.4, 0)", "rgba(2, 2, 0, 255)"},
      {"rgb(1, 2)", "error: expected 3 or 4 arguments, got 2 in `rgb(1, 2)`"},
      {"rgb(1 2)", "error: expected 3 colour channels, got 2 in `rgb(1 2)`"},
      {"rgb()", "error: expected 3 colour channels, got 0 in `rgb()`"},
      {"rgb(1, 2, 3", "error: unterminated rgb() in `rgb(1, 2, 3`"},
      {"rgba(", "error: unterminated rgb() in `rgba(`"},
      {"rgb(1,2,3/0.5)", "error: invalid colour channel `3/0.5` in `rgb(1,2,3/0.5)`"},
      {"rgb(x, 2, 3, y)", "error: invalid alpha `y` in `rgb(x, 2, 3, y)`"},
      {"RGB(X, 2, 3)", "error: invalid colour channel `x` in `RGB(X, 2, 3)`"},
      {"Transparent", "rgba(0, 0, 0, 0)"},
      {"SteelBlue", "rgba(70, 130, 180, 255)"},
      {"currentColor", "error: unknown colour `currentColor`"},
      {"", "error: unknown colour ``"},
      {"hsl(0, 0%, 0%)", "error: unknown colour `hsl(0, 0%, 0%)`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(color(c.text), [](Color v) { return describe(v); }), c.want) << c.text;
  }
}

TEST(Values, KeywordSets) {
  EXPECT_EQ(keyword<Display>("Inline-Block").value(), Display::InlineBlock);
  // Two spellings share one value here, so the parsed style cannot tell `auto` from `text`.
  EXPECT_EQ(keyword<UserSelect>("auto").value(), keyword<UserSelect>("TEXT").value());
  // "normal" parses successfully to an empty optional, which is a different result from a failed
  // parse.
  EXPECT_EQ(keyword<std::optional<JustifyContent>>("normal").value(), std::nullopt);
  EXPECT_EQ(keyword<std::optional<JustifyContent>>("space-evenly").value(), JustifyContent::SpaceEvenly);
  EXPECT_EQ(keyword<visual::TextTransform>("Capitalize").value(), visual::TextTransform::Capitalize);
  EXPECT_EQ(keyword<scrollbar::ScrollbarVisibility>("scrolling").value(), scrollbar::ScrollbarVisibility::Scrolling);
  // The message lists the accepted words, so it changes whenever a keyword is added to the set.
  EXPECT_EQ(keyword<Position>("fixed").error(), "expected one of static | relative | absolute, got `fixed`");
  // Non-ASCII bytes must match exactly; only A-Z fold.
  EXPECT_FALSE(keyword<Display>("bl\xC3\xB6" "ck"));
  EXPECT_EQ(keyword<visual::ObjectFit>("").error(), "expected one of fill | contain | cover, got ``");
}

TEST(Values, EdgesParseEveryTokenBeforeTheCount) {
  auto px = [](std::string_view t) { return px_non_negative(t); };
  // With three values the left side copies the right one, hence the 2 at the end.
  EXPECT_EQ(edges<float>("1px 2px 3px", px).value(), (Edges<float>{1, 2, 3, 2}));
  // Five values are too many, but the negative second one is reported, because the tokens are
  // parsed before they are counted.
  EXPECT_EQ(edges<float>("1px -1px 1px 1px 1px", px).error(), "negative length is not allowed here");
  EXPECT_EQ(edges<float>("", px).error(), "expected 1 to 4 values, got 0");
  auto length_item = [](std::string_view t) { return length(t, LengthSpec{"auto", true}); };
  // Spaces inside parentheses do not split a value, so calc(1px + 2%) is a single token and
  // becomes the top edge. A plus is stored as a scale by 1, just as a minus is a scale by -1.
  EXPECT_EQ(describe(edges<Length>("calc(1px + 2%) auto", length_item).value().top),
            "calc(Sum(Px(1), Scale(Percent(2), 1)))");
}

TEST(Values, FontFamiliesSizesAndSpacing) {
  // Names the kind of family along with its content, so that a generic keyword and a family of the
  // same name cannot be confused. Generics show their enumerator's number.
  auto family = [](const char* v) { return shown(font_family(v), [](const FontFamily& f) {
                                      return f.kind == FontFamily::Kind::Named ? "named " + f.name
                                             : f.kind == FontFamily::Kind::Default ? std::string("default")
                                                                                    : "generic " + std::to_string(static_cast<int>(f.generic));
                                    }); };
  EXPECT_EQ(family("DEFAULT"), "default");
  EXPECT_EQ(family("monospace"), "generic 2");
  // A CSS generic the framework does not support is taken as an ordinary family name, not refused.
  EXPECT_EQ(family("cursive"), "named cursive");
  // Spaces just inside the quotes are trimmed, while the run of two in the middle is kept.
  EXPECT_EQ(family("' Noto  Sans '"), "named Noto  Sans");
  // Quoting turns the keyword into a name.
  EXPECT_EQ(family("'default'"), "named default");
  EXPECT_EQ(family("a, b"), "error: font family lists are not supported; give one family");
  EXPECT_EQ(family("'a', b'"), "error: invalid font family `'a', b'`");

  auto size = [](const char* v, float inherited) {
    return shown(ext::font_size(v, inherited), [](float px) { return fmt::format("{}", px); });
  };
  EXPECT_EQ(size("xx-small", 16), "9");
  EXPECT_EQ(size("XXX-LARGE", 16), "48");
  // larger and smaller are steps of 1.2 from the inherited size: 20 * 1.2 = 24 and 12 / 1.2 = 10.
  EXPECT_EQ(size("larger", 20), "24");
  EXPECT_EQ(size("smaller", 12), "10");
  EXPECT_EQ(size("50%", 20), "10");
  // The percentage refers to the inherited size: half of 20 is 10, plus 2 makes 12.
  EXPECT_EQ(size("calc(50% + 2px)", 20), "12");
  EXPECT_EQ(size("2em", 20), "32");  // the fixed context: the dispatcher rewrites em first
  EXPECT_EQ(size("0%", 20), "error: must be greater than zero");
  // A percentage of a huge inherited size would be infinite.
  EXPECT_EQ(size("200%", 3e38f), "error: nonfinite CSS length");
  // 3e38 * 1.2 is 3.6e38, beyond the largest float, so the relative keywords need the same
  // overflow check as percentages.
  EXPECT_EQ(size("larger", 3e38f), "error: nonfinite CSS length");
  // The result is the offset just past the first component. The calc() is 15 characters long, and
  // its inner spaces do not end it.
  EXPECT_EQ(ext::end_component("calc(1px + 2px) serif"), 15u);
  EXPECT_EQ(ext::end_component("1.5"), 3u);
}

TEST(Values, GridTracks) {
  auto list = [](const std::string& v) {
    return shown(tracks(v), [](const std::vector<Track>& t) {
      std::string out;
      for (const Track& track : t) out += (out.empty() ? "" : " ") + describe(track);
      return out.empty() ? std::string("none") : out;
    });
  };
  // The limit applies to the expanded list: 256 repeats of 4 tracks make exactly 1024 and pass,
  // and one more track fails. minmax(100px, 1fr) may be auto-repeated because its minimum is
  // fixed, while a bare 1fr may not. A sum of px alone folds to a plain length, but one with a
  // percentage stays a calc inside NonNegative, since its sign is unknown until layout.
  const Case cases[] = {
      {"none", "none"},
      {"100px 1fr 2fr", "100px 1fr 2fr"},
      {"0.5fr", "0.5fr"},
      {"-1fr", "error: invalid fractional track"},
      {"fr", "error: invalid fractional track"},
      {"AUTO 10%", "auto 10%"},
      {"repeat(3, 1fr 2fr)", "repeat(3, 1fr 2fr)"},
      {"repeat(+2, 10px)", "repeat(2, 10px)"},
      {"repeat(0, 1fr)", "error: repeat count must be 1..256"},
      {"repeat(257, 1fr)", "error: repeat count must be 1..256"},
      {"repeat(70000, 1fr)", "error: repeat count must be 1..256"},
      {"repeat(256, 1px 1px 1px 1px)", "repeat(256, 1px 1px 1px 1px)"},
      {"repeat(256, 1px 1px 1px 1px) 1px", "error: expanded grid track limit exceeded"},
      {"repeat(256, 1px 1px 1px 1px 1px)", "error: expanded grid track limit exceeded"},
      {"repeat(auto-fill, 100px) 1fr", "error: auto repetition requires fixed-size tracks"},
      {"repeat(auto-fill, minmax(100px, 1fr)) 200px", "repeat(auto-fill, minmax(100px, 1fr)) 200px"},
      {"repeat(auto-fit, 1fr)", "error: auto repetition requires fixed-size tracks"},
      {"repeat(auto-fit, 10px) repeat(auto-fill, 10px)", "error: only one auto repeat is allowed"},
      {"repeat(2, repeat(2, 1fr))", "error: empty or nested grid repetition"},
      {"repeat(2, )", "error: empty or nested grid repetition"},
      {"repeat(2)", "error: grid function requires two arguments"},
      {"minmax(1fr, 100px)", "error: invalid minmax bounds"},
      {"minmax(auto, 1fr)", "minmax(auto, 1fr)"},
      {"minmax(10px, minmax(1px, 2px))", "error: invalid minmax bounds"},
      {"minmax(10px)", "error: grid function requires two arguments"},
      {"calc(50% - 10px)", "calc(NonNegative(Sum(Percent(50), Scale(Px(10), -1))))"},
      {"calc(10px + 10px)", "20px"},
      {"min-content", "error: expected CSS math function, got `min-content`"},
      {"-10px", "error: negative length is not allowed here, got `-10px`"},
  };
  for (const Case& c : cases) EXPECT_EQ(list(c.text), c.want) << c.text;

  std::string many;
  // Each entry brings its own trailing space, so appending "1px" below makes a 257th track.
  for (int i = 0; i < 256; ++i) many += "1px ";
  EXPECT_TRUE(tracks(many));
  EXPECT_EQ(tracks(many + "1px").error(), "at most 256 explicit tracks");
  // Plain tracks and expanded repeats count together: 1024 is the most.
  std::string expanded = "repeat(200, 1px 1px 1px 1px 1px)";
  // 200 repeats of 5 tracks make 1000, and these 24 bring the total to 1024. Only 25 entries are
  // written out, so the limit of 256 explicit tracks plays no part.
  for (int i = 0; i < 24; ++i) expanded += " 1px";
  EXPECT_TRUE(tracks(expanded));
  EXPECT_EQ(tracks(expanded + " 1px").error(), "expanded grid track limit exceeded");
  // The second argument is the nesting depth already reached: 8 is still accepted and 9 is
  // refused, even for a plain track.
  EXPECT_EQ(tracks_single("1px", 9).error(), "grid track nesting limit exceeded");
  EXPECT_TRUE(tracks_single("1px", 8));
  // The count of a repeat applies to the expansion; the auto kinds count their list once.
  const Track repeat = tracks_single("repeat(3, 1fr 2fr)", 0).value();
  // The two tracks are stored once beside the count of 3, not expanded to six.
  EXPECT_EQ(repeat.count, 3);
  EXPECT_EQ(repeat.tracks.size(), 2u);
}

TEST(Values, GridLines) {
  // A successful parse that holds no lines is "auto", which shown() keeps apart from an error.
  auto lines = [](const std::string& v) {
    return shown(grid_lines(v), [](const std::optional<GridLines>& g) {
      return g ? (g->end ? fmt::format("{} / {}", g->start, *g->end) : fmt::format("{}", g->start)) : std::string("auto");
    });
  };
  // Lines are signed 16-bit numbers, so 32767 and -32768 pass and 40000 is not taken as a number.
  // Zero is refused on either side, with its own message. "auto" stands alone and cannot be the
  // end of a pair. In "x / 0" both sides are invalid and the start is the one reported.
  const Case cases[] = {
      {"2", "2"},
      {"1 / -1", "1 / -1"},
      {"+3/4", "3 / 4"},
      {"Auto", "auto"},
      {"0", "error: grid line 0 is invalid"},
      {"1 / 0", "error: grid line 0 is invalid"},
      {"span 2", "error: expected a grid line number, got `span 2`"},
      {"1 / auto", "error: expected a grid line number, got `auto`"},
      {"40000", "error: expected a grid line number, got `40000`"},
      {"32767 / -32768", "32767 / -32768"},
      {"x / 0", "error: expected a grid line number, got `x`"},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.text), c.want) << c.text;
}

}  // namespace style_values_test
