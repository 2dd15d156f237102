#pragma once
// The text system: the renderer's one owner of fonts. It registers font files (`add_font`),
// keeps the text package's font system over a database of exactly those faces, the font
// bindings and the per-em metrics cache, and answers which face a `font-family` means, the
// per-em metrics of a face, the used line height of an element and the underline of a run.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lumbra_text/font/system.hpp"
#include "platform/support/result.hpp"
#include "ulvo/style/font_registry.hpp"
#include "ulvo/text/bindings.hpp"
#include "ulvo/text/cache.hpp"
#include "ulvo/text/glyph_cache.hpp"

namespace ulvo::style {
struct ComputedStyle;
}

namespace ulvo::text {

struct ControlCache;

// Why `add_font` registered nothing.
enum class AddFontError : std::uint8_t {
  FaceCount = 0,     // the data holds no usable face, or more than one
  Collection = 1,    // a font collection ("ttcf")
  NoFamily = 2,      // the face has no family name, or an empty one
  TooManyFonts = 3,  // the counters are exhausted
};
std::string_view display(AddFontError error);

// The advance of the glyph of "0" in font units, and the face's units per em (at least 1).
struct ZeroAdvance {
  std::uint16_t advance = 0;
  std::uint16_t units_per_em = 1;
  friend bool operator==(const ZeroAdvance&, const ZeroAdvance&) = default;
};

// One registered font.
struct FontInfo {
  std::string family;  // the face's first family name
  std::uint32_t number = 0;
  std::optional<ZeroAdvance> zero_advance;  // none without a glyph for "0"
  friend bool operator==(const FontInfo&, const FontInfo&) = default;
};

// The fallback provider of the text system: no lists at all, so text is only ever drawn with
// registered faces.
class NoFallback : public lumbra_text::font::fallback::Fallback {
 public:
  std::vector<std::string> common_fallback() const override { return {}; }
  std::vector<std::string> forbidden_fallback() const override { return {}; }
  std::vector<std::string> script_fallback(lumbra_text::font::fallback::Script, std::string_view) const override {
    return {};
  }
};

// Ascent, descent and line gap per em.
struct EmMetrics {
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
  friend bool operator==(const EmMetrics&, const EmMetrics&) = default;
};

struct MetricsKey {
  std::string family;
  std::uint16_t weight = 0;
  std::uint8_t style = 0;
  std::uint32_t size_bits = 0;
  friend bool operator==(const MetricsKey&, const MetricsKey&) = default;
};
void hash_append(lumbra_text::hash::Hasher& h, const MetricsKey& k);

// The face password fields draw their mask in, when the host sets one: a registered family, and
// whether the mask is the large dot U+25CF rather than the bullet U+2022.
struct MaskFont {
  std::string family;
  bool large = false;
  friend bool operator==(const MaskFont&, const MaskFont&) = default;
};

// It is also the registry of fonts the declaration parser consults (the `ch` unit, the font
// shorthand's family).
class TextSystem : public style::FontRegistry {
 public:
  static constexpr std::size_t METRICS_CACHE_MAX = 256;

  TextSystem();

  // Registers one font file: its one face joins the database. Returns the font number (0, 1, ...
  // in order of successful registrations). A refusal changes nothing.
  platform::Result<std::uint32_t, AddFontError> add_font(std::vector<std::uint8_t> bytes);
  // The same for bytes that outlive the text system (a font compiled into the program): they are
  // read where they are, never copied.
  platform::Result<std::uint32_t, AddFontError> add_static_font(std::span<const std::uint8_t> bytes);

  const std::vector<FontInfo>& fonts() const { return fonts_; }
  const std::vector<lumbra_text::font::FaceId>& face_ids() const { return face_ids_; }
  const bindings::FontBindings& font_bindings() const { return bindings_; }
  lumbra_text::font::system::FontSystem& font_system() { return font_system_; }
  std::uint64_t fonts_added() const { return fonts_added_; }
  std::uint64_t font_generation() const { return font_generation_; }
  // How many registered font buffers are still alive (the database owns them).
  std::size_t live_font_buffers() const;
  std::size_t metrics_cache_len() const { return metrics_cache_.size(); }
  // Shaped buffers kept between layouts; emptied whenever a font is added.
  cache::ShapeCache& shape_cache() { return shape_cache_; }
  // Finished form-control text by node (ulvo/text/control.hpp); replaced by an empty one
  // whenever a font is added.
  ControlCache& control_cache();
  // Rendered glyph images kept between paint passes.
  GlyphCache& glyph_cache() { return glyph_cache_; }

  // Per-em metrics of the best face of the family (exact bytes) at that weight and style
  // (0 normal, 1 italic, 2 oblique), at the instance for the size; (0.8, 0.2, 0.2) without one.
  EmMetrics metrics_em(std::string_view family, std::uint16_t weight, std::uint8_t style, float size);

  // The used line height of an element, in px.
  float used_line_height(const style::ComputedStyle& style);

  const std::optional<MaskFont>& mask_font() const { return mask_font_; }
  void set_mask_font(std::optional<MaskFont> font) { mask_font_ = std::move(font); }
  // How far to move a line's baseline so that the middle of the outline of `mask`, in the face
  // the style names, lies at the middle of a line `line_height` high; 0 without face or glyph.
  float mask_offset(const style::ComputedStyle& style, char32_t mask, float line_height);

  bool empty() const override { return fonts_.empty(); }
  // `FontBindings::matched` of the family among the registered fonts.
  std::optional<style::RegisteredFont> matched(const style::FontFamily& family) const override;
  // The bindings as the cascade keeps its copy (`Cascade::set_font_bindings`).
  style::FontBindingNames bindings() const override {
    return {bindings_.default_family, bindings_.serif, bindings_.sans_serif, bindings_.monospace};
  }

 private:
  friend struct TextSystemTestAccess;

  platform::Result<std::uint32_t, AddFontError> add_font_data(lumbra_text::font::SharedBytes data);

  lumbra_text::font::system::FontSystem font_system_;
  std::optional<MaskFont> mask_font_;
  std::vector<FontInfo> fonts_;
  std::vector<lumbra_text::font::FaceId> face_ids_;
  std::vector<std::weak_ptr<const lumbra_text::font::SharedBytes::element_type>> font_buffers_;
  bindings::FontBindings bindings_;
  std::unordered_map<MetricsKey, EmMetrics, lumbra_text::hash::Keyed<MetricsKey>> metrics_cache_;
  cache::ShapeCache shape_cache_;
  std::shared_ptr<ControlCache> control_cache_;
  GlyphCache glyph_cache_;
  std::uint64_t fonts_added_ = 0;
  std::uint64_t font_generation_ = 0;
};

// Where the underline of a glyph goes: offset below the baseline and thickness, in px.
struct Underline {
  float offset = 0;
  float thickness = 0;
  friend bool operator==(const Underline&, const Underline&) = default;
};
Underline underline_metrics(lumbra_text::font::system::FontSystem& fonts, lumbra_text::font::FaceId face,
                            std::uint16_t weight, float size);

}  // namespace ulvo::text
