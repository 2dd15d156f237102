#pragma once
// Byte arithmetic shared by the blitters.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

namespace platform::raster2d::detail {

// A premultiplied pixel as one word: red in the low byte, alpha in the high one (the bytes in
// memory order on a little-endian machine).
inline std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// Every channel of p times k (0..255), each rounded as (c·k + 127) / 255, two channels a time:
// round(x / 255) = (x + 128 + ((x + 128) >> 8)) >> 8 holds for every product of two bytes.
inline std::uint32_t scale_word(std::uint32_t p, std::uint32_t k) {
  std::uint32_t rb = (p & 0x00FF00FFu) * k + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t ag = ((p >> 8) & 0x00FF00FFu) * k + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// Source-over of a premultiplied word s (each channel at most its alpha) onto the n pixels at
// d: every destination byte becomes s + round(byte · (255 − alpha) / 255), eight bytes at a time in
// 16-bit lanes (the products stay below 65536).
inline void over_span(std::uint8_t* d, std::int32_t n, std::uint32_t s) {
  typedef std::uint8_t v8u8 __attribute__((vector_size(8)));
  typedef std::uint16_t v8u16 __attribute__((vector_size(16)));
  const std::uint16_t inv = static_cast<std::uint16_t>(255 - (s >> 24));
  std::uint8_t sb[8];
  std::memcpy(sb, &s, 4);
  std::memcpy(sb + 4, &s, 4);
  v8u8 s8;
  std::memcpy(&s8, sb, 8);
  const v8u16 src = __builtin_convertvector(s8, v8u16);
  std::int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    v8u8 d8;
    std::memcpy(&d8, d + i * 4, 8);
    v8u16 x = __builtin_convertvector(d8, v8u16) * inv + 128;
    x = src + ((x + (x >> 8)) >> 8);
    d8 = __builtin_convertvector(x, v8u8);
    std::memcpy(d + i * 4, &d8, 8);
  }
  if (i < n) {
    std::uint32_t px;
    std::memcpy(&px, d + i * 4, 4);
    px = s + scale_word(px, inv);
    std::memcpy(d + i * 4, &px, 4);
  }
}

}  // namespace platform::raster2d::detail
