#pragma once
// Unions of rectangles where a coordinate that is not a number never wins, whatever the order:
// as a rectangle (`unite`), or as edges (left, top, right, bottom: `edges`, `widen`), for the
// text boxes' gathered ink and the frame's paint index alike.
#include <cmath>

#include "ulvo/text/box.hpp"

namespace ulvo::text::bounds {

inline void unite(Rect& into, const Rect& r) {
  const float x0 = std::fmin(into.x, r.x), y0 = std::fmin(into.y, r.y);
  const float x1 = std::fmax(into.x + into.width, r.x + r.width), y1 = std::fmax(into.y + into.height, r.y + r.height);
  into = {x0, y0, x1 - x0, y1 - y0};
}

// (Always inlined: the paint index widens a few rectangles for every box and text.)
[[gnu::always_inline]] inline float lo(float a, float b) { return b < a || a != a ? b : a; }
[[gnu::always_inline]] inline float hi(float a, float b) { return b > a || a != a ? b : a; }

// E is any aggregate of x0, y0, x1, y1.
template <class E>
[[gnu::always_inline]] constexpr E edges(const Rect& r) {
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}
template <class E>
[[gnu::always_inline]] inline void widen(E& into, const E& b) {
  into = {lo(into.x0, b.x0), lo(into.y0, b.y0), hi(into.x1, b.x1), hi(into.y1, b.y1)};
}

}  // namespace ulvo::text::bounds
