#include <gtest/gtest.h>

#include "composed_helpers.hpp"
#include "paint_helpers.hpp"
#include "platform/raster2d/draw.hpp"
#include "ulvo/paint/painter.hpp"

// Each drawing is also checked through a composition plan (composed_helpers::expect_drawn_alike).
namespace paint_painter_test {

using namespace paint_test;
using ulvo::paint::CssRect;
using ulvo::paint::Painter;
using ulvo::paint::clip::Clip;
using ulvo::paint::clip::MaskCache;
using composed_helpers::expect_drawn_alike;
namespace r2 = platform::raster2d;

constexpr std::uint32_t white = 0xFFFFFFFF;

std::uint32_t packed(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
  return r | g << 8 | b << 16 | a << 24;
}

TEST(FillRect, FractionalEdgesGetTheirCoverage) {
  MaskCache cache;
  struct Case {
    CssRect rect;
    std::vector<int> grey;  // 4 × 2 pixels
  } cases[] = {
      // x = 0.5, width 1: two half columns of 128, no full column.
      {{0.5f, 0, 1, 2}, {128, 128, 0, 0, 128, 128, 0, 0}},
      // Integer edges: every pixel full.
      {{1, 0, 2, 2}, {0, 255, 255, 0, 0, 255, 255, 0}},
      // A quarter row at the bottom and 0.25 of the last column.
      {{0, 0, 3.25f, 1.25f}, {255, 255, 255, 64, 64, 64, 64, 16}},
  };
  for (const auto& c : cases) {
    const auto draw = [&](Painter& p) { p.fill_rect(c.rect, 0, 0, white, clip_of({0, 0, 4, 2}), 1); };
    PixelBuffer t(4, 2);
    Painter p(t.canvas(), cache, 1);
    draw(p);
    EXPECT_EQ(t.channel(0), c.grey);
    EXPECT_EQ(t.channel(3), std::vector<int>(8, 0));  // the software target keeps no alpha
    expect_drawn_alike(4, 2, 1, draw);
  }
  // Scale 2 and a canvas displaced by (1, 0): device edges 1 and 3 land on canvas columns 0 and 2.
  const auto displaced = [](Painter& p) { p.fill_rect({0.5f, 0, 1, 1}, 1, 0, white, clip_of({0, 0, 4, 2}), 0.5f); };
  PixelBuffer t(4, 2);
  Painter p(t.canvas(), cache, 2);
  displaced(p);
  EXPECT_EQ(t.channel(0), (std::vector<int>{128, 128, 0, 0, 128, 128, 0, 0}));
  expect_drawn_alike(4, 2, 2, displaced);
}

TEST(FillRect, OpacityAndRecording) {
  MaskCache cache;
  PixelBuffer t(2, 1);
  const auto faded = [](Painter& p) {
    p.fill_rect({0, 0, 2, 1}, 0, 0, packed(255, 0, 0, 200), clip_of({0, 0, 2, 1}), 0.5f);  // alpha 100
  };
  Painter p(t.canvas(), cache, 1);
  faded(p);
  EXPECT_EQ(t.at(0, 0), ((255u * 100 + 127) / 255) << 16);
  expect_drawn_alike(2, 1, 1, faded);
  FakeRecorder rec;
  Canvas canvas = t.canvas();
  canvas.recorder = &rec;
  Painter q(canvas, cache, 1);
  q.fill_rect({0, 0, 2, 1}, 0, 0, packed(1, 2, 3), clip_of({0, 0, 2, 1}), 1);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].what, "aa_rect");
  EXPECT_EQ(rec.calls[0].colour, (Colour{1, 2, 3, 255}));
}

TEST(FillRound, RadiusPicksTheShape) {
  MaskCache cache;
  const auto rounded = [](float radius) {
    return [=](Painter& p) { p.fill_round({0, 0, 6, 5}, {255, 255, 255, 255}, clip_of({0, 0, 6, 5}), radius); };
  };
  PixelBuffer t(6, 5);
  Painter p(t.canvas(), cache, 2);
  // Radius 1 at scale 2: the device radius 2 of the corner tables (81, 236), (233, 255).
  rounded(1)(p);
  EXPECT_EQ(t.channel(0)[0], 81);
  EXPECT_EQ(t.channel(0)[1], 236);
  EXPECT_EQ(t.channel(0)[6], 233);
  PixelBuffer u(6, 5);
  Painter q(u.canvas(), cache, 2);
  rounded(0)(q);
  EXPECT_EQ(u.channel(0), std::vector<int>(30, 255));
  for (const float radius : {1.0f, 0.0f}) expect_drawn_alike(6, 5, 2, rounded(radius));
}

TEST(RoundedContours, FollowTheQuarterCircleConstant) {
  struct Case {
    CssRect rect;
    float radius;
    std::vector<r2::Point> points;
  } cases[] = {
      {{0, 0, 10, 4}, 0, {{0, 0}, {10, 0}, {10, 4}, {0, 4}}},
      // Radius 5 on a rectangle 4 high is limited to 2: k = 2 · 0.44771522.
      {{0, 0, 10, 4},
       5,
       {{2, 0},
        {8, 0},
        {10 - 0.89543044f, 0},
        {10, 0.89543044f},
        {10, 2},
        {10, 2},
        {10, 4 - 0.89543044f},
        {10 - 0.89543044f, 4},
        {8, 4},
        {2, 4},
        {0.89543044f, 4},
        {0, 4 - 0.89543044f},
        {0, 2},
        {0, 2},
        {0, 0.89543044f},
        {0.89543044f, 0},
        {2, 0}}},
  };
  for (const auto& c : cases) {
    r2::PathBuilder b;
    ulvo::paint::push_rounded_rect(b, c.rect, c.radius);
    const auto path = std::move(b).finish();
    ASSERT_TRUE(path);
    const std::vector<r2::Point> got(path->points().begin(), path->points().end());
    ASSERT_EQ(got.size(), c.points.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].x, c.points[i].x) << i;
      EXPECT_FLOAT_EQ(got[i].y, c.points[i].y) << i;
    }
  }
  r2::PathBuilder none;
  ulvo::paint::push_rounded_rect(none, {0, 0, 0, 5}, 2);
  EXPECT_FALSE(std::move(none).finish());
}

TEST(FillPath, TilesOfTheMaskJoinWithoutSeams) {
  // A rounded rectangle wider than two tiles at scale 2, displaced by the box offset: the same
  // pixels as one mask of the whole canvas composited at once.
  MaskCache cache;
  r2::PathBuilder b;
  ulvo::paint::push_rounded_rect(b, {10.3f, 5.1f, 290, 150}, 75);
  const r2::Path disc = *std::move(b).finish();
  const std::vector<ulvo::paint::DeviceOffset> offsets = {{0, 0}, {7, -3}};
  const auto draw = [&](Painter& p) {
    p.fill_path(disc, {0, 0, 255, 255}, r2::FillRule::NonZero, clip_of({0, 0, 620, 320}), 1);
  };
  PixelBuffer tiled(620, 320);
  Painter p(tiled.canvas(), cache, 2, offsets);
  draw(p);
  expect_drawn_alike(620, 320, 2, draw, offsets);

  r2::Mask whole = *r2::Mask::create(620, 320);
  r2::fill_mask(whole, disc, r2::FillRule::NonZero, r2::Transform{2, 0, 0, 2, -7, 3});
  PixelBuffer direct(620, 320);
  Canvas canvas = direct.canvas();
  ulvo::paint::raster::composite_mask(canvas, clip_of({0, 0, 620, 320}), 0, 0, 620, 320, whole.data(),
                                      {0, 0, 255, 255});
  // Where a tile's edge cuts the outline the cut point is rounded onto the grid anew, which may
  // move a pixel's coverage by one step; nothing more.
  int worst = 0;
  for (std::size_t i = 0; i < tiled.pixels.size(); ++i)
    worst =
        std::max(worst, std::abs(static_cast<int>(tiled.pixels[i] & 255) - static_cast<int>(direct.pixels[i] & 255)));
  EXPECT_LE(worst, 1);
  EXPECT_EQ(tiled.at(300, 160), 0x000000FFu);
  EXPECT_EQ(tiled.at(5, 160), 0u);
}

TEST(FillTriangle, NonZeroWithOpacity) {
  MaskCache cache;
  const auto triangle = [](std::size_t box, float opacity) {
    return [=](Painter& p) { p.fill_triangle({0, 0, 4, 0, 0, 4}, packed(0, 255, 0), clip_of({0, 0, 4, 4}), box, opacity); };
  };
  PixelBuffer t(4, 4);
  Painter p(t.canvas(), cache, 1);
  triangle(99, 1)(p);  // box past the list
  EXPECT_EQ(t.channel(1), (std::vector<int>{255, 255, 255, 128, 255, 255, 128, 0, 255, 128, 0, 0, 128, 0, 0, 0}));
  PixelBuffer u(4, 4);
  Painter q(u.canvas(), cache, 1);
  triangle(0, 0)(q);  // opacity 0
  EXPECT_EQ(u.pixels, std::vector<Pixel>(16, 0));
  expect_drawn_alike(4, 4, 1, triangle(99, 1));
  expect_drawn_alike(4, 4, 1, triangle(0, 0));
}

TEST(BorderSides, BandsOwnTheirCornersAndKeepAPixel) {
  using Sides = std::array<IntRect, 4>;
  // Widths 0.3 (top), 0, 2, 1 at scale 1 with the inner box inset by 0, 0, 2, 1: the top side
  // still gets one pixel; the right none.
  EXPECT_EQ(Painter::border_sides({0, 0, 10, 10}, {1, 0, 10, 8}, {0.3f, 0, 2, 1}),
            (Sides{IntRect{0, 0, 10, 1}, {0, 8, 10, 10}, {0, 1, 1, 8}, {10, 1, 10, 8}}));
}

TEST(Borders, OneColourSquareBordersAreFourBands) {
  MaskCache cache;
  const auto draw = [](Painter& p) {
    p.paint_borders({0, 0, 5, 4}, {1, 1, 4, 3}, {1, 1, 1, 1}, {white, white, white, white}, clip_of({0, 0, 5, 4}), 0, 1);
  };
  PixelBuffer t(5, 4);
  Painter p(t.canvas(), cache, 1);
  draw(p);
  EXPECT_EQ(t.channel(0),
            (std::vector<int>{255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255}));
  expect_drawn_alike(5, 4, 1, draw);
}

TEST(Borders, TopAndBottomColoursPaintOnlyTheirRows) {
  MaskCache cache;
  const auto draw = [](Painter& p) {
    p.paint_borders({0, 0, 4, 4}, {0, 1, 4, 3}, {1, 0, 1, 0},
                    {packed(255, 0, 0), packed(0, 255, 0), packed(0, 0, 255), packed(0, 255, 0)}, clip_of({0, 0, 4, 4}),
                    0, 1);
  };
  PixelBuffer t(4, 4);
  Painter p(t.canvas(), cache, 1);
  draw(p);
  const Pixel red = 0x00FF0000, blue = 0x000000FF;
  EXPECT_EQ(t.pixels, (std::vector<Pixel>{red, red, red, red, 0, 0, 0, 0, 0, 0, 0, 0, blue, blue, blue, blue}));
  expect_drawn_alike(4, 4, 1, draw);
}

TEST(Borders, CornerPixelsGoToTheSideWithTheSmallestRelativeDistance) {
  // Top width 4 (red) and left width 2 (blue): in the 2 × 4 corner, pixel (1, 1) has
  // d_top / 4 = 0.375 < d_left / 2 = 0.75 and goes to the top; the split follows the line from
  // the outer corner (0, 0) to the inner one (2, 4), ties to the top.
  MaskCache cache;
  const auto draw = [](Painter& p) {
    p.paint_side_borders({0, 0, 6, 6}, {2, 4, 6, 6}, {4, 0, 0, 2}, {packed(255, 0, 0), 0, 0, packed(0, 0, 255)},
                         clip_of({0, 0, 6, 6}), 0, 1);
  };
  PixelBuffer t(6, 6);
  Painter p(t.canvas(), cache, 1);
  draw(p);
  expect_drawn_alike(6, 6, 1, draw);
  const Pixel R = 0x00FF0000, B = 0x000000FF;
  EXPECT_EQ(t.pixels, (std::vector<Pixel>{R, R, R, R, R, R,  //
                                          B, R, R, R, R, R,  //
                                          B, R, R, R, R, R,  //
                                          B, B, R, R, R, R,  //
                                          B, B, 0, 0, 0, 0,  //
                                          B, B, 0, 0, 0, 0}));
}

TEST(Borders, RoundedSidesOfDifferentColoursFollowTheRing) {
  // Equal widths on a rounded box: every ring pixel goes to one side, the corners are the ring's
  // anti-aliased edges, nothing is painted twice, and the inside stays empty.
  MaskCache cache;
  const std::array<std::uint32_t, 4> colours = {packed(255, 0, 0), packed(0, 255, 0), packed(0, 0, 255),
                                                packed(255, 255, 0)};
  const auto sides = [&](Painter& p) {
    p.paint_side_borders({0, 0, 40, 30}, {4, 4, 36, 26}, {4, 4, 4, 4}, colours, clip_of({0, 0, 40, 30}), 10, 1);
  };
  const auto whole = [](Painter& p) {
    p.paint_borders({0, 0, 40, 30}, {4, 4, 36, 26}, {4, 4, 4, 4}, {white, white, white, white},
                    clip_of({0, 0, 40, 30}), 10, 1);
  };
  PixelBuffer t(40, 30);
  Painter p(t.canvas(), cache, 1);
  sides(p);
  PixelBuffer ring(40, 30);
  Painter q(ring.canvas(), cache, 1);
  whole(q);
  expect_drawn_alike(40, 30, 1, sides);
  expect_drawn_alike(40, 30, 1, whole);
  for (std::size_t i = 0; i < t.pixels.size(); ++i) {
    const Pixel s = t.pixels[i];
    const int sum = static_cast<int>((s >> 16 & 255) + (s >> 8 & 255) + (s & 255));
    // The coverage of a side pixel is the ring's: its strongest channel equals the white ring's.
    const int strongest = static_cast<int>(std::max({s >> 16 & 255, s >> 8 & 255, s & 255}));
    EXPECT_EQ(strongest, static_cast<int>(ring.pixels[i] & 255)) << i;
    EXPECT_LE(sum, 2 * strongest) << i;
  }
  EXPECT_EQ(t.at(20, 15), 0u);
  EXPECT_EQ(t.at(20, 1), 0x00FF0000u);
  EXPECT_EQ(t.at(38, 15), 0x0000FF00u);
}

}  // namespace paint_painter_test
