/*
 * Checks the layout engine at three levels: turning a computed style into an engine style,
 * resolving math expressions through a tree's registry, and laying out small trees built by hand.
 * Children are inserted before their parent, since the parent takes their indices. A View then
 * runs layout_root, which fills the caches and layouts that the tests read back from the Tree. The
 * image sizing test skips that path and hands its style and input straight to the replaced-element
 * function. Most expected numbers are small enough to work out by hand.
 */
#include "ulvo/layout/engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ulvo/style/math.hpp"
#include "ulvo/text/inline.hpp"

namespace layout_engine_test {

namespace bl = platform::boxlayout;
using ulvo::layout::to_engine_style;
using ulvo::layout::engine::FixedLeaf;
using ulvo::layout::engine::ImageLeaf;
using ulvo::layout::engine::TextLeaf;
using ulvo::layout::engine::Tree;
using ulvo::layout::engine::View;
using ulvo::style::ComputedStyle;
using ulvo::style::Length;
using ulvo::style::Track;

// The engine style has auto for margins and sizes but not for padding, so an auto padding has to
// come out as a length of 0. Percentages change scale on the way: 50 becomes 0.5 and 25 becomes
// 0.25.
TEST(EngineStyle, LengthsKeepAutoOnlyWhereTheEngineTakesIt) {
  ComputedStyle s;
  s.padding.left = Length::Auto();
  s.padding.top = Length::Percent(50);
  s.margin.left = Length::Auto();
  s.margin.top = Length::Px(3);
  s.width = Length::Percent(25);
  const bl::Style e = to_engine_style(s);
  EXPECT_EQ(e.padding.left, bl::LengthPercentage::length(0));
  EXPECT_EQ(e.padding.top, bl::LengthPercentage::percent(0.5f));
  EXPECT_TRUE(e.margin.left.is_auto());
  EXPECT_EQ(e.margin.top, bl::LengthPercentageAuto::length(3));
  EXPECT_EQ(e.size.width, bl::Dimension::percent(0.25f));
  // Height was never set, so this pins the default: an untouched size is auto, and an untouched
  // ratio is absent rather than zero.
  EXPECT_TRUE(e.size.height.is_auto());
  EXPECT_FALSE(e.aspect_ratio);
}

TEST(EngineStyle, DisplaysAndOverflowsMapOntoTheEngine) {
  using D = ulvo::style::Display;
  // The inline kinds fall onto the box they lay out inside: InlineBlock and Inline become Block,
  // InlineFlex becomes Flex. ListItem is laid out as Block too.
  const std::pair<D, bl::Display> displays[] = {
      {D::Block, bl::Display::Block},  {D::ListItem, bl::Display::Block}, {D::Inline, bl::Display::Block},
      {D::InlineBlock, bl::Display::Block}, {D::InlineFlex, bl::Display::Flex}, {D::Flex, bl::Display::Flex},
      {D::Grid, bl::Display::Grid},    {D::None, bl::Display::None},
  };
  for (const auto& [computed, engine] : displays) {
    ComputedStyle s;
    s.display = computed;
    // The number of the computed display is printed on failure, which tells the rows of the loop
    // apart.
    EXPECT_EQ(to_engine_style(s).display, engine) << static_cast<int>(computed);
  }

  using O = ulvo::style::Overflow;
  // Room for a bar is taken under Scroll alone, and then only if the bar is not an overlay, is not
  // set to Never and has a width. Auto maps to Hidden with no gutter, so its content keeps the
  // full width.
  const struct {
    const char* name;
    O overflow;
    bool overlay;
    ulvo::style::scrollbar::ScrollbarVisibility visibility;
    float width;
    bl::Overflow engine;
    float gutter;
  } cases[] = {
      {"auto reserves nothing", O::Auto, false, {}, 12, bl::Overflow::Hidden, 0},
      {"hidden", O::Hidden, false, {}, 12, bl::Overflow::Hidden, 0},
      {"scroll reserves the bar", O::Scroll, false, {}, 12, bl::Overflow::Scroll, 12},
      {"scroll, overlay", O::Scroll, true, {}, 12, bl::Overflow::Scroll, 0},
      {"scroll, never shown", O::Scroll, false, ulvo::style::scrollbar::ScrollbarVisibility::Never, 12,
       bl::Overflow::Scroll, 0},
      {"scroll, zero width", O::Scroll, false, {}, 0, bl::Overflow::Scroll, 0},
  };
  for (const auto& c : cases) {
    ComputedStyle s;
    // Only the vertical overflow is set. A vertical bar takes horizontal room, which is why the
    // check below reads the gutter's width.
    s.overflow_y = c.overflow;
    s.scrollbar.overlay = c.overlay;
    s.scrollbar.visibility = c.visibility;
    s.scrollbar.width = c.width;
    const bl::Style e = to_engine_style(s);
    EXPECT_EQ(e.overflow.y, c.engine) << c.name;
    EXPECT_EQ(e.scrollbar_gutter().width, c.gutter) << c.name;
  }
}

TEST(EngineStyle, GridTracksAndPlacements) {
  ComputedStyle s;
  // Each entry tests one rule. A bare fraction gets an automatic minimum, a fraction used as a
  // minimum also turns automatic, and a percentage fills both ends of the track size, 10 becoming
  // 0.1.
  s.grid_template_columns = {Track::Fr(1), Track::MinMax(Track::Px(100), Track::Fr(1)),
                             Track::MinMax(Track::Fr(1), Track::Px(200)), Track::Percent(10),
                             Track::Repeat({Track::Px(5), Track::Auto()}, ulvo::style::RepeatKind::AutoFit, 0)};
  s.grid_row = ulvo::style::GridLines::Start(3);
  s.grid_column = ulvo::style::GridLines::StartEnd(1, 3);
  const bl::Style e = to_engine_style(s);
  using LPA = bl::LengthPercentageAuto;
  using Max = bl::MaxTrackSizing;
  // The repeat stays one component with its two tracks inside, so there are five entries, not six.
  // This must stop the test on failure, because the lines below index up to 4.
  ASSERT_EQ(e.grid_template_columns.size(), 5u);
  EXPECT_EQ(e.grid_template_columns[0].single, (bl::TrackSize{LPA::automatic(), Max::fraction(1)}));
  EXPECT_EQ(e.grid_template_columns[1].single, (bl::TrackSize{LPA::length(100), Max::fraction(1)}));
  EXPECT_EQ(e.grid_template_columns[2].single, (bl::TrackSize{LPA::automatic(), Max::length(200)}));
  EXPECT_EQ(e.grid_template_columns[3].single, (bl::TrackSize{LPA::percent(0.1f), Max::percent(0.1f)}));
  const auto& repeat = e.grid_template_columns[4];
  EXPECT_EQ(repeat.kind, bl::TemplateComponent::Kind::Repeat);
  EXPECT_EQ(repeat.count.kind, bl::RepeatCount::Kind::AutoFit);
  EXPECT_EQ(repeat.tracks, (std::vector<bl::TrackSize>{{LPA::length(5), Max::length(5)}, {LPA::automatic(), Max::automatic()}}));
  EXPECT_EQ(e.grid_row.start, bl::GridPlacement::at(3));
  // A placement given by its start alone leaves the end automatic instead of filling in a line
  // number.
  EXPECT_EQ(e.grid_row.end, bl::GridPlacement::automatic());
  EXPECT_EQ(e.grid_column.start, bl::GridPlacement::at(1));
  EXPECT_EQ(e.grid_column.end, bl::GridPlacement::at(3));
}

TEST(EngineRegistry, CalcValuesResolveThroughTheirSharedTreeAndAreClamped) {
  using ulvo::style::math::Expression;
  ComputedStyle s;
  // An infinite result must not reach layout, so resolving clamps it to the largest finite float,
  // the number expected below.
  s.width = Length::Calc(std::make_shared<const Expression>(Expression::Px(std::numeric_limits<float>::infinity())));
  s.margin.left = Length::Calc(std::make_shared<const Expression>(
      Expression::Sum(Expression::Percent(50), Expression::Px(-10))));
  Tree tree;
  // This has to come before s is reset: s holds the test's only pointers to both expressions,
  // while the engine style carries ids that resolve only for registered expressions.
  tree.register_style(s);
  const bl::Style e = to_engine_style(s);
  s = ComputedStyle();  // the registry keeps the expressions alive
  EXPECT_EQ(ulvo::layout::engine::resolve(tree.registry(), e.size.width.calc_id(), 0), 3.4028234663852886e38f);
  // The basis is 200, so 50% gives 100 and the sum with -10 gives 90.
  EXPECT_EQ(ulvo::layout::engine::resolve(tree.registry(), e.margin.left.calc_id(), 200), 90);
}

TEST(EngineRegistry, AnUnregisteredExpressionStops) {
  using ulvo::style::math::Expression;
  auto expression = std::make_shared<const Expression>(Expression::Px(1));
  Tree tree;
  // Making an id needs no registration, but resolving it does. The death check runs the statement
  // in a child process, so the stop does not end the whole test run, and it matches the text
  // against that process's error output.
  EXPECT_DEATH(ulvo::layout::engine::resolve(tree.registry(), ulvo::layout::engine::calc_id(expression), 0),
               "registered CSS math expression");
}

// The tree is root, then parent, then the siblings a and b. A change to a can alter its own size
// and that of everything above it, so those caches must go, while b's result still holds and is
// kept.
TEST(EngineTree, ChangingAStyleClearsTheCachesOfAncestorsOnly) {
  Tree tree;
  const std::size_t a = tree.insert({}, {}, FixedLeaf{1, 1});
  const std::size_t b = tree.insert({}, {}, FixedLeaf{1, 1});
  const std::size_t parent = tree.insert({}, {a, b}, {});
  const std::size_t root = tree.insert({}, {parent}, {});
  std::vector<ulvo::text::inline_::InlineContent> contents;
  View view(tree, contents, nullptr);
  view.layout_root(root, {bl::AvailableSpace::definite(100), bl::AvailableSpace::definite(100)});
  // Without this check the empty caches expected below would prove nothing, since a cache that was
  // never filled is empty as well.
  for (std::size_t n : {a, b, parent, root}) ASSERT_FALSE(tree.cache(n).is_empty()) << n;
  bl::Style wider;
  wider.size.width = bl::Dimension::length(5);
  tree.set_style(a, wider);
  EXPECT_TRUE(tree.cache(a).is_empty());
  EXPECT_TRUE(tree.cache(parent).is_empty());
  EXPECT_TRUE(tree.cache(root).is_empty());
  EXPECT_FALSE(tree.cache(b).is_empty());
}

// A 25% track of a definite 400 px is 100 px, so four fit and the fifth item wraps to y = 10,
// below a row of 10 px items. With no definite width the percentage has nothing to divide, one
// track is made, and the items stack 10 px apart.
TEST(EngineView, AutoFillPercentTracksNeedADefiniteWidth) {
  const struct {
    const char* name;
    std::optional<float> width;  // none: max-content room
    std::vector<std::pair<float, float>> origins;
  } cases[] = {
      {"definite 400 px: four 100 px tracks", 400, {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {0, 10}}},
      {"indefinite: one track", std::nullopt, {{0, 0}, {0, 10}, {0, 20}, {0, 30}, {0, 40}}},
  };
  for (const auto& c : cases) {
    Tree tree;
    std::vector<std::size_t> items;
    // Five items are one more than the four tracks, so the wrap itself shows how many tracks were
    // made.
    for (int i = 0; i < 5; ++i) items.push_back(tree.insert({}, {}, FixedLeaf{10, 10}));
    bl::Style grid;
    grid.display = bl::Display::Grid;
    grid.grid_template_columns = {bl::TemplateComponent::repeat(
        {bl::RepeatCount::Kind::AutoFill, 1}, {{bl::LengthPercentageAuto::percent(0.25f), bl::MaxTrackSizing::percent(0.25f)}})};
    const std::size_t root = tree.insert(grid, items, {});
    std::vector<ulvo::text::inline_::InlineContent> contents;
    View view(tree, contents, nullptr);
    const bl::AvailableSpace w = c.width ? bl::AvailableSpace::definite(*c.width) : bl::AvailableSpace::max_content();
    view.layout_root(root, {w, bl::AvailableSpace::max_content()});
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto& l = tree.layout(items[i]);
      EXPECT_EQ(std::make_pair(l.location.x, l.location.y), c.origins[i]) << c.name << " item " << i;
    }
    // A repeat count left fixed at 4 by this layout would be wrong for a later one at another
    // width, so the style must still say AutoFill afterwards.
    EXPECT_EQ(tree.node(root).style().grid_template_columns[0].count.kind, bl::RepeatCount::Kind::AutoFill)
        << "the node's own style is put back";
  }
}

TEST(EngineView, LeavesMeasureByTheirKind) {
  Tree tree;
  bl::Style padded;
  // The sides are given as left, right, top, bottom: 3 + 3 makes the empty leaf 6 wide and 2 + 2
  // makes it 4 high.
  padded.padding = {bl::LengthPercentage::length(3), bl::LengthPercentage::length(3), bl::LengthPercentage::length(2),
                    bl::LengthPercentage::length(2)};
  const std::size_t empty = tree.insert(padded, {}, {});
  const std::size_t fixed = tree.insert({}, {}, FixedLeaf{30, 12});
  bl::Style sized;
  // Both dimensions are set so that the text leaf's size is known without its content. Index 7 is
  // outside the empty contents vector, so dropping either dimension would call for a measurement
  // that has nothing to read.
  sized.size = {bl::Dimension::length(40), bl::Dimension::length(20)};
  const std::size_t text = tree.insert(sized, {}, TextLeaf{7});  // no content 7: it must not be measured
  std::vector<ulvo::text::inline_::InlineContent> contents;
  View view(tree, contents, nullptr);
  const bl::Size<bl::AvailableSpace> room{bl::AvailableSpace::max_content(), bl::AvailableSpace::max_content()};
  // The three nodes have no common parent; each is laid out as a root of its own in the same tree.
  view.layout_root(empty, room);
  view.layout_root(fixed, room);
  view.layout_root(text, room);
  EXPECT_EQ(tree.layout(empty).size, (bl::Size<float>{6, 4}));
  EXPECT_EQ(tree.layout(fixed).size, (bl::Size<float>{30, 12}));
  EXPECT_EQ(tree.layout(text).size, (bl::Size<float>{40, 20}));
}

// Height is left auto so that it has to come from the ratio or the natural size. Equal padding on
// four sides adds twice its value to each axis, but under border-box the preset width already
// includes it.
bl::Style replaced_style(std::optional<float> width, bool border_box, float padding) {
  bl::Style s;
  s.box_sizing = border_box ? bl::BoxSizing::BorderBox : bl::BoxSizing::ContentBox;
  if (width) s.size.width = bl::Dimension::length(*width);
  const auto p = bl::LengthPercentage::length(padding);
  s.padding = {p, p, p, p};
  return s;
}

// The ratio is width over height, so 200 by 100 gives 2, and h must not be zero.
ImageLeaf natural(float w, float h, bool width_auto) { return ImageLeaf{true, w / h, w, h, true, width_auto}; }

TEST(Replaced, SizesFromNaturalSizeRatioAndLimits) {
  bl::Style max_width = replaced_style(400, true, 0);
  max_width.max_size.width = bl::Dimension::length(100);
  // No single scale satisfies both limits for a 100 by 100 image: the minimum width asks for at
  // least 2, the maximum height allows at most 1.5. The natural size is kept and each axis is
  // clamped alone, giving 200 by 100.
  bl::Style conflicting = replaced_style(100, true, 0);
  conflicting.min_size.width = bl::Dimension::length(200);
  conflicting.max_size.height = bl::Dimension::length(150);
  // With padding 10, a border-box width of 100 leaves 80 of content; a natural ratio of 2 gives
  // 40, and padding brings the height to 60. A CSS ratio under border-box divides the full 100
  // instead, giving 50. Under content-box the content is 100 by 50, so the box is 120 by 70. A
  // maximum width of 100 on a 400 by 200 image scales both axes by a quarter.
  const struct {
    const char* name;
    bl::Style style;
    ImageLeaf image;
    // The width already decided by the caller, if any. At 300 it differs from the preset 200, so
    // the height follows it through the ratio: 300 / 2 = 150.
    std::optional<float> known_width;
    bl::Size<float> size;
  } cases[] = {
      {"natural size plus padding", replaced_style(220, true, 10), natural(200, 100, true), std::nullopt, {220, 120}},
      {"a natural ratio applies to the content box", replaced_style(100, true, 10), natural(200, 100, false),
       std::nullopt, {100, 60}},
      {"a CSS ratio under border-box applies to the border box", replaced_style(100, true, 10),
       ImageLeaf{true, 2, 0, 0, false, false}, std::nullopt, {100, 50}},
      {"a CSS ratio under content-box applies to the content box", replaced_style(100, false, 10),
       ImageLeaf{true, 2, 0, 0, false, false}, std::nullopt, {120, 70}},
      {"a maximum scales uniformly", max_width, natural(400, 200, true), std::nullopt, {100, 50}},
      {"conflicting scales keep the natural scale, then clamp", conflicting, natural(100, 100, true), std::nullopt,
       {200, 100}},
      {"a known width equal to the preset one is not definite", replaced_style(200, true, 0), natural(200, 100, true),
       200, {200, 100}},
      {"a stretched known width is definite", replaced_style(200, true, 0), natural(200, 100, true), 300, {300, 150}},
  };
  for (const auto& c : cases) {
    // No node is inserted; style and image are passed in directly below, together with this tree's
    // registry.
    Tree tree;
    std::vector<ulvo::text::inline_::InlineContent> contents;
    View view(tree, contents, nullptr);
    bl::LayoutInput input;
    input.run_mode = bl::RunMode::ComputeSize;
    input.known_dimensions.width = c.known_width;
    input.parent_size = {800, 600};
    input.available_space = {bl::AvailableSpace::definite(800), bl::AvailableSpace::definite(600)};
    const bl::LayoutOutput out = ulvo::layout::replaced::compute(view, input, c.style, &c.image, tree.registry());
    EXPECT_FLOAT_EQ(out.size.width, c.size.width) << c.name;
    EXPECT_FLOAT_EQ(out.size.height, c.size.height) << c.name;
  }
}

}  // namespace layout_engine_test
