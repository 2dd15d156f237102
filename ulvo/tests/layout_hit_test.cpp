#include <gtest/gtest.h>

#include "layout_helpers.hpp"
#include "ulvo/layout/finish.hpp"

namespace layout_hit_test {

using layout_helpers::Page;
using ulvo::document::NodeId;
using ulvo::layout::ControlState;
using ulvo::layout::LayoutTree;
using ulvo::layout::PopupRows;
using ulvo::layout::Rect;
using ulvo::layout::ScrollInfo;

TEST(FinishPopup, HundredRowsInATwoHundredPixelDropDown) {
  LayoutTree tree;
  ulvo::layout::LayoutBox select;
  select.rect = {10, 20, 150, 24};
  select.control.kind = 6;
  select.edit_style().select_popup.max_height = 200;
  select.edit_style().select_popup.border_width = 1;
  select.edit_style().select_popup.row_height = 20;
  select.end = 1;
  tree.boxes.push_back(select);
  PopupRows rows;
  for (int i = 0; i < 100; ++i)
    rows.options.push_back({NodeId{static_cast<std::uint64_t>(i + 10)}, false, false,
                            ulvo::text::TextItem::control(NodeId{1}, 0, "o", select.style(), {}, false, false, nullptr)});
  rows.line_height = 16;
  rows.highlight = 50;
  const auto popup = ulvo::layout::finish_popup(tree, rows, nullptr, 800, 600);
  EXPECT_EQ(popup.rect.y, 44);
  EXPECT_EQ(popup.rect.height, 200);
  EXPECT_EQ(popup.scroll.viewport.height, 198);
  EXPECT_TRUE(popup.scroll.vertical);
  EXPECT_EQ(popup.scroll.viewport.width, 150 - 2 - 12);
  EXPECT_EQ(popup.scroll.content.second, 2000);
  // Row 50 is the last visible row: scrolled by 51 × 20 − 198.
  EXPECT_EQ(popup.scroll.offset.second, 51 * 20 - 198);
  EXPECT_EQ(popup.rows[50].rect.y + popup.rows[50].rect.height, popup.scroll.viewport.y + 198);
  rows.scroll = 1e6f;
  EXPECT_EQ(ulvo::layout::finish_popup(tree, rows, nullptr, 800, 600).scroll.offset.second, 1802);
  // Near the bottom with more room above, it opens above.
  tree.boxes.edit(0).rect.y = 500;
  const auto above = ulvo::layout::finish_popup(tree, rows, nullptr, 800, 600);
  EXPECT_EQ(above.rect.y + above.rect.height, 500);
}

// A tree of boxes given as (parent, rect) in pre-order.
LayoutTree boxes(std::vector<std::pair<std::optional<std::size_t>, Rect>> list) {
  LayoutTree tree;
  for (std::size_t i = 0; i < list.size(); ++i) {
    ulvo::layout::LayoutBox b;
    b.parent = list[i].first;
    b.rect = list[i].second;
    b.node = NodeId{i + 1};
    tree.boxes.push_back(b);
    tree.box_of.edit()[b.node] = i;
  }
  for (std::size_t i = list.size(); i-- > 0;) {
    tree.boxes.edit(i).end = std::max(tree.boxes[i].end, i + 1);
    if (auto p = tree.boxes[i].parent) tree.boxes.edit(*p).end = std::max(tree.boxes[*p].end, tree.boxes[i].end);
  }
  return tree;
}

TEST(HitTest, BoxesClipsBarsAndTheTopLayer) {
  // 0 root; 1 scroller (overflow hidden) with child 2 poking out; 3 a later sibling; 4 dialog.
  LayoutTree tree = boxes({{std::nullopt, {0, 0, 400, 400}},
                           {0, {0, 0, 100, 100}},
                           {1, {10, 10, 200, 50}},
                           {0, {150, 150, 50, 50}}});
  ulvo::style::ComputedStyle& clipped = tree.boxes.edit(1).edit_style();
  clipped.overflow_x = clipped.overflow_y = ulvo::style::Overflow::Hidden;
  ScrollInfo info;
  info.viewport = {0, 0, 100, 100};
  info.vertical = true;
  info.bar_width = 6;
  info.hit_width = 12;
  info.overlay = true;
  info.bars_shown = true;
  tree.scroll_infos[NodeId{2}] = info;
  const struct {
    const char* name;
    float x, y;
    std::optional<std::uint64_t> node;
  } cases[] = {
      {"child", 20, 20, 3},
      {"child clipped away", 150, 20, 1},
      {"right edge is outside", 200, 175, 1},
      {"later sibling", 160, 160, 4},
      {"overlay bar over the child, 12 px wide", 89, 20, 2},
      {"just left of the bar", 87.9f, 20, 3},
      {"outside everything", 500, 500, std::nullopt},
      {"NaN", NAN, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto hit = ulvo::layout::hit_test(tree, c.x, c.y);
    EXPECT_EQ(hit ? std::optional(hit->value) : std::nullopt, c.node) << c.name;
  }
  // Hidden bars let the child be hit; a classic bar is hit only beside the scrollport.
  tree.scroll_infos[NodeId{2}].bars_shown = false;
  EXPECT_EQ(ulvo::layout::hit_test(tree, 89, 20)->value, 3u);
  tree.scroll_infos[NodeId{2}] = info;
  tree.scroll_infos[NodeId{2}].overlay = false;
  tree.scroll_infos[NodeId{2}].viewport.width = 88;
  EXPECT_EQ(ulvo::layout::hit_test(tree, 89, 20)->value, 2u);
  EXPECT_EQ(ulvo::layout::hit_test(tree, 80, 20)->value, 3u);

  // A modal dialog as the topmost root takes every point outside it.
  LayoutTree modal = boxes({{std::nullopt, {0, 0, 400, 400}}, {0, {0, 0, 100, 100}}, {0, {200, 200, 50, 50}}});
  modal.top_layer = {2};
  EXPECT_EQ(ulvo::layout::hit_test(modal, 10, 10)->value, 3u);
  EXPECT_EQ(ulvo::layout::hit_test(modal, 210, 210)->value, 3u);
  // An anchored popup comes first, over the dialog.
  modal.anchored.push_back({1, NodeId{1}, 0});
  EXPECT_EQ(ulvo::layout::hit_test(modal, 10, 10)->value, 2u);
}

TEST(BoxQueries, ChildClipAndContentBox) {
  Page page(
      "<div><div id='h' style='overflow: hidden; border: 2px solid; width: 100px; height: 50px'>x</div>"
      "<span id='s' style='overflow: hidden'>y</span>"
      "<div id='p' style='padding: 10%; width: 200px; height: 100px; border: 0'/></div>",
      "", false);
  const auto& tree = page.layout();
  const auto clip = ulvo::layout::child_clip(tree, *tree.index_of(page.id("h")));
  ASSERT_TRUE(clip);
  const Rect h = page.rect("h");
  EXPECT_EQ(*clip, (Rect{h.x + 2, h.y + 2, 96, 46}));
  EXPECT_FALSE(ulvo::layout::child_clip(tree, *tree.index_of(page.id("s"))));
  const Rect p = page.rect("p");
  EXPECT_EQ(tree.get(page.id("p"))->range_rect(), (Rect{p.x + 20, p.y + 20, 160, p.height - 40}));
}

// pointer-events: none takes a box (and, inherited, its subtree) out of hit testing; what lies
// beneath is hit instead. visibility: hidden does not.
TEST(HitTest, PointerEventsNoneLetsTheBoxBeneathBeHit) {
  Page page(
      "<div id='root'><button id='b' style='position: absolute; left: 10px; top: 10px; width: 100px; height: 40px'>"
      "go</button>"
      "<div id='over' style='position: absolute; left: 0; top: 0; width: 200px; height: 100px; "
      "pointer-events: none'><div id='inner' style='height: 20px'/>"
      "<div id='back' style='height: 20px; pointer-events: auto'/></div>"
      "<div id='hidden' style='position: absolute; left: 0; top: 120px; width: 50px; height: 50px; "
      "visibility: hidden'/>"
      "<div id='svgish' style='position: absolute; left: 100px; top: 120px; width: 50px; height: 50px; "
      "pointer-events: visiblePainted'/></div>",
      "", false);
  const auto& tree = page.layout();
  const struct {
    float x, y;
    const char* hit;
  } cases[] = {
      {20, 45, "b"},       // under the none box, the button
      {20, 5, "root"},     // its inherited none child passes through too
      {150, 30, "back"},   // a child that takes pointer input again
      {150, 10, "root"},
      {10, 130, "hidden"},  // hidden boxes are still hit
      {110, 130, "svgish"},
  };
  for (const auto& c : cases) EXPECT_EQ(ulvo::layout::hit_test(tree, c.x, c.y), page.id(c.hit)) << c.hit;
}

}  // namespace layout_hit_test
