/*
 * Checks the second layout pass, which takes the kept first pass in `page.base` plus a
 * `ControlState` and gives back a finished tree and paint geometry. The finishing tests build a
 * `Page`, call `layout()` to fill the base and then go through the local `finish`, which reads
 * that base, so this order has to be kept. Expected positions are mostly the base's own rects less
 * the scroll offsets, so they don't hang on font metrics. The snapping and range value tests call
 * their functions directly and need no layout.
 */
#include "ulvo/layout/finish.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "layout_helpers.hpp"
#include "ulvo/input/slider.hpp"
#include "ulvo/layout/fields.hpp"

namespace layout_finish_test {

using layout_helpers::Page;
using ulvo::document::NodeId;
using ulvo::layout::ControlState;
using ulvo::layout::Rect;
using ulvo::layout::TextEdit;

// `page.layout()` must have run, since both the base and the cascade map are read from the page.
// One page can be finished again and again with other states, as the loops below do, because each
// call starts from the unscrolled base.
std::pair<ulvo::layout::LayoutTree, ulvo::layout::base::PaintGeom> finish(Page& page, const ControlState& state,
                                                                           float scale = 1) {
  return ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(), state, true,
                                           scale);
}

TEST(SnapOffset, RoundsToDevicePixelsWithinTheMaximum) {
  // `device` is the offset in whole device pixels and `snapped` is that number divided by the
  // scale: 10.3 × 2 = 20.6 rounds to 21, which is 10.5. In the fourth case 99.9 × 2 would round to
  // 200, but the floor of 99.7 × 2 = 199.4 holds it at 199, so the result can't pass the maximum.
  const struct {
    float offset, maximum, scale, snapped;
    std::int32_t device;
  } cases[] = {
      {10.3f, 100, 2, 10.5f, 21},
      {10.2f, 100, 2, 10.0f, 20},
      {10.25f, 100, 2, 10.5f, 21},  // half away from zero
      {99.9f, 99.7f, 2, 99.5f, 199},  // held at floor(maximum × scale)
      {0, 0, 1.5f, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting from -1 shows up a call that leaves the output unwritten; the last case expects a
    // real 0.
    std::int32_t device = -1;
    EXPECT_FLOAT_EQ(ulvo::layout::snap_offset(c.offset, c.maximum, c.scale, &device), c.snapped) << c.offset;
    EXPECT_EQ(device, c.device) << c.offset;
  }
}

// The outer scroller holds 40 + 100 + 400 = 540px in a height of 100px, so it scrolls by at most
// 440. The inner one holds 500px in 100px, so at most 400. Changing a height here changes the
// expected maxima below.
const char* SCROLLERS =
    "<div id='outer' style='overflow: auto; height: 100px; width: 300px'>"
    "<div style='height: 40px'/>"
    "<div id='inner' style='overflow: auto; height: 100px'><div id='deep' style='height: 500px'>x</div></div>"
    "<div style='height: 400px'/></div>";

TEST(FinishLayout, ScrollOffsetsAreClampedSnappedAndAddUp) {
  Page page(SCROLLERS);
  page.layout();
  const NodeId outer = page.id("outer"), inner = page.id("inner"), deep = page.id("deep");
  // Offsets are (x, y) pairs and only y is compared. Infinity counts as 0 just like NaN, and is
  // not clamped to the maximum as 1e6 is. At scale 2 an offset of 0.2 is 0.4 device pixels and
  // snaps back to 0.
  const struct {
    const char* name;
    std::pair<float, float> outer, inner;
    float scale;
    float outer_y, inner_y;
  } cases[] = {
      {"plain", {0, 30}, {0, 50}, 1, 30, 50},
      {"beyond the maximum", {0, 1e6f}, {0, 1e6f}, 1, 440, 400},
      {"negative", {0, -5}, {0, -1}, 1, 0, 0},
      {"not finite", {0, NAN}, {0, INFINITY}, 1, 0, 0},
      {"snapped at scale 2", {0, 10.3f}, {0, 0.2f}, 2, 10.5f, 0},
  };
  for (const auto& c : cases) {
    ControlState state;
    state.scroll[outer] = c.outer;
    state.scroll[inner] = c.inner;
    const auto [tree, geom] = finish(page, state, c.scale);
    EXPECT_FLOAT_EQ(tree.scroll_info(outer)->offset.second, c.outer_y) << c.name;
    EXPECT_FLOAT_EQ(tree.scroll_info(inner)->offset.second, c.inner_y) << c.name;
    // The inner scroller moves with the outer one only; what it holds moves by both.
    EXPECT_FLOAT_EQ(tree.get(inner)->rect.y, page.rect("inner").y - c.outer_y) << c.name;
    EXPECT_FLOAT_EQ(tree.get(deep)->rect.y, page.rect("deep").y - c.outer_y - c.inner_y) << c.name;
    // The outer scroller's own box stays where it was; its offset applies to what it holds.
    EXPECT_FLOAT_EQ(tree.get(outer)->rect.y, page.rect("outer").y) << c.name;
    // One index serves the base tree, the finished tree and `text_offsets`, as finishing moves
    // text boxes without reordering them.
    const std::size_t t = tree.text_box_of.at(page.doc.children(deep)[0]);
    EXPECT_FLOAT_EQ(tree.text_boxes[t].rect.y, page.base.tree.text_boxes[t].rect.y - c.outer_y - c.inner_y) << c.name;
    // The paint geometry keeps the summed scroll in device pixels, positive when content moves up:
    // (10.5 + 0) × 2 = 21 in the last case.
    EXPECT_EQ(geom.text_offsets[t].second, static_cast<int>(std::lround((c.outer_y + c.inner_y) * c.scale))) << c.name;
  }
  // The kept base is never changed.
  EXPECT_EQ(page.base.tree.scroll_info(outer)->offset.second, 0);
}

TEST(FinishLayout, ControlStatesFollowTheInteractionState) {
  Page page(
      "<div><input id='r' type='range' min='0' max='10' value='4'/><input id='c' type='checkbox'/>"
      "<input id='k' type='checkbox' checked=''/><select id='s'><option>a</option><option>b</option></select>"
      "<input id='z' type='range' min='5' max='5' dir='rtl'/></div>");
  page.layout();
  ControlState state;
  // The state wins over the markup: `k` is checked in the XML but false here, and `r` has the
  // value 4 there but 7.6 here.
  state.checked[page.id("c")] = true;
  state.checked[page.id("k")] = false;
  state.values[page.id("r")] = "7.6";
  state.open_select = ulvo::layout::OpenSelect{page.id("s"), 1};
  const auto [tree, geom] = finish(page, state);
  // Fractions are in billionths of the range: 7.6 goes to the whole step 8, and 8 of 10 is
  // 800'000'000.
  EXPECT_EQ(tree.get(page.id("r"))->control.fraction, 800'000'000u);
  EXPECT_FALSE(tree.get(page.id("r"))->control.rtl);
  // Minimum and maximum are both 5, which leaves no span to divide by, so the fraction is 0.
  EXPECT_EQ(tree.get(page.id("z"))->control.fraction, 0u);
  EXPECT_TRUE(tree.get(page.id("z"))->control.rtl);
  EXPECT_TRUE(tree.get(page.id("c"))->control.checked);
  EXPECT_FALSE(tree.get(page.id("k"))->control.checked);
  EXPECT_TRUE(tree.get(page.id("s"))->control.open);
  ASSERT_TRUE(tree.open_popup);
  EXPECT_EQ(tree.open_popup->rows.size(), 2u);
  EXPECT_EQ(tree.open_popup->highlight, 1u);
}

// The finished tree shares the first pass's boxes and text boxes until it changes them: what the
// second pass writes (scroll offsets, marks, control states) reaches the finished tree alone.
TEST(FinishLayout, WritesItsOwnTreeAndNeverTheFirstPass) {
  Page page(
      "<div><div id='s' style='height: 40px; overflow: auto'><p id='in'>inside the scroller</p>"
      "<p style='height: 200px'>tall</p></div><p id='t'>some text to select</p>"
      "<input id='c' type='checkbox'/></div>");
  page.layout();
  const NodeId scroller = page.id("s"), inside = page.id("in"), c = page.id("c");
  const NodeId text = page.doc.children(page.id("t"))[0];
  // The lambdas are kept as plain function pointers and so can't capture; the node ids they need
  // are passed in as arguments.
  const struct {
    const char* name;
    void (*state)(ControlState&, NodeId scroller, NodeId text, NodeId c);
    void (*check)(const ulvo::layout::LayoutTree& finished, const ulvo::layout::LayoutTree& base, NodeId inside,
                  NodeId text, NodeId c);
  } cases[] = {
      {"scrolled",
       [](ControlState& s, NodeId scroller, NodeId, NodeId) { s.scroll[scroller] = {0, 25}; },
       [](const auto& f, const auto& b, NodeId inside, NodeId, NodeId) {
         EXPECT_FLOAT_EQ(f.get(inside)->rect.y, b.get(inside)->rect.y - 25);
       }},
      {"selected",
       [](ControlState& s, NodeId, NodeId text, NodeId) {
         s.marks.selection = ulvo::range::TextRange{text, 0, text, 4};
       },
       [](const auto& f, const auto&, NodeId, NodeId text, NodeId) {
         EXPECT_FALSE(f.text_boxes[f.text_box_of.at(text)].marks.empty());
       }},
      {"checked",
       [](ControlState& s, NodeId, NodeId, NodeId c) { s.checked[c] = true; },
       [](const auto& f, const auto&, NodeId, NodeId, NodeId c) { EXPECT_TRUE(f.get(c)->control.checked); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The copies are taken anew for each case and before finishing, so a write that leaks into the
    // base fails in the case that made it.
    const std::vector<ulvo::text::TextBox> texts = page.base.tree.text_boxes.to_vector();
    std::vector<std::pair<Rect, ulvo::layout::ControlPaint>> boxes;
    for (const auto& b : page.base.tree.boxes) boxes.emplace_back(b.rect, b.control);
    ControlState state;
    k.state(state, scroller, text, c);
    const auto [tree, geom] = finish(page, state);
    k.check(tree, page.base.tree, inside, text, c);
    ASSERT_EQ(page.base.tree.text_boxes.size(), texts.size());
    for (std::size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(page.base.tree.text_boxes[t], texts[t]) << "text box " << t;
    ASSERT_EQ(page.base.tree.boxes.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(page.base.tree.boxes[i].rect, boxes[i].first) << "box " << i;
      EXPECT_EQ(page.base.tree.boxes[i].control, boxes[i].second) << "box " << i;
    }
  }
}

TEST(RangeSpec, ValuesLieOnTheStepGrid) {
  using ulvo::input::slider::RangeSpec;
  // `expected` is an integer on the scale of the spec: with step 0.25 that scale is 100, 0.4 is
  // 40, 40 / 25 = 1.6 rounds to 2 steps, giving 50. A missing or unreadable value falls back to
  // the middle, then to the grid: 5 with step 3 becomes 6. `position` is the value's share of the
  // range in billionths.
  const struct {
    const char* attrs;
    const char* value;  // none: missing
    std::optional<std::int64_t> expected;  // none: no spec
    std::uint32_t position;
  } cases[] = {
      {"", nullptr, 50, 500'000'000},
      {"min='0' max='10' step='3'", nullptr, 6, 600'000'000},
      {"min='0' max='10' step='3'", "9.9", 9, 900'000'000},
      {"min='0' max='10'", "7.6", 8, 800'000'000},  // rounded on the text's finer scale, not cut to 7
      {"min='0' max='1' step='0.25'", "0.4", 50, 500'000'000},  // scale 100
      {"min='-10' max='10'", "-100", -10, 0},
      {"min='0' max='10'", "x", 5, 500'000'000},
      {"min='3' max='1'", "2", std::nullopt, 0},  // maximum below minimum: no spec, position 0
  };
  for (const auto& c : cases) {
    // No fonts and no `layout()` call: the spec is read from the document's attributes alone.
    Page page(std::string("<div><input id='r' type='range' ") + c.attrs + (c.value ? std::string(" value='") + c.value + "'" : "") + "/></div>",
              "", false);
    const NodeId r = page.id("r");
    const auto spec = RangeSpec::for_node(page.doc, r);
    ASSERT_EQ(spec.has_value(), c.expected.has_value()) << c.attrs;
    if (spec) {
      EXPECT_EQ(RangeSpec::value(*spec, page.doc.attribute(r, "value")), *c.expected) << c.attrs;
    }
    // With an empty state the `value` attribute decides. This also runs when there is no spec,
    // where the position has to come out as 0.
    EXPECT_EQ(ulvo::layout::range_position(page.doc, ControlState{}, r), c.position) << c.attrs;
  }
}

}  // namespace layout_finish_test
