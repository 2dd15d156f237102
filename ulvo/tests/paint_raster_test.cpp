#include <gtest/gtest.h>

#include <numeric>

#include "composed_helpers.hpp"
#include "paint_helpers.hpp"

namespace paint_raster_test {

using namespace paint_test;
using ulvo::paint::clip::Clip;
using ulvo::paint::clip::MaskCache;
using ulvo::paint::clip::RoundRect;
using ulvo::paint::raster::FillShape;
using composed_helpers::expect_drawn_alike;
namespace raster = ulvo::paint::raster;

TEST(BlendRow, SourceOverOfAStraightColour) {
  struct Case {
    Colour colour;
    std::vector<std::uint8_t> shape;
    bool alpha;
    Pixel before, after;
  } cases[] = {
      // Red at half alpha over opaque white: 128 + 127 for red, 127 for green and blue, 255 alpha.
      {{255, 0, 0, 128}, {}, true, 0xFFFFFFFF, 0xFFFF7F7F},
      // Without alpha the colour channels are the same and the alpha byte 0.
      {{255, 0, 0, 128}, {}, false, 0xFFFFFFFF, 0x00FF7F7F},
      // Opaque under full coverage: the exact word.
      {{18, 52, 86, 255}, {}, true, 0x00000000, 0xFF123456},
      {{18, 52, 86, 255}, {}, false, 0xFF000000, 0x00123456},
      // Coverage 128 with alpha 255 is alpha 128.
      {{255, 0, 0, 255}, {128}, true, 0xFFFFFFFF, 0xFFFF7F7F},
      // Alpha 0 or coverage 0 leaves the pixel alone.
      {{255, 0, 0, 0}, {}, false, 0x12345678, 0x12345678},
      {{255, 0, 0, 255}, {0}, false, 0x12345678, 0x12345678},
  };
  for (const auto& c : cases) {
    PixelBuffer t(1, 1, c.before);
    Canvas canvas = t.canvas(c.alpha);
    raster::blend_row(canvas, 0, 0, 1, c.shape, {}, c.colour);
    EXPECT_EQ(t.at(0, 0), c.after) << std::hex << c.after;
  }
}

TEST(BlendRow, MasksMultiplyAndZeroRunsAreSkipped) {
  // Twenty pixels: a run of eight zero bytes, then coverage under a clip of 128.
  PixelBuffer t(20, 1, 0x00FFFFFF);
  Canvas canvas = t.canvas();
  std::vector<std::uint8_t> shape(20, 0), clip(20, 128);
  for (int i = 10; i < 20; ++i) shape[i] = 255;
  raster::blend_row(canvas, 0, 0, 20, shape, clip, {0, 0, 0, 255});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.at(i, 0), 0x00FFFFFFu);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(t.at(i, 0), 0x007F7F7Fu);  // u = 128: 255 · 127 / 255
}

TEST(Fill, RoundedRectanglesUseTheCornerMaskOnlyInCorners) {
  MaskCache cache;
  const IntRect rect{0, 0, 6, 5};
  const RoundRect rr{cache.corner(2), rect};  // rows (81, 236), (233, 255)
  const auto draw = [&](ulvo::paint::raster::Canvas& canvas) {
    raster::fill(canvas, clip_of({0, 0, 6, 5}), rect, FillShape::rounded(rr), {255, 255, 255, 255});
  };
  PixelBuffer t(6, 5);
  Canvas canvas = t.canvas();
  draw(canvas);
  expect_drawn_alike(6, 5, 1, [&](ulvo::paint::Painter& p) { draw(p.canvas); });
  const std::vector<int> expected = {
      81,  236, 255, 255, 236, 81,   //
      233, 255, 255, 255, 255, 233,  //
      255, 255, 255, 255, 255, 255,  //
      233, 255, 255, 255, 255, 233,  //
      81,  236, 255, 255, 236, 81,
  };
  EXPECT_EQ(t.channel(0), expected);
}

TEST(Fill, RingsLeaveTheInnerShapeAlone) {
  MaskCache cache;
  // A ring 2 pixels thick around an inner rectangle with corner size 1.
  const RoundRect outer{cache.corner(0), {0, 0, 8, 6}};
  const RoundRect inner{cache.corner(0.5f), {2, 2, 6, 4}};
  const auto draw = [&](ulvo::paint::raster::Canvas& canvas) {
    raster::fill(canvas, clip_of({0, 0, 8, 6}), outer.rect, FillShape::ring(outer, inner), {255, 255, 255, 255});
  };
  PixelBuffer t(8, 6, 0x00112233);
  Canvas canvas = t.canvas();
  draw(canvas);
  expect_drawn_alike(8, 6, 1, [&](ulvo::paint::Painter& p) { draw(p.canvas); });
  // The inner corners keep 255 − 243 = 12 of the ring; the inner middle is untouched.
  const int o = 0x33, r = 0x33 + 12 - (0x33 * 12 + 127) / 255;  // 12/255 of white over 0x33
  const std::vector<int> expected = {
      255, 255, 255, 255, 255, 255, 255, 255,  //
      255, 255, 255, 255, 255, 255, 255, 255,  //
      255, 255, r,   o,   o,   r,   255, 255,  //
      255, 255, r,   o,   o,   r,   255, 255,  //
      255, 255, 255, 255, 255, 255, 255, 255,  //
      255, 255, 255, 255, 255, 255, 255, 255,
  };
  EXPECT_EQ(t.channel(0), expected);
  // With an empty inner rectangle the ring is the outer shape.
  PixelBuffer u(8, 6);
  Canvas c2 = u.canvas();
  raster::fill(c2, clip_of({0, 0, 8, 6}), outer.rect, FillShape::ring(outer, RoundRect{cache.corner(0), {4, 3, 4, 3}}),
               {255, 255, 255, 255});
  EXPECT_EQ(u.channel(0), std::vector<int>(48, 255));
}

TEST(Fill, RecordsInsteadOfDrawingWithARecorder) {
  PixelBuffer t(4, 4);
  Canvas canvas = t.canvas();
  FakeRecorder rec;
  canvas.recorder = &rec;
  raster::fill(canvas, clip_of({0, 0, 4, 4}), {0, 0, 4, 4}, FillShape::plain(), {1, 2, 3, 255});
  std::vector<std::uint8_t> layer(16 * 4, 255);
  raster::composite_layer(canvas, clip_of({0, 0, 4, 4}), 0, 0, 4, 4, layer);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0].what, "fill");
  EXPECT_EQ(rec.calls[1].kind, raster::image_layer);
  EXPECT_EQ(rec.calls[1].colour, (Colour{255, 255, 255, 255}));
  EXPECT_EQ(t.pixels, std::vector<Pixel>(16, 0));
  // A mask above 67,108,864 bytes switches the recorder off; nothing is recorded or drawn.
  std::vector<std::uint8_t> small(16, 255);
  raster::composite_mask(canvas, clip_of({0, 0, 4, 4}), 0, 0, 4, 4, small, {9, 9, 9, 255});
  EXPECT_EQ(rec.calls.back().kind, raster::image_mask);
  EXPECT_EQ(rec.calls.back().bytes, 16u);
  raster::composite_mask(canvas, clip_of({0, 0, 4, 4}), 0, 0, 8193, 8192, small, {9, 9, 9, 255});
  EXPECT_FALSE(rec.recording);
  EXPECT_EQ(rec.calls.size(), 3u);
}

TEST(CompositeLayer, PremultipliedSourceUnderTheClip) {
  MaskCache cache;
  // Pixels: opaque red, half-transparent green (premultiplied 0, 128, 0, 128), transparent.
  const std::vector<std::uint8_t> layer = {255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0};
  const auto draw = [&](ulvo::paint::raster::Canvas& canvas) {
    raster::composite_layer(canvas, clip_of({0, 0, 3, 1}), 0, 0, 3, 1, layer);
  };
  PixelBuffer t(3, 1, 0xFF0000FF);
  Canvas canvas = t.canvas(true);
  draw(canvas);
  expect_drawn_alike(3, 1, 1, [&](ulvo::paint::Painter& p) { draw(p.canvas); });
  EXPECT_EQ(t.at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(t.at(1, 0), 0xFF00807Fu);  // 128 + 0, blue 255 · 127 / 255 = 127
  EXPECT_EQ(t.at(2, 0), 0xFF0000FFu);
}

TEST(CompositeMask, PaintsCoverageAndSkipsEmptyRows) {
  PixelBuffer t(4, 3);
  Canvas canvas = t.canvas();
  const std::vector<std::uint8_t> mask = {0, 0, 0, 0, 255, 128, 0, 0};  // 4 × 2, the first row empty
  const auto at = [&](std::int32_t x, std::int32_t y) {
    return [&, x, y](ulvo::paint::Painter& p) {
      raster::composite_mask(p.canvas, clip_of({0, 0, 4, 3}), x, y, 4, 2, mask, {255, 255, 255, 255});
    };
  };
  raster::composite_mask(canvas, clip_of({0, 0, 4, 3}), 0, 1, 4, 2, mask, {255, 255, 255, 255});
  const std::vector<int> expected = {0, 0, 0, 0, 0, 0, 0, 0, 255, 128, 0, 0};
  EXPECT_EQ(t.channel(1), expected);
  // Moved half off the canvas: only the overlap is read and painted.
  PixelBuffer u(4, 3);
  Canvas c2 = u.canvas();
  raster::composite_mask(c2, clip_of({0, 0, 4, 3}), -1, 2, 4, 2, mask, {255, 255, 255, 255});
  EXPECT_EQ(u.channel(1), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  expect_drawn_alike(4, 3, 1, at(0, 1));
  expect_drawn_alike(4, 3, 1, at(-1, 2));
}

// Samples a gradient of alpha by column: pixel x has alpha x.
class ColumnSampler : public raster::Sampler {
 public:
  mutable std::vector<std::int32_t> columns;
  Pixel sample(std::int32_t x, std::int32_t) const override {
    columns.push_back(x);
    const std::uint32_t a = static_cast<std::uint32_t>(x) & 255;
    return a << 24 | a << 16;
  }
};

TEST(CompositeSampled, ChunksOf256UnderARoundedClip) {
  MaskCache cache;
  // 600 pixels wide: chunks 256, 256 and 88; a rounded clip whose corners reach into the first
  // and the last chunk.
  PixelBuffer t(600, 4);
  Canvas canvas = t.canvas();
  const Clip root = clip_of({0, 0, 600, 4});
  const Clip clip = Clip::child(root, {0, 0, 600, 4}, cache, 2);
  ColumnSampler sampler;
  raster::composite_sampled(canvas, clip, {0, 0, 600, 4}, sampler);
  EXPECT_EQ(sampler.columns.size(), 2400u);
  // Column 300 of row 0 is clear of the corners: alpha 300 & 255 = 44, red 44.
  EXPECT_EQ(t.at(300, 0), 44u << 16);
  // Column 0 of row 0 has alpha 0: untouched; column 598 of row 0 lies in the corner (mask 236).
  EXPECT_EQ(t.at(0, 0), 0u);
  const std::uint32_t v = 236, sa = 598 & 255;
  EXPECT_EQ(t.at(598, 0), ((v * sa + 127) / 255) << 16);
}

TEST(Tiles, AnchoredAtTheAreaAndCutAtItsFarEdges) {
  using Tiles = std::vector<IntRect>;
  EXPECT_EQ(raster::tiles_with_size({0, 0, 600, 300}, {300, 0, 301, 1}, 256), (Tiles{{256, 0, 512, 256}}));
  EXPECT_EQ(raster::tiles_with_size({0, 0, 600, 300}, {0, 0, 600, 300}, 256), (Tiles{{0, 0, 256, 256},
                                                                                     {256, 0, 512, 256},
                                                                                     {512, 0, 600, 256},
                                                                                     {0, 256, 256, 300},
                                                                                     {256, 256, 512, 300},
                                                                                     {512, 256, 600, 300}}));
  EXPECT_EQ(raster::tiles_with_size({-10, -10, 10, 10}, {0, 0, 100, 100}, 8),
            (Tiles{{-2, -2, 6, 6}, {6, -2, 10, 6}, {-2, 6, 6, 10}, {6, 6, 10, 10}}));
  EXPECT_TRUE(raster::tiles_with_size({0, 0, 10, 10}, {20, 20, 30, 30}, 256).empty());
}

TEST(ShiftPixels, MovesRowsAndColumns) {
  const std::int32_t W = 8, H = 14;
  std::vector<Pixel> base(W * H);
  std::iota(base.begin(), base.end(), 0u);
  // dy = 10: rows 10..H-1 move to 0..H-11; the last 10 rows keep their values.
  std::vector<Pixel> p = base;
  ulvo::paint::shift_pixels(p, W, H, {0, 0, W, H}, 0, 10);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) EXPECT_EQ(p[y * W + x], y < H - 10 ? base[(y + 10) * W + x] : base[y * W + x]);
  // dx = -5: columns 0..W-6 move to 5..W-1; columns 0..4 keep theirs.
  p = base;
  ulvo::paint::shift_pixels(p, W, H, {0, 0, W, H}, -5, 0);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) EXPECT_EQ(p[y * W + x], x >= 5 ? base[y * W + x - 5] : base[y * W + x]);
  // Upwards inside a rectangle that reaches past the buffer: clipped to it.
  p = base;
  ulvo::paint::shift_pixels(p, W, H, {2, -5, 4, 100}, 0, -3);
  EXPECT_EQ(p[13 * W + 2], base[10 * W + 2]);
  EXPECT_EQ(p[3 * W + 3], base[0 * W + 3]);
  EXPECT_EQ(p[2 * W + 3], base[2 * W + 3]);
  EXPECT_EQ(p[13 * W + 5], base[13 * W + 5]);
}

}  // namespace paint_raster_test
