#pragma once
// Rendered glyph images kept between frames: one entry per glyph key and font instance, empty
// entries included. The painter looks glyphs up during a paint pass and calls `end_pass` after
// it; over the budget, entries idle for two passes go.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "lumbra_text/font/system.hpp"
#include "lumbra_text/glyph_cache.hpp"
#include "lumbra_text/raster.hpp"

namespace ulvo::text {

class GlyphCache {
 public:
  static constexpr std::uint64_t BUDGET_BYTES = 8 * 1024 * 1024;

  // The image of a key, rendered on a miss with the given font instance (else the system's
  // instance for the key); none when the glyph has no image. The pointer stays valid until the
  // `end_pass` after the next pass.
  const lumbra_text::raster::GlyphImage* get(lumbra_text::font::system::FontSystem& fonts,
                                             const lumbra_text::glyph_cache::CacheKey& key,
                                             const lumbra_text::font::Font* font = nullptr);
  // Ends a paint pass: over the budget, drops the entries not used in this pass or the one before.
  void end_pass();

  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t pass() const { return pass_; }
  std::uint64_t misses() const { return misses_; }
  std::size_t len() const { return entries_.size(); }

  struct EntryKey {
    lumbra_text::glyph_cache::CacheKey key;
    std::optional<std::uint64_t> scaler_key;
    friend bool operator==(const EntryKey&, const EntryKey&) = default;
  };

 private:
  struct Entry {
    std::uint64_t last_use = 0;
    std::optional<lumbra_text::raster::GlyphImage> image;
  };

  std::optional<lumbra_text::raster::RasterCache> raster_;
  std::unordered_map<EntryKey, Entry, lumbra_text::hash::Keyed<EntryKey>> entries_;
  std::uint64_t bytes_ = 0;
  std::uint64_t pass_ = 0;
  std::uint64_t misses_ = 0;
};

void hash_append(lumbra_text::hash::Hasher& h, const GlyphCache::EntryKey& k);

}  // namespace ulvo::text
