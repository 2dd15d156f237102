// Shaders, compositing, masks, pixmap drawing and stroking.
#include <gtest/gtest.h>

#include <random>

#include "raster_helpers.hpp"

namespace raster2d_paint_test {

using namespace raster_test;

// The result of from_rect is dereferenced unchecked, so w and h must form a rectangle that it
// accepts.
Path full(float w, float h) { return *PathBuilder::from_rect({0, 0, w, h}); }

// Channel k of every pixel of a one-row pixmap.
std::vector<int> channel(const Pixmap& p, int k) {
  std::vector<int> out;
  for (std::uint32_t x = 0; x < p.width(); ++x) out.push_back(p.pixel(x, 0)[k]);
  return out;
}

// The size check guards want[i]. ASSERT_EQ returns from this helper only; the calling test goes
// on.
void expect_near_each(const std::vector<int>& got, const std::vector<int>& want, int tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
}

// The first fill covers just the left pixel, so the right one must keep its white.
TEST(Solid, SourceOverOnPremultipliedBytes) {
  Pixmap p = *Pixmap::create(2, 1);
  p.fill({1, 1, 1, 1});
  fill_path(p, full(1, 1), Shader::solid({1, 0, 0, 0.5f}), FillRule::NonZero, Transform::identity());
  // 128 + 255·127/255 for red, 255·127/255 for green and blue, 128 + 127 for alpha.
  EXPECT_EQ(std::vector<int>(p.data().begin(), p.data().end()),
            (std::vector<int>{255, 127, 127, 255, 255, 255, 255, 255}));
  // Half coverage of opaque blue on transparent: premultiplied (0, 0, 128, 128).
  Pixmap q = *Pixmap::create(1, 1);
  // Here coverage, not the colour's alpha, makes the source half strong: 0.5 · 255 rounds to 128
  // in both blue and alpha.
  fill_path(q, full(0.5f, 1), Shader::solid({0, 0, 1, 1}), FillRule::NonZero, Transform::identity());
  EXPECT_EQ(std::vector<int>(q.data().begin(), q.data().end()), (std::vector<int>{0, 0, 128, 128}));
}

TEST(Solid, AMaskScalesCoverage) {
  Pixmap p = *Pixmap::create(3, 1);
  Mask m = *Mask::create(3, 1);
  m.data()[0] = 255;
  m.data()[1] = 128;
  // The source is opaque, the path covers the pixels fully and the pixmap starts transparent, so
  // green and alpha both come out as the mask byte itself. The third mask byte is not set by the
  // test; the expected 0 relies on a new mask being clear.
  fill_path(p, full(3, 1), Shader::solid({0, 1, 0, 1}), FillRule::NonZero, Transform::identity(), &m);
  EXPECT_EQ(channel(p, 1), (std::vector<int>{255, 128, 0}));
  EXPECT_EQ(channel(p, 3), (std::vector<int>{255, 128, 0}));
}

// Both stops are opaque, so grey is 255 · t and alpha must stay 255 wherever the gradient paints.
std::vector<GradientStop> black_to_white() { return {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}}; }

// Pixel x is sampled at its centre, t = (x + 0.5) / end. With end 5, pixel 5 has t = 1.1: pad
// holds it at 1 (255), reflect folds it to 0.9 (229.5, so 230) and repeat wraps it to 0.1 (25.5,
// so 26).
TEST(Gradients, LinearSpreadModes) {
  struct Case {
    float end;
    SpreadMode spread;
    std::vector<int> grey;  // round(255 · t) at the ten pixel centres
  } cases[] = {
      {10, SpreadMode::Pad, {13, 38, 64, 89, 115, 140, 166, 191, 217, 242}},
      {5, SpreadMode::Pad, {26, 77, 128, 179, 230, 255, 255, 255, 255, 255}},
      {5, SpreadMode::Reflect, {26, 77, 128, 179, 230, 230, 179, 128, 77, 26}},
      {5, SpreadMode::Repeat, {26, 77, 128, 179, 230, 26, 77, 128, 179, 230}},
  };
  for (const auto& c : cases) {
    Pixmap p = *Pixmap::create(10, 1);
    const auto s = Shader::linear_gradient({0, 0}, {c.end, 0}, black_to_white(), c.spread, Transform::identity());
    fill_path(p, full(10, 1), *s, FillRule::NonZero, Transform::identity());
    // One step of tolerance, because values such as 25.5 may round either way after the float
    // arithmetic. Alpha has no such excuse and is compared exactly.
    expect_near_each(channel(p, 0), c.grey, 1);
    EXPECT_EQ(channel(p, 3), std::vector<int>(10, 255));
  }
}

TEST(Gradients, TheFillTransformAlsoPlacesTheShader) {
  // The gradient runs over 0..5 in its own space; the fill scales both path and shader by 2.
  Pixmap p = *Pixmap::create(10, 1);
  const auto s = Shader::linear_gradient({0, 0}, {5, 0}, black_to_white(), SpreadMode::Pad, Transform::identity());
  // The 5 × 0.5 path grows to the full 10 × 1 row. Pixel 0's centre, 0.5, maps back to 0.25 in
  // gradient space, so t = 0.05 and grey is 13. Were the path alone scaled, pixel 0 would be 26
  // and the row would turn white halfway.
  fill_path(p, full(5, 0.5f), *s, FillRule::NonZero, Transform::scale(2, 2));
  expect_near_each(channel(p, 0), {13, 38, 64, 89, 115, 140, 166, 191, 217, 242}, 1);
}

TEST(Gradients, DegenerateCasesAreSolidOrNothing) {
  const Transform id = Transform::identity();
  const std::vector<GradientStop> two = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  // A lone stop has nothing to blend with, so its colour fills the plane and its offset of 0.4
  // does not matter.
  const auto one = Shader::linear_gradient({0, 0}, {5, 0}, {{0.4f, {0, 1, 0, 1}}}, SpreadMode::Pad, id);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->kind(), Shader::Kind::Solid);
  EXPECT_EQ(one->solid_color(), (Color{0, 1, 0, 1}));
  // Equal end points give no direction along which t could grow.
  const auto same = Shader::linear_gradient({3, 3}, {3, 3}, two, SpreadMode::Pad, id);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->solid_color(), (Color{0, 0, 1, 1}));  // the last stop
  // The radial counterpart: one centre and two zero radii leave no circle to spread over.
  const auto dot = Shader::radial_gradient({3, 3}, 0, {3, 3}, 0, two, SpreadMode::Pad, id);
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->solid_color(), (Color{0, 0, 1, 1}));
  // From here on the input is refused with an empty result instead of a fallback colour: no stops,
  // a coordinate or radius that is not a number, an infinite colour, a negative radius.
  EXPECT_FALSE(Shader::linear_gradient({0, 0}, {5, 0}, {}, SpreadMode::Pad, id));
  EXPECT_FALSE(Shader::linear_gradient({0, NAN}, {5, 0}, two, SpreadMode::Pad, id));
  // A single stop would otherwise become a solid, as above, so this shows that its colour is
  // checked on that route too.
  EXPECT_FALSE(Shader::linear_gradient({0, 0}, {5, 0}, {{0, {1, 0, 0, INFINITY}}}, SpreadMode::Pad, id));
  // A zero scale has no inverse, so pixels could not be mapped back into gradient space.
  EXPECT_FALSE(Shader::linear_gradient({0, 0}, {5, 0}, two, SpreadMode::Pad, Transform::scale(0, 1)));
  EXPECT_FALSE(Shader::radial_gradient({0, 0}, 0, {5, 0}, -1, two, SpreadMode::Pad, id));
  EXPECT_FALSE(Shader::radial_gradient({0, 0}, 0, {5, 0}, NAN, two, SpreadMode::Pad, id));
}

TEST(Gradients, StopsNeverGoBackwards) {
  // Offsets 0.6, 0.3, 1.2 become 0.6, 0.6, 1: red up to 0.6, then green jumping to blue.
  Pixmap p = *Pixmap::create(10, 1);
  const auto s =
      Shader::linear_gradient({0, 0}, {10, 0}, {{0.6f, {1, 0, 0, 1}}, {0.3f, {0, 1, 0, 1}}, {1.2f, {0, 0, 1, 1}}},
                              SpreadMode::Pad, Transform::identity());
  // Two stops now share offset 0.6, which makes a hard edge: pixel 5 at t = 0.55 is still fully
  // red and pixel 6 at t = 0.65 has no red left.
  fill_path(p, full(10, 1), *s, FillRule::NonZero, Transform::identity());
  EXPECT_EQ(channel(p, 0), (std::vector<int>{255, 255, 255, 255, 255, 255, 0, 0, 0, 0}));
  // t = 0.65 lies 1/8 of the way from green (at 0.6) to blue (at 1).
  EXPECT_EQ(channel(p, 1)[6], 223);
  EXPECT_EQ(channel(p, 2)[6], 32);
  // t = 0.95 is 7/8 of the way from green to blue: 255 · 7/8 rounds to 223.
  EXPECT_EQ(channel(p, 2)[9], 223);
}

TEST(Gradients, FocusOutsideTheCircleLeavesTheConeOnly) {
  // Focus at (2, 8), end circle around (12, 8) of radius 4: points behind the focus get no
  // circle and stay transparent; the centre of the end circle is t = 1 (pad: white).
  Pixmap p = *Pixmap::create(16, 16);
  const auto s =
      Shader::radial_gradient({2, 8}, 0, {12, 8}, 4, black_to_white(), SpreadMode::Pad, Transform::identity());
  fill_path(p, full(16, 16), *s, FillRule::NonZero, Transform::identity());
  // Pixel centres decide: (0.5, 8.5) and (1.5, 1.5) both lie left of the focus at x = 2.
  EXPECT_EQ(p.pixel(0, 8)[3], 0);
  EXPECT_EQ(p.pixel(1, 1)[3], 0);
  EXPECT_EQ(p.pixel(12, 8)[0], 255);
  EXPECT_EQ(p.pixel(12, 8)[3], 255);
  // Between the focus and the end circle, well inside the cone. Only its alpha is pinned, not its
  // grey.
  EXPECT_EQ(p.pixel(7, 8)[3], 255);
  // Focus inside: every pixel is painted, the focus itself with the first stop.
  Pixmap q = *Pixmap::create(16, 16);
  // The focus is about 0.7 from the circle's centre, far less than the radius 6, so the growing
  // circles reach each point of the plane.
  const auto inside =
      Shader::radial_gradient({8.5f, 8.5f}, 0, {9, 8}, 6, black_to_white(), SpreadMode::Pad, Transform::identity());
  fill_path(q, full(16, 16), *inside, FillRule::NonZero, Transform::identity());
  // Starts at byte 3 and steps by 4, so it visits the alpha bytes only.
  for (std::size_t i = 3; i < q.data().size(); i += 4) ASSERT_EQ(q.data()[i], 255);
  // The centre of pixel (8, 8) is exactly the focus (8.5, 8.5), so t = 0 and it is black. Pixel
  // (0, 0) lies outside the end circle, where padding gives white.
  EXPECT_EQ(q.pixel(8, 8)[0], 0);
  EXPECT_EQ(q.pixel(0, 0)[0], 255);
}

TEST(Patterns, NearestIndexesBySpreadMode) {
  // A 3 × 1 image drawn shifted right by 3: pixel x shows image column x − 3.
  const std::uint8_t image[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  const PixmapView view{image, 3, 1};
  // Pixel 0 asks for image column −3. Pad clamps it to 0, repeat wraps it to 0, and reflect
  // mirrors about the edge, so −1, −2, −3 read columns 0, 1, 2. On the right, column 3 reads 2, 0
  // and 2 in turn.
  struct Case {
    SpreadMode spread;
    std::vector<int> column;
  } cases[] = {
      {SpreadMode::Pad, {0, 0, 0, 0, 1, 2, 2, 2, 2}},
      {SpreadMode::Repeat, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
      {SpreadMode::Reflect, {2, 1, 0, 0, 1, 2, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    Pixmap p = *Pixmap::create(9, 1);
    const auto s = Shader::pattern(view, c.spread, FilterQuality::Nearest, 1, Transform::translate(3, 0));
    fill_path(p, full(9, 1), *s, FillRule::NonZero, Transform::identity());
    std::vector<int> got;
    // Recovers the column from the colour: red is 0, green 1, anything else 2. This works only
    // while the image columns stay pure red, green and blue in that order.
    for (std::uint32_t x = 0; x < 9; ++x) got.push_back(p.pixel(x, 0)[0] ? 0 : p.pixel(x, 0)[1] ? 1 : 2);
    EXPECT_EQ(got, c.column);
  }
}

// Scaled by 4, the image's pixel centres fall at x = 2 and x = 6. Pixel 2 is sampled at 2.5 / 4 =
// 0.625, which is 0.125 past the first centre: weight 8192/65536 and grey 255/8, so 32. Pixel 0
// lies before the first centre, so pad blends black with black, while repeat brings in white from
// the other end with weight 0.375 and gives 96.
TEST(Patterns, BilinearIsTheSixteenSixteenFilter) {
  // Black and white pixels stretched four times: weights 8192·k/65536 between the centres.
  const std::uint8_t image[] = {0, 0, 0, 255, 255, 255, 255, 255};
  const PixmapView view{image, 2, 1};
  struct Case {
    SpreadMode spread;
    float opacity;
    std::vector<int> grey;
    int alpha;
  } cases[] = {
      {SpreadMode::Pad, 1, {0, 0, 32, 96, 159, 223, 255, 255}, 255},
      {SpreadMode::Repeat, 1, {96, 32, 32, 96, 159, 223, 223, 159}, 255},
      {SpreadMode::Pad, 0.5f, {0, 0, 16, 48, 80, 112, 128, 128}, 128},
  };
  for (const auto& c : cases) {
    Pixmap p = *Pixmap::create(8, 1);
    const auto s = Shader::pattern(view, c.spread, FilterQuality::Bilinear, c.opacity, Transform::scale(4, 1));
    fill_path(p, full(8, 1), *s, FillRule::NonZero, Transform::identity());
    // Compared without tolerance, so a change in the filter's rounding shows up here.
    EXPECT_EQ(channel(p, 0), c.grey);
    EXPECT_EQ(channel(p, 3), std::vector<int>(8, c.alpha));
  }
  // Neither a transform that cannot be inverted nor a view without pixels yields a shader.
  EXPECT_FALSE(Shader::pattern(view, SpreadMode::Pad, FilterQuality::Nearest, 1, Transform::scale(0, 0)));
  EXPECT_FALSE(Shader::pattern({nullptr, 2, 1}, SpreadMode::Pad, FilterQuality::Nearest, 1, Transform::identity()));
}

TEST(DrawPixmap, ClipsAndScalesByOpacity) {
  Pixmap src = *Pixmap::create(2, 2);
  src.fill({1, 0, 0, 1});
  Pixmap dst = *Pixmap::create(3, 3);
  // Starting at x = −1, the source's left column falls outside and its right column lands on x =
  // 0, rows 1 and 2. Opaque red at opacity 0.5 is 128 in both red and alpha.
  draw_pixmap(dst, -1, 1, src.view(), 0.5f);
  std::vector<int> alpha;
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 3; ++x) alpha.push_back(dst.pixel(x, y)[3]);
  EXPECT_EQ(alpha, (std::vector<int>{0, 0, 0, 128, 0, 0, 128, 0, 0}));
  EXPECT_EQ(dst.pixel(0, 1)[0], 128);
  // Pixel (0, 0) was missed by the first draw but lies under this one, so an alpha still at 0
  // shows that an opacity of NaN paints nothing.
  draw_pixmap(dst, 0, 0, src.view(), NAN);  // nothing
  EXPECT_EQ(dst.pixel(0, 0)[3], 0);
}

// A pen of width 2 reaches 1 to each side of y = 5 and so fills rows 4 and 5 exactly. A butt cap
// stops at the ends, 2 and 8; a square cap adds half the width at each, giving 1 to 9. Edges on
// pixel boundaries allow an exact comparison.
TEST(Stroking, OutlinesFillToThePensArea) {
  PathBuilder b;
  b.move_to(2, 5);
  b.line_to(8, 5);
  const Path line = *std::move(b).finish();
  struct Case {
    LineCap cap;
    int x0, x1;  // the columns fully covered on rows 4 and 5
  } cases[] = {{LineCap::Butt, 2, 8}, {LineCap::Square, 1, 9}};
  for (const auto& c : cases) {
    Stroke style;
    style.width = 2;
    style.cap = c.cap;
    const auto outline = stroke(line, style, 1);
    ASSERT_TRUE(outline);
    std::vector<int> expected(100, 0);
    for (int y = 4; y < 6; ++y)
      for (int x = c.x0; x < c.x1; ++x) expected[y * 10 + x] = 255;
    EXPECT_EQ(bytes(coverage(*outline, 10, 10)), expected);
  }
  // A pen without width has no outline to fill, so no path comes back.
  Stroke none;
  none.width = 0;
  EXPECT_FALSE(stroke(line, none, 1));
}

TEST(Stroking, OverlappingPiecesDoNotDarkenTheirEdges) {
  // A round-joined zigzag of lines and curves: the pieces overlap at every join between a line
  // and a curve, and at the caps, yet no pixel may show more than the pen's area, so a
  // translucent stroke has one alpha inside.
  PathBuilder b;
  b.move_to(4, 20);
  // Odd steps draw a line to the upper row, even steps a curve to the lower one, so each inner
  // join is between a line and a curve. The last point is at x = 53.8, which leaves room for the
  // pen within 64 × 28.
  for (int i = 1; i <= 6; ++i) {
    const float x = 4 + i * 8.3f, y = i % 2 ? 6.4f : 20.2f;
    if (i % 2) {
      b.line_to(x, y);
    } else {
      b.quad_to(x - 4.1f, y - 3.0f, x, y);
    }
  }
  Stroke style;
  style.width = 5;
  style.join = LineJoin::Round;
  style.cap = LineCap::Round;
  const auto outline = stroke(*std::move(b).finish(), style, 1);
  ASSERT_TRUE(outline);
  Pixmap p = *Pixmap::create(64, 28);
  fill_path(p, *outline, Shader::solid({0, 0, 0, 0.5f}), FillRule::NonZero, Transform::identity());
  // 128 is one layer of alpha 0.5. If overlapping pieces were composited one after the other, an
  // overlap would reach 128 + 128 · 127/255, about 192.
  for (std::size_t i = 3; i < p.data().size(); i += 4) ASSERT_LE(p.data()[i], 128) << i / 4;
}

// In premultiplied form no colour channel may exceed its pixel's alpha. Forty random layers test
// whether rounding in coverage, shading and blending can ever push one above it.
TEST(Compositing, PremultipliedPixelsStayPremultiplied) {
  std::mt19937 rng(30);
  // Positions run past the 32 × 32 pixmap on all sides, so shapes are also clipped. The focus can
  // fall outside the radius-20 circle, which brings in the cone case.
  std::uniform_real_distribution<float> c(0, 1), xy(-4, 36);
  Pixmap p = *Pixmap::create(32, 32);
  for (int i = 0; i < 40; ++i) {
    const Color colour{c(rng), c(rng), c(rng), c(rng)};
    const Path shape = polygon({{xy(rng), xy(rng)}, {xy(rng), xy(rng)}, {xy(rng), xy(rng)}});
    const auto grad = Shader::radial_gradient({xy(rng), xy(rng)}, 0, {16, 16}, 20,
                                              {{0, colour}, {1, {c(rng), c(rng), c(rng), c(rng)}}}, SpreadMode::Reflect,
                                              Transform::identity());
    // Odd rounds paint the solid and even ones the gradient, so both kinds of source blend over
    // each other's results.
    fill_path(p, shape, i % 2 ? Shader::solid(colour) : *grad, FillRule::EvenOdd, Transform::identity());
  }
  for (std::size_t i = 0; i < p.data().size(); i += 4)
    for (int k = 0; k < 3; ++k) ASSERT_LE(p.data()[i + k], p.data()[i + 3]);
}

}  // namespace raster2d_paint_test
