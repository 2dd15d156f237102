// Box borders: square bands of one colour, rounded rings, and sides of different colours joined
// on the corner diagonals.
#include <algorithm>
#include <bit>
#include <cmath>

#include "ulvo/paint/painter.hpp"

namespace ulvo::paint {
namespace {

// A total order of floats (as the bits order them once negative values are flipped).
std::int32_t total_key(float f) {
  // Negative floats have bits that grow with magnitude, so the low 31 are flipped to reverse them:
  // -1.0f becomes 0xC07FFFFF, below -0.0f at -1, which is below 0.0f at 0. Unlike a float
  // comparison, this gives a NaN a fixed place too.
  const std::int32_t bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// The comparison is false for NaN, so that becomes 0 as well.
float positive_or_zero(float w) { return w > 0 ? w : 0.0f; }

}  // namespace

// Top and bottom bands take the full width and the side bands fit between them, so with room for
// both no corner pixel is painted twice, which would show with translucent colours. Outer
// {0,0,100,50} and inner {2,2,98,48} give a top of {0,0,100,2} and a left of {0,2,2,48}.
std::array<IntRect, 4> Painter::border_sides(const IntRect& outer, const IntRect& inner,
                                             const std::array<float, 4>& widths) {
  auto thickness = [](float width, std::int64_t distance) -> std::int32_t {
    if (!(width > 0)) return 0;
    // A side with a positive width keeps at least one device pixel even when both its edges
    // rounded to the same place.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(distance, 1, INT32_MAX));
  };
  const std::int32_t t = thickness(widths[0], std::int64_t{inner.y0} - outer.y0);
  const std::int32_t r = thickness(widths[1], std::int64_t{outer.x1} - inner.x1);
  const std::int32_t b = thickness(widths[2], std::int64_t{outer.y1} - inner.y1);
  const std::int32_t l = thickness(widths[3], std::int64_t{inner.x0} - outer.x0);
  auto sat = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {IntRect{outer.x0, outer.y0, outer.x1, sat(std::int64_t{outer.y0} + t)},
          IntRect{outer.x0, sat(std::int64_t{outer.y1} - b), outer.x1, outer.y1},
          IntRect{outer.x0, sat(std::int64_t{outer.y0} + t), sat(std::int64_t{outer.x0} + l),
                  sat(std::int64_t{outer.y1} - b)},
          IntRect{sat(std::int64_t{outer.x1} - r), sat(std::int64_t{outer.y0} + t), outer.x1,
                  sat(std::int64_t{outer.y1} - b)}};
}

// Each pixel's border coverage goes to a single side, chosen by its relative distance to the outer
// edges. Every side then has its own mask per tile, composited in its own colour.
void Painter::paint_side_borders(const IntRect& outer, const IntRect& inner, const std::array<float, 4>& widths,
                                 const std::array<std::uint32_t, 4>& colours, const clip::Clip& clip, float radius,
                                 float opacity) {
  const float largest = std::max({positive_or_zero(widths[0]), positive_or_zero(widths[1]), positive_or_zero(widths[2]),
                                  positive_or_zero(widths[3])});
  const clip::RoundRect outer_rr = round_rect(masks, outer, scale, radius);
  // One inner radius serves all four corners, reduced by the largest width and stopped at zero,
  // where the inner corners are square.
  const clip::RoundRect inner_rr = round_rect(masks, inner, scale, std::max(radius - largest, 0.0f));
  const std::int64_t k_in = inner_rr.corner->n;
  // Device thicknesses top, right, bottom, left.
  const std::array<std::int64_t, 4> thick = {std::int64_t{inner.y0} - outer.y0, std::int64_t{outer.x1} - inner.x1,
                                             std::int64_t{outer.y1} - inner.y1, std::int64_t{inner.x0} - outer.x0};
  std::array<raster::Colour, 4> paints;
  for (int s = 0; s < 4; ++s) {
    const raster::Colour c = raster::Colour::unpack(colours[s]);
    paints[s] = {c.r, c.g, c.b, scaled_alpha(c.a, opacity)};
  }
  for (const IntRect& tile : raster::tiles_with_size(outer, clip.rect, 256)) {
    // Such a tile lies within the inner rectangle and clear of its corner columns, so inner
    // coverage is 255 throughout and the ring would come out as zero.
    if (tile.y0 >= inner.y0 && tile.y1 <= inner.y1 && tile.x0 >= inner.x0 + k_in && tile.x1 <= inner.x1 - k_in)
      continue;
    const std::uint32_t w = static_cast<std::uint32_t>(tile.x1 - tile.x0),
                        h = static_cast<std::uint32_t>(tile.y1 - tile.y0);
    std::array<std::vector<std::uint8_t>, 4> side;
    for (auto& m : side) m.assign(std::size_t{w} * h, 0);
    std::vector<std::uint8_t> out_cov(w), in_cov(w);
    for (std::int32_t y = tile.y0; y < tile.y1; ++y) {
      std::fill(out_cov.begin(), out_cov.end(), 255);
      // Rows start at full coverage, and the mask is applied only where the span meets a corner or
      // leaves the rectangle.
      if (!outer_rr.clear_of_corners(y, tile.x0, w)) outer_rr.apply_row(y, tile.x0, out_cov, false);
      std::fill(in_cov.begin(), in_cov.end(), 255);
      if (!inner_rr.clear_of_corners(y, tile.x0, w)) inner_rr.apply_row(y, tile.x0, in_cov, false);
      for (std::uint32_t i = 0; i < w; ++i) {
        const std::int64_t x = std::int64_t{tile.x0} + i;
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        // Distances from the pixel's centre to the outer edges, in the same top, right, bottom,
        // left order as `thick`.
        const std::array<float, 4> d = {cy - static_cast<float>(outer.y0), static_cast<float>(outer.x1) - cx,
                                        static_cast<float>(outer.y1) - cy, cx - static_cast<float>(outer.x0)};
        int best = -1;
        std::int32_t best_key = 0;
        for (int s = 0; s < 4; ++s) {
          // Leaves out absent sides and keeps the division below from dividing by zero.
          if (thick[s] < 1) continue;
          // Dividing by thickness puts the joint on the line from outer to inner corner. With top
          // 4 and left 2 thick, a pixel centre 1.5 from both scores 0.375 and 0.75, so the top
          // gets it. Ties go to the earlier side.
          const std::int32_t key = total_key(d[s] / static_cast<float>(thick[s]));
          if (best < 0 || key < best_key) {
            best = s;
            best_key = key;
          }
        }
        if (best < 0) continue;
        const std::uint8_t o = out_cov[i], n = in_cov[i];
        // The guard matters because inner coverage can exceed outer, and the unsigned byte would
        // wrap.
        side[best][std::size_t(y - tile.y0) * w + i] = o > n ? static_cast<std::uint8_t>(o - n) : 0;
      }
    }
    for (int s = 0; s < 4; ++s) {
      if (raster::Colour::unpack(colours[s]).a == 0) continue;
      if (std::all_of(side[s].begin(), side[s].end(), [](std::uint8_t b) { return b == 0; })) continue;
      raster::composite_mask(canvas, clip, tile.x0, tile.y0, w, h, side[s], paints[s]);
    }
  }
}

// Sorts borders into three cases: differing colours go to the per-side masks, one colour with a
// radius becomes a single ring fill, and one colour with square corners becomes plain bands.
void Painter::paint_borders(const IntRect& outer, const IntRect& inner, const std::array<float, 4>& widths,
                            const std::array<std::uint32_t, 4>& colours, const clip::Clip& clip, float radius,
                            float opacity) {
  int first = -1;
  bool one_colour = true;
  for (int s = 0; s < 4; ++s) {
    // Sides without width have no say in the colour, so an unused side of another colour doesn't
    // force the slower path.
    if (!(widths[s] > 0)) continue;
    if (first < 0) {
      first = s;
    } else if (colours[s] != colours[first]) {
      one_colour = false;
    }
  }
  if (first < 0) return;
  if (!one_colour) {
    paint_side_borders(outer, inner, widths, colours, clip, radius, opacity);
    return;
  }
  const raster::Colour c = raster::Colour::unpack(colours[first]);
  const raster::Colour paint{c.r, c.g, c.b, scaled_alpha(c.a, opacity)};
  if (radius > 0) {
    const float largest = std::max({positive_or_zero(widths[0]), positive_or_zero(widths[1]),
                                    positive_or_zero(widths[2]), positive_or_zero(widths[3])});
    raster::fill(canvas, clip, outer,
                 raster::FillShape::ring(round_rect(masks, outer, scale, radius),
                                         round_rect(masks, inner, scale, std::max(radius - largest, 0.0f))),
                 paint);
    return;
  }
  // A side without width yields an empty band, so no check is needed here.
  for (const IntRect& band : border_sides(outer, inner, widths))
    raster::fill(canvas, clip, band, raster::FillShape::plain(), paint);
}

}  // namespace ulvo::paint
