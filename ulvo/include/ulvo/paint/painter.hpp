#pragma once
// The painter's shape primitives above the row rasteriser: filled rectangles with and without
// rounded corners, rectangles with fractional edges, paths and triangles, rounded-rectangle
// contours, and box borders with per-side widths and colours.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/raster2d/path.hpp"
#include "ulvo/paint/clip.hpp"
#include "ulvo/paint/raster.hpp"
#include "ulvo/paint/rect.hpp"

namespace ulvo::paint {

// A box's device offset: device position = canvas position + offset.
struct DeviceOffset {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend constexpr bool operator==(const DeviceOffset&, const DeviceOffset&) = default;
};

// min(255, max(0, round(alpha × opacity))), halves away from zero; an opacity that is not a
// number gives 0.
std::uint32_t scaled_alpha(std::uint32_t alpha, float opacity);

class Painter {
 public:
  Painter(raster::Canvas canvas, clip::MaskCache& masks, float scale, std::span<const DeviceOffset> box_offsets = {})
      : canvas(canvas), masks(masks), scale(scale), box_offsets(box_offsets) {}

  raster::Canvas canvas;
  clip::MaskCache& masks;
  float scale;  // device pixels per CSS pixel
  std::span<const DeviceOffset> box_offsets;

  // The rounded rectangle of a device rectangle with radius max(0, min(scale × radius, w / 2,
  // h / 2)) and its corner from the cache.
  static clip::RoundRect round_rect(clip::MaskCache& cache, const IntRect& rect, float scale, float radius);

  // Fills the device rectangle, with corners of radius (CSS pixels) when it is above 0.
  void fill_round(const IntRect& rect, raster::Colour colour, const clip::Clip& clip, float radius);

  // Anti-aliased fill of a CSS rectangle with fractional edges, in a packed colour (red in the low
  // byte) at an opacity; (ox, oy) is the canvas's device offset.
  void fill_rect(const CssRect& rect, std::int32_t ox, std::int32_t oy, std::uint32_t colour, const clip::Clip& clip,
                 float opacity);

  // Fills a path given in CSS pixels under the clip, in tiles of 256 device pixels; box picks the
  // device offset (none for an index past the list).
  void fill_path(const platform::raster2d::Path& path, raster::Colour colour, platform::raster2d::FillRule rule,
                 const clip::Clip& clip, std::size_t box);

  // Fills the triangle of three CSS points (x0, y0, x1, y1, x2, y2), non-zero, in a packed colour.
  void fill_triangle(const std::array<float, 6>& points, std::uint32_t colour, const clip::Clip& clip, std::size_t box,
                     float opacity);

  // The top, bottom, left and right bands of a square border of one colour. A side's thickness is
  // 0 when its width (top, right, bottom, left; CSS pixels) is not above 0, else at least one
  // device pixel; the top and bottom bands own the corners.
  static std::array<IntRect, 4> border_sides(const IntRect& outer, const IntRect& inner,
                                             const std::array<float, 4>& widths);

  // Borders whose sides differ in colour (packed, top, right, bottom, left): each pixel of the
  // ring goes to the side with the smallest distance-to-edge / thickness.
  void paint_side_borders(const IntRect& outer, const IntRect& inner, const std::array<float, 4>& widths,
                          const std::array<std::uint32_t, 4>& colours, const clip::Clip& clip, float radius,
                          float opacity);

  // A box's border between its outer (border box) and inner (padding box) device rectangles:
  // when every side with a positive width has the first such side's colour, one ring fill
  // (radius above 0) or four bands in it; otherwise paint_side_borders.
  void paint_borders(const IntRect& outer, const IntRect& inner, const std::array<float, 4>& widths,
                     const std::array<std::uint32_t, 4>& colours, const clip::Clip& clip, float radius, float opacity);

 private:
  DeviceOffset offset_of(std::size_t box) const;
};

// Appends the closed contour of the rectangle (x, y, w, h) in path units with corners of radius
// (limited to half the sides), clockwise on screen; nothing when w or h is not above 0.
void push_rounded_rect(platform::raster2d::PathBuilder& builder, const CssRect& rect, float radius);

}  // namespace ulvo::paint
