/*
 * Tests how SVG style properties are parsed from text, stored in a Style and passed from parent to
 * child. The first tests work on bare Style objects: apply takes ordinary values, global takes
 * keywords such as unset and inherit, and Paint::solid reduces a parsed paint to one colour or
 * none. The last test sends a small document through the whole cascade and reads the results back
 * with of, so it also covers presentation attributes and the style attribute.
 */
#include "ulvo/svg/style.hpp"

#include <gtest/gtest.h>

#include <string>

#include "svg_scene_helpers.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace svg_style_test {

using namespace ulvo::svg::style;

// Folds the three outcomes of apply into one string, so that a table row needs a single expected
// value: empty for accepted, the message for refused, and a marker for a property that apply does
// not take as SVG. Each call starts from a fresh Style, so no row depends on an earlier one.
std::string refusal(std::string_view name, std::string_view value) {
  Style s;
  const Applied a = apply(s, name, value);
  if (a.kind == Applied::Kind::NotSvg) return "<not svg>";
  return a.kind == Applied::Kind::Refused ? a.message : "";
}

// The rows pin down letter case as well as ranges: currentColor matches in any case, while none,
// context-fill, the join and fill-rule keywords and the property names must match exactly. A
// negative number is refused for stroke-width and dashes but accepted for stroke-dashoffset and
// baseline-shift.
TEST(SvgStyleApply, MessagesOfRefusedValues) {
  struct Case {
    const char* name;
    const char* value;
    const char* message;  // empty: accepted
  } cases[] = {
      {"fill", "currentColor", ""},
      {"fill", "CURRENTCOLOR", ""},
      {"fill", "None", "invalid SVG paint"},
      {"fill", "Context-Fill", "invalid SVG paint"},
      {"fill", "url(#a) red", ""},
      {"fill", "url(#a%b)", "paint references must be local fragment ids"},
      {"fill", "url(other.svg#a)", "paint references must be local fragment ids"},
      {"clip-path", "url(#a) red", "expected local url(#id) or none"},
      {"marker-end", "red", "expected local url(#id) or none"},
      {"mask", "url(#m)", ""},
      {"stop-color", "none", "invalid stop color"},
      {"stop-color", "currentcolor", ""},
      {"fill-opacity", "1e13", "invalid finite SVG number"},
      {"fill-opacity", "NaN", "invalid finite SVG number"},
      {"stroke-width", "-1", "invalid SVG length"},
      {"stroke-width", "2px ", "invalid SVG length"},
      {"stroke-dashoffset", "-1", ""},
      {"stroke-miterlimit", "0.5", "miter limit is below 1"},
      {"stroke-miterlimit", "1", ""},
      {"stroke-dasharray", "5 -1", "invalid dash length"},
      {"stroke-dasharray", "", "empty dash list"},
      {"stroke-dasharray", "5,,1", "invalid dash list"},
      {"stroke-linecap", "flat", "invalid cap"},
      {"stroke-linejoin", "Round", "invalid join"},
      {"fill-rule", "EvenOdd", "unsupported SVG keyword"},
      {"paint-order", "stroke stroke", "duplicate paint order"},
      {"paint-order", "stroke paint", "unsupported SVG keyword"},
      {"baseline-shift", "-3px", ""},
      {"baseline-shift", "up", "invalid SVG length"},
      {"fill", "inherit", ""},
      {"color", "red", "<not svg>"},
      {"Fill", "red", "<not svg>"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.name, c.value), c.message) << c.name << ": " << c.value;
}

// One Style is carried through all the steps, so their order matters: the refused dash list can
// only show that the old one survives because three entries were stored before it.
TEST(SvgStyleApply, StoredValues) {
  Style s;
  apply(s, "fill-opacity", "50%");
  EXPECT_EQ(s.fill_opacity, 0.5f);
  // Opacities outside 0 to 1 are clamped, not refused: 150% is stored as 1 and -3 as 0.
  apply(s, "stroke-opacity", "150%");
  EXPECT_EQ(s.stroke_opacity, 1.0f);
  apply(s, "stop-opacity", "-3");
  EXPECT_EQ(s.stop_opacity, 0.0f);
  // Commas and spaces both separate entries, and a zero dash counts as an entry.
  apply(s, "stroke-dasharray", "5, 0 3");
  EXPECT_EQ(s.stroke_dasharray.size(), 3u);
  // A bad list keeps the old one.
  apply(s, "stroke-dasharray", "1 -1");
  EXPECT_EQ(s.stroke_dasharray.size(), 3u);
  apply(s, "stroke-dasharray", "none");
  EXPECT_TRUE(s.stroke_dasharray.empty());
  // Keywords left out are appended in the normal order, so markers alone gives markers, fill,
  // stroke.
  apply(s, "paint-order", "markers");
  EXPECT_EQ(s.paint_order, (std::vector<std::string>{"markers", "fill", "stroke"}));
  apply(s, "paint-order", "normal");
  EXPECT_EQ(s.paint_order, (std::vector<std::string>{"fill", "stroke", "markers"}));
  apply(s, "pointer-events", "auto");
  EXPECT_EQ(s.pointer_events, "visiblePainted");
  apply(s, "stroke-width", "2em");
  // The em length becomes pixels only against a font size: 2em at 10 gives 20px.
  s.resolve_font_units(10);
  EXPECT_EQ(s.stroke_width, (Length{20, Unit::Px}));
}

TEST(SvgStyleGlobal, InitialUnsetAndInherit) {
  Style parent;
  apply(parent, "fill", "red");
  apply(parent, "mask", "url(#m)");
  Style s;
  apply(s, "fill", "blue");
  apply(s, "mask", "url(#n)");
  EXPECT_TRUE(global(s, &parent, "mask", "unset"));  // not inherited: initial
  EXPECT_FALSE(s.mask);
  EXPECT_TRUE(global(s, &parent, "fill", "unset"));  // inherited: the parent's
  EXPECT_EQ(s.fill, Paint::of({255, 0, 0, 255}));
  // Without a parent, inherit falls back to the initial value.
  EXPECT_TRUE(global(s, nullptr, "fill", "inherit"));
  EXPECT_EQ(s.fill, Style::initial().fill);
  // False means that global did not handle the pair: red is no global keyword, and color is not
  // one of these properties.
  EXPECT_FALSE(global(s, &parent, "fill", "red"));
  EXPECT_FALSE(global(s, &parent, "color", "inherit"));
}

TEST(SvgPaint, Solid) {
  // An unusual colour, so a match can only come from this argument and not from a parsed name.
  const Color current{1, 2, 3, 255};
  // A reference yields its fallback colour, and a fallback of none yields no colour.
  EXPECT_EQ(Paint::solid(*Paint::parse("url(#a) none"), current), std::nullopt);
  EXPECT_EQ(Paint::solid(*Paint::parse("url(#a) blue"), current), (Color{0, 0, 255, 255}));
  EXPECT_EQ(Paint::solid(*Paint::parse("url(#a) currentColor"), current), current);
  EXPECT_EQ(Paint::solid(*Paint::parse("context-fill"), current), std::nullopt);
  EXPECT_EQ(Paint::solid(*Paint::parse("currentcolor"), current), current);
}

// Through the cascade: presentation attributes, inheritance, and non-inherited properties.
TEST(SvgStyleCascade, AttributesInheritAndReset) {
  // Not named again, but it stays alive until the test ends, and so during the cascade update.
  const svg_scene_testing::Presentation presentation;
  auto doc = ulvo_testing::xml_document(
      R"X(<svg xmlns="http://www.w3.org/2000/svg" fill="red" stroke-width="2em" font-size="10">)X"
      R"X(<g id="g" mask="url(#m)" stroke="blue"><rect id="r" style="fill-opacity: 50%"/></g></svg>)X");
  ASSERT_TRUE(doc) << doc.error();
  ulvo::style::cascade::Cascade cascade;
  ulvo::style::cascade::CascadeInputs inputs;
  cascade.update_at(*doc, inputs, 0, std::nullopt);
  const auto* g = cascade.map().get(*ulvo_testing::by_id(*doc, "g"));
  const auto* r = cascade.map().get(*ulvo_testing::by_id(*doc, "r"));
  ASSERT_TRUE(g && r);
  // The mask is stored as the bare id, without the url(#) around it. It stays on g, while r still
  // gets its fill from the root and its stroke from g.
  EXPECT_EQ(of(*g).mask, "m");
  EXPECT_FALSE(of(*r).mask);
  EXPECT_EQ(of(*r).fill, Paint::of({255, 0, 0, 255}));
  EXPECT_EQ(of(*r).stroke.kind, Paint::Kind::Color);
  EXPECT_EQ(of(*r).fill_opacity, 0.5f);
  // 2em at the root's font size 10, inherited as px.
  EXPECT_EQ(of(*r).stroke_width, (Length{20, Unit::Px}));
}

}  // namespace svg_style_test
