#pragma once
// The font system: the font database with the caches that turn attributes into fonts (ranked
// candidates, font instances, code-point support) and the fallback provider.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/font/database.hpp"
#include "lumbra_text/font/fallback.hpp"
#include "lumbra_text/font/font.hpp"
#include "lumbra_text/hash.hpp"
#include "lumbra_text/shape.hpp"

namespace lumbra_text::font::system {

// One ranked candidate; keys order by these fields in turn, all ascending.
struct FontMatchKey {
  bool name_has_no_emoji = true;  // false first: "Emoji" faces rank before all others
  std::uint16_t weight_distance = 0;
  std::uint16_t stretch_distance = 0;
  std::uint8_t style_distance = 0;
  std::uint16_t face_weight = 0;
  std::uint16_t face_stretch = 0;  // width number 1..9
  FaceId id;
  // A `wght` axis of the face covers the requested weight (computed only when the weight
  // distance is not 0).
  bool weight_axis_covers = false;

  static FontMatchKey make(const attrs::Attrs& attrs, const FaceInfo& face, const Database& db);
  friend auto operator<=>(const FontMatchKey&, const FontMatchKey&) = default;
};

// Style distance between a requested and a face style.
std::uint8_t style_distance(std::uint8_t requested, std::uint8_t face);

struct FontCachedCodepointSupportInfo {
  static constexpr std::size_t SUPPORTED_MAX = 512;
  static constexpr std::size_t UNSUPPORTED_MAX = 1024;
  std::vector<std::uint32_t> supported;    // sorted
  std::vector<std::uint32_t> unsupported;  // sorted

  static FontCachedCodepointSupportInfo make();
  // Records a code point in a sorted, bounded list.
  static void record(std::vector<std::uint32_t>& list, std::size_t max, std::uint32_t cp);
};

struct InstanceKey {
  FaceId id;
  std::uint16_t weight = 0;
  std::uint32_t size_bits = 0;
  friend bool operator==(const InstanceKey&, const InstanceKey&) = default;
};
inline void hash_append(hash::Hasher& h, const InstanceKey& k) {
  h.write(k.id.value);
  h.write((std::uint64_t{k.weight} << 32) | k.size_bits);
}

class FontSystem {
 public:
  static FontSystem new_with_locale_and_db_and_fallback(std::string locale, Database db,
                                                        std::unique_ptr<fallback::Fallback> fallback);
  FontSystem(FontSystem&&) noexcept = default;
  FontSystem& operator=(FontSystem&&) noexcept = default;

  const std::string& locale() const { return locale_; }
  const Database& db() const { return db_; }
  // The database for changes; drops the ranked candidates (font instances stay: ids are never
  // reused).
  Database& db_mut();

  // Every face of the database ranked for the attributes, the database's best match first.
  std::shared_ptr<const std::vector<FontMatchKey>> get_font_matches(const attrs::Attrs& attrs);
  std::shared_ptr<const Font> get_font_for_size(FaceId id, std::uint16_t weight, std::optional<float> size);
  std::shared_ptr<const Font> get_font(FaceId id, std::uint16_t weight) {
    return get_font_for_size(id, weight, std::nullopt);
  }

  // How many characters of the word the face supports.
  std::size_t get_font_supported_codepoints_in_word(FaceId id, std::string_view word);
  // The ids of monospaced faces of the scripts, sorted and without duplicates.
  std::vector<FaceId> get_monospace_ids_for_scripts(std::span<const fallback::Script> scripts) const;

  const std::vector<FaceId>& monospace_ids() const { return monospace_ids_; }
  const fallback::Fallback& fallback_provider() const { return *fallback_; }
  fallback::Fallbacks& fallbacks() { return fallbacks_; }
  std::set<fallback::MonospaceFallbackInfo>& monospace_fallback_buffer() { return monospace_buffer_; }
  // The shaping scratch of buffers laid out with this system.
  shape::ShapeBuffer& shape_buffer() { return shape_buffer_; }

  std::size_t font_match_cache_len() const { return match_cache_.size(); }
  std::size_t font_cache_len() const { return font_cache_.size(); }
  // The support lists of a face, when it has any.
  const FontCachedCodepointSupportInfo* codepoint_support(FaceId id) const;

  static constexpr std::size_t MATCH_CACHE_MAX = 256;
  static constexpr std::size_t FONT_CACHE_MAX = 256;

 private:
  FontSystem() = default;

  std::string locale_;
  Database db_;
  std::unordered_map<InstanceKey, std::shared_ptr<const Font>, hash::Keyed<InstanceKey>> font_cache_;
  std::unordered_map<attrs::FontMatchAttrs, std::shared_ptr<const std::vector<FontMatchKey>>,
                     hash::Keyed<attrs::FontMatchAttrs>>
      match_cache_;
  std::unordered_map<FaceId, FontCachedCodepointSupportInfo, hash::Keyed<FaceId>> support_cache_;
  std::vector<FaceId> monospace_ids_;
  std::unordered_map<std::string, std::vector<FaceId>> monospace_ids_by_script_;
  std::unique_ptr<fallback::Fallback> fallback_;
  fallback::Fallbacks fallbacks_;
  std::set<fallback::MonospaceFallbackInfo> monospace_buffer_;
  shape::ShapeBuffer shape_buffer_;
};

}  // namespace lumbra_text::font::system
