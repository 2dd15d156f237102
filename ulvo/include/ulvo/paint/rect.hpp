#pragma once
// The two rectangle forms of the painter: device rectangles (four i32, half-open, the form of
// clips, fills, tiles and damage) and CSS rectangles (origin and size in CSS pixels, f32).
#include <algorithm>
#include <cstdint>

namespace ulvo::paint {

// [x0, x1) × [y0, y1) in device pixels; empty when x0 >= x1 or y0 >= y1.
struct IntRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  constexpr bool empty() const { return x0 >= x1 || y0 >= y1; }
  // Lane-wise: the larger starts, the smaller ends.
  constexpr IntRect intersect(const IntRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  friend constexpr bool operator==(const IntRect&, const IntRect&) = default;
};

// A rectangle in CSS pixels.
struct CssRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend constexpr bool operator==(const CssRect&, const CssRect&) = default;
};

}  // namespace ulvo::paint
