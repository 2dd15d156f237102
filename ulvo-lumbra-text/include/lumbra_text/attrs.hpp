#pragma once
// How a stretch of text is to be set: the face to look for, sizes, spacing, features,
// decorations, a colour, glyph-key flags and the caller's number. `Attrs` borrows its family
// name, `AttrsOwned` owns it, and `AttrsList` holds the defaults of a paragraph plus attribute
// spans over byte ranges of its text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumbra_text/glyph_cache.hpp"
#include "lumbra_text/hash.hpp"

namespace lumbra_text::attrs {

// A packed colour the package hands through to the glyphs without reading it.
struct Color {
  std::uint32_t value = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

namespace stretch {
inline constexpr std::uint8_t ULTRA_CONDENSED = 0, EXTRA_CONDENSED = 1, CONDENSED = 2,
                              SEMI_CONDENSED = 3, NORMAL = 4, SEMI_EXPANDED = 5, EXPANDED = 6,
                              EXTRA_EXPANDED = 7, ULTRA_EXPANDED = 8;
}
namespace style {
inline constexpr std::uint8_t NORMAL = 0, ITALIC = 1, OBLIQUE = 2;
}

enum class GenericFamily : std::uint8_t { Serif, SansSerif, Cursive, Fantasy, Monospace };

// The family of `Attrs`: a name (borrowed) or a generic family.
struct Family {
  std::optional<GenericFamily> generic;  // none: a named family
  std::string_view name;                 // used when not generic

  static Family Name(std::string_view n) { return Family{std::nullopt, n}; }
  static Family Generic(GenericFamily g) { return Family{g, {}}; }
  static Family SansSerif() { return Generic(GenericFamily::SansSerif); }

  friend bool operator==(const Family& a, const Family& b) {
    return a.generic == b.generic && (a.generic || a.name == b.name);
  }
};

// An immutable string that is cheap to copy: short texts live inline, longer ones in one shared
// heap string.
class SharedName {
 public:
  SharedName() = default;
  explicit SharedName(std::string_view text);
  std::string_view view() const {
    return heap_ ? std::string_view(*heap_) : std::string_view(inline_.data(), inline_size_);
  }
  friend bool operator==(const SharedName& a, const SharedName& b) { return a.view() == b.view(); }
  bool shares_with(const SharedName& other) const { return heap_ && heap_ == other.heap_; }

 private:
  static constexpr std::size_t INLINE = 22;
  std::shared_ptr<const std::string> heap_;
  std::array<char, INLINE> inline_{};
  std::uint8_t inline_size_ = 0;
};

struct FamilyOwned {
  std::optional<GenericFamily> generic;  // none: a named family
  SharedName name;

  static FamilyOwned from(const Family& f);
  Family as_family() const { return Family{generic, generic ? std::string_view{} : name.view()}; }
  friend bool operator==(const FamilyOwned& a, const FamilyOwned& b) {
    return a.generic == b.generic && (a.generic || a.name == b.name);
  }
};

// Font size and line height as f32 bit patterns, so the record compares and hashes exactly.
struct CacheMetrics {
  std::uint32_t font_size_bits = 0;
  std::uint32_t line_height_bits = 0;

  static CacheMetrics from(float font_size, float line_height);
  float font_size() const;
  float line_height() const;
  friend bool operator==(const CacheMetrics&, const CacheMetrics&) = default;
};

// Extra advance after every glyph, in em of the glyph's font size.
struct LetterSpacing {
  float em = 0;
  // Equal when the floats are equal (+0 equals -0) or both are NaN.
  friend bool operator==(const LetterSpacing& a, const LetterSpacing& b) {
    return a.em == b.em || (a.em != a.em && b.em != b.em);
  }
};

struct FeatureTag {
  std::array<char, 4> bytes{};
  static constexpr FeatureTag of(const char (&tag)[5]) { return FeatureTag{{tag[0], tag[1], tag[2], tag[3]}}; }
  friend bool operator==(const FeatureTag&, const FeatureTag&) = default;
};

struct Feature {
  FeatureTag tag;
  std::uint32_t value = 0;
  friend bool operator==(const Feature&, const Feature&) = default;
};

struct FontFeatures {
  std::vector<Feature> features;
  void set(FeatureTag tag, std::uint32_t value) { features.push_back(Feature{tag, value}); }
  friend bool operator==(const FontFeatures&, const FontFeatures&) = default;
};

enum class UnderlineStyle : std::uint8_t { None = 0, Single = 1, Double = 2 };

struct TextDecoration {
  UnderlineStyle underline = UnderlineStyle::None;
  std::optional<Color> underline_color_opt;
  bool strikethrough = false;
  std::optional<Color> strikethrough_color_opt;
  bool overline = false;
  std::optional<Color> overline_color_opt;

  bool has_decoration() const {
    return underline != UnderlineStyle::None || strikethrough || overline;
  }
  friend bool operator==(const TextDecoration&, const TextDecoration&) = default;
};

// A decoration with the metrics of the font it is drawn for, in em.
struct GlyphDecorationData {
  TextDecoration text_decoration;
  float underline_offset = 0;
  float underline_thickness = 0;
  float strikethrough_offset = 0;
  float strikethrough_thickness = 0;
  float ascent = 0;
  friend bool operator==(const GlyphDecorationData&, const GlyphDecorationData&) = default;
};

// Borrowed attributes: copying copies everything but the family name text.
struct Attrs {
  std::optional<Color> color_opt;
  Family family = Family::SansSerif();
  std::uint8_t stretch = stretch::NORMAL;
  std::uint8_t style = style::NORMAL;
  std::uint16_t weight = 400;
  std::uint32_t metadata = 0;  // the caller's tag, handed on to every glyph
  glyph_cache::CacheKeyFlags cache_key_flags;
  std::optional<CacheMetrics> metrics_opt;
  std::optional<LetterSpacing> letter_spacing_opt;
  // Each glyph advances by the letter spacing alone, without the advance of its own shape: a
  // placeholder character standing for a box of exactly that width.
  bool advance_is_spacing = false;
  FontFeatures font_features;
  TextDecoration text_decoration;

  friend bool operator==(const Attrs&, const Attrs&) = default;
};

struct AttrsOwned {
  std::optional<Color> color_opt;
  FamilyOwned family;
  std::uint8_t stretch = stretch::NORMAL;
  std::uint8_t style = style::NORMAL;
  std::uint16_t weight = 400;
  std::uint32_t metadata = 0;  // the caller's tag, handed on to every glyph
  glyph_cache::CacheKeyFlags cache_key_flags;
  std::optional<CacheMetrics> metrics_opt;
  std::optional<LetterSpacing> letter_spacing_opt;
  bool advance_is_spacing = false;
  FontFeatures font_features;
  TextDecoration text_decoration;

  static AttrsOwned from(const Attrs& attrs);
  Attrs as_attrs() const;
  friend bool operator==(const AttrsOwned&, const AttrsOwned&) = default;
};

// The face-selecting part of attributes: the key of the font-match cache.
struct FontMatchAttrs {
  FamilyOwned family;
  std::uint8_t stretch = stretch::NORMAL;
  std::uint8_t style = style::NORMAL;
  std::uint16_t weight = 400;

  static FontMatchAttrs from(const Attrs& attrs);
  friend bool operator==(const FontMatchAttrs&, const FontMatchAttrs&) = default;
};
void hash_append(hash::Hasher& h, const FontMatchAttrs& a);

// The attributes of one paragraph: defaults, and spans over half-open byte ranges. Spans never
// overlap or are empty, and two spans that touch never carry equal attributes (they are merged).
class AttrsList {
 public:
  explicit AttrsList(const Attrs& defaults);

  Attrs defaults() const { return defaults_.as_attrs(); }
  // Adds attributes over [start, end): covered parts of older spans are removed, and equal
  // neighbours merged. An empty or reversed range is ignored.
  void add_span(std::size_t start, std::size_t end, const Attrs& attrs);
  // The attributes in force at a byte.
  Attrs get_span(std::size_t index) const;
  // Drops every span and takes new defaults.
  AttrsList reset(const Attrs& defaults) &&;

  struct Span {
    std::size_t start;
    std::size_t end;
    const AttrsOwned* attrs;
  };
  // The spans in order of their ranges.
  std::vector<Span> spans() const;

  // The owned attributes in force at a byte, without a copy.
  const AttrsOwned& owned_at(std::size_t index) const;
  // As owned_at, and the bytes [from, to) around `index` at all of which owned_at gives the same
  // attributes (to may be SIZE_MAX).
  const AttrsOwned& owned_around(std::size_t index, std::size_t& from, std::size_t& to) const;
  const AttrsOwned& defaults_owned() const { return defaults_; }
  bool has_spans() const { return !spans_.empty(); }
  // Calls f(start, end, attrs) for every span that overlaps [start, end), in order.
  template <class F>
  void for_each_overlapping(std::size_t start, std::size_t end, F&& f) const {
    auto it = spans_.upper_bound(start);
    if (it != spans_.begin()) {
      auto before = std::prev(it);
      if (before->second.first > start) it = before;
    }
    for (; it != spans_.end() && it->first < end; ++it)
      if (it->second.first > start) f(it->first, it->second.first, it->second.second);
  }

 private:
  AttrsOwned defaults_;
  // start → (end, attributes)
  std::map<std::size_t, std::pair<std::size_t, AttrsOwned>> spans_;
};

}  // namespace lumbra_text::attrs
