/*
 * Supplies fonts to try for a word, one per call, from the most wanted to the least. Fallbacks
 * holds the family names a provider suggests, with the common, forbidden and per-script names in
 * one array. FontFallbackIter walks the requested families, then the script lists, then the common
 * list and at last the remaining candidates, keeping its place in member indices between calls.
 * Monospace candidates wait in a buffer owned by the FontSystem, which iterators over the same
 * system share.
 */
#include "lumbra_text/font/fallback.hpp"

#include <unicode/uscript.h>

#include <algorithm>
#include <cctype>

#include "lumbra_text/font/system.hpp"

namespace lumbra_text::font::fallback {

std::string script_short_name(Script script) {
  // ICU returns null for a code it does not know, which becomes an empty string here.
  const char* name = uscript_getShortName(static_cast<UScriptCode>(script));
  std::string out = name ? name : "";
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Fallbacks Fallbacks::make(const Fallback& provider, std::span<const Script> scripts, std::string_view locale) {
  Fallbacks f;
  // Set before the scripts are added, since add_script passes the locale to the provider.
  f.locale = std::string(locale);
  for (auto& n : provider.common_fallback()) f.names.push_back(std::move(n));
  // The ends split one array. With 3 common and 2 forbidden names the ranges are 0 to 3 and 3 to
  // 5, and a first script with 4 names gets 5 to 9.
  f.common_end = f.names.size();
  for (auto& n : provider.forbidden_fallback()) f.names.push_back(std::move(n));
  f.forbidden_end = f.names.size();
  for (Script s : scripts) f.add_script(provider, s);
  return f;
}

void Fallbacks::add_script(const Fallback& provider, Script script) {
  if (scripts.count(script)) return;
  std::size_t start = names.size();
  for (auto& n : provider.script_fallback(script, locale)) names.push_back(std::move(n));
  // Positions are stored rather than pointers because names may move as it grows; spans taken
  // earlier do not survive that. A script without names still gets an empty range, so the provider
  // is asked only once.
  scripts.emplace(script, std::make_pair(start, names.size()));
}

std::span<const std::string> Fallbacks::script(Script s) const {
  auto it = scripts.find(s);
  if (it == scripts.end()) return {};
  return {names.data() + it->second.first, it->second.second - it->second.first};
}

FontFallbackIter::FontFallbackIter(system::FontSystem& fonts,
                                   std::shared_ptr<const std::vector<system::FontMatchKey>> keys,
                                   std::vector<attrs::FamilyOwned> default_families, std::vector<Script> scripts,
                                   std::string word, std::uint16_t weight)
    : fonts_(fonts),
      keys_(std::move(keys)),
      default_families_(std::move(default_families)),
      scripts_(std::move(scripts)),
      word_(std::move(word)),
      weight_(weight) {
  // Reads the member, as the parameter has been moved from. Adding the scripts now means the spans
  // taken in next() find their lists in place.
  for (Script s : scripts_) fonts_.fallbacks().add_script(fonts_.fallback_provider(), s);
  // Drops candidates left over from another word.
  fonts_.monospace_fallback_buffer().clear();
}

bool FontFallbackIter::qualifies(const system::FontMatchKey& key) const {
  // Both tests are needed: the axis flag is worked out only when the weight distance is not 0.
  return key.weight_distance == 0 || key.weight_axis_covers;
}

std::shared_ptr<const Font> FontFallbackIter::font(FaceId id) {
  return fonts_.get_font_for_size(id, weight_, font_size_);
}

const system::FontMatchKey* FontFallbackIter::first_carrying(std::string_view name) const {
  // The keys are ordered best first, so the first hit is the best one.
  for (const auto& key : *keys_) {
    if (!qualifies(key)) continue;
    const FaceInfo* face = fonts_.db().face(key.id);
    if (face && has_family(*face, name)) return &key;
  }
  return nullptr;
}

std::shared_ptr<const Font> FontFallbackIter::take_buffered() {
  auto& buffer = fonts_.monospace_fallback_buffer();
  if (buffer.empty()) return nullptr;
  // Copied out before the erase destroys the element. The entry is used up even if its font then
  // fails to load, so null does not prove the buffer empty.
  MonospaceFallbackInfo best = *buffer.begin();
  buffer.erase(buffer.begin());
  return font(best.id);
}

std::shared_ptr<const Font> FontFallbackIter::next() {
  // Monospace candidates buffered by an earlier call.
  if (auto f = take_buffered()) return f;

  // The requested families.
  while (default_i_ < default_families_.size()) {
    const attrs::FamilyOwned& family = default_families_[default_i_++];
    std::string_view name = fonts_.db().family_name(family.as_family());
    if (family.generic != attrs::GenericFamily::Monospace) {
      const system::FontMatchKey* key = first_carrying(name);
      if (key) {
        if (auto f = font(key->id)) return f;
      }
      // A family that yields no font ends this stage, and the remaining requested families are not
      // tried. After a success the next call goes on with the next family.
      default_i_ = default_families_.size();
      break;
    }

    std::size_t chars = 0;
    // Counts code points by leaving out UTF-8 continuation bytes: 61 C3 A9 is three bytes but
    // counts as 2.
    for (std::size_t i = 0; i < word_.size(); ++i)
      if ((static_cast<unsigned char>(word_[i]) & 0xC0) != 0x80) ++chars;
    auto& buffer = fonts_.monospace_fallback_buffer();
    std::optional<FaceId> named;
    if (const system::FontMatchKey* key = first_carrying(name)) {
      named = key->id;
      std::size_t supported = fonts_.get_font_supported_codepoints_in_word(key->id, word_);
      if (supported == chars) {
        // A named face that covers the whole word is returned at once; one with gaps has to
        // compete in the buffer.
        if (auto f = fonts_.get_font(key->id, weight_)) return f;
      } else {
        buffer.insert(MonospaceFallbackInfo{std::nullopt, chars - supported, key->face_weight, key->id});
      }
    }
    std::vector<FaceId> by_script = fonts_.get_monospace_ids_for_scripts(scripts_);
    const std::vector<FaceId>& pool =
        !scripts_.empty() && !by_script.empty() ? by_script : fonts_.monospace_ids();
    for (const auto& key : *keys_) {
      // The named face has had its turn above and must not be offered twice.
      if (named && key.id == *named) continue;
      // Both possible pools are kept sorted by id, which this search relies on.
      if (!std::binary_search(pool.begin(), pool.end(), key.id)) continue;
      std::size_t supported = fonts_.get_font_supported_codepoints_in_word(key.id, word_);
      buffer.insert(MonospaceFallbackInfo{key.weight_distance, chars - supported, key.face_weight, key.id});
    }
    if (auto f = take_buffered()) return f;
  }

  // The fallback lists of the run's scripts.
  while (script_i_ < scripts_.size()) {
    auto names = fonts_.fallbacks().script(scripts_[script_i_]);
    while (script_name_i_ < names.size()) {
      // The index moves on before the attempt, so neither a failure nor a return tries the same
      // name again.
      const std::string& name = names[script_name_i_++];
      if (const system::FontMatchKey* key = first_carrying(name))
        if (auto f = font(key->id)) return f;
    }
    ++script_i_;
    script_name_i_ = 0;
  }

  // The common list.
  auto common = fonts_.fallbacks().common();
  while (common_i_ < common.size()) {
    const std::string& name = common[common_i_++];
    if (const system::FontMatchKey* key = first_carrying(name))
      if (auto f = font(key->id)) return f;
  }

  // Every candidate, whatever its weight, but those of the families to skip.
  auto forbidden = fonts_.fallbacks().forbidden();
  while (!end_ && other_i_ < keys_->size()) {
    // No record is kept of fonts already returned, so this stage can repeat one from an earlier
    // stage.
    const system::FontMatchKey& key = (*keys_)[other_i_++];
    const FaceInfo* face = fonts_.db().face(key.id);
    if (face && std::any_of(forbidden.begin(), forbidden.end(),
                            [&](const std::string& n) { return has_family(*face, n); }))
      continue;
    if (auto f = font(key.id)) return f;
  }
  end_ = true;
  return nullptr;
}

}  // namespace lumbra_text::font::fallback
