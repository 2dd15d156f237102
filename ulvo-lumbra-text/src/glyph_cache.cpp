/*
 * Builds the key that names one rendering of a glyph, together with the whole pixel to draw it at.
 * bin splits each coordinate into a whole pixel and a quarter-pixel phase. make stores the phases
 * in the key and returns the whole parts beside it, so that the same glyph drawn a whole number of
 * pixels away gets an equal key.
 */
#include "lumbra_text/glyph_cache.hpp"

#include <bit>
#include <cmath>

namespace lumbra_text::glyph_cache {

static_assert(sizeof(CacheKey) <= 24, "every placed glyph holds a key");

namespace {

// Float to int for values that may lie outside the int range (saturating; NaN gives 0).
std::int32_t saturate(float v) {
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31; the next one up would overflow the cast.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

Binned bin(float v) {
  if (!(v == v)) return {0, SubpixelPhase::Zero};
  // Inside the int range the conversion truncates as trunc does (beyond 2^23 every float is whole).
  const bool in_range = v > -2147483648.0f && v < 2147483520.0f;
  std::int32_t i = in_range ? static_cast<std::int32_t>(v) : saturate(std::trunc(v));
  float t = in_range ? static_cast<float>(i) : std::trunc(v);
  float f = v - t;
  if (!std::signbit(v)) {
    // Each phase takes in an eighth to either side: 3.3 gives 3 and Quarter, 3.9 gives 4 and Zero.
    if (f < 0.125f) return {i, SubpixelPhase::Zero};
    if (f < 0.375f) return {i, SubpixelPhase::Quarter};
    if (f < 0.625f) return {i, SubpixelPhase::Half};
    if (f < 0.875f) return {i, SubpixelPhase::ThreeQuarters};
    return {i == INT32_MAX ? i : i + 1, SubpixelPhase::Zero};
  }
  if (f > -0.125f) return {i, SubpixelPhase::Zero};
  // Phases count upwards from the whole pixel, so a negative value steps down one: -1.3 gives -2
  // and ThreeQuarters.
  std::int32_t below = i == INT32_MIN ? i : i - 1;
  if (f > -0.375f) return {below, SubpixelPhase::ThreeQuarters};
  if (f > -0.625f) return {below, SubpixelPhase::Half};
  if (f > -0.875f) return {below, SubpixelPhase::Quarter};
  return {below, SubpixelPhase::Zero};
}

CacheKey::Placed CacheKey::make(font::FaceId id, std::uint16_t glyph, std::uint16_t weight,
                                CacheKeyFlags flags, float size, float x, float y) {
  Binned bx = bin(x), by = bin(y);
  CacheKey key;
  key.font_id = id;
  key.font_size_bits = std::bit_cast<std::uint32_t>(size);
  // LayoutGlyph::physical replaces this with the size before scaling.
  key.instance_size_bits = key.font_size_bits;
  key.flags = flags;
  key.glyph_id = glyph;
  key.font_weight = weight;
  key.x_phase = bx.phase;
  key.y_phase = by.phase;
  return Placed{key, bx.whole, by.whole};
}

float CacheKey::font_size() const { return std::bit_cast<float>(font_size_bits); }
float CacheKey::instance_size() const { return std::bit_cast<float>(instance_size_bits); }

}  // namespace lumbra_text::glyph_cache
