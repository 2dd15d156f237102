/*
 * Rectangle arithmetic for working out what to repaint. Page rectangles are united in float;
 * convert then scales them and rounds outward to device pixels, where area and bounding weigh and
 * join them. The functions keep no state, and none clips to the target, so that is left to the
 * callers.
 */
#pragma once
// Rectangle helpers shared by the frame comparison and the scroll-blit finder.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/support/numeric.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/paint/rect.hpp"

namespace ulvo::paint::damage::detail {

using layout::LayoutBox;
using text::Rect;

inline std::int64_t area(const IntRect& r) {
  // Widened before subtracting, since x1 - x0 of extreme coordinates exceeds 32 bits. An inverted
  // side counts as 0, so two negative sides cannot multiply to a positive area.
  return std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0) * std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0);
}

inline IntRect bounding(const IntRect& a, const IntRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Union where a coordinate that is not a number never wins.
inline void unite_into(Rect& into, const Rect& r) {
  const float x0 = std::fmin(into.x, r.x), y0 = std::fmin(into.y, r.y);
  const float x1 = std::fmax(into.x + into.width, r.x + r.width), y1 = std::fmax(into.y + into.height, r.y + r.height);
  into = {x0, y0, x1 - x0, y1 - y0};
}

// floor(v·s) and ceil((v + extent)·s) with the margin; unclamped.
inline IntRect convert(const Rect& r, float s, std::int32_t margin) {
  // With s = 2 and margin 2, x = 10.2 and width 5 give floor(20.4) - 2 = 18 and ceil(30.4) + 2 =
  // 33.
  const std::int32_t x0 = platform::saturating_floor<std::int32_t>(r.x * s);
  const std::int32_t y0 = platform::saturating_floor<std::int32_t>(r.y * s);
  const std::int32_t x1 = platform::saturating_ceil<std::int32_t>((r.x + r.width) * s);
  const std::int32_t y1 = platform::saturating_ceil<std::int32_t>((r.y + r.height) * s);
  return {platform::saturating_add(x0, -margin), platform::saturating_add(y0, -margin),
          platform::saturating_add(x1, margin), platform::saturating_add(y1, margin)};
}

inline bool hidden(const LayoutBox& b) { return b.style().visibility == style::Visibility::Hidden; }

// The popup's rectangle united with its outer shadows.
inline Rect popup_extent(const layout::Popup& p) {
  Rect out = p.rect;
  for (const auto& sh : p.shadows) {
    if (sh.inset) continue;
    // Spread 4 and blur 10 reach 4 + 15 + 1 = 20 beyond the shifted rectangle. Negative spread
    // counts as 0.
    const float e = std::fmax(sh.spread, 0.0f) + 1.5f * sh.blur + 1;
    unite_into(out, Rect{p.rect.x + sh.offset_x - e, p.rect.y + sh.offset_y - e, p.rect.width + 2 * e,
                         p.rect.height + 2 * e});
  }
  return out;
}

inline Rect caret_rect(const layout::Caret& c) { return {c.x, c.y, c.width, c.height}; }

}  // namespace ulvo::paint::damage::detail
