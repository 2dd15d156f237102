// Change classes of restyled nodes, and the text shown under text-transform.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ulvo/style/change.hpp"
#include "ulvo/style/math.hpp"
#include "ulvo/style/text_transform.hpp"

namespace style_change_test {

using namespace ulvo::style;

// A failed parse makes value() throw, so a typo in a case ends the test instead of comparing a
// fallback length. Each call parses anew, and two calls with the same text give separate calc
// trees.
Length calc(const char* text) { return math::length(text, math::LengthContext{}, true, true).value(); }

// Each row edits a copy of one base style and names the exact class that classify() must return. A
// class that is too strong fails as surely as one that is too weak, because a PAINT row does not
// accept LAYOUT.
TEST(ChangeClass, PaintOrLayout) {
  struct Case {
    const char* what;
    // Edits the style in place. It receives a copy of the base, so a row starts from initial
    // values apart from the calc width.
    std::function<void(ComputedStyle&)> change;
    std::uint8_t want;
  };
  // The class depends on which field differs, not on whether the difference would show. The
  // outline row is PAINT although the initial outline style is None, and the border style row is
  // LAYOUT although the initial border width is 0. For scrollbar visibility the value counts too:
  // from the initial setting, Interaction is PAINT but Never is LAYOUT.
  const Case cases[] = {
      {"nothing", [](ComputedStyle&) {}, change::EQUAL},
      {"color", [](ComputedStyle& s) { s.color = Color::rgba(1, 2, 3); }, change::PAINT},
      {"background", [](ComputedStyle& s) { s.background_color = Color::black(); }, change::PAINT},
      {"opacity", [](ComputedStyle& s) { s.opacity = 0.5f; }, change::PAINT},
      {"box-shadow", [](ComputedStyle& s) { s.box_shadow.push_back({}); }, change::PAINT},
      {"visibility", [](ComputedStyle& s) { s.visibility = Visibility::Hidden; }, change::PAINT},
      {"cursor", [](ComputedStyle& s) { s.cursor = Cursor::Pointer; }, change::PAINT},
      {"outline", [](ComputedStyle& s) { s.outline_width = 9; }, change::PAINT},
      {"border colour", [](ComputedStyle& s) { s.border_colors.left = Color::black(); }, change::PAINT},
      {"width", [](ComputedStyle& s) { s.width = Length::Px(100); }, change::LAYOUT},
      {"font-size", [](ComputedStyle& s) { s.font_size = 17; }, change::LAYOUT},
      {"white-space", [](ComputedStyle& s) { s.white_space = WhiteSpace::Pre; }, change::LAYOUT},
      {"letter-spacing", [](ComputedStyle& s) { s.letter_spacing = 1; }, change::LAYOUT},
      {"grid rows", [](ComputedStyle& s) { s.grid_template_rows = {Track::Fr(1)}; }, change::LAYOUT},
      {"border style", [](ComputedStyle& s) { s.border_style.top = BorderStyle::None; }, change::LAYOUT},
      {"text-overflow", [](ComputedStyle& s) { s.text_overflow = visual::TextOverflow::Ellipsis; }, change::LAYOUT},
      {"scrollbar always to interaction", [](ComputedStyle& s) { s.scrollbar.visibility = scrollbar::ScrollbarVisibility::Interaction; }, change::PAINT},
      {"scrollbar always to never", [](ComputedStyle& s) { s.scrollbar.visibility = scrollbar::ScrollbarVisibility::Never; }, change::LAYOUT},
      {"scrollbar thumb colour", [](ComputedStyle& s) { s.scrollbar.thumb_color = Color::black(); }, change::PAINT},
      {"scrollbar hide delay", [](ComputedStyle& s) { s.scrollbar.hide_delay = 1; }, change::PAINT},
      {"popup row height", [](ComputedStyle& s) { s.select_popup.row_height = 20; }, change::LAYOUT},
      {"popup width", [](ComputedStyle& s) { s.select_popup.width = 200; }, change::PAINT},
      {"popup padding", [](ComputedStyle& s) { s.select_popup.padding_left = 0; }, change::LAYOUT},
      {"select indicator", [](ComputedStyle& s) { s.select_indicator = SelectIndicator::None; }, change::PAINT},
      {"before added", [](ComputedStyle& s) { s.before = PseudoStyle(ComputedStyle{}); }, change::LAYOUT},
      {"calc width parsed again", [](ComputedStyle& s) { s.width = calc("calc(50% - 1px)"); }, change::EQUAL},
  };
  ComputedStyle base;
  // Gives the last row something to match: it parses the same text into a second tree, so EQUAL
  // holds only if calc trees are compared by content and not by pointer.
  base.width = calc("calc(50% - 1px)");
  for (const Case& c : cases) {
    // A fresh copy for each row keeps one change from leaking into the next.
    ComputedStyle next = base;
    c.change(next);
    EXPECT_EQ(change::classify(base, next), c.want) << c.what;
    // The class must not depend on direction. Swapping also covers the reverse edit, so "before
    // added" checks the removal of a pseudo-element as well.
    EXPECT_EQ(change::classify(next, base), c.want) << c.what << " (swapped)";
  }

  // An overlay bar takes no room, but stops being shown at never.
  ComputedStyle overlay;
  // Set on the style that both sides are copied from, so visibility is the only difference in the
  // two checks below.
  overlay.scrollbar.overlay = true;
  ComputedStyle never = overlay;
  never.scrollbar.visibility = scrollbar::ScrollbarVisibility::Never;
  EXPECT_EQ(change::classify(overlay, never), change::LAYOUT);
  ComputedStyle interaction = overlay;
  interaction.scrollbar.visibility = scrollbar::ScrollbarVisibility::Interaction;
  EXPECT_EQ(change::classify(overlay, interaction), change::PAINT);

  // Any difference inside a pseudo-element style is a layout change.
  ComputedStyle with_before;
  with_before.before = PseudoStyle(ComputedStyle{});
  ComputedStyle coloured_before;
  ComputedStyle inner;
  // On the element itself a colour change is PAINT, as the table shows. The same change inside
  // `before` must come out as LAYOUT.
  inner.color = Color::rgba(9, 9, 9);
  coloured_before.before = PseudoStyle(inner);
  EXPECT_EQ(change::classify(with_before, coloured_before), change::LAYOUT);
}

using visual::TextTransform;

// Checks the transformed text together with the map that links byte offsets in the source to byte
// offsets in the shown text.
TEST(TextTransform, ShownTextAndOffsetMap) {
  struct Case {
    TextTransform transform;
    // The character just before the source, which decides whether Capitalize is already inside a
    // word: after 'a', "bc" stays as it is, after a space it becomes "Bc". With nullopt the source
    // starts a word.
    std::optional<char32_t> previous;
    std::string source;
    std::string shown;
  };
  // An ASCII apostrophe continues a word but U+2019 starts a new one, and a digit or superscript
  // two counts as part of the word. Capitalize uses the full uppercase form, so U+01C6 becomes
  // U+01C4 and a leading sharp s becomes "SS". Lowercase gives a final sigma no special form. The
  // invalid byte 0xFF passes through unchanged; its literal is split because "\xffb" would read as
  // one longer hex escape.
  const Case cases[] = {
      {TextTransform::Capitalize, std::nullopt, "hello world-wide", "Hello World-Wide"},
      {TextTransform::Capitalize, std::nullopt, "don't stop", "Don't Stop"},
      {TextTransform::Capitalize, std::nullopt, "don\u2019t", "Don\u2019T"},
      {TextTransform::Capitalize, std::nullopt, "3rd place", "3rd Place"},
      {TextTransform::Capitalize, U'a', "bc", "bc"},
      {TextTransform::Capitalize, U' ', "bc", "Bc"},
      {TextTransform::Capitalize, U'\u00b2', "x", "x"},
      {TextTransform::Capitalize, std::nullopt, "\u01c6", "\u01c4"},
      {TextTransform::Capitalize, std::nullopt, "mIXED", "MIXED"},
      {TextTransform::Capitalize, std::nullopt, "\u00dfa", "SSa"},
      {TextTransform::Uppercase, std::nullopt, "stra\u00dfe", "STRASSE"},
      {TextTransform::Uppercase, std::nullopt, "\ufb01x", "FIX"},
      {TextTransform::Uppercase, std::nullopt, "\u0149", "\u02bcN"},
      {TextTransform::Lowercase, std::nullopt, "\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c3"},
      {TextTransform::Lowercase, std::nullopt, "ABC \u0130", "abc i\u0307"},
      {TextTransform::None, std::nullopt, "MiXeD", "MiXeD"},
      {TextTransform::Uppercase, std::nullopt, "", ""},
      {TextTransform::Uppercase, std::nullopt, "a\xff" "b", "A\xff" "B"},
  };
  for (const Case& c : cases) {
    const visual::Transformed t = visual::apply(c.transform, c.source, c.previous);
    EXPECT_EQ(t.text, c.shown) << c.source;
    // Stops here on an empty map, since back() would then be undefined. Even an empty source has
    // one entry.
    ASSERT_FALSE(t.map.empty());
    // The last entry pairs the two ends in bytes. For U+0149 that is (2, 3): two source bytes
    // become a two-byte apostrophe and "N".
    EXPECT_EQ(t.map.back(), std::make_pair(c.source.size(), c.shown.size())) << c.source;
    for (std::size_t i = 1; i < t.map.size(); ++i) {
      // Source offsets rise strictly, so no source position is listed twice. Shown offsets need
      // only never go back.
      EXPECT_LT(t.map[i - 1].first, t.map[i].first) << c.source;
      EXPECT_LE(t.map[i - 1].second, t.map[i].second) << c.source;
    }
  }
  using Map = std::vector<std::pair<std::size_t, std::size_t>>;
  // The ligature takes three bytes and becomes the two bytes of "FI", so "x" moves from 3 to 2 and
  // the end from 4 to 3. No entry points inside the ligature.
  EXPECT_EQ(visual::apply(TextTransform::Uppercase, "\ufb01x", std::nullopt).map, (Map{{0, 0}, {3, 2}, {4, 3}}));
  EXPECT_EQ(visual::apply(TextTransform::Uppercase, "", std::nullopt).map, (Map{{0, 0}}));
  // None still builds a full map. Offset 2 is absent because it lies inside the two-byte letter.
  EXPECT_EQ(visual::apply(TextTransform::None, "a\u00e9b", std::nullopt).map, (Map{{0, 0}, {1, 1}, {3, 3}, {4, 4}}));
  // Two bytes become two letters, yet there is no entry for the second "S", as it has no source
  // position of its own.
  EXPECT_EQ(visual::apply(TextTransform::Uppercase, "\u00df!", std::nullopt).map, (Map{{0, 0}, {2, 2}, {3, 3}}));
}

}  // namespace style_change_test
