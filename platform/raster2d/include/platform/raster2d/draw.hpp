#pragma once
// Anti-aliased filling, masks, pixmap drawing and stroking.
//
// Coverage is the exact area of each pixel inside the path (every curve flattened within
// 1/100 pixel, corners of the outline placed on a 1/256 grid), with the non-zero or even-odd rule
// applied to the area-weighted winding of the pixel, and rounded to a byte. Coordinates are
// clipped in double precision before they reach the fixed-point grid, so huge or far-away
// coordinates cannot wrap; but lines are cut only 4096 pixels beyond the target, and each row's
// coverage is worked out from all of its edges within that margin, so a translation by whole
// pixels moves the coverage exactly and a target that is one tile of a larger picture gets
// exactly the picture's pixels.
//
// Compositing is source-over on premultiplied bytes, every product of two bytes rounded as
// (a·b + 127) / 255.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/raster2d/path.hpp"
#include "platform/raster2d/pixmap.hpp"
#include "platform/raster2d/shader.hpp"

namespace platform::raster2d {

// Paints path, mapped by ts, into pixmap with shader; with a mask (of the pixmap's size) each
// pixel's coverage is further multiplied by the mask byte.
void fill_path(Pixmap& pixmap, const Path& path, const Shader& shader, FillRule rule, const Transform& ts,
               const Mask* mask = nullptr);

// Adds the coverage of path, mapped by ts, to mask: each byte becomes c + m·(255 − c)/255, so
// several paths filled into one mask give their union.
void fill_mask(Mask& mask, const Path& path, FillRule rule, const Transform& ts);

// Draws src with its top-left pixel at (x, y) of dst, source-over, every source byte first
// scaled by opacity (clamped to 0..1, not finite: nothing) as (s · round(opacity · 255) + 127) / 255.
void draw_pixmap(Pixmap& dst, std::int32_t x, std::int32_t y, const PixmapView& src, float opacity);

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct Stroke {
  float width = 1;
  float miter_limit = 4;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  std::vector<float> dash_pattern;  // empty: solid
  float dash_offset = 0;
};

// The outline of path stroked with style, to be filled with the non-zero rule, curves kept
// within 0.01 / resolution_scale of their offsets (the scale by which the outline will be
// drawn; not finite or not above 0 counts as 1). None when there is nothing to draw. The rules
// for dashes, zero-length subpaths and miters are those of platform/geom/stroke.hpp.
std::optional<Path> stroke(const Path& path, const Stroke& style, float resolution_scale);

}  // namespace platform::raster2d
