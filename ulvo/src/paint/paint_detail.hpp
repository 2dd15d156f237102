#pragma once
// Small helpers shared by the painter's files: packed and faded colours, CSS rectangles and the
// padding box of a laid-out box.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ulvo/layout/tree.hpp"
#include "ulvo/paint/painter.hpp"
#include "ulvo/paint/raster.hpp"
#include "ulvo/paint/rect.hpp"

namespace ulvo::paint::detail {

// A colour packed as the layout packs it: red in the low byte, alpha in the high one.
inline std::uint32_t pack(const style::Color& c) { return c.r | c.g << 8 | c.b << 16 | std::uint32_t{c.a} << 24; }

// The colour with its alpha multiplied by the opacity (scaled_alpha).
inline raster::Colour faded(const style::Color& c, float o) { return {c.r, c.g, c.b, scaled_alpha(c.a, o)}; }
inline style::Color times(style::Color c, float k) {
  c.a = static_cast<std::uint8_t>(scaled_alpha(c.a, k));
  return c;
}

inline bool overlaps(const text::Rect& a, const CssRect& b) {
  return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;
}
inline text::Rect grow(const text::Rect& r, float d) { return {r.x - d, r.y - d, r.width + 2 * d, r.height + 2 * d}; }
inline CssRect css(const text::Rect& r) { return {r.x, r.y, r.width, r.height}; }

// The border box less the borders, never negative.
inline CssRect padding_box(const layout::LayoutBox& b) {
  return {b.rect.x + b.border[3], b.rect.y + b.border[0], std::fmax(b.rect.width - b.border[3] - b.border[1], 0.0f),
          std::fmax(b.rect.height - b.border[0] - b.border[2], 0.0f)};
}
// The corner radius inside the borders.
inline float inner_radius(const layout::LayoutBox& b) {
  return std::fmax(b.style().border_radius - std::fmax(b.border[0], b.border[3]), 0.0f);
}

}  // namespace ulvo::paint::detail
