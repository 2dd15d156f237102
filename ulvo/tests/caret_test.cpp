/*
 * Checks how a CaretPresentation changes the carets that layout produced: their size, place,
 * radius, colour and opacity, and the clamp to a horizontal area. The first test applies
 * presentations to a single caret with an explicit clip. The second lets decorate find the clip
 * itself, from the text boxes of a layout tree and of a paint geometry. Both start from the caret
 * built by layout_caret, so the expected numbers in both tables depend on its position and size.
 */
#include "ulvo/caret.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ulvo/layout/tree.hpp"

namespace ulvo::caret {
namespace {

layout::Caret shape(float x, float y, float width, float height, float radius, style::Color colour) {
  layout::Caret c;
  c.x = x;
  c.y = y;
  c.width = width;
  c.height = height;
  c.radius = radius;
  c.color = colour;
  return c;
}

// The common starting point: 1 wide and 16 high, so its vertical centre is at 108.
layout::Caret layout_caret() { return shape(50, 100, 1, 16, 0, style::Color::rgba(10, 20, 30, 255)); }

TEST(CaretPresentation, ApplyTable) {
  const struct {
    const char* name;
    // The initialisers give, in order, height, width, radius, offset, opacity, colour and clamp.
    // An empty height or colour keeps the caret's own. A height of 20 moves y from 100 to 98 to
    // keep the centre, and a height of 4 moves it to 106. Opacity scales alpha: 255 * 0.5 is 127.5
    // and becomes 128.
    CaretPresentation p;
    // The area's left edge and width. Clip{10, 100} ends at 110, so a caret 2 wide can start at
    // 108 at most. In an area 1 wide that bound would be 9, left of the area, and the left edge 10
    // wins.
    std::optional<Clip> clip;
    layout::Caret want;
  } cases[] = {
      {"defaults keep the caret", {}, std::nullopt, layout_caret()},
      {"taller caret keeps its centre", {20.0f, 1, 0, {0, 0}, 1, {}, false}, std::nullopt,
       shape(50, 98, 1, 20, 0, style::Color::rgba(10, 20, 30, 255))},
      {"offset", {std::nullopt, 2, 0, {3, -4}, 1, {}, false}, std::nullopt,
       shape(53, 96, 2, 16, 0, style::Color::rgba(10, 20, 30, 255))},
      {"radius limited by half the width", {std::nullopt, 2, 5, {0, 0}, 1, {}, false}, std::nullopt,
       shape(50, 100, 2, 16, 1, style::Color::rgba(10, 20, 30, 255))},
      {"radius limited by half the height", {4.0f, 20, 5, {0, 0}, 1, {}, false}, std::nullopt,
       shape(50, 106, 20, 4, 2, style::Color::rgba(10, 20, 30, 255))},
      {"half opacity rounds up", {std::nullopt, 1, 0, {0, 0}, 0.5f, {}, false}, std::nullopt,
       shape(50, 100, 1, 16, 0, style::Color::rgba(10, 20, 30, 128))},
      {"colour replaced before the opacity", {std::nullopt, 1, 0, {0, 0}, 0.5f, style::Color::rgba(1, 2, 3, 100), false},
       std::nullopt, shape(50, 100, 1, 16, 0, style::Color::rgba(1, 2, 3, 50))},
      {"opacity above 1 saturates", {std::nullopt, 1, 0, {0, 0}, 3, {}, false}, std::nullopt, layout_caret()},
      {"NaN opacity hides", {std::nullopt, 1, 0, {0, 0}, NAN, {}, false}, std::nullopt,
       shape(50, 100, 1, 16, 0, style::Color::rgba(10, 20, 30, 0))},
      {"clamp: left of the area", {std::nullopt, 2, 0, {-100, 0}, 1, {}, true}, Clip{10, 100},
       shape(10, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255))},
      {"clamp: right of the area", {std::nullopt, 2, 0, {200, 0}, 1, {}, true}, Clip{10, 100},
       shape(108, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255))},
      {"clamp: a narrow area keeps its left edge", {std::nullopt, 2, 0, {200, 0}, 1, {}, true}, Clip{10, 1},
       shape(10, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255))},
      {"no clamp without a clip", {std::nullopt, 2, 0, {200, 0}, 1, {}, true}, std::nullopt,
       shape(250, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255))},
      {"clip ignored without clamp", {std::nullopt, 2, 0, {200, 0}, 1, {}, false}, Clip{10, 100},
       shape(250, 100, 2, 16, 0, style::Color::rgba(10, 20, 30, 255))},
  };
  for (const auto& c : cases) {
    // A new caret for each case, since apply changes it in place.
    layout::Caret caret = layout_caret();
    c.p.apply(caret, c.clip);
    EXPECT_EQ(caret, c.want) << c.name;
  }
}

text::TextBox text_of(std::uint64_t node, float x, float width, bool control) {
  text::TextBox box;
  box.node = document::NodeId{node};
  box.rect = {x, 0, width, 20};
  box.is_control = control;
  return box;
}

layout::Caret caret_at(std::uint64_t node, float x) {
  layout::Caret c = layout_caret();
  c.node = document::NodeId{node};
  c.x = x;
  return c;
}

TEST(CaretPresentation, DecorateClampsOnlyTheFocusedControlsCaret) {
  // Moved far right, a clamped caret of width 2 ends at its area's right edge minus 2.
  const CaretPresentation p{std::nullopt, 2, 0, {500, 0}, 1, {}, true};
  const struct {
    const char* name;
    std::vector<text::TextBox> tree_text;  // node 1's text box is the first
    // In the third case the boxes of node 2 and the inline box of node 1 come first and must be
    // passed over. The last box would also match, but would clamp to 8 and not 128, which shows
    // that the first match is used.
    std::vector<text::TextBox> geom_text;
    float tree_x;
    float geom_x;
  } cases[] = {
      {"control text: both clamped to their own areas", {text_of(1, 10, 100, true)},
       {text_of(1, 30, 100, true)}, 108, 128},
      {"the caret's node shows inline text: no clamp", {text_of(1, 10, 100, false)},
       {text_of(1, 30, 100, false)}, 550, 550},
      {"geometry: the first control box of the node counts",
       {text_of(1, 10, 100, true)},
       {text_of(2, 0, 10, true), text_of(1, 0, 10, false), text_of(1, 30, 100, true), text_of(1, 0, 10, true)}, 108, 128},
      {"no text box for the node: no clamp", {text_of(2, 10, 100, true)}, {text_of(2, 30, 100, true)}, 550, 550},
  };
  for (const auto& k : cases) {
    layout::LayoutTree tree;
    tree.text_boxes = ulvo::layout::SharedList<ulvo::text::TextBox>(k.tree_text);
    // Maps the first box's node to index 0. In the last case that node is 2, so looking up the
    // caret's node 1 finds nothing and no clamp applies.
    tree.text_box_of.edit().emplace(tree.text_boxes[0].node, 0);
    tree.caret = caret_at(1, 50);
    // The first of these carets has the same node as the focused control, so a clamp applied by
    // node alone would wrongly move it too.
    tree.carets = {caret_at(1, 50), caret_at(3, 60)};
    layout::base::PaintGeom geom;
    geom.control_text = k.geom_text;
    geom.caret = caret_at(1, 50);
    // The pair stored beside the caret must come through decorate unchanged.
    geom.carets = {{caret_at(3, 60), {0, -4}}};
    p.decorate(tree, geom);
    EXPECT_EQ(tree.caret->x, k.tree_x) << k.name;
    EXPECT_EQ(geom.caret->x, k.geom_x) << k.name;
    // Edit-host carets are restyled, never clamped.
    ASSERT_EQ(tree.carets.size(), 2u);
    EXPECT_EQ(tree.carets[0].x, 550) << k.name;
    EXPECT_EQ(tree.carets[1].x, 560) << k.name;
    EXPECT_EQ(geom.carets[0].first.x, 560) << k.name;
    EXPECT_EQ(geom.carets[0].second, (std::pair<std::int32_t, std::int32_t>{0, -4})) << k.name;
    // Width 2 on all five carets shows that each was restyled, clamped or not.
    for (const layout::Caret* c : {&*tree.caret, &*geom.caret, &tree.carets[0], &tree.carets[1], &geom.carets[0].first})
      EXPECT_EQ(c->width, 2) << k.name;
  }

  // Nothing to decorate: nothing happens.
  layout::LayoutTree empty;
  // Without carets or text boxes decorate must accept both structures and must not create a caret
  // in either.
  layout::base::PaintGeom none;
  p.decorate(empty, none);
  EXPECT_FALSE(empty.caret);
  EXPECT_FALSE(none.caret);
}

}  // namespace
}  // namespace ulvo::caret
