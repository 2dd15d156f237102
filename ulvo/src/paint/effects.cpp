/*
 * Compares shadow keys and hashes band keys through the same float bit patterns, and hands out one
 * row of a band's bytes at a time as a view that owns nothing.
 */
#include "ulvo/paint/effects.hpp"

#include <bit>

#include "platform/support/result.hpp"

namespace ulvo::paint::effects {

bool operator==(const ShadowKey& a, const ShadowKey& b) {
  // Bits, not values: a NaN matches an identical NaN, while 0.0 and -0.0 differ, so shadow keys
  // that compare equal also feed the hash the same words.
  auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  return a.width == b.width && a.height == b.height && bits(a.radius) == bits(b.radius) &&
         bits(a.offset_x) == bits(b.offset_x) && bits(a.offset_y) == bits(b.offset_y) &&
         bits(a.spread) == bits(b.spread) && bits(a.blur) == bits(b.blur) && bits(a.scale) == bits(b.scale) &&
         a.inset == b.inset;
}

std::span<const std::uint8_t> Band::row(std::uint32_t width, std::uint32_t i) const {
  PEL_ASSERT(i < rows);
  // The single stored row answers for every i below rows.
  if (form == Form::OneRow) {
    PEL_ASSERT(bytes.size() >= width);
    return {bytes.data(), width};
  }
  // Widened before multiplying, so large bands don't wrap at 32 bits; with width 100, row 2 starts
  // at byte 200 and needs 300.
  PEL_ASSERT(bytes.size() >= (std::size_t{i} + 1) * width);
  return {bytes.data() + std::size_t{i} * width, width};
}

std::size_t BandKeyHash::operator()(const BandKey& k) const noexcept {
  // FNV-1a over the fields' bits.
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](std::uint32_t v) {
    // Low byte first by shifting, so the result doesn't depend on the machine's byte order.
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  };
  const ShadowKey& s = k.key;
  mix(s.width);
  mix(s.height);
  for (const float f : {s.radius, s.offset_x, s.offset_y, s.spread, s.blur, s.scale})
    mix(std::bit_cast<std::uint32_t>(f));
  mix(s.inset ? 1 : 0);
  mix(static_cast<std::uint32_t>(k.index));
  return static_cast<std::size_t>(h);
}

}  // namespace ulvo::paint::effects
