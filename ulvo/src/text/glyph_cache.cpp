/*
 * Caches rasterised glyph images under the glyph key and, if a font is passed in, that font's
 * scaler key. `get` rasterises on a miss and stamps the entry with the current pass; `end_pass`
 * evicts old entries once the images exceed the byte budget, then starts the next pass.
 */
#include "ulvo/text/glyph_cache.hpp"

namespace ulvo::text {

void hash_append(lumbra_text::hash::Hasher& h, const GlyphCache::EntryKey& k) {
  hash_append(h, k.key);
  h.write(k.scaler_key ? *k.scaler_key : 0);
  // Keeps a missing scaler key apart from one of value 0.
  h.write(k.scaler_key.has_value());
}

const lumbra_text::raster::GlyphImage* GlyphCache::get(lumbra_text::font::system::FontSystem& fonts,
                                                       const lumbra_text::glyph_cache::CacheKey& key,
                                                       const lumbra_text::font::Font* font) {
  if (!raster_) raster_.emplace();
  EntryKey entry_key{key, font ? std::optional(font->as_scaler_font().key) : std::nullopt};
  auto it = entries_.find(entry_key);
  if (it == entries_.end()) {
    ++misses_;
    Entry entry;
    entry.image = font ? lumbra_text::raster::raster_image_from_font(*font, *raster_, key)
                       : lumbra_text::raster::raster_image(fonts, *raster_, key);
    // A glyph without an image is stored too, so the failed attempt is not repeated on each call.
    if (entry.image) bytes_ += entry.image->data.size();
    it = entries_.emplace(entry_key, std::move(entry)).first;
  }
  it->second.last_use = pass_;
  return it->second.image ? &*it->second.image : nullptr;
}

void GlyphCache::end_pass() {
  if (bytes_ > BUDGET_BYTES) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      // An entry last used in pass 7 can go at the end of pass 9, not of 8.
      if (it->second.last_use + 1 < pass_) {
        if (it->second.image) bytes_ -= it->second.image->data.size();
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  ++pass_;
}

}  // namespace ulvo::text
