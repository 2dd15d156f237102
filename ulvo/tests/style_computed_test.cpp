/*
 * Checks how a ComputedStyle behaves as a value: what a fresh one holds, what a child takes from
 * its parent, and how equality and copying treat the data a style points to. Calc trees are shared
 * between copies but compared by content, while pseudo-element styles and the SVG record are
 * cloned. A child is built in a fixed order: inherit_from() first, then its own values such as the
 * font size, then finish(), which settles whatever depends on them. FakeSvg fills the SVG slot so
 * that the tests can observe this order and the cloning.
 */
#include "ulvo/style/computed.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "ulvo/style/math.hpp"

namespace style_computed_test {

using namespace ulvo::style;

// Uses EXPECT because a gtest ASSERT cannot return from a function that yields a value. On a
// failed parse the test is marked as failed and goes on with an auto length.
Length calc(const char* text) {
  auto length = math::length(text, math::LengthContext{}, true, true);
  EXPECT_TRUE(length.has_value()) << text;
  return length.value_or(Length::Auto());
}

TEST(ComputedStyle, InitialValues) {
  const ComputedStyle s;
  EXPECT_EQ(s.display, Display::Block);
  EXPECT_EQ(s.position, Position::Static);
  for (const Length* l : {&s.width, &s.height, &s.min_width, &s.min_height, &s.max_width, &s.max_height,
                          &s.flex_basis, &s.inset.top, &s.inset.left}) {
    EXPECT_TRUE(l->is_auto());
  }
  // Margins start at zero pixels and not at auto, unlike the sizes and insets above.
  EXPECT_EQ(s.margin, Edges<Length>::all(Length::Px(0)));
  EXPECT_EQ(s.padding, Edges<Length>::all(Length::Px(0)));
  EXPECT_EQ(s.border_width, Edges<float>::all(0));
  // Borders start solid with zero width, so setting a width alone is enough to get a border that
  // survives finish().
  EXPECT_EQ(s.border_style, Edges<BorderStyle>::all(BorderStyle::Solid));
  EXPECT_EQ(s.border_color, Color::rgba(0, 0, 0, 255));
  EXPECT_EQ(s.outline_width, 3);
  EXPECT_EQ(s.outline_style, OutlineStyle::None);
  EXPECT_EQ(s.opacity, 1);
  EXPECT_EQ(s.color, Color::rgba(0, 0, 0, 255));
  EXPECT_EQ(s.background_color, Color::rgba(0, 0, 0, 0));
  EXPECT_EQ(s.font_size, 16);
  EXPECT_EQ(s.font_weight, 400);
  EXPECT_EQ(s.line_height, LineHeight::Normal());
  EXPECT_TRUE(s.aspect_ratio_auto);
  EXPECT_FALSE(s.aspect_ratio.has_value());
  EXPECT_EQ(s.scrollbar.width, 12);
  EXPECT_EQ(s.scrollbar.hit_width, 12);
  EXPECT_EQ(s.scrollbar.hide_delay, 900);
  EXPECT_EQ(s.range_thumb_width, 20);
  EXPECT_EQ(s.range_thumb_height, 20);
  EXPECT_EQ(s.range_thumb_radius, 10);
  EXPECT_EQ(s.range_track_height, 4);
  EXPECT_EQ(s.select_popup.background, Color::rgba(255, 255, 255, 255));
  EXPECT_EQ(s.select_popup.border_color, Color::rgba(128, 128, 128, 255));
  EXPECT_EQ(s.select_popup.disabled_color, Color::rgba(160, 160, 160, 255));
  EXPECT_EQ(s.select_popup.highlight, Color::rgba(76, 141, 255, 255));
  EXPECT_EQ(s.select_popup.max_height, 320);
  EXPECT_EQ(s.select_popup.border_width, 1);
  EXPECT_EQ(s.select_popup.padding_left, 4);
  EXPECT_EQ(s.select_popup.padding_right, 4);
  EXPECT_EQ(s.select_popup.separator_color, Color::transparent());
  // Comparing addresses shows that each call returns the same object. The next check shows that
  // its content matches a freshly built style.
  EXPECT_EQ(&ComputedStyle::shared_default(), &ComputedStyle::shared_default());
  EXPECT_EQ(ComputedStyle::shared_default(), s);
}

// finish() settles fields that depend on each other, so it has to run after they have been set.
TEST(ComputedStyle, FinishPairsOverflowAndClearsBordersWithoutStyle) {
  struct Case {
    Overflow x, y, want_x, want_y;
  };
  // If just one axis is Visible, it becomes Auto: Hidden with Visible gives Hidden with Auto. Two
  // Visible axes stay as they are, and so does a pair without Visible.
  const Case cases[] = {
      {Overflow::Hidden, Overflow::Visible, Overflow::Hidden, Overflow::Auto},
      {Overflow::Visible, Overflow::Scroll, Overflow::Auto, Overflow::Scroll},
      {Overflow::Visible, Overflow::Visible, Overflow::Visible, Overflow::Visible},
      {Overflow::Hidden, Overflow::Scroll, Overflow::Hidden, Overflow::Scroll},
  };
  for (const Case& c : cases) {
    ComputedStyle s;
    s.overflow_x = c.x;
    s.overflow_y = c.y;
    s.finish();
    EXPECT_EQ(s.overflow_x, c.want_x);
    EXPECT_EQ(s.overflow_y, c.want_y);
  }
  ComputedStyle s;
  s.border_width = Edges<float>::all(5);
  // A side with style None loses its width, so only the top goes from 5 to 0 and the other sides
  // keep 5.
  s.border_style.top = BorderStyle::None;
  s.finish();
  EXPECT_EQ(s.border_width, (Edges<float>{0, 5, 5, 5}));
}

TEST(ComputedStyle, InheritsOnlyTheInheritedFields) {
  ComputedStyle parent;
  parent.color = Color::rgba(1, 2, 3);
  parent.font_size = 20;
  parent.font_family = FontFamily::Named("Georgia");
  parent.text_indent = calc("calc(10% + 2px)");
  parent.direction = Direction::Rtl;
  parent.scrollbar.width = 6;
  // From here on the fields are not inherited. Each gets a value unlike the initial one, so a
  // field copied by mistake would show up in the child.
  parent.margin.top = Length::Px(5);
  parent.border_width.top = 2;
  parent.opacity = 0.5f;
  parent.text_decoration_line = TextDecorationLine::Underline;
  parent.select_popup.radius = 4;

  ComputedStyle child;
  // The child is still in its initial state here, so the non-inherited fields checked below must
  // keep their initial values.
  child.inherit_from(parent);
  EXPECT_EQ(child.color, parent.color);
  EXPECT_EQ(child.font_size, 20);
  EXPECT_EQ(child.font_family, FontFamily::Named("Georgia"));
  EXPECT_EQ(child.direction, Direction::Rtl);
  EXPECT_EQ(child.scrollbar.width, 6);
  // The calc tree is shared, not copied.
  EXPECT_EQ(child.text_indent.calc.get(), parent.text_indent.calc.get());
  EXPECT_EQ(child.margin.top, Length::Px(0));
  EXPECT_EQ(child.border_width.top, 0);
  EXPECT_EQ(child.opacity, 1);
  EXPECT_EQ(child.text_decoration_line, TextDecorationLine::None);
  EXPECT_EQ(child.select_popup.radius, 0);
}

TEST(ComputedStyle, EqualityIsStructural) {
  ComputedStyle a;
  ComputedStyle b;
  a.width = calc("calc(100% - 20px)");
  b.width = calc("calc(100% - 20px)");
  // Makes sure the trees are separate objects. Otherwise the equality below could pass by pointer
  // alone.
  ASSERT_NE(a.width.calc.get(), b.width.calc.get());
  EXPECT_EQ(a, b);
  b.width = calc("calc(100% - 21px)");
  EXPECT_NE(a, b);

  // 0 and -0 are equal numbers.
  ComputedStyle c;
  // Comparing the raw bytes would tell the two zeros apart, so this pins numeric comparison.
  c.letter_spacing = -0.0f;
  EXPECT_EQ(c, ComputedStyle{});

  ComputedStyle with_after;
  ComputedStyle after;
  after.content = true;
  with_after.after = PseudoStyle(after);
  EXPECT_NE(with_after, ComputedStyle{});
  ComputedStyle other_after = with_after;
  EXPECT_EQ(other_after, with_after);
  after.color = Color::rgba(9, 9, 9);
  // Both styles now have an `after`, but with different colours, so its content must be compared
  // and not just its presence.
  other_after.after = PseudoStyle(after);
  EXPECT_NE(other_after, with_after);

  ComputedStyle named;
  // A family named "serif" and the generic serif family stay distinct although they share a word.
  named.font_family = FontFamily::Named("serif");
  ComputedStyle generic;
  generic.font_family = FontFamily::Generic(GenericFamily::Serif);
  EXPECT_NE(named, generic);

  ComputedStyle counted;
  counted.grid_template_columns = {Track::Repeat({Track::Fr(1)}, RepeatKind::Count, 2)};
  ComputedStyle counted3 = counted;
  // The tracks inside the repeat stay the same. Only the count differs, 3 against 2, and that
  // alone must break equality.
  counted3.grid_template_columns[0].count = 3;
  EXPECT_NE(counted, counted3);
  ComputedStyle fill = counted;
  fill.grid_template_columns[0] = Track::Repeat({Track::Fr(1)}, RepeatKind::AutoFill, 0);
  EXPECT_NE(counted, fill);
}

TEST(ComputedStyle, CopyIsDeepAndIndependent) {
  // Lives on the heap so that it can be destroyed before the copy is read.
  auto source = std::make_unique<ComputedStyle>();
  ComputedStyle before;
  before.content = true;
  before.font_family = FontFamily::Named("Inner Face");
  source->before = PseudoStyle(before);
  source->font_family = FontFamily::Named("Outer Face");
  source->grid_template_rows = {Track::Repeat({Track::Px(10), Track::MinMax(Track::Auto(), Track::Fr(1))},
                                              RepeatKind::Count, 3)};
  source->width = calc("calc(50% - 1px)");
  const ComputedStyle copy = *source;
  EXPECT_EQ(copy, *source);
  // The nested style is cloned, while the calc tree on the next line keeps the same address in
  // both.
  EXPECT_NE(copy.before.get(), source->before.get());
  EXPECT_EQ(copy.width.calc.get(), source->width.calc.get());
  // After this the copy must stand alone. The calc tree survives because the copy holds a share of
  // it.
  source.reset();
  EXPECT_EQ(copy.before->font_family, FontFamily::Named("Inner Face"));
  EXPECT_EQ(copy.font_family, FontFamily::Named("Outer Face"));
  EXPECT_EQ(copy.grid_template_rows[0].tracks[1].maximum(), Track::Fr(1));
  // 50% of 200 is 100, less 1px gives 99.
  EXPECT_EQ(copy.width.calc->evaluate(200), 99);
}

// A record standing in for the SVG module's, to check what computed styles do with it.
struct FakeSvg final : SvgSubStyle {
  float stroke_em = 0;  // a stroke width in em, turned into px by finish
  float stroke_px = 1;
  bool inherited_flag = false;

  std::unique_ptr<SvgSubStyle> clone() const override { return std::make_unique<FakeSvg>(*this); }
  bool equals(const SvgSubStyle& other) const override {
    // The cast is unchecked, so both records compared must be FakeSvg.
    const auto& o = static_cast<const FakeSvg&>(other);
    return stroke_em == o.stroke_em && stroke_px == o.stroke_px && inherited_flag == o.inherited_flag;
  }
  bool is_initial() const override { return equals(FakeSvg{}); }
  // Copies the whole record, including an unresolved em width, and sets the flag so that a test
  // can tell this path from a plain clone().
  std::unique_ptr<SvgSubStyle> inherited() const override {
    auto child = std::make_unique<FakeSvg>(*this);
    child->inherited_flag = true;
    return child;
  }
  // Clearing the em value makes a second call harmless: the pixel width is not computed again.
  void resolve_font_units(float font_size) override {
    if (stroke_em != 0) stroke_px = stroke_em * font_size;
    stroke_em = 0;
  }
};

TEST(ComputedStyle, SvgSubStyleThroughItsSeam) {
  ComputedStyle with_initial;
  with_initial.svg.reset(std::make_unique<FakeSvg>());
  // An empty slot is the initial record.
  EXPECT_EQ(with_initial, ComputedStyle{});

  ComputedStyle parent;
  auto record = std::make_unique<FakeSvg>();
  record->stroke_em = 2;
  parent.svg.reset(std::move(record));
  parent.font_size = 30;
  EXPECT_NE(parent, ComputedStyle{});

  ComputedStyle child;
  child.inherit_from(parent);
  // The order matters. inherit_from() brings font size 30 and a stroke of 2em, this line replaces
  // the size, and finish() then resolves 2 * 10 = 20. Resolving before this line would give 60.
  child.font_size = 10;
  child.finish();
  const auto* svg = static_cast<const FakeSvg*>(child.svg.get());
  ASSERT_NE(svg, nullptr);
  EXPECT_TRUE(svg->inherited_flag);
  // The element's own final font size, not the parent's.
  EXPECT_EQ(svg->stroke_px, 20);

  const ComputedStyle copy = child;
  // Each style owns its record, so a copy gets a clone that compares equal but has another
  // address.
  EXPECT_NE(copy.svg.get(), child.svg.get());
  EXPECT_EQ(copy, child);
}

}  // namespace style_computed_test
