/*
 * Checks how areas to repaint are collected, reduced and derived from two layout trees. Layout
 * rectangles enter a Collector, become device pixels with a margin, and leave through finish(),
 * which is called on an rvalue, so each collector is finished once; merge() reduces a ready list
 * of pixel rectangles, and damage() compares a previous tree with the next one. The three share
 * one result type: a list of rectangles, an empty list when nothing needs repainting, or no value
 * when the whole target must be repainted. IntRect holds left, top, right and bottom edges, the
 * last two exclusive, while Rect holds a position and a size.
 */
#include "ulvo/paint/damage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "ulvo/layout/tree.hpp"
#include "ulvo/surfaces/canvas.hpp"
#include "ulvo/svg/scene.hpp"

namespace paint_damage_test {

using ulvo::paint::IntRect;
using ulvo::paint::damage::Collector;
using ulvo::paint::damage::Damage;
using ulvo::text::Rect;
namespace damage = ulvo::paint::damage;

// Leaves the rectangle list empty, so a test can fill it through the add functions or assign
// device rectangles to it directly.
Collector collector(std::int32_t w, std::int32_t h, float scale) {
  Collector c;
  c.width = w;
  c.height = h;
  c.scale = scale;
  return c;
}

// Edges are scaled, rounded outwards and then moved out by 2 device pixels. In the first case the
// left edge is 10.3 · 2 = 20.6, down to 20, less 2 = 18; the right edge is 30.3 · 2 = 60.6, up to
// 61, plus 2 = 63. The cut to the target comes after the margin: a box ending at x -3 still ends
// at -1 with its margin and is dropped, while a zero-width one inside stays 4 pixels wide.
TEST(DamageCollector, ConvertsWithTheMarginAndCutsToTheTarget) {
  const struct {
    const char* name;
    Rect rect;
    float scale;
    std::optional<IntRect> expected;
  } cases[] = {
      {"scale 2", {10.3f, 5, 20, 10}, 2, IntRect{18, 8, 63, 32}},
      {"zero width inside keeps the margins", {50, 50, 0, 10}, 1, IntRect{48, 48, 52, 62}},
      {"cut at the edges", {-10, 90, 30, 30}, 1, IntRect{0, 88, 22, 100}},
      {"wholly outside", {200, 10, 5, 5}, 1, std::nullopt},
      {"left of the target by more than the margin", {-20, 10, 17, 5}, 1, std::nullopt},
      {"not a number becomes 0", {NAN, 10, NAN, 5}, 1, IntRect{0, 8, 2, 17}},
      {"saturating", {-1e30f, -1e30f, 2e30f, 2e30f}, 1, IntRect{0, 0, 100, 100}},
  };
  for (const auto& c : cases) {
    Collector col = collector(100, 100, c.scale);
    col.add(c.rect);
    // No expected rectangle means that add() must store nothing, not an empty rectangle.
    if (c.expected) {
      ASSERT_EQ(col.rects.size(), 1u) << c.name;
      EXPECT_EQ(col.rects[0], *c.expected) << c.name;
    } else {
      EXPECT_TRUE(col.rects.empty()) << c.name;
    }
  }
  // touch() does the same conversion without a collector, hence the same numbers as the first
  // case.
  EXPECT_EQ(damage::touch(Rect{10.3f, 5, 20, 10}, 2), (IntRect{18, 8, 63, 32}));
  EXPECT_EQ(damage::touch(Rect{-10, -10, 1, 1}, 1), (IntRect{-12, -12, -7, -7}));  // no clamping
}

// A box grows by its font size before the margin: 20 - 5 - 2 = 13 and 30 + 5 + 2 = 37. A negative
// size must not shrink it, so the second rectangle has the margin alone, 18 to 32. A text adds a
// single rectangle around its lines, underlines and marks.
TEST(DamageCollector, BoxesGrowByTheirFontSizeAndTextsByTheirInk) {
  ulvo::layout::LayoutBox box;
  box.rect = {20, 20, 10, 10};
  box.edit_style().font_size = 5;
  Collector col = collector(200, 200, 1);
  col.add_box(box);
  box.edit_style().font_size = -3;  // taken as 0
  col.add_box(box);
  ASSERT_EQ(col.rects.size(), 2u);
  EXPECT_EQ(col.rects[0], (IntRect{13, 13, 37, 37}));
  EXPECT_EQ(col.rects[1], (IntRect{18, 18, 32, 32}));

  ulvo::text::TextBox text;
  col.rects.clear();
  col.add_text(text);
  EXPECT_TRUE(col.rects.empty());  // no lines, marks or control rectangles
  ulvo::text::LineBox line;
  line.x = 50;
  line.y = 50;
  line.width = 40;
  line.height = 10;
  // Lies well below the line, whose own grown area ends at y 70, so the expected bottom of 104
  // (102 plus the margin) can come from the underline alone.
  line.underlines.push_back({50, 100, 40, 2});
  text.lines.push_back(line);
  ulvo::text::Mark mark;
  mark.rect = {0, 0, 4, 4};
  text.marks.push_back(mark);
  col.add_text(text);
  ASSERT_EQ(col.rects.size(), 1u);
  // The line grown by its height (10), the underline below it, the mark at the origin.
  EXPECT_EQ(col.rects[0], (IntRect{0, 0, 102, 104}));
}

// Runs finish() on device rectangles that bypass add(), so no margin or clipping alters them
// first. The value_or keeps an unexpected full repaint a reported failure instead of a read of an
// empty optional.
std::vector<IntRect> finish(std::vector<IntRect> rects, std::int32_t w = 1000, std::int32_t h = 1000) {
  Collector c = collector(w, h, 1);
  c.rects = std::move(rects);
  auto out = std::move(c).finish();
  EXPECT_TRUE(out);
  return out.value_or(std::vector<IntRect>{});
}

TEST(DamageCollector, FinishUnitesTouchingRectanglesAndBoundsTheList) {
  // Nothing collected must give an empty list, which is a different answer from no value: a caller
  // that confused the two would repaint everything for an unchanged frame.
  Collector empty = collector(10, 10, 1);
  const Damage nothing = std::move(empty).finish();
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());

  // A shared corner point joins; one free column between does not.
  EXPECT_EQ(finish({{0, 0, 10, 10}, {10, 10, 20, 20}}), (std::vector<IntRect>{{0, 0, 20, 20}}));
  EXPECT_EQ(finish({{0, 0, 10, 10}, {11, 0, 20, 10}}), (std::vector<IntRect>{{0, 0, 10, 10}, {11, 0, 20, 10}}));
  // A join that grows into a third rectangle takes it too.
  EXPECT_EQ(finish({{0, 0, 10, 10}, {30, 0, 40, 10}, {5, 5, 35, 6}}), (std::vector<IntRect>{{0, 0, 40, 10}}));

  std::vector<IntRect> six, seven;
  // The first six squares go to one list and the seventh to the other, which then gets the six put
  // in front. They lie 15 columns apart, so none touch: six are returned as they are, and the
  // seventh exceeds the limit and collapses the list into its bounding box, 0 to 120 + 5 = 125.
  for (int i = 0; i < 7; ++i) (i < 6 ? six : seven).push_back({i * 20, 0, i * 20 + 5, 5});
  seven.insert(seven.begin(), six.begin(), six.end());
  EXPECT_EQ(finish(six).size(), 6u);
  EXPECT_EQ(finish(seven), (std::vector<IntRect>{{0, 0, 125, 5}}));

  // Three quarters of a 100 × 100 target is kept; one pixel more is a full repaint.
  Collector at = collector(100, 100, 1);
  at.rects = {{0, 0, 100, 75}};
  EXPECT_TRUE(std::move(at).finish());
  Collector over = collector(100, 100, 1);
  // The extra pixel lies at y 90, clear of the first rectangle's end at 75, so the two stay
  // separate and their areas add up to 7501 of 10000.
  over.rects = {{0, 0, 100, 75}, {0, 90, 1, 91}};
  EXPECT_FALSE(std::move(over).finish());
}

TEST(DamageCollector, CoverageOfAHugeTargetDoesNotWrap) {
  // Four times the area of a target of INT32_MAX pixels a side passes the signed 64-bit range.
  constexpr std::int32_t M = INT32_MAX;
  // The full target must be refused and about half of it accepted, so a wrapped product on either
  // side of the comparison shows up. Three times the target's area, about 1.38e19, is past the
  // signed limit of 9.22e18 as well.
  Collector all = collector(M, M, 1);
  all.rects = {{0, 0, M, M}};
  EXPECT_FALSE(std::move(all).finish());
  Collector half = collector(M, M, 1);
  half.rects = {{0, 0, M, M / 2}};
  EXPECT_TRUE(std::move(half).finish());
  EXPECT_FALSE(damage::merge({{0, 0, M, M}}, M, M));
}

// Compares the fast union with the simple one on random input, including the order of the result.
// The ranges cover empty lists, rectangles of zero width or height, negative coordinates, and both
// crowded and sparse fields. The fixed seed makes a failing round repeatable with the same
// standard library.
TEST(DamageCollector, TheFastUnionReachesTheSameFixedPointAsThePlainOne) {
  std::mt19937 rng(31);
  for (int round = 0; round < 400; ++round) {
    const int n = std::uniform_int_distribution<int>(0, 60)(rng);
    const int field = std::uniform_int_distribution<int>(50, 2000)(rng);
    const int size = std::uniform_int_distribution<int>(1, 120)(rng);
    std::vector<IntRect> rects;
    for (int i = 0; i < n; ++i) {
      const int x = std::uniform_int_distribution<int>(-20, field)(rng);
      const int y = std::uniform_int_distribution<int>(-20, field)(rng);
      const int w = std::uniform_int_distribution<int>(0, size)(rng);
      const int h = std::uniform_int_distribution<int>(0, size)(rng);
      rects.push_back({x, y, x + w, y + h});
    }
    // Taken before the shuffle and used for both checks: the result must not depend on the order
    // of the input.
    const auto plain = damage::unite_touching_plain(rects);
    EXPECT_EQ(damage::unite_touching(rects), plain) << "round " << round;
    std::shuffle(rects.begin(), rects.end(), rng);
    EXPECT_EQ(damage::unite_touching(rects), plain) << "round " << round << " shuffled";
  }
}

TEST(DamageMerge, JoinsWhatWastesLittleAndBoundsTheList) {
  // 20 small scattered rectangles: at most 12 remain.
  std::vector<IntRect> scattered;
  // A grid of 5 columns and 4 rows of 4 × 4 squares, 200 pixels apart. Joining even two neighbours
  // covers 204 × 4 = 816 pixels for 32 damaged ones, so it is the limit on the list, not small
  // waste, that forces joins here, and they stop as soon as 12 remain.
  for (int i = 0; i < 20; ++i) scattered.push_back({(i % 5) * 200, (i / 5) * 200, (i % 5) * 200 + 4, (i / 5) * 200 + 4});
  const Damage many = damage::merge(scattered, 1000, 1000);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 12u);

  // The far-apart case is given in reverse to show that the result is sorted. The two
  // half-overlapping squares join because their bounding box, 150 pixels, holds nothing that was
  // not damaged. With a target of width 0 the clipping leaves nothing, which must be an empty list
  // and not a full repaint.
  const struct {
    const char* name;
    std::vector<IntRect> in;
    std::int32_t w, h;
    std::vector<IntRect> out;
  } cases[] = {
      {"far apart stay", {{900, 900, 910, 910}, {0, 0, 10, 10}}, 1000, 1000, {{0, 0, 10, 10}, {900, 900, 910, 910}}},
      {"overlapping by half join", {{0, 0, 10, 10}, {5, 0, 15, 10}}, 1000, 1000, {{0, 0, 15, 10}}},
      {"clipped to the target", {{-5, -5, 10, 10}, {990, 995, 1010, 1010}}, 1000, 1000,
       {{0, 0, 10, 10}, {990, 995, 1000, 1000}}},
      {"a target of width 0 removes everything", {{0, 0, 10, 10}}, 0, 100, {}},
      {"empty in, empty out", {}, 100, 100, {}},
  };
  for (const auto& c : cases) {
    const Damage got = damage::merge(c.in, c.w, c.h);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.out) << c.name;
  }
  // 7600 of 10000 pixels is over the three-quarter limit and 7500 is exactly on it, the same
  // boundary that finish() keeps.
  EXPECT_FALSE(damage::merge({{0, 0, 100, 76}}, 100, 100));
  EXPECT_TRUE(damage::merge({{0, 0, 100, 75}}, 100, 100));

  // Sorted, so the order of the input does not matter.
  std::vector<IntRect> reversed(scattered.rbegin(), scattered.rend());
  Collector a = collector(1000, 1000, 1), b = collector(1000, 1000, 1);
  a.rects = {{500, 0, 510, 5}, {0, 0, 5, 5}, {200, 300, 210, 310}};
  // The same three rectangles in another order. None touch, so nothing is joined and the results
  // are equal only if finish() sorts them. They are copied here because the next line moves from
  // both collectors.
  b.rects = {a.rects[2], a.rects[0], a.rects[1]};
  EXPECT_EQ(std::move(a).finish(), std::move(b).finish());
}

// ---- The frame comparison on hand-made trees ----

ulvo::layout::LayoutTree tree_of(const std::vector<Rect>& rects) {
  ulvo::layout::LayoutTree t;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    ulvo::layout::LayoutBox b;
    // Ids are the index plus one, so the root is node 1 and the box at index 2 is node 3.
    b.node = ulvo::document::NodeId{static_cast<std::uint32_t>(i + 1)};
    b.rect = rects[i];
    // Together with the margin of 2, a changed box is expected to grow by 6 pixels on each side at
    // scale 1.
    b.edit_style().font_size = 4;
    b.parent = i == 0 ? std::nullopt : std::optional<std::size_t>{0};
    // One past the last descendant: the root spans the whole list and each other box only itself.
    // A test that nests or removes boxes has to adjust this by hand.
    b.end = i == 0 ? rects.size() : i + 1;
    t.box_of.edit()[b.node] = i;
    t.boxes.push_back(b);
  }
  return t;
}

TEST(DamageCompare, NamesWhatChangedBetweenTwoTrees) {
  const auto base = tree_of({{0, 0, 400, 300}, {10, 10, 50, 20}, {100, 100, 30, 30}});
  EXPECT_EQ(damage::damage(base, base, 400, 300, 1), Damage(std::vector<IntRect>{}));

  auto moved = base;
  moved.boxes.edit(1).rect.x = 200;
  // Old and new extents, each grown by the font size (4) and the margin (2).
  EXPECT_EQ(damage::damage(base, moved, 400, 300, 1),
            Damage(std::vector<IntRect>{{4, 4, 66, 36}, {194, 4, 256, 36}}));

  auto recoloured = base;
  recoloured.boxes.edit(2).edit_style().background_color = ulvo::style::Color{255, 0, 0, 255};
  EXPECT_EQ(damage::damage(base, recoloured, 400, 300, 1), Damage(std::vector<IntRect>{{94, 94, 136, 136}}));

  // Opacity of the root damages its whole subtree: here the whole target, so a full repaint.
  auto faded = base;
  // The root covers 400 × 300, which is the entire target and so above the three-quarter limit.
  faded.boxes.edit(0).edit_style().opacity = 0.5f;
  EXPECT_EQ(damage::damage(base, faded, 400, 300, 1), std::nullopt);

  // Opacity of a box reaches its descendants, even one lying outside it.
  auto nested = tree_of({{0, 0, 400, 300}, {10, 10, 20, 20}, {300, 200, 10, 10}});
  // The end and the parent must change together, so that the third box counts as a descendant of
  // the second although it lies far outside it.
  nested.boxes.edit(1).end = 3;
  nested.boxes.edit(2).parent = 1;
  auto translucent = nested;
  translucent.boxes.edit(1).edit_style().opacity = 0.5f;
  EXPECT_EQ(damage::damage(nested, translucent, 400, 300, 1),
            Damage(std::vector<IntRect>{{4, 4, 36, 36}, {294, 194, 316, 216}}));

  auto dialog = base;
  // No box changed its geometry or style, but one entered the top layer; that is answered with a
  // full repaint rather than with rectangles.
  dialog.top_layer = {2};
  EXPECT_EQ(damage::damage(base, dialog, 400, 300, 1), std::nullopt);

  ulvo::layout::Caret caret;
  caret.box_index = 1;
  // The caret counts as one pixel wide: x 20 to 21 and y 12 to 22, each grown by the margin of 2.
  caret.x = 20;
  caret.y = 12;
  caret.height = 10;
  auto shown = base;
  shown.caret = caret;
  // A caret that blinks out damages its last rectangle.
  EXPECT_EQ(damage::damage(shown, base, 400, 300, 1), Damage(std::vector<IntRect>{{18, 10, 23, 24}}));

  auto removed = base;
  removed.boxes.pop_back();
  // The index and the root's end are updated along with the list, so the tree stays consistent
  // without the box.
  removed.box_of.edit().erase(base.boxes[2].node);
  removed.boxes.edit(0).end = 2;
  // The removed box is damaged from the previous tree; the root lost a descendant, which it
  // does not paint itself.
  EXPECT_EQ(damage::damage(base, removed, 400, 300, 1), Damage(std::vector<IntRect>{{94, 94, 136, 136}}));
}

TEST(DamageCompare, AChangedSceneDamagesItsContentBox) {
  // The fractional position shows the outward rounding: 100.5 to 130.5 becomes 100 to 131. The
  // font size does not count here, since the change is in the scene and not in the box.
  auto before = tree_of({{0, 0, 400, 300}, {100.5f, 100.25f, 30, 30}});
  auto a = std::make_shared<ulvo::svg::scene::Scene>(), b = std::make_shared<ulvo::svg::scene::Scene>();
  // Makes the two scenes differ in value; otherwise they would be equal objects at different
  // addresses, which is the no-change case below.
  b->width = 10;
  before.scenes[before.boxes[1].node] = a;
  auto after = before;
  after.scenes[after.boxes[1].node] = b;
  // An equal scene in another object is no change.
  auto same = before;
  same.scenes[same.boxes[1].node] = std::make_shared<ulvo::svg::scene::Scene>();
  EXPECT_EQ(damage::damage(before, same, 400, 300, 1), Damage(std::vector<IntRect>{}));
  // Nothing scrolled: no margin.
  EXPECT_EQ(damage::damage(before, after, 400, 300, 1), Damage(std::vector<IntRect>{{100, 100, 131, 131}}));
  // A scroller somewhere with an offset: the margin is back.
  ulvo::layout::ScrollInfo info;
  info.offset = {0, 3};
  // Both trees get the same offset, so scrolling itself is no change and only the margin differs:
  // 100 - 2 = 98 and 131 + 2 = 133.
  before.scroll_infos[before.boxes[0].node] = info;
  after.scroll_infos[after.boxes[0].node] = info;
  EXPECT_EQ(damage::damage(before, after, 400, 300, 1), Damage(std::vector<IntRect>{{98, 98, 133, 133}}));
  // A scene whose node has no box cannot be placed.
  after.scenes[ulvo::document::NodeId{99}] = b;
  EXPECT_EQ(damage::damage(before, after, 400, 300, 1), std::nullopt);
}

// A canvas box at (10, 10) 100 × 100 under a 400 × 300 root, showing frame `sequence` of a
// 100 × 100 surface 1:1 (the box's content is the frame).
void put_canvas(ulvo::layout::LayoutTree& t, std::uint64_t sequence, bool smooth,
                std::vector<ulvo::surfaces::pixels::PixelRect> damaged, std::uint64_t consumed) {
  namespace canvas = ulvo::surfaces::canvas;
  canvas::CanvasBox c = canvas::CanvasBox::make("paint", {});
  c.view.smooth = smooth;
  c.binding = {true, 1, 7, 1, sequence};
  auto data = std::make_shared<ulvo::surfaces::pixels::FrameData>();
  data->width = 100;
  data->height = 100;
  data->solid = 0xff000000u;
  c.frame = ulvo::surfaces::pixels::BitmapFrame(data);
  const auto& b = t.boxes[1].rect;
  // The placement is computed from the box as it is now, so a test that moves the box has to do so
  // before calling put_canvas.
  c.resolved = *ulvo::surfaces::view::resolve(c.view, 100, 100, b.x, b.y, b.width, b.height);
  // The damage is stored with the sequence number it counts from: it describes what changed after
  // frame `consumed`.
  c.damage = {consumed, std::make_shared<const std::vector<ulvo::surfaces::pixels::PixelRect>>(std::move(damaged))};
  c.visible = true;
  // Keyed by box index. Assigning over an existing entry lets a test call this repeatedly on one
  // tree.
  t.canvases.insert_or_assign(1, std::move(c));
}

TEST(DamageCompare, ACanvasDamagesWhatItsSurfaceReported) {
  using Rects = std::vector<ulvo::surfaces::pixels::PixelRect>;
  const auto boxes = tree_of({{0, 0, 400, 300}, {10, 10, 100, 100}});
  auto before = boxes;
  put_canvas(before, 4, false, {}, 3);
  // The content from 10 to 110 with the margin of 2 but without the font size, unlike a changed
  // box, which would give 4 to 116.
  const IntRect whole{8, 8, 112, 112};
  // Frame pixel (5, 5) shows at 15 to 16, so it damages 13 to 18; smoothing adds one pixel around
  // it first, giving 12 to 19. At the frame's lower left corner that extra pixel is cut: columns 0
  // to 3 become 10 to 13, then 8 to 15. The list is usable only if it counts from the frame shown
  // last, 4. In the final case it starts at 5, so what changed between 4 and 5 is unknown and the
  // whole content is damaged.
  const struct {
    const char* name;
    std::uint64_t sequence;
    bool smooth;
    Rects damaged;
    std::uint64_t consumed;
    Damage expected;
  } cases[] = {
      {"the same frame", 4, false, {{5, 5, 1, 1}}, 4, std::vector<IntRect>{}},
      {"one pixel of a new frame, nearest", 5, false, {{5, 5, 1, 1}}, 4, std::vector<IntRect>{{13, 13, 18, 18}}},
      {"one pixel, smoothed: its neighbours too", 5, true, {{5, 5, 1, 1}}, 4, std::vector<IntRect>{{12, 12, 19, 19}}},
      {"smoothing cut at the frame's edge", 5, true, {{0, 99, 2, 1}}, 4, std::vector<IntRect>{{8, 106, 15, 112}}},
      {"two far apart", 5, false, {{0, 0, 1, 1}, {90, 90, 10, 10}}, 4,
       std::vector<IntRect>{{8, 8, 13, 13}, {98, 98, 112, 112}}},
      {"no damage reported: the whole content", 5, false, {}, 4, std::vector<IntRect>{whole}},
      {"damage consumed past the frame shown last", 6, false, {{5, 5, 1, 1}}, 5, std::vector<IntRect>{whole}},
  };
  for (const auto& c : cases) {
    auto after = boxes;
    put_canvas(after, c.sequence, c.smooth, c.damaged, c.consumed);
    // The previous canvas gets the same smoothing, so that the frame is the only difference; it is
    // set back after the comparison for the following cases.
    if (c.smooth) put_canvas(before, 4, true, {}, 3);
    EXPECT_EQ(damage::damage(before, after, 400, 300, 1), c.expected) << c.name;
    if (c.smooth) put_canvas(before, 4, false, {}, 3);
  }

  // The damage inside the box's content only, and inside a clipping ancestor.
  {
    auto after = boxes;
    put_canvas(after, 5, false, {{50, 50, 50, 50}}, 4);
    // Both trees get the same inset, and so do the root's size and overflow below, so that nothing
    // but the new frame differs between them.
    after.canvases.at(1).insets = {0, 60, 0, 0};
    auto shown = before;
    shown.canvases.at(1).insets = {0, 60, 0, 0};
    auto& root = after.boxes.edit(0);
    root.rect = {0, 0, 80, 300};
    root.edit_style().overflow_x = ulvo::style::Overflow::Hidden;
    shown.boxes.edit(0) = root;
    // Content ends at x 50 (the right inset): nothing of x 60..110 is drawn there.
    EXPECT_EQ(damage::damage(shown, after, 400, 300, 1), Damage(std::vector<IntRect>{})) << "outside the content";
    after.canvases.at(1).insets = {};
    shown.canvases.at(1).insets = {};
    // The damage at x 60 to 110 is cut to 60 to 80 first and grown by the margin afterwards, which
    // is why it ends at 82, beyond the clip.
    EXPECT_EQ(damage::damage(shown, after, 400, 300, 1), Damage(std::vector<IntRect>{{58, 58, 82, 112}}))
        << "cut by the root's clip at x 80";
  }

  // A canvas that moved, or shows another surface, is a changed box: damaged at both places.
  auto moved = boxes;
  moved.boxes.edit(1).rect.x = 200;
  put_canvas(moved, 4, false, {}, 3);
  EXPECT_EQ(damage::damage(before, moved, 400, 300, 1),
            Damage(std::vector<IntRect>{{4, 4, 116, 116}, {194, 4, 306, 116}}));
  auto rebound = before;
  // The sequence number is unchanged, so comparing frames alone would miss this; the box is
  // damaged with its font size and margin.
  rebound.canvases.at(1).binding.surface_id = 8;
  EXPECT_EQ(damage::damage(before, rebound, 400, 300, 1), Damage(std::vector<IntRect>{{4, 4, 116, 116}}));
  // A canvas scrolled out of sight (not visible) is not compared by its frame.
  auto hidden_before = before, hidden_after = boxes;
  hidden_before.canvases.at(1).visible = false;
  // The new frame reports no damage, which for a visible canvas would mean its whole content.
  put_canvas(hidden_after, 5, false, {}, 4);
  hidden_after.canvases.at(1).visible = false;
  EXPECT_EQ(damage::damage(hidden_before, hidden_after, 400, 300, 1), Damage(std::vector<IntRect>{}));
}

}  // namespace paint_damage_test
