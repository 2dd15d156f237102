/*
 * Turns CSS-space shapes into device-pixel fills on the painter's canvas. Rectangles go straight
 * to the rasterizer as plain or rounded shapes, while free paths are scaled, cut into tiles,
 * rendered to coverage masks and composited one by one. Path tiles are laid out before the box's
 * offset is taken off, whereas the clip is in canvas pixels, so each step has to keep to its own
 * side of that offset.
 */
#include "ulvo/paint/painter.hpp"

#include <algorithm>
#include <cmath>

#include "platform/raster2d/draw.hpp"
#include "platform/support/numeric.hpp"

namespace ulvo::paint {

namespace r2 = platform::raster2d;

// Rounds to nearest and keeps the result in 0 to 255: alpha 255 at opacity 0.15 gives 38.25, so
// 38. The negated test also turns a NaN opacity into 0.
std::uint32_t scaled_alpha(std::uint32_t alpha, float opacity) {
  const float a = std::round(static_cast<float>(alpha) * opacity);
  if (!(a > 0)) return 0;
  return a >= 255 ? 255 : static_cast<std::uint32_t>(a);
}

DeviceOffset Painter::offset_of(std::size_t box) const {
  return box < box_offsets.size() ? box_offsets[box] : DeviceOffset{};
}

clip::RoundRect Painter::round_rect(clip::MaskCache& cache, const IntRect& rect, float scale, float radius) {
  return {cache.corner(clip::effective_radius(scale * radius, rect)), rect};
}

// The rect is in device pixels but the radius is in CSS units, since round_rect applies the scale;
// an already scaled radius would be scaled twice.
void Painter::fill_round(const IntRect& rect, raster::Colour colour, const clip::Clip& clip, float radius) {
  if (!(radius > 0)) {
    raster::fill(canvas, clip, rect, raster::FillShape::plain(), colour);
    return;
  }
  raster::fill(canvas, clip, rect, raster::FillShape::rounded(round_rect(masks, rect, scale, radius)), colour);
}

void Painter::fill_path(const r2::Path& path, raster::Colour colour, r2::FillRule rule, const clip::Clip& clip,
                        std::size_t box) {
  const auto scaled = path.transform(r2::Transform::scale(scale, scale));
  if (!scaled) return;
  const DeviceOffset g = offset_of(box);
  if (colour.a == 0) return;
  const r2::RectF b = scaled->bounds();
  const IntRect area{platform::saturating_add(platform::saturating_floor<std::int32_t>(b.left), -1),
                     platform::saturating_add(platform::saturating_floor<std::int32_t>(b.top), -1),
                     platform::saturating_add(platform::saturating_ceil<std::int32_t>(b.right), 1),
                     platform::saturating_add(platform::saturating_ceil<std::int32_t>(b.bottom), 1)};
  // Moves the clip into the path's unshifted space, so that only tiles which can show are
  // rendered.
  const IntRect region{platform::saturating_add(clip.rect.x0, g.x), platform::saturating_add(clip.rect.y0, g.y),
                       platform::saturating_add(clip.rect.x1, g.x), platform::saturating_add(clip.rect.y1, g.y)};
  for (const IntRect& tile : raster::tiles_with_size(area, region, 256)) {
    const auto w = static_cast<std::uint32_t>(tile.x1 - tile.x0), h = static_cast<std::uint32_t>(tile.y1 - tile.y0);
    auto mask = r2::Mask::create(w, h);
    if (!mask) continue;
    r2::fill_mask(*mask, *scaled, rule,
                  r2::Transform::translate(-static_cast<float>(tile.x0), -static_cast<float>(tile.y0)));
    raster::composite_mask(canvas, clip, tile.x0 - g.x, tile.y0 - g.y, w, h, mask->data(), colour);
  }
}

// Appends one closed contour, or nothing for an empty or NaN size. The radius is cut to half the
// shorter side, so a 20 by 10 box asked for radius 8 gets 5.
void push_rounded_rect(r2::PathBuilder& builder, const CssRect& rect, float radius) {
  const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  if (!(w > 0) || !(h > 0)) return;
  const float r = std::max(0.0f, std::min({radius, w * 0.5f, h * 0.5f}));
  if (r == 0) {
    builder.move_to(x, y);
    builder.line_to(x + w, y);
    builder.line_to(x + w, y + h);
    builder.line_to(x, y + h);
    builder.close();
    return;
  }
  const float k = r * 0.44771522f;
  builder.move_to(x + r, y);
  builder.line_to(x + w - r, y);
  builder.cubic_to(x + w - k, y, x + w, y + k, x + w, y + r);
  builder.line_to(x + w, y + h - r);
  builder.cubic_to(x + w, y + h - k, x + w - k, y + h, x + w - r, y + h);
  builder.line_to(x + r, y + h);
  builder.cubic_to(x + k, y + h, x, y + h - k, x, y + h - r);
  builder.line_to(x, y + r);
  builder.cubic_to(x, y + k, x + k, y, x + r, y);
  builder.close();
}

}  // namespace ulvo::paint
