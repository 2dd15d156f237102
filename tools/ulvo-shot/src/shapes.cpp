// The "shapes" fixture: fills, rounded rectangles, rings, multi-colour borders, fractional
// rectangles, paths and a stroke, each in a cell of a 360 × 240 CSS-pixel sheet.
#include <cmath>

#include "fixtures.hpp"
#include "platform/raster2d/draw.hpp"
#include "platform/support/numeric.hpp"
#include "ulvo/paint/painter.hpp"

namespace ulvo_shot {
namespace {

using ulvo::paint::CssRect;
using ulvo::paint::IntRect;
using ulvo::paint::Painter;
using ulvo::paint::clip::Clip;
using ulvo::paint::raster::Colour;
namespace r2 = platform::raster2d;

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
  return r | g << 8 | b << 16 | a << 24;
}

// The device rectangle of a CSS rectangle (edges rounded half away from zero).
IntRect dev(const CssRect& r, float s) {
  auto at = [&](float v) { return platform::saturating_round<std::int32_t>(v * s); };
  return {at(r.x), at(r.y), at(r.x + r.width), at(r.y + r.height)};
}

}  // namespace

void draw_shapes(Painter& p) {
  const float scale = p.scale;
  ulvo::paint::clip::MaskCache& masks = p.masks;
  const Clip root{{}, {0, 0, static_cast<std::int32_t>(p.canvas.width), static_cast<std::int32_t>(p.canvas.height)}};
  ulvo::paint::raster::fill(p.canvas, root, root.rect, ulvo::paint::raster::FillShape::plain(), {30, 30, 30, 255});

  // Row 1: fills with radius 0, 4, 12 and a pill; a translucent one over them.
  const Colour fills[] = {{220, 60, 60, 255}, {60, 180, 90, 255}, {70, 110, 230, 255}, {240, 200, 60, 255}};
  for (int i = 0; i < 4; ++i)
    p.fill_round(dev({10.0f + 85 * i, 10, 70, 50}, scale), fills[i], root, i == 3 ? 25 : 4.0f * i * i / 2);
  p.fill_round(dev({50, 30, 120, 20}, scale), {255, 255, 255, 128}, root, 6);

  // Row 2: rings of one colour (rounded and square), and a square border of bands.
  const std::array<float, 4> two = {2, 2, 2, 2}, mixed = {1, 3, 5, 7};
  const std::uint32_t teal = rgb(40, 200, 200);
  const std::array<std::uint32_t, 4> one = {teal, teal, teal, teal};
  auto box = [&](const CssRect& outer, const std::array<float, 4>& w, const std::array<std::uint32_t, 4>& colours,
                 float radius) {
    const CssRect inner{outer.x + w[3], outer.y + w[0], outer.width - w[1] - w[3], outer.height - w[0] - w[2]};
    p.paint_borders(dev(outer, scale), dev(inner, scale), w, colours, root, radius, 1);
  };
  box({10, 75, 70, 50}, two, one, 10);
  box({95, 75, 70, 50}, mixed, one, 18);
  box({180, 75, 70, 50}, two, one, 0);
  box({265, 75, 70, 50}, {0.3f, 0.3f, 0.3f, 0.3f}, one, 0);  // a thin border keeps a device pixel

  // Row 3: borders whose sides differ in colour, square and rounded, one at half opacity.
  const std::array<std::uint32_t, 4> four = {rgb(230, 70, 70), rgb(70, 200, 90), rgb(80, 120, 240), rgb(240, 210, 70)};
  box({10, 140, 70, 50}, {4, 4, 4, 4}, four, 0);
  box({95, 140, 70, 50}, {8, 2, 8, 2}, four, 14);
  box({180, 140, 70, 50}, mixed, four, 25);
  {
    const CssRect outer{265, 140, 70, 50};
    const CssRect inner{outer.x + 6, outer.y + 6, outer.width - 12, outer.height - 12};
    p.paint_side_borders(dev(outer, scale), dev(inner, scale), {6, 6, 6, 6}, four, root, 12, 0.5f);
  }

  // Row 4: fractional rectangles, a triangle, an even-odd star, a round-capped check mark, all
  // inside a rounded clip that cuts the row's corners.
  const Clip clipped = Clip::child(root, dev({5, 200, 350, 36}, scale), masks, 12 * scale);
  for (int i = 0; i < 6; ++i)
    p.fill_rect({10.25f + 10.5f * i, 205.5f, 6.5f, 25.25f}, 0, 0, rgb(200, 200, 255), clipped, 0.4f + 0.1f * i);
  p.fill_triangle({90, 232, 120, 232, 105, 204}, rgb(250, 140, 40), clipped, 0, 1);
  {
    r2::PathBuilder b;
    for (int i = 0; i < 5; ++i) {
      const float a = -1.5707964f + static_cast<float>(i) * 2.5132742f;
      const float x = 160 + 15 * std::cos(a), y = 218 + 15 * std::sin(a);
      if (i == 0) {
        b.move_to(x, y);
      } else {
        b.line_to(x, y);
      }
    }
    b.close();
    if (const auto star = std::move(b).finish())
      p.fill_path(*star, {180, 90, 230, 255}, r2::FillRule::EvenOdd, clipped, 0);
  }
  {
    r2::PathBuilder b;
    b.move_to(200, 218);
    b.line_to(210, 228);
    b.line_to(230, 206);
    r2::Stroke s;
    s.width = 4;
    s.cap = r2::LineCap::Round;
    s.join = r2::LineJoin::Round;
    if (const auto tick = std::move(b).finish())
      if (const auto outline = r2::stroke(*tick, s, scale))
        p.fill_path(*outline, {90, 220, 120, 255}, r2::FillRule::NonZero, clipped, 0);
  }
  {
    r2::PathBuilder b;
    ulvo::paint::push_rounded_rect(b, {250, 204, 90, 28}, 14);
    ulvo::paint::push_rounded_rect(b, {256, 210, 78, 16}, 8);
    if (const auto ring = std::move(b).finish())
      p.fill_path(*ring, {240, 240, 240, 255}, r2::FillRule::EvenOdd, clipped, 0);
  }
}

}  // namespace ulvo_shot
