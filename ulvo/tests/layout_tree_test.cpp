#include "ulvo/layout/tree.hpp"

#include <gtest/gtest.h>

#include "ulvo/layout/base.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  tree.text_boxes.edit(1).marks.push_back(ulvo::text::Mark{{1, 2, 3, 4}, 0, {}, {}});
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

// Copies share their elements a chunk at a time; a write to one copy (an edit, an element added or
// taken away) copies that chunk first and leaves every other copy as it was. Elements that own
// memory (strings) check that copies and removals neither lose nor share what they own.
TEST(SharedList, CopiesShareUntilOneChanges) {
  using List = ulvo::layout::SharedList<std::string>;
  const auto items = [](const List& l) { return l.to_vector(); };
  List a;
  for (int i = 0; i < 70; ++i) a.push_back("item " + std::to_string(i));  // chunks of 32: three
  const std::vector<std::string> was = items(a);
  const struct {
    const char* name;
    void (*write)(List&);
    std::vector<bool> shared;  // per chunk of the original, after the write
  } cases[] = {
      {"nothing", [](List&) {}, {true, true, true}},
      {"one edited", [](List& l) { l.edit(40) = "changed"; }, {true, false, true}},
      {"one added", [](List& l) { l.push_back("more"); }, {true, true, false}},
      {"emplaced into a new chunk", [](List& l) {
         l.resize(96);
         l.emplace_back("last");
       }, {true, true, false}},
      {"the last taken away", [](List& l) { l.pop_back(); }, {true, true, false}},
      {"shortened into the first chunk", [](List& l) { l.resize(10); }, {false, false, false}},
      {"cleared", [](List& l) { l.clear(); }, {false, false, false}},
  };
  for (const auto& c : cases) {
    List b = a;
    c.write(b);
    EXPECT_EQ(items(a), was) << c.name;
    for (std::size_t k = 0; k < c.shared.size(); ++k) {
      EXPECT_EQ(a.shares(b, 32 * k), c.shared[k]) << c.name << " " << k;
      // A chunk keeps its stamp while it is shared; a copy, or none, has another.
      EXPECT_EQ(a.stamp(k) == b.stamp(k), c.shared[k]) << c.name << " " << k;
    }
  }
  // A list that shares nothing writes in place, and the chunk written gets a new stamp all the same.
  {
    List u;
    for (int i = 0; i < 40; ++i) u.push_back("own " + std::to_string(i));
    const std::uint64_t first = u.stamp(0), second = u.stamp(1);
    EXPECT_NE(first, second);
    EXPECT_EQ(u.stamp(2), 0u);
    u.edit(5) = "changed";
    EXPECT_NE(u.stamp(0), first);
    EXPECT_EQ(u.stamp(1), second);
    u.pop_back();
    EXPECT_NE(u.stamp(1), second);
  }
  List b = a;
  b.edit(3) = "other";
  EXPECT_FALSE(a == b);
  b.edit(3) = "item 3";
  EXPECT_TRUE(a == b);  // equal, though no longer sharing the first chunk
  EXPECT_EQ(std::vector<std::string>(a.begin() + 68, a.end()), (std::vector<std::string>{"item 68", "item 69"}));
  EXPECT_THROW(a.at(70), std::out_of_range);
  EXPECT_THROW(b.edit(70), std::out_of_range);

  // A shared value: copies share it until one is edited.
  ulvo::layout::Shared<ulvo::layout::IdMap<int>> m;
  EXPECT_TRUE(m.empty());
  EXPECT_TRUE(m.find(ulvo::document::NodeId{1}) == m.end());
  m.edit()[ulvo::document::NodeId{1}] = 1;
  auto n = m;
  EXPECT_TRUE(n.shares(m));
  n.edit()[ulvo::document::NodeId{2}] = 2;
  EXPECT_FALSE(n.shares(m));
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(n.size(), 2u);
  EXPECT_EQ(n.at(ulvo::document::NodeId{1}), 1);
}

}  // namespace layout_tree_test
