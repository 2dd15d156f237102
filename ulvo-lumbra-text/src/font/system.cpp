/*
 * Ties the font database to the caches and fallback lists used when text is matched to fonts. For
 * a set of attributes it scores the database's faces into FontMatchKeys, sorts them and puts the
 * database's own best match in front. Fonts are then built on demand for a face, weight and size
 * and kept for reuse. For monospace fallback it also keeps sorted face ids and remembers, face by
 * face, which code points were found supported or not.
 */
#include "lumbra_text/font/system.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "font/hb.hpp"
#include "platform/support/utf8.hpp"

namespace lumbra_text::font::system {

std::uint8_t style_distance(std::uint8_t requested, std::uint8_t face) {
  if (requested == face) return 0;
  bool slanted_pair = (requested == attrs::style::ITALIC && face == attrs::style::OBLIQUE) ||
                      (requested == attrs::style::OBLIQUE && face == attrs::style::ITALIC);
  // Italic and oblique stand in for each other at distance 1; other mismatches cost 2.
  return slanted_pair ? 1 : 2;
}

namespace {

// Whether a `wght` axis of the face spans the weight.
bool weight_axis_covers(const FaceInfo& face, std::uint16_t weight) {
  if (!face.data) return false;
  // Builds a HarfBuzz face on each call, which is why FontMatchKey::make asks only when the
  // weights differ.
  HbFace hb(make_hb_face(face.data, face.index));
  if (!hb.get()) return false;
  hb_ot_var_axis_info_t axis;
  if (!hb_ot_var_find_axis_info(hb.get(), HB_TAG('w', 'g', 'h', 't'), &axis)) return false;
  // fvar holds 16.16 values; HarfBuzz hands them over as floats without loss.
  float w = weight;
  // Both ends count: an axis from 100 to 900 covers a request for 900.
  return axis.min_value <= w && w <= axis.max_value;
}

}  // namespace

FontMatchKey FontMatchKey::make(const attrs::Attrs& attrs, const FaceInfo& face, const Database& db) {
  FontMatchKey key;
  key.name_has_no_emoji = face.post_script_name.find("Emoji") == std::string::npos;
  // Subtracts as int so the result cannot wrap: 400 wanted against a face of 700 gives 300.
  key.weight_distance = static_cast<std::uint16_t>(std::abs(int(attrs.weight) - int(face.weight)));
  // An exact weight leaves this false, so users of the key have to check the distance as well.
  key.weight_axis_covers = key.weight_distance != 0 && system::weight_axis_covers(face, attrs.weight);
  key.stretch_distance = static_cast<std::uint16_t>(std::abs(int(attrs.stretch) - int(face.stretch)));
  key.style_distance = system::style_distance(attrs.style, face.style);
  key.face_weight = face.weight;
  // Shifts the stored width back up by one, so 4 becomes 5.
  key.face_stretch = static_cast<std::uint16_t>(face.stretch + 1);
  key.id = face.id;
  return key;
}

FontCachedCodepointSupportInfo FontCachedCodepointSupportInfo::make() {
  FontCachedCodepointSupportInfo info;
  info.supported.reserve(SUPPORTED_MAX);
  info.unsupported.reserve(UNSUPPORTED_MAX);
  return info;
}

void FontCachedCodepointSupportInfo::record(std::vector<std::uint32_t>& list, std::size_t max, std::uint32_t cp) {
  // The list stays sorted and free of duplicates, as the binary searches over it require.
  auto at = std::lower_bound(list.begin(), list.end(), cp);
  if (at != list.end() && *at == cp) return;
  if (list.size() >= max) {
    if (at == list.end()) return;  // it would go after the last place of a full list
    // A full list gives up its largest entry for a smaller newcomer. With room for 3, adding 15 to
    // 10, 20, 30 leaves 10, 15, 20, while 40 would be dropped.
    list.pop_back();
    // Searched again because removing the last element may have invalidated the position.
    at = std::lower_bound(list.begin(), list.end(), cp);
  }
  list.insert(at, cp);
}

FontSystem FontSystem::new_with_locale_and_db_and_fallback(std::string locale, Database db,
                                                           std::unique_ptr<fallback::Fallback> provider) {
  FontSystem fs;
  fs.locale_ = std::move(locale);
  // Runs before the database is moved into the system below, after which db can no longer be read.
  for (const FaceInfo& face : db.faces()) {
    if (!face.monospaced || face.post_script_name.find("Emoji") != std::string::npos) continue;
    fs.monospace_ids_.push_back(face.id);
    // The database knows no scripts per face: without a monospace record every such face
    // stands under no script.
  }
  // Sorted by id for the binary search in the fallback iterator.
  std::sort(fs.monospace_ids_.begin(), fs.monospace_ids_.end());
  fs.db_ = std::move(db);
  // Uses the provider before ownership passes on, so it must not be null. No scripts are added
  // yet; each fallback iterator adds those it needs.
  fs.fallbacks_ = fallback::Fallbacks::make(*provider, {}, fs.locale_);
  fs.fallback_ = std::move(provider);
  return fs;
}

Database& FontSystem::db_mut() {
  // Cached matches would go stale once faces change. The clearing happens at this call only, so
  // ask for the reference anew before each round of changes instead of keeping it.
  match_cache_.clear();
  shape_buffer_.forget_fonts();
  return db_;
}

std::shared_ptr<const std::vector<FontMatchKey>> FontSystem::get_font_matches(const attrs::Attrs& attrs) {
  // A full cache is emptied as a whole. Lists already handed out live on through their shared
  // pointers.
  if (match_cache_.size() >= MATCH_CACHE_MAX) match_cache_.clear();
  attrs::FontMatchAttrs key = attrs::FontMatchAttrs::from(attrs);
  if (auto it = match_cache_.find(key); it != match_cache_.end()) return it->second;

  std::vector<FontMatchKey> keys;
  keys.reserve(db_.len());
  for (const FaceInfo& face : db_.faces()) keys.push_back(FontMatchKey::make(attrs, face, db_));
  // Faces with equal keys keep their database order.
  std::stable_sort(keys.begin(), keys.end());

  attrs::Family families[] = {attrs.family};
  if (auto best = db_.query(Query{families, attrs.weight, attrs.stretch, attrs.style})) {
    auto found = std::find_if(keys.begin(), keys.end(), [&](const FontMatchKey& k) { return k.id == *best; });
    if (found != keys.end()) {
      // Moves the best match to the front and keeps the order of the others: a, b, c with c found
      // becomes c, a, b.
      std::rotate(keys.begin(), found, found + 1);
    } else if (const FaceInfo* face = db_.face(*best)) {
      keys.insert(keys.begin(), FontMatchKey::make(attrs, *face, db_));
    }
  }
  auto shared = std::make_shared<const std::vector<FontMatchKey>>(std::move(keys));
  match_cache_.emplace(std::move(key), shared);
  return shared;
}

std::shared_ptr<const Font> FontSystem::get_font_for_size(FaceId id, std::uint16_t weight, std::optional<float> size) {
  std::optional<float> valid;
  std::uint32_t bits = 0;
  // A missing, infinite, NaN, zero or negative size is treated as no size, and these all share the
  // cache entry with bits 0. A positive size never has that bit pattern.
  if (size && std::isfinite(*size) && *size > 0) {
    valid = size;
    bits = std::bit_cast<std::uint32_t>(*size);
  }
  InstanceKey key{id, weight, bits};
  auto it = font_cache_.find(key);
  if (it != font_cache_.end()) return it->second;
  // Fonts still in use survive the clearing, since callers hold shared pointers.
  if (font_cache_.size() >= FONT_CACHE_MAX) font_cache_.clear();
  auto font = Font::new_with_size(db_, id, weight, valid);
  // A failed load is stored as null too, so the same face is not opened again on each request.
  font_cache_.emplace(key, font);
  return font;
}

std::size_t FontSystem::get_font_supported_codepoints_in_word(FaceId id, std::string_view word) {
  auto it = support_cache_.find(id);
  if (it == support_cache_.end()) it = support_cache_.emplace(id, FontCachedCodepointSupportInfo::make()).first;
  FontCachedCodepointSupportInfo& info = it->second;
  // The code points a face covers come from its monospace record, which nothing fills here.
  const std::vector<std::uint32_t>* covered = nullptr;
  std::size_t supported = 0;
  for (std::size_t i = 0; i < word.size();) {
    char32_t c = 0;
    std::size_t n = platform::utf8::decode(word, i, c);
    // An undecodable byte counts as one U+FFFD and moves on by one byte, so the loop always
    // advances.
    if (n == 0) {
      c = 0xFFFD;
      n = 1;
    }
    i += n;
    std::uint32_t cp = c;
    if (std::binary_search(info.supported.begin(), info.supported.end(), cp)) {
      ++supported;
    } else if (!std::binary_search(info.unsupported.begin(), info.unsupported.end(), cp)) {
      bool has = covered && std::binary_search(covered->begin(), covered->end(), cp);
      if (has) {
        ++supported;
        FontCachedCodepointSupportInfo::record(info.supported, FontCachedCodepointSupportInfo::SUPPORTED_MAX, cp);
      } else {
        FontCachedCodepointSupportInfo::record(info.unsupported, FontCachedCodepointSupportInfo::UNSUPPORTED_MAX, cp);
      }
    }
  }
  return supported;
}

std::vector<FaceId> FontSystem::get_monospace_ids_for_scripts(std::span<const fallback::Script> scripts) const {
  std::vector<FaceId> ids;
  for (fallback::Script s : scripts) {
    // The map is searched by the lower-case short names that script_short_name() produces.
    auto it = monospace_ids_by_script_.find(fallback::script_short_name(s));
    if (it != monospace_ids_by_script_.end()) ids.insert(ids.end(), it->second.begin(), it->second.end());
  }
  // A face listed under several scripts is kept once, and the order suits the caller's binary
  // search. An empty result makes the fallback iterator use all monospace faces.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

const FontCachedCodepointSupportInfo* FontSystem::codepoint_support(FaceId id) const {
  // Only looks and never adds an entry, so a face whose support has not been asked for gives null.
  auto it = support_cache_.find(id);
  return it == support_cache_.end() ? nullptr : &it->second;
}

}  // namespace lumbra_text::font::system
