#pragma once
// Byte arithmetic shared by the blitters.
#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/raster2d/pixmap.hpp"

namespace platform::raster2d::detail {

// (a·b + 127) / 255: the rounded product of two bytes.
inline std::uint32_t mul255(std::uint32_t a, std::uint32_t b) { return (a * b + 127) / 255; }

inline float clamp01(float v) { return v >= 0 ? (v <= 1 ? v : 1) : 0; }  // NaN gives 0

inline std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(clamp01(v) * 255.0f + 0.5f); }

// A straight colour as premultiplied bytes.
inline std::array<std::uint8_t, 4> premultiply(Color c) {
  const float a = clamp01(c.a);
  return {to_byte(clamp01(c.r) * a), to_byte(clamp01(c.g) * a), to_byte(clamp01(c.b) * a), to_byte(a)};
}

// Source-over of premultiplied source s, already scaled by its coverage, onto d.
inline void over(std::uint8_t* d, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  const std::uint32_t inv = 255 - a;
  d[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, r + mul255(d[0], inv)));
  d[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, g + mul255(d[1], inv)));
  d[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, b + mul255(d[2], inv)));
  d[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, a + mul255(d[3], inv)));
}

}  // namespace platform::raster2d::detail
