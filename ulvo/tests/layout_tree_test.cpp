#include "ulvo/layout/tree.hpp"

#include <gtest/gtest.h>

#include "ulvo/layout/base.hpp"

namespace layout_tree_test {

using ulvo::layout::Rect;
using ulvo::layout::ScrollInfo;

ScrollInfo scroller(Rect viewport, std::pair<float, float> content, std::pair<float, float> offset, bool overlay,
                    bool vertical, bool horizontal, float bar = 10) {
  ScrollInfo s;
  s.viewport = viewport;
  s.content = content;
  s.offset = offset;
  s.overlay = overlay;
  s.vertical = vertical;
  s.horizontal = horizontal;
  s.bar_width = bar;
  return s;
}

TEST(ScrollInfo, BarGeometry) {
  using Bar = ScrollInfo::Bar;
  const struct {
    const char* name;
    ScrollInfo info;
    std::optional<Bar> vertical;
    std::optional<Bar> horizontal;
  } cases[] = {
      {"content as large as the scrollport: the thumb fills the track",
       scroller({0, 0, 100, 200}, {100, 200}, {0, 0}, false, true, false), Bar{{100, 0, 10, 200}, {100, 0, 10, 200}},
       std::nullopt},
      {"half scrolled, classic", scroller({10, 20, 100, 200}, {100, 800}, {0, 300}, false, true, false),
       Bar{{110, 20, 10, 200}, {110, 20 + 75, 10, 50}}, std::nullopt},
      {"a short track gives a thumb as long as the track",
       scroller({0, 0, 100, 15}, {100, 1000}, {0, 0}, false, true, false), Bar{{100, 0, 10, 15}, {100, 0, 10, 15}},
       std::nullopt},
      {"the thumb is at least 20 px", scroller({0, 0, 100, 100}, {100, 10000}, {0, 9900}, false, true, false),
       Bar{{100, 0, 10, 100}, {100, 80, 10, 20}}, std::nullopt},
      {"overlay bars shorten each other", scroller({0, 0, 100, 100}, {200, 200}, {0, 0}, true, true, true),
       Bar{{90, 0, 10, 90}, {90, 0, 10, 45}}, Bar{{0, 90, 90, 10}, {0, 90, 45, 10}}},
      {"classic bars do not", scroller({0, 0, 100, 100}, {200, 200}, {0, 0}, false, true, true),
       Bar{{100, 0, 10, 100}, {100, 0, 10, 50}}, Bar{{0, 100, 100, 10}, {0, 100, 50, 10}}},
      {"no vertical bar, whatever the rest", scroller({0, 0, 100, 100}, {900, 900}, {5, 5}, true, false, false),
       std::nullopt, std::nullopt},
      {"a thickness wider than the scrollport is cut", scroller({0, 0, 6, 100}, {6, 100}, {0, 0}, true, true, false, 10),
       Bar{{0, 0, 6, 100}, {0, 0, 6, 100}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.info.vertical_bar(), c.vertical) << c.name;
    EXPECT_EQ(c.info.horizontal_bar(), c.horizontal) << c.name;
  }
}

TEST(LayoutTree, EmptyBaseFindsNothingAndIdentityGeometryAppliesNoOffsets) {
  const auto base = ulvo::layout::base::BaseLayout::empty(10, 20);
  EXPECT_EQ(base.tree.get(ulvo::document::NodeId{1}), nullptr);
  EXPECT_EQ(base.tree.rect(ulvo::document::NodeId{1}), std::nullopt);
  EXPECT_TRUE(base.tree.order->empty());

  ulvo::layout::LayoutTree tree;
  tree.text_boxes.resize(2);
  tree.text_boxes[1].marks.push_back(ulvo::text::Mark{{1, 2, 3, 4}, 0, {}, {}});
  tree.carets.push_back(ulvo::layout::Caret{});
  const auto geom = ulvo::layout::base::PaintGeom::identity(tree);
  EXPECT_TRUE(geom.box_offsets.empty());
  ASSERT_EQ(geom.marks.size(), 2u);
  EXPECT_EQ(geom.marks[1], tree.text_boxes[1].marks);
  ASSERT_EQ(geom.carets.size(), 1u);
  EXPECT_EQ(geom.carets[0].second, (std::pair<std::int32_t, std::int32_t>{0, 0}));
  // Copies share the document order.
  EXPECT_EQ(tree.clone().order, tree.order);
}

}  // namespace layout_tree_test
