#pragma once
// Glyph keys: one key names one glyph image exactly (face, glyph, sizes, weight, flags and the
// glyph's position within a pixel in quarters). Building a key splits a position into a whole
// pixel and a quarter-pixel bin.
#include <compare>
#include <cstdint>
#include <tuple>

#include "lumbra_text/font/database.hpp"
#include "lumbra_text/hash.hpp"

namespace lumbra_text::glyph_cache {

// Flags of a glyph key. Bits other than the three named ones are kept and take part in equality.
struct CacheKeyFlags {
  std::uint8_t bits = 0;  // one byte keeps a glyph key at 24 bytes

  static constexpr std::uint32_t FAKE_ITALIC = 1;      // slant the image: synthetic italic
  static constexpr std::uint32_t DISABLE_HINTING = 2;  // render without hinting
  static constexpr std::uint32_t PIXEL_FONT = 4;       // snap the subpixel offset to whole pixels

  bool contains(std::uint32_t flag) const { return (bits & flag) == flag; }
  friend auto operator<=>(const CacheKeyFlags&, const CacheKeyFlags&) = default;
};

// A quarter-pixel phase; the offset it stands for is its value / 4 px.
enum class SubpixelPhase : std::uint8_t { Zero = 0, Quarter = 1, Half = 2, ThreeQuarters = 3 };

// Splits one coordinate into a whole pixel and a phase: the coordinate rounded to the nearest
// quarter, exact eighths going up for positive and down for negative values.
struct Binned {
  std::int32_t whole;
  SubpixelPhase phase;
  friend bool operator==(const Binned&, const Binned&) = default;
};
Binned bin(float v);

struct CacheKey {
  font::FaceId font_id;
  std::uint32_t font_size_bits = 0;      // f32 bits of the size the glyph is rendered at (px)
  std::uint32_t instance_size_bits = 0;  // f32 bits of the size that selects the font instance
  CacheKeyFlags flags;
  std::uint16_t glyph_id = 0;
  std::uint16_t font_weight = 0;
  SubpixelPhase x_phase = SubpixelPhase::Zero;
  SubpixelPhase y_phase = SubpixelPhase::Zero;

  struct Placed;
  // The key of a glyph at a position (x, y) in px, with the whole pixels to draw it at.
  static Placed make(font::FaceId id, std::uint16_t glyph, std::uint16_t weight, CacheKeyFlags flags,
                     float size, float x, float y);

  float font_size() const;
  float instance_size() const;

  friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

struct CacheKey::Placed {
  CacheKey key;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

inline void hash_append(hash::Hasher& h, const CacheKey& k) {
  h.write(k.font_id.value);
  h.write((static_cast<std::uint64_t>(k.font_size_bits) << 32) | k.instance_size_bits);
  h.write((static_cast<std::uint64_t>(k.flags.bits) << 32) | (std::uint64_t{k.glyph_id} << 16) |
          k.font_weight);
  h.write((static_cast<std::uint64_t>(k.x_phase) << 8) | static_cast<std::uint64_t>(k.y_phase));
}

}  // namespace lumbra_text::glyph_cache
