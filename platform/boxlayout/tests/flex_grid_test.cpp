// Flex and grid containers with measured leaves (whose min-content and max-content sizes
// differ, which the text-free Chromium pages cannot show), the calc hook in grid tracks, the
// caches across layouts, and stored layout records.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"
#include "node_tree.hpp"

namespace platform::boxlayout::testing {
namespace {

// Two default-styled leaves measured by paragraph() under a root styled from `css`. The leaves are
// added first because the root takes their ids.
struct TwoParagraphs {
  NodeTree tree;
  NodeId root, a, b;
  explicit TwoParagraphs(std::string_view css) {
    a = tree.add(Style{}, {}, paragraph);
    b = tree.add(Style{}, {}, paragraph);
    root = tree.add(styled(css), {a, b});
  }
};

// Heights follow from the width given to paragraph(): at 150 px it needs ceil(200 / 150) = 2 lines
// or 40 px, at 50 px four lines or 80 px. In the 80 px case an equal shrink would leave 40 each,
// which the minimum of 50 prevents.
TEST(MeasuredLeaves, FlexRowShrinksFromMaxContentToTheMinContentFloor) {
  struct Case {
    float width;
    float item_width;
    float height;
  };
  const Case cases[] = {
      {600, 200, 20},  // both fit on one line; no growth
      {300, 150, 40},  // shrunk equally from 200 each, two lines
      {80, 50, 80},    // held at their min-content width, overflowing
  };
  for (const Case& c : cases) {
    // A new tree for each case, so nothing cached at one width can answer for the next.
    TwoParagraphs p("display: flex");
    compute_root_layout(p.tree, p.root, {AvailableSpace::definite(c.width), AvailableSpace::max_content()});
    EXPECT_EQ(p.tree.layout(p.a).size, (Size<float>{c.item_width, c.height})) << c.width;
    EXPECT_EQ(p.tree.layout(p.b).location.x, c.item_width) << c.width;
    EXPECT_EQ(p.tree.layout(p.root).size.height, c.height) << c.width;
  }
}

// The root's own 120 px, not the 800 available, sets the width. Each paragraph needs ceil(200 /
// 120) = 2 lines, 40 px, so the second starts at 40 and the root ends at 80.
TEST(MeasuredLeaves, FlexColumnMeasuresHeightsAtTheStretchedWidth) {
  TwoParagraphs p("display: flex; flex-direction: column; width: 120px");
  compute_root_layout(p.tree, p.root, {AvailableSpace::definite(800), AvailableSpace::max_content()});
  EXPECT_EQ(p.tree.layout(p.a).size, (Size<float>{120, 40}));
  EXPECT_EQ(p.tree.layout(p.b).location.y, 40.0f);
  EXPECT_EQ(p.tree.layout(p.root).size.height, 80.0f);
}

// At 600 the two tracks take 400 and share the other 200, giving 300 each. At 300 they start from
// 50 each and split the free 200, giving 150. At 80 they stay at 50 and overflow by 20.
TEST(MeasuredLeaves, GridAutoColumnsGrowFromMinContentThenStretch) {
  struct Case {
    float width;
    float column;
    float height;
  };
  const Case cases[] = {
      {600, 300, 20},  // max-content 200 each, then the auto tracks stretch
      {300, 150, 40},  // from 50 each, the free space shared up to 200
      {80, 50, 80},    // min-content, overflowing
  };
  for (const Case& c : cases) {
    TwoParagraphs p("display: grid; grid-template-columns: auto auto");
    compute_root_layout(p.tree, p.root, {AvailableSpace::definite(c.width), AvailableSpace::max_content()});
    EXPECT_EQ(p.tree.layout(p.a).size, (Size<float>{c.column, c.height})) << c.width;
    EXPECT_EQ(p.tree.layout(p.b).location.x, c.column) << c.width;
  }
}

// Items side by side add up (50 + 50 or 200 + 200), while a column, or a row that may wrap at
// min-content, is as wide as its widest item. For 1fr 3fr the first item asks for 200 per fr and
// the second for about 67; the larger wins, and 4 fr make 800.
TEST(MeasuredLeaves, IntrinsicRootsThroughFlexAndGrid) {
  struct Case {
    const char* css;
    AvailableSpace room;
    float width;
  };
  const Case cases[] = {
      {"display: flex", AvailableSpace::min_content(), 100},
      {"display: flex", AvailableSpace::max_content(), 400},
      {"display: flex; flex-wrap: wrap", AvailableSpace::min_content(), 50},
      {"display: flex; flex-direction: column", AvailableSpace::min_content(), 50},
      {"display: flex; flex-direction: column", AvailableSpace::max_content(), 200},
      {"display: grid; grid-template-columns: auto auto", AvailableSpace::min_content(), 100},
      {"display: grid; grid-template-columns: auto auto", AvailableSpace::max_content(), 400},
      {"display: grid; grid-template-columns: 1fr 1fr; column-gap: 10px", AvailableSpace::max_content(), 410},
      {"display: grid; grid-template-columns: 1fr 3fr", AvailableSpace::max_content(), 800},  // 200 per fr
  };
  for (const Case& c : cases) {
    TwoParagraphs p(c.css);
    const LayoutOutput out = compute_root_layout(p.tree, p.root, {c.room, AvailableSpace::max_content()});
    EXPECT_EQ(out.size.width, c.width) << c.css;
  }
}

TEST(GridTracks, CalcSizesResolveAgainstTheContentWidth) {
  NodeTree t;
  int half = 0, quarter = 0;
  // The hook is keyed by address, so the two locals serve only as distinct keys and their values
  // are not used.
  t.calc[&half] = [](float basis) { return basis / 2 - 10; };
  t.calc[&quarter] = [](float basis) { return basis / 4; };
  // With border-box the 440 px include 2 x 20 px of padding, so a basis of 440 instead of 400
  // would show up in each expected number.
  Style grid = styled("display: grid; width: 440px; padding: 0 20px; box-sizing: border-box");
  grid.grid_template_columns = {
      TemplateComponent::track({LengthPercentageAuto::calc({&half}), MaxTrackSizing::calc({&half})}),
      TemplateComponent::repeat({RepeatCount::Kind::AutoFill, 1},
                                {{LengthPercentageAuto::calc({&quarter}), MaxTrackSizing::calc({&quarter})}}),
  };
  std::vector<NodeId> items;
  for (int i = 0; i < 3; ++i) items.push_back(t.add(styled("height: 10px")));
  const NodeId root = t.add(grid, items);
  compute_root_layout(t, root, {AvailableSpace::definite(800), AvailableSpace::max_content()});
  // The content box is 400 wide: a 190 px track, then as many 100 px tracks as fit (two).
  EXPECT_EQ(t.layout(items[0]).size.width, 190.0f);
  // The 20 is the left padding, which locations include. The third item follows the 190 px track
  // and one 100 px track, at 310.
  EXPECT_EQ(t.layout(items[1]).location.x, 20 + 190.0f);
  EXPECT_EQ(t.layout(items[2]).location.x, 20 + 290.0f);
  EXPECT_EQ(t.layout(items[2]).size.width, 100.0f);
  // Each recorded calc call must have received the content width as its basis.
  for (const auto& [id, basis] : t.calc_calls) EXPECT_EQ(basis, 400.0f);
}

TEST(GridLines, LinesFarOutsideTheExplicitGridStayCheap) {
  // Line numbers up to the parser's 16-bit limits make some 60,000 implicit columns and
  // 30,000 rows; the cells they span are never held one by one.
  NodeTree t;
  // The end line lies before the start line, so the two are swapped. With three explicit lines,
  // -30000 counts back to -29996, which makes a span of 59,996 columns.
  Style far = styled("grid-column: 30000 / -30000; grid-row: 30000; height: 10px");
  const NodeId spanning = t.add(far);
  const NodeId first = t.add(styled("height: 20px"));
  const NodeId root = t.add(styled("display: grid; grid-template-columns: 100px 100px; width: 400px"), {spanning, first});
  compute_root_layout(t, root, {AvailableSpace::definite(800), AvailableSpace::max_content()});
  // The width is a sum over tens of thousands of tiny stretched columns, so it is compared with a
  // tolerance.
  EXPECT_NEAR(t.layout(spanning).size.width, 400.0f, 0.01f);
  EXPECT_EQ(t.layout(spanning).location.y, 20.0f);  // below the first row; the rows between are empty
  EXPECT_EQ(t.layout(first).location.y, 0.0f);
  // Only two rows have content: 20 px in the first and 10 px in row 30000.
  EXPECT_EQ(t.layout(root).size.height, 30.0f);
}

TEST(Caches, ARootChangeThatLeavesTheItemsAloneMeasuresNothing) {
  for (std::string css : {"display: flex; flex-wrap: wrap", "display: grid; grid-template-columns: 1fr auto"}) {
    NodeTree t;
    std::vector<NodeId> leaves;
    for (int i = 0; i < 4; ++i) leaves.push_back(t.add(Style{}, {}, paragraph));
    // Puts two leaves one level deeper, so that a nested container has to be answered from cache
    // as well.
    const NodeId inner = t.add(styled("display: flex; padding: 4px"), {leaves[2], leaves[3]});
    const NodeId root = t.add(styled(css), {leaves[0], leaves[1], inner});
    const Size<AvailableSpace> room{AvailableSpace::definite(500), AvailableSpace::max_content()};
    compute_root_layout(t, root, room);
    const Layout before = t.layout(leaves[3]);
    int calls = 0;
    for (NodeId l : leaves) calls += t.measure_calls(l);
    // Bottom padding changes neither the width nor the room the items get, so the earlier
    // measurements still hold.
    t.set_style(root, styled(css + "; padding-bottom: 7px"));
    compute_root_layout(t, root, room);
    int again = 0;
    for (NodeId l : leaves) again += t.measure_calls(l);
    // The counters run on across both layouts, so equal totals mean the second one measured no
    // leaf.
    EXPECT_EQ(again, calls) << css;
    EXPECT_EQ(t.layout(leaves[3]), before) << css;
  }
}

// The margin shorthand makes top, bottom and left automatic and right 0. The left margin takes all
// the free width, 400 - 144 = 256, and top and bottom share 100 - 64 = 36 as 18 each.
TEST(StoredLayout, FlexItemsRecordTheirUsedMargins) {
  NodeTree t;
  // The 5% padding resolves against the container's width on all four sides, so top and bottom are
  // 20 px too, not 5% of the height.
  const NodeId a = t.add(styled("width: 100px; height: 20px; margin: auto 0 auto auto; padding: 5%; border: 2px solid"));
  const NodeId hidden = t.add(styled("display: none"));
  const NodeId root = t.add(styled("display: flex; width: 400px; height: 100px"), {hidden, a});
  compute_root_layout(t, root, {AvailableSpace::definite(800), AvailableSpace::definite(600)});
  const Layout& l = t.layout(a);
  // The hidden sibling takes no space but still counts in the order, so this item is number 1.
  EXPECT_EQ(l.order, 1u);
  // 100 + 2 x 20 padding + 2 x 2 border = 144 wide, 20 + 40 + 4 = 64 tall.
  EXPECT_EQ(l.size, (Size<float>{144, 64}));
  // Rect lists left, right, top, bottom, unlike the CSS shorthand above.
  EXPECT_EQ(l.margin, (Rect<float>{400 - 144, 0, 18, 18}));
  EXPECT_EQ(l.location, (Point<float>{256, 18}));
  EXPECT_EQ(l.padding, (Rect<float>{20, 20, 20, 20}));
  EXPECT_EQ(t.layout(hidden), Layout{});
}

}  // namespace
}  // namespace platform::boxlayout::testing
