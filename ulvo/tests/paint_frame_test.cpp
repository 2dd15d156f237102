// The frame painter over hand-built layout trees: backdrop, damage, opacity groups, top layer,
// culling, outlines, shadows and their band cache, control chrome.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "composed_helpers.hpp"
#include "svg/svg_scene_helpers.hpp"
#include "paint_helpers.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/effects.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/paint/replaced.hpp"
#include "ulvo/svg/assets.hpp"

namespace paint_test {
namespace {

using ulvo::layout::LayoutBox;
using ulvo::layout::LayoutTree;
using ulvo::layout::Rect;
using ulvo::paint::PaintStats;
using ulvo::paint::Painter;
using ulvo::paint::paint_target;
using ulvo::style::Color;
using ulvo::style::ComputedStyle;

constexpr Pixel kUntouched = 0x12345678;

struct Tree {
  LayoutTree tree;
  std::size_t add(std::optional<std::size_t> parent, Rect rect, const std::function<void(ComputedStyle&)>& style = {}) {
    LayoutBox b;
    b.parent = parent;
    b.rect = rect;
    b.node = ulvo::document::NodeId{static_cast<std::uint64_t>(tree.boxes.size() + 1)};
    if (style) style(b.edit_style());
    b.border = {b.style().border_width.top, b.style().border_width.right, b.style().border_width.bottom,
                b.style().border_width.left};
    tree.boxes.push_back(std::move(b));
    return tree.boxes.size() - 1;
  }
  const LayoutTree& done() {
    for (std::size_t i = 0; i < tree.boxes.size(); ++i) tree.boxes.edit(i).end = i + 1;
    for (std::size_t j = tree.boxes.size(); j-- > 1;)
      if (auto p = tree.boxes[j].parent) tree.boxes.edit(*p).end = std::max(tree.boxes[*p].end, tree.boxes[j].end);
    for (std::size_t i = 0; i < tree.boxes.size(); ++i) tree.box_of.edit()[tree.boxes[i].node] = i;
    return tree;
  }
};

std::function<void(ComputedStyle&)> bg(Color c, float opacity = 1) {
  return [=](ComputedStyle& s) {
    s.background_color = c;
    s.opacity = opacity;
  };
}

const Color red = Color::rgba(255, 0, 0), blue = Color::rgba(0, 0, 255), green = Color::rgba(0, 255, 0);

// (r, g, b) of a pixel.
std::array<int, 3> rgb(Pixel p) { return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; }

// A software target. Every frame painted whole with the usual group cap is painted through the
// composition plan as well, and must come out the same in RGB.
struct Frame {
  PixelBuffer buf;
  ulvo::paint::clip::MaskCache masks;
  explicit Frame(std::uint32_t w, std::uint32_t h) : buf(w, h, kUntouched) {}
  PaintStats paint(const LayoutTree& t, float scale = 1, const std::vector<IntRect>* damage = nullptr,
                   const ulvo::paint::FrameSource* source = nullptr, std::uint64_t cap = ulvo::paint::GROUP_BYTE_CAP) {
    const PaintStats stats =
        paint_target(t, source, nullptr, buf.pixels, buf.width, buf.height, masks, damage, scale, 12, nullptr, cap);
    if (!damage && cap == ulvo::paint::GROUP_BYTE_CAP)
      composed_helpers::expect_composed_equal(t, source, nullptr, buf.pixels, buf.width, buf.height, scale);
    return stats;
  }
};

TEST(PaintDev, RoundsAndKeepsPositiveSizes) {
  struct Case {
    Rect rect;
    float scale;
    IntRect want;
  } cases[] = {
      {{10.2f, 0, 0.2f, 5}, 1, {10, 0, 11, 5}},
      {{10.6f, 0, -3, 5}, 1, {11, 0, 11, 5}},
      {{0.5f, 1.5f, 1, 1}, 1, {1, 2, 2, 3}},
      {{std::nanf(""), 0, 4, 4}, 1, {0, 0, 1, 4}},  // NaN edges are 0; a positive width keeps 1 px
      {{1e30f, 0, 1, 1}, 1, {INT32_MAX, 0, INT32_MAX, 1}},
      {{10, 0, 0.2f, 0.2f}, 2, {20, 0, 21, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(Painter::dev(c.rect, c.scale), c.want) << c.rect.x << " " << c.rect.width;
}

TEST(PaintFrame, ScaleFallbackPaintsAsOne) {
  Tree t;
  t.add(std::nullopt, {2, 3, 10, 7}, bg(red));
  const auto& tree = t.done();
  Frame one(20, 20);
  one.paint(tree, 1);
  for (const float s : {0.0f, -2.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    Frame f(20, 20);
    f.paint(tree, s);
    EXPECT_EQ(f.buf.pixels, one.buf.pixels) << s;
  }
}

TEST(PaintFrame, DamageListDecidesWhatIsPainted) {
  Tree t;
  t.add(std::nullopt, {0, 0, 8, 8}, bg(red));
  const auto& tree = t.done();
  Frame whole(16, 10);
  EXPECT_EQ(whole.paint(tree).pixels, 160u);

  Frame none(16, 10);
  const std::vector<IntRect> empty;
  const auto before = none.masks.now();
  EXPECT_EQ(none.paint(tree, 1, &empty).pixels, 0u);
  for (const Pixel p : none.buf.pixels) ASSERT_EQ(p, kUntouched);
  EXPECT_EQ(none.masks.now(), before + 1);  // swept all the same

  Frame part(16, 10);
  const std::vector<IntRect> one{{4, 4, 12, 6}};
  EXPECT_EQ(part.paint(tree, 1, &one).pixels, 16u);
  EXPECT_EQ(part.buf.at(3, 4), kUntouched);
  EXPECT_EQ(rgb(part.buf.at(4, 4)), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(part.buf.at(10, 5)), (std::array<int, 3>{30, 30, 30}));
  EXPECT_EQ(part.buf.at(10, 6), kUntouched);
}

TEST(PaintFrame, BackdropUnlessAnOpaqueRootCovers) {
  struct Case {
    const char* name;
    std::function<void(ComputedStyle&)> style;
    bool grey;
  } cases[] = {
      {"opaque", bg(red), false},
      {"alpha 254", bg(Color::rgba(255, 0, 0, 254)), true},
      {"radius", [](ComputedStyle& s) { s.background_color = red; s.border_radius = 4; }, true},
      {"shadow",
       [](ComputedStyle& s) {
         s.background_color = red;
         s.box_shadow.push_back({1, 1, 0, 0, std::nullopt, false});
       },
       true},
      {"opacity", bg(red, 0.99f), true},
      {"hidden", [](ComputedStyle& s) { s.background_color = red; s.visibility = ulvo::style::Visibility::Hidden; }, true},
  };
  for (const auto& c : cases) {
    Tree t;
    t.add(std::nullopt, {0, 0, 12, 12}, c.style);
    FakeRecorder rec;
    FakeSink sink(rec);
    ulvo::paint::clip::MaskCache masks;
    paint_target(t.done(), nullptr, nullptr, {}, 12, 12, masks, nullptr, 1, 0, &sink);
    bool grey = false;
    for (const auto& call : rec.calls) grey = grey || (call.what == "fill" && call.colour == Colour{30, 30, 30, 255});
    EXPECT_EQ(grey, c.grey) << c.name;
    SCOPED_TRACE(c.name);
    Frame(12, 12).paint(t.tree);
  }
}

TEST(PaintFrame, HiddenBoxPaintsOnlyItsChildren) {
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 20, 20}, [](ComputedStyle& s) {
    s.background_color = red;
    s.visibility = ulvo::style::Visibility::Hidden;
    s.outline_style = ulvo::style::OutlineStyle::Solid;
    s.outline_width = 2;
  });
  t.add(root, {5, 5, 5, 5}, bg(green));
  Frame f(24, 24);
  f.paint(t.done());
  EXPECT_EQ(rgb(f.buf.at(1, 1)), (std::array<int, 3>{30, 30, 30}));
  EXPECT_EQ(rgb(f.buf.at(21, 21)), (std::array<int, 3>{30, 30, 30}));  // no outline
  EXPECT_EQ(rgb(f.buf.at(6, 6)), (std::array<int, 3>{0, 255, 0}));
}

TEST(PaintFrame, OpacityGroupsMixSavedPixels) {
  // Red at 0.5 over blue: (255·128 + 0·127 + 127) / 255 = 128 red, 127 blue. The canvas has no
  // alpha channel, so only RGB is compared.
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 10, 10}, bg(blue));
  t.add(root, {0, 0, 10, 10}, bg(red, 0.5f));
  Frame f(10, 10);
  f.paint(t.done());
  EXPECT_EQ(rgb(f.buf.at(5, 5)), (std::array<int, 3>{128, 0, 127}));

  // Nested groups multiply: mixed twice with a = 128.
  Tree n;
  const auto r2 = n.add(std::nullopt, {0, 0, 10, 10}, bg(blue));
  const auto outer = n.add(r2, {0, 0, 10, 10}, bg(Color::transparent(), 0.5f));
  n.add(outer, {0, 0, 10, 10}, bg(red, 0.5f));
  Frame g(10, 10);
  g.paint(n.done());
  // Inner: red 128 blue 127; outer mixes that with blue: red (128·128 + 127) / 255 = 64,
  // blue (127·128 + 255·127 + 127) / 255 = 191.
  EXPECT_EQ(rgb(g.buf.at(5, 5)), (std::array<int, 3>{64, 0, 191}));

  // Opacity 0 skips the subtree, opaque children included.
  Tree z;
  const auto r3 = z.add(std::nullopt, {0, 0, 10, 10}, bg(blue));
  const auto gone = z.add(r3, {0, 0, 10, 10}, bg(red, 0));
  z.add(gone, {2, 2, 4, 4}, bg(green));
  Frame h(10, 10);
  h.paint(z.done());
  EXPECT_EQ(rgb(h.buf.at(3, 3)), (std::array<int, 3>{0, 0, 255}));
}

TEST(PaintFrame, GroupBoundsFollowTheDeviceOffsetOfScrolledContent) {
  // A translucent box at CSS y 60 inside content scrolled by 40 device pixels lands at y 20:
  // the saved and mixed area must be there, not at y 60.
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 20, 100}, bg(blue));
  const auto box = t.add(root, {0, 60, 20, 10}, bg(red, 0.5f));
  const auto& tree = t.done();
  ulvo::layout::base::BaseLayout base = ulvo::layout::base::BaseLayout::empty(20, 100);
  base.tree = tree;
  ulvo::layout::base::PaintGeom geom = ulvo::layout::base::PaintGeom::identity(tree);
  geom.box_offsets.assign(tree.boxes.size(), {0, 0});
  geom.box_offsets[box] = {0, 40};
  const ulvo::paint::FrameSource source{base, geom};
  Frame f(20, 100);
  f.paint(tree, 1, nullptr, &source);
  EXPECT_EQ(rgb(f.buf.at(5, 25)), (std::array<int, 3>{128, 0, 127}));
  EXPECT_EQ(rgb(f.buf.at(5, 65)), (std::array<int, 3>{0, 0, 255}));
}

TEST(PaintFrame, GroupMemoryCapPaintsWithoutTheGroup) {
  // Two overlapping opaque children of a translucent box: as a group the overlap shows only the
  // green child mixed with blue; without the group (cap 0) red and green are faded one by one.
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 10, 10}, bg(blue));
  const auto g = t.add(root, {0, 0, 10, 10}, bg(Color::transparent(), 0.5f));
  t.add(g, {0, 0, 10, 10}, bg(red));
  t.add(g, {0, 0, 10, 10}, bg(green));
  const auto& tree = t.done();
  Frame grouped(10, 10), capped(10, 10);
  grouped.paint(tree);
  capped.paint(tree, 1, nullptr, nullptr, 0);
  EXPECT_EQ(rgb(grouped.buf.at(5, 5)), (std::array<int, 3>{0, 128, 127}));
  EXPECT_EQ(rgb(capped.buf.at(5, 5)), (std::array<int, 3>{64, 128, 63}));

  // A deep chain of translucent full-target boxes stays within the cap.
  Tree deep;
  std::optional<std::size_t> parent;
  for (int i = 0; i < 200; ++i) parent = deep.add(parent, {0, 0, 256, 256}, bg(Color::rgba(255, 0, 0, 10), 0.9f));
  Frame big(256, 256);
  big.paint(deep.done(), 1, nullptr, nullptr, 1 << 20);  // four groups' worth
  EXPECT_NE(rgb(big.buf.at(100, 100)), (std::array<int, 3>{30, 30, 30}));
}

TEST(PaintFrame, TopLayerPaintsLastWithItsBackdrop) {
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 20, 20}, bg(blue));
  const auto dialog = t.add(root, {5, 5, 5, 5}, [](ComputedStyle& s) {
    s.background_color = red;
    s.backdrop_color = Color::rgba(0, 0, 0, 128);
  });
  t.add(root, {0, 0, 20, 20}, bg(green));  // after the dialog in the flow, painted before it
  auto& tree = t.tree;
  tree.top_layer.push_back(dialog);
  Frame f(20, 20);
  f.paint(t.done());
  EXPECT_EQ(rgb(f.buf.at(6, 6)), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(f.buf.at(1, 1)), (std::array<int, 3>{0, 127, 0}));  // green darkened by the backdrop
}

TEST(PaintFrame, AnchoredPopupsPaintAfterTheTopLayerInTheirOrder) {
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 30, 20}, bg(blue));
  const auto menu = t.add(root, {0, 0, 12, 12}, bg(red));  // a popup inside the flow's subtree
  const auto sub = t.add(root, {8, 8, 12, 12}, bg(green));
  const auto dialog = t.add(root, {0, 0, 20, 20}, bg(Color::rgba(255, 255, 0)));
  t.add(root, {20, 0, 10, 20}, bg(Color::rgba(0, 0, 0)));  // later in the flow
  auto& tree = t.tree;
  tree.top_layer.push_back(dialog);
  tree.anchored = {{menu, ulvo::document::NodeId{1}, 0}, {sub, ulvo::document::NodeId{3}, 0}};
  Frame f(30, 20);
  f.paint(t.done());
  EXPECT_EQ(rgb(f.buf.at(2, 2)), (std::array<int, 3>{255, 0, 0}));    // the menu over the dialog
  EXPECT_EQ(rgb(f.buf.at(10, 10)), (std::array<int, 3>{0, 255, 0}));  // the submenu over the menu
  EXPECT_EQ(rgb(f.buf.at(25, 18)), (std::array<int, 3>{0, 0, 0}));    // the flow beside the dialog
  EXPECT_EQ(rgb(f.buf.at(15, 2)), (std::array<int, 3>{255, 255, 0}));
}

// An open drop-down painted over a white page.
struct PopupFrame {
  Tree t;
  ulvo::layout::Popup popup;
  PopupFrame() {
    t.add(std::nullopt, {0, 0, 40, 40}, bg(Color::rgba(255, 255, 255)));
    popup.rect = {4, 4, 30, 30};
    popup.style.border_width = 1;
    popup.style.border_color = Color::rgba(0, 0, 0);
    popup.style.background = Color::rgba(200, 200, 200);
    popup.style.highlight = Color::rgba(0, 0, 255);
    popup.style.separator_color = Color::rgba(255, 0, 0);
    popup.scroll.viewport = {5, 5, 28, 28};
    for (int r = 0; r < 3; ++r)
      popup.rows.push_back({ulvo::document::NodeId{std::uint64_t(10 + r)}, Rect{5, 5 + 8.0f * r, 28, 8}, false});
  }
  Frame paint() {
    t.tree.open_popup = popup;
    Frame f(40, 40);
    f.paint(t.done());
    return f;
  }
};

TEST(PaintSelectPopup, FrameHighlightSeparatorsAndBar) {
  {
    PopupFrame p;
    p.popup.highlight = 1;
    p.popup.style.separator_width = 1;
    const Frame f = p.paint();
    EXPECT_EQ(rgb(f.buf.at(4, 4)), (std::array<int, 3>{0, 0, 0}));  // square corner: border colour
    EXPECT_EQ(rgb(f.buf.at(6, 6)), (std::array<int, 3>{200, 200, 200}));
    EXPECT_EQ(rgb(f.buf.at(6, 15)), (std::array<int, 3>{0, 0, 255}));  // the highlighted row
    EXPECT_EQ(rgb(f.buf.at(6, 12)), (std::array<int, 3>{255, 0, 0}));  // the first row's separator
    EXPECT_EQ(rgb(f.buf.at(6, 20)), (std::array<int, 3>{255, 0, 0}));  // the second's, over the highlight
    EXPECT_EQ(rgb(f.buf.at(6, 28)), (std::array<int, 3>{200, 200, 200}));  // none under the last row
    EXPECT_EQ(rgb(f.buf.at(2, 2)), (std::array<int, 3>{255, 255, 255}));
  }
  {
    // One row: no separator. A disabled highlighted row is not highlighted.
    PopupFrame p;
    p.popup.rows.resize(1);
    p.popup.rows[0].disabled = true;
    p.popup.highlight = 0;
    p.popup.style.separator_width = 2;
    const Frame f = p.paint();
    EXPECT_EQ(rgb(f.buf.at(6, 12)), (std::array<int, 3>{200, 200, 200}));
    EXPECT_EQ(rgb(f.buf.at(6, 6)), (std::array<int, 3>{200, 200, 200}));
  }
  {
    // Rounded: corners outside the radius keep the page; the inner radius is r − b.
    PopupFrame p;
    p.popup.style.radius = 6;
    const Frame f = p.paint();
    EXPECT_EQ(rgb(f.buf.at(4, 4)), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(f.buf.at(19, 4)), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rgb(f.buf.at(19, 19)), (std::array<int, 3>{200, 200, 200}));
  }
  {
    // With check marks the selected active row carries a mark instead of the highlight.
    PopupFrame p;
    p.popup.style.checkmark = true;
    p.popup.style.padding_left = 16;
    p.popup.style.color = Color::rgba(0, 128, 0);
    p.popup.selected = {1};
    p.popup.highlight = 1;
    const Frame f = p.paint(), g = [] {
      PopupFrame q;
      q.popup.style.checkmark = true;
      q.popup.highlight = 1;
      return q.paint();
    }();
    int green_pixels = 0, blue_pixels = 0;
    for (std::uint32_t y = 13; y < 21; ++y)
      for (std::uint32_t x = 5; x < 33; ++x) {
        green_pixels += rgb(f.buf.at(x, y))[1] > 100 && rgb(f.buf.at(x, y))[0] < 100;
        blue_pixels += rgb(f.buf.at(x, y)) == std::array<int, 3>{0, 0, 255};
      }
    EXPECT_GT(green_pixels, 4);
    EXPECT_EQ(blue_pixels, 0);
    EXPECT_EQ(rgb(g.buf.at(20, 15)), (std::array<int, 3>{0, 0, 255}));  // not selected: highlighted
  }
  {
    // A vertical bar: track at 15 % and thumb at 50 % of the text colour, inside the frame.
    PopupFrame p;
    p.popup.style.color = Color::rgba(0, 0, 0);
    p.popup.scroll.viewport = {5, 5, 16, 28};
    p.popup.scroll.content = {16, 100};
    p.popup.scroll.bar_width = 12;
    p.popup.scroll.vertical = true;
    p.popup.scroll.bars_shown = true;
    const auto bar = p.popup.scroll.vertical_bar();
    ASSERT_TRUE(bar);
    const Frame f = p.paint();
    const auto thumb = rgb(f.buf.at(std::uint32_t(bar->thumb.x + 1), std::uint32_t(bar->thumb.y + 1)));
    EXPECT_EQ(thumb, (std::array<int, 3>{85, 85, 85}));  // over the track: 170 grey half covered by black
    const std::uint32_t ty = std::uint32_t(bar->track.y + bar->track.height - 2);
    EXPECT_EQ(rgb(f.buf.at(std::uint32_t(bar->track.x + 1), ty)), (std::array<int, 3>{170, 170, 170}));
  }
}

// The popup's rows are placed where they show, also when the select sits in scrolled content:
// the check mark stays on its row rather than moving again by the select's device offset.
TEST(PaintSelectPopup, CheckMarksStayOnTheirRowsInScrolledContent) {
  PopupFrame p;
  const auto select = p.t.add(0, {4, 30, 30, 8});
  p.popup.box_index = select;
  p.popup.style.checkmark = true;
  p.popup.style.padding_left = 16;
  p.popup.style.color = Color::rgba(0, 128, 0);
  p.popup.selected = {1};
  p.t.tree.open_popup = p.popup;
  const auto& tree = p.t.done();
  ulvo::layout::base::BaseLayout base = ulvo::layout::base::BaseLayout::empty(40, 40);
  base.tree = tree;
  ulvo::layout::base::PaintGeom geom = ulvo::layout::base::PaintGeom::identity(tree);
  geom.box_offsets.assign(tree.boxes.size(), {0, 0});
  geom.box_offsets[select] = {0, 12};  // scrolled by 12 device pixels
  const ulvo::paint::FrameSource source{base, geom};
  Frame f(40, 40);
  f.paint(tree, 1, nullptr, &source);
  int on_row = 0;
  for (std::uint32_t y = 13; y < 21; ++y)
    for (std::uint32_t x = 5; x < 21; ++x) on_row += rgb(f.buf.at(x, y))[1] > 100 && rgb(f.buf.at(x, y))[0] < 100;
  EXPECT_GT(on_row, 4);
}

TEST(PaintSelectPopup, ShadowsOutsideAndInside) {
  PopupFrame p;
  p.popup.shadows.resize(2);
  p.popup.shadows[0].offset_x = 3;
  p.popup.shadows[0].offset_y = 3;
  p.popup.shadows[0].color = Color::rgba(255, 0, 0);
  p.popup.shadows[1].spread = 2;
  p.popup.shadows[1].inset = true;  // no colour of its own: the popup's text colour
  p.popup.style.color = Color::rgba(0, 255, 0);
  const Frame f = p.paint();
  EXPECT_EQ(rgb(f.buf.at(36, 36)), (std::array<int, 3>{255, 0, 0}));  // the outer shadow past the frame
  EXPECT_EQ(rgb(f.buf.at(6, 6)), (std::array<int, 3>{0, 255, 0}));    // the inset band inside the border
  EXPECT_EQ(rgb(f.buf.at(15, 15)), (std::array<int, 3>{200, 200, 200}));
}

TEST(PaintFrame, ClipsDescendantsWhereHitTestingAndDamageDo) {
  // Painting, hit testing and damage share one rule for the clip a box imposes on its
  // descendants: an inline box clips nothing whatever its overflow.
  const struct {
    const char* name;
    ulvo::style::Overflow x, y;
    bool inline_box;
    bool clipped;
  } cases[] = {
      {"hidden block", ulvo::style::Overflow::Hidden, ulvo::style::Overflow::Hidden, false, true},
      {"hidden vertically only", ulvo::style::Overflow::Visible, ulvo::style::Overflow::Hidden, false, true},
      {"visible block", ulvo::style::Overflow::Visible, ulvo::style::Overflow::Visible, false, false},
      {"hidden inline box", ulvo::style::Overflow::Hidden, ulvo::style::Overflow::Hidden, true, false},
  };
  for (const auto& c : cases) {
    Tree t;
    const auto root = t.add(std::nullopt, {0, 0, 40, 40}, bg(blue));
    const auto clipper = t.add(root, {0, 0, 10, 10}, [&](ComputedStyle& s) {
      s.overflow_x = c.x;
      s.overflow_y = c.y;
    });
    if (c.inline_box) t.tree.boxes.edit(clipper).fragments = {Rect{0, 0, 10, 10}};
    t.add(clipper, {0, 0, 30, 30}, bg(red));
    Frame f(40, 40);
    const auto& tree = t.done();
    f.paint(tree);
    EXPECT_EQ(ulvo::layout::child_clip(tree, clipper).has_value(), c.clipped) << c.name;
    EXPECT_EQ(rgb(f.buf.at(5, 5)), (std::array<int, 3>{255, 0, 0})) << c.name;
    EXPECT_EQ(rgb(f.buf.at(15, 15)), c.clipped ? (std::array<int, 3>{0, 0, 255}) : (std::array<int, 3>{255, 0, 0}))
        << c.name;
    const auto hit = ulvo::layout::hit_range(tree, 0, tree.boxes.size(), 15, 15);
    EXPECT_EQ(hit, c.clipped ? tree.boxes[root].node : tree.boxes[clipper + 1].node) << c.name;
  }
}

// The scene of an SVG image is drawn like an image: clipped to its content box's corners and not
// at all while the box is hidden; a scene of an svg element is drawn as it is.
TEST(PaintFrame, SvgImagesAreClippedLikeImages) {
  const svg_scene_testing::Presentation presentation;
  auto doc = ulvo_testing::xml_document(
      R"X(<svg xmlns="http://www.w3.org/2000/svg"><rect width="40" height="40"/></svg>)X");
  ASSERT_TRUE(doc);
  ulvo::svg::assets::SvgAsset asset{std::move(*doc), {40.0, 40.0, std::nullopt}, {}, {}, {}};
  asset.root = *asset.document.root();
  const struct {
    const char* name;
    bool image;
    bool hidden;
    bool shown, corner;
  } cases[] = {
      {"svg image", true, false, true, false},
      {"hidden svg image", true, true, false, false},
      {"svg element", false, false, true, true},
      {"hidden svg element", false, true, true, true},
  };
  for (const auto& c : cases) {
    Tree t;
    const auto root = t.add(std::nullopt, {0, 0, 40, 40}, bg(blue));
    const auto box = t.add(root, {0, 0, 40, 40}, [&](ComputedStyle& s) {
      s.border_radius = 12;
      if (c.hidden) s.visibility = ulvo::style::Visibility::Hidden;
    });
    const auto node = t.tree.boxes[box].node;
    const auto scene = std::make_shared<const ulvo::svg::scene::Scene>(
        asset.scene(node, ulvo::style::visual::ObjectFit::Fill, nullptr, 40, 40));
    t.tree.scenes[node] = scene;
    if (c.image) t.tree.image_scenes[node] = scene;
    Frame f(40, 40);
    f.paint(t.done());
    const std::array<int, 3> black{0, 0, 0}, backdrop{0, 0, 255};
    EXPECT_EQ(rgb(f.buf.at(20, 20)), c.shown ? black : backdrop) << c.name;
    EXPECT_EQ(rgb(f.buf.at(0, 0)), c.corner ? black : backdrop) << c.name;
  }
}

TEST(PaintFrame, CullsDescendantsOutsideTheRepaintedClip) {
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 40, 40}, bg(blue));
  const auto scroller = t.add(root, {0, 0, 10, 10}, [](ComputedStyle& s) { s.overflow_x = s.overflow_y = ulvo::style::Overflow::Hidden; });
  t.add(scroller, {0, 0, 30, 30}, bg(red));
  t.done();

  // Repainting a rectangle outside the clip paints none of the descendants.
  Frame g(40, 40);
  const std::vector<IntRect> away{{20, 20, 40, 40}};
  g.paint(t.tree, 1, &away);
  EXPECT_EQ(rgb(g.buf.at(25, 25)), (std::array<int, 3>{0, 0, 255}));
}

TEST(PaintFrame, OutlineWithNegativeOffset) {
  // Offset −3 on radius 2: inner radius max(−3 + 2, 0) = 0; the outline is a square ring.
  Tree t;
  t.add(std::nullopt, {0, 0, 20, 20}, [](ComputedStyle& s) {
    s.outline_style = ulvo::style::OutlineStyle::Solid;
    s.outline_width = 2;
    s.outline_offset = -3;
    s.border_radius = 2;
    s.outline_color = green;
  });
  Frame f(20, 20);
  f.paint(t.done());
  // Inner edge at 0 − (−3) = 3, outer 2 further out: columns 1 and 2.
  EXPECT_EQ(rgb(f.buf.at(0, 10)), (std::array<int, 3>{30, 30, 30}));
  EXPECT_EQ(rgb(f.buf.at(1, 10)), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(rgb(f.buf.at(2, 10)), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(rgb(f.buf.at(3, 10)), (std::array<int, 3>{30, 30, 30}));
  EXPECT_EQ(rgb(f.buf.at(2, 2)), (std::array<int, 3>{0, 255, 0}));  // square inner corner
  EXPECT_NE(rgb(f.buf.at(1, 1)), (std::array<int, 3>{0, 255, 0}));  // outer corner of radius 2
}

TEST(PaintFrame, InlineFragmentsBorderLeftFirstRightLast) {
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 40, 40}, bg(Color::rgba(255, 255, 255)));
  const auto span = t.add(root, {0, 0, 40, 30}, [](ComputedStyle& s) {
    s.border_width = ulvo::style::Edges<float>::all(2);
    s.border_color = red;
  });
  t.tree.boxes.edit(span).fragments = {Rect{10, 0, 30, 10}, Rect{0, 20, 20, 10}};
  Frame f(40, 40);
  f.paint(t.done());
  EXPECT_EQ(rgb(f.buf.at(10, 5)), (std::array<int, 3>{255, 0, 0}));   // left on the first line
  EXPECT_EQ(rgb(f.buf.at(39, 5)), (std::array<int, 3>{255, 255, 255}));  // no right there
  EXPECT_EQ(rgb(f.buf.at(0, 25)), (std::array<int, 3>{255, 255, 255}));  // no left on the last
  EXPECT_EQ(rgb(f.buf.at(19, 25)), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(f.buf.at(5, 29)), (std::array<int, 3>{255, 0, 0}));  // bottom on every line
}

TEST(PaintShadows, BoxSizesAndBandReuse) {
  EXPECT_EQ(ulvo::paint::effects::box_sizes(2), (std::array<std::uint32_t, 3>{3, 3, 5}));
  EXPECT_EQ(ulvo::paint::effects::box_sizes(0.5f), (std::array<std::uint32_t, 3>{1, 1, 1}));

  const auto frame = [](float x) {
    Tree t;
    const auto root = t.add(std::nullopt, {0, 0, 120, 120}, bg(Color::rgba(255, 255, 255)));
    t.add(root, {x, 20, 40, 40}, [](ComputedStyle& s) {
      s.background_color = blue;
      s.box_shadow.push_back({4, 4, 8, 0, Color::rgba(0, 0, 0, 255), false});
    });
    return t.done();
  };
  Frame f(120, 120);
  const auto first = f.paint(frame(20));
  EXPECT_GT(first.shadow_bands, 0u);
  EXPECT_LT(f.buf.at(62, 40) & 255, 255u);  // shadow to the right of the box
  EXPECT_EQ(f.buf.at(30, 30) & 255, 255u);  // box itself
  EXPECT_EQ(f.paint(frame(50)).shadow_bands, 0u);  // moved only
  // The shadow is outside the box only, and fades with distance.
  const auto near = f.buf.at(91, 40) & 255, far = f.buf.at(100, 40) & 255;
  EXPECT_LT(near, far);
}

TEST(PaintShadows, InsetWithoutBlurOrOffsetPaintsNothing) {
  Tree t;
  t.add(std::nullopt, {0, 0, 20, 20}, [](ComputedStyle& s) {
    s.background_color = Color::rgba(255, 255, 255);
    s.box_shadow.push_back({0, 0, 0, 0, Color::rgba(0, 0, 0, 255), true});
  });
  Frame f(20, 20);
  f.paint(t.done());
  for (const Pixel p : f.buf.pixels) ASSERT_EQ(rgb(p), (std::array<int, 3>{255, 255, 255}));
}

TEST(PaintControls, CheckboxPixelsExact) {
  for (const bool checked : {false, true}) {
    Tree t;
    const auto root = t.add(std::nullopt, {0, 0, 16, 16}, bg(Color::rgba(255, 255, 255)));
    const auto box = t.add(root, {1, 1, 14, 14}, [](ComputedStyle& s) {
      s.border_color = Color::rgba(0, 0, 0);
      s.color = blue;
    });
    t.tree.boxes.edit(box).control.kind = 4;
    t.tree.boxes.edit(box).control.checked = checked;
    Frame f(16, 16);
    f.paint(t.done());
    std::string got;
    for (std::uint32_t y = 0; y < 16; ++y) {
      for (std::uint32_t x = 0; x < 16; ++x) {
        const auto c = rgb(f.buf.at(x, y));
        got += c == std::array<int, 3>{255, 255, 255} ? '.' : c == std::array<int, 3>{0, 0, 0} ? '#' : c == std::array<int, 3>{0, 0, 255} ? 'o' : '?';
      }
      got += '\n';
    }
    std::string want;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool ring = (x >= 1 && x <= 14 && y >= 1 && y <= 14) && (x == 1 || x == 14 || y == 1 || y == 14);
        const bool mark = checked && x >= 4 && x <= 11 && y >= 4 && y <= 11;
        want += ring ? '#' : mark ? 'o' : '.';
      }
      want += '\n';
    }
    EXPECT_EQ(got, want) << checked;
  }
}

TEST(PaintControls, RadioAndRangeGeometry) {
  // A 14 × 20 radio: ring of diameter 14 centred vertically, dot of diameter 8.
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 40, 40}, bg(Color::rgba(255, 255, 255)));
  const auto radio = t.add(root, {0, 0, 14, 20}, [](ComputedStyle& s) {
    s.border_color = Color::rgba(0, 0, 0);
    s.color = blue;
  });
  t.tree.boxes.edit(radio).control = {5, false, 0, true, false};
  const auto range = t.add(root, {0, 30, 40, 10}, [](ComputedStyle& s) {
    s.color = red;
    s.range_thumb_width = 10;
    s.range_thumb_height = 10;
    s.range_thumb_radius = 0;
    s.range_track_height = 2;
  });
  t.tree.boxes.edit(range).control = {1, false, 0, false, false};
  Frame f(40, 40);
  f.paint(t.done());
  EXPECT_EQ(rgb(f.buf.at(7, 10)), (std::array<int, 3>{0, 0, 255}));   // dot centre
  EXPECT_EQ(rgb(f.buf.at(7, 2)), (std::array<int, 3>{255, 255, 255}));  // above the ring
  EXPECT_LT(rgb(f.buf.at(0, 10))[0], 128);                              // ring's left edge
  // Value 0: the thumb sits at the left end of the track, no fill beyond it.
  EXPECT_EQ(rgb(f.buf.at(2, 35)), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(f.buf.at(12, 30)), (std::array<int, 3>{255, 255, 255}));
}

// A list box: its selected rows in the highlight colour, a one-pixel frame around the active row
// unless it is disabled, everything cut by the padding box and the list's viewport, and its bar.
TEST(PaintControls, ListBoxRowsFrameAndBar) {
  const struct {
    const char* name;
    std::optional<std::size_t> active;
    bool disabled;
    bool bar;
  } cases[] = {
      {"no active row", std::nullopt, false, false},
      {"active row", 1, false, false},
      {"disabled active row", 1, true, false},
      {"a bar", std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    Tree t;
    const auto root = t.add(std::nullopt, {0, 0, 40, 40}, bg(Color::rgba(255, 255, 255)));
    const auto box = t.add(root, {2, 2, 36, 30}, [](ComputedStyle& s) {
      s.border_width = {1, 1, 1, 1};
      s.border_color = Color::rgba(0, 255, 0);
    });
    t.tree.boxes.edit(box).control.kind = 7;
    ulvo::layout::Popup list;
    list.rect = {3, 3, 34, 28};
    list.scroll.viewport = {3, 3, 22, 20};
    for (int r = 0; r < 4; ++r)
      list.rows.push_back({ulvo::document::NodeId{std::uint64_t(10 + r)}, Rect{3, 3 + 8.0f * r, 22, 8}, false});
    list.rows[1].disabled = c.disabled;
    list.selected = {0, 2, 9};  // an index past the rows is ignored
    list.highlight = c.active;
    list.style.highlight = blue;
    list.style.color = Color::rgba(0, 0, 0);
    if (c.bar) {
      list.scroll.viewport.height = 28;  // a track longer than the 20 px thumb
      list.scroll.content = {22, 200};
      list.scroll.bar_width = 12;
      list.scroll.vertical = list.scroll.bars_shown = true;
    }
    t.tree.popups[t.tree.boxes[box].node] = list;
    Frame f(40, 40);
    f.paint(t.done());
    using C = std::array<int, 3>;
    const C white{255, 255, 255}, black{0, 0, 0};
    EXPECT_EQ(rgb(f.buf.at(10, 6)), (C{0, 0, 255})) << c.name;  // row 0 selected
    EXPECT_EQ(rgb(f.buf.at(10, 22)), (C{0, 0, 255})) << c.name;  // row 2 selected, down to the viewport
    EXPECT_EQ(rgb(f.buf.at(10, 24)), (c.bar ? C{0, 0, 255} : white)) << c.name;  // below the viewport: cut
    const bool framed = c.active && !c.disabled;
    for (const auto& [x, y] : {std::pair{10, 11}, std::pair{10, 18}, std::pair{3, 14}, std::pair{24, 14}})
      EXPECT_EQ(rgb(f.buf.at(x, y)), framed ? black : white) << c.name << " " << x << "," << y;
    EXPECT_EQ(rgb(f.buf.at(10, 14)), white) << c.name;  // inside the frame
    EXPECT_EQ(rgb(f.buf.at(2, 14)), (C{0, 255, 0})) << c.name;  // the box's own border
    if (c.bar) {
      const auto bar = *list.scroll.vertical_bar();
      // The thumb: black at 50 % over the track at 15 % over white.
      const int track = 255 - (255 * 38 + 127) / 255;
      EXPECT_EQ(rgb(f.buf.at(std::uint32_t(bar.thumb.x + 2), std::uint32_t(bar.thumb.y + 2)))[0],
                (track * 127 + 127) / 255) << c.name;
      EXPECT_EQ(rgb(f.buf.at(std::uint32_t(bar.track.x + 2), std::uint32_t(bar.track.y + bar.track.height - 2)))[0], track)
          << c.name;
    } else {
      EXPECT_EQ(rgb(f.buf.at(30, 14)), white) << c.name;
    }
  }
  // A list box without a laid-out list draws no rows.
  Tree t;
  const auto root = t.add(std::nullopt, {0, 0, 10, 10}, bg(Color::rgba(255, 255, 255)));
  t.tree.boxes.edit(t.add(root, {0, 0, 10, 10})).control.kind = 7;
  Frame f(10, 10);
  f.paint(t.done());
  for (const Pixel p : f.buf.pixels) ASSERT_EQ(rgb(p), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
}  // namespace paint_test
