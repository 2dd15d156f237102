#pragma once
// Font fallback: the provider of fallback family lists, its per-system scratch, and the iterator
// that hands the shaper one candidate font after another for a run of text.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/font/database.hpp"

namespace lumbra_text::font {
class Font;
}
namespace lumbra_text::font::system {
class FontSystem;
struct FontMatchKey;
}

namespace lumbra_text::font::fallback {

// A Unicode script, as ICU numbers it (UScriptCode).
using Script = std::int32_t;
// Its four-letter ISO 15924 short name ("Latn"), lower-cased ("latn").
std::string script_short_name(Script script);

// The lists of family names that fallback tries after the requested families.
class Fallback {
 public:
  virtual ~Fallback() = default;
  virtual std::vector<std::string> common_fallback() const = 0;
  // Families the last fallback stage must skip.
  virtual std::vector<std::string> forbidden_fallback() const = 0;
  virtual std::vector<std::string> script_fallback(Script script, std::string_view locale) const = 0;
};

// No lists at all: text is drawn only with the faces of the database.
class NoFallbackLists : public Fallback {
 public:
  std::vector<std::string> common_fallback() const override { return {}; }
  std::vector<std::string> forbidden_fallback() const override { return {}; }
  std::vector<std::string> script_fallback(Script, std::string_view) const override { return {}; }
};

// The fallback-list scratch of a font system: the common list, then the list to skip, then the
// script lists, with each script's range in it.
struct Fallbacks {
  std::vector<std::string> names;
  std::size_t common_end = 0;
  std::size_t forbidden_end = 0;
  std::map<Script, std::pair<std::size_t, std::size_t>> scripts;
  std::string locale;

  static Fallbacks make(const Fallback& provider, std::span<const Script> scripts, std::string_view locale);
  void add_script(const Fallback& provider, Script script);
  std::span<const std::string> common() const { return {names.data(), common_end}; }
  std::span<const std::string> forbidden() const {
    return {names.data() + common_end, forbidden_end - common_end};
  }
  std::span<const std::string> script(Script s) const;
};

// An entry of the ordered monospace fallback buffer (none sorts before some).
struct MonospaceFallbackInfo {
  std::optional<std::uint16_t> weight_distance;
  std::optional<std::size_t> missing_code_points;
  std::uint16_t face_weight = 0;
  FaceId id;
  friend auto operator<=>(const MonospaceFallbackInfo&, const MonospaceFallbackInfo&) = default;
};

class FontFallbackIter {
 public:
  FontFallbackIter(system::FontSystem& fonts, std::shared_ptr<const std::vector<system::FontMatchKey>> keys,
                   std::vector<attrs::FamilyOwned> default_families, std::vector<Script> scripts,
                   std::string word, std::uint16_t weight);

  // The size the yielded instances are made for (none: no optical size).
  void set_font_size(std::optional<float> size) { font_size_ = size; }
  // The next candidate font, or none once every candidate was tried.
  std::shared_ptr<const Font> next();
  // A hook for runs with missing glyphs; reports nothing.
  void check_missing(std::string_view word) const {}

 private:
  bool qualifies(const system::FontMatchKey& key) const;
  std::shared_ptr<const Font> font(FaceId id);
  std::shared_ptr<const Font> take_buffered();
  // The first qualifying key whose face carries the name.
  const system::FontMatchKey* first_carrying(std::string_view name) const;

  system::FontSystem& fonts_;
  std::shared_ptr<const std::vector<system::FontMatchKey>> keys_;
  std::vector<attrs::FamilyOwned> default_families_;
  std::vector<Script> scripts_;
  std::string word_;
  std::uint16_t weight_;
  std::optional<float> font_size_;
  std::size_t default_i_ = 0;
  std::size_t script_i_ = 0;
  std::size_t script_name_i_ = 0;
  std::size_t common_i_ = 0;
  std::size_t other_i_ = 0;
  bool end_ = false;
};

}  // namespace lumbra_text::font::fallback
