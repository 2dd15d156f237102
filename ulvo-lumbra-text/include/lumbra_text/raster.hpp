#pragma once
// Glyph rasterisation: a glyph key rendered into an image (8-bit coverage, or straight RGBA for
// colour glyphs) or into path commands, through the glyph scaler (FreeType) at the key's font
// instance. Nothing is cached here but the scaler's prepared faces.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "lumbra_text/font/font.hpp"
#include "lumbra_text/glyph_cache.hpp"

namespace lumbra_text::font::system {
class FontSystem;
}

namespace lumbra_text::raster {

struct Placement {
  std::int32_t left = 0;  // from the pen position to the image's left edge
  std::int32_t top = 0;   // from the baseline up to the image's top edge
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

enum class Content : std::uint8_t {
  Mask,          // one coverage byte per pixel
  Color,         // red, green, blue, alpha per pixel, not premultiplied
  SubpixelMask,  // three coverage bytes per pixel; this rasteriser never makes one
};

struct GlyphImage {
  Placement placement;
  Content content = Content::Mask;
  std::vector<std::uint8_t> data;
  friend bool operator==(const GlyphImage&, const GlyphImage&) = default;
};

// Path commands in px at the key's size, y up.
struct Command {
  enum class Verb : std::uint8_t { MoveTo, LineTo, QuadTo, CurveTo, Close };
  Verb verb;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;  // control points, then the end point
  friend bool operator==(const Command&, const Command&) = default;
};

// Horizontal shear of synthetic italics: tan 14°.
inline constexpr float FAKE_ITALIC_SHEAR = 0.24932800284318069f;
// Colour glyph layers that use the text colour are drawn with this one (opaque middle grey).
inline constexpr std::uint8_t FOREGROUND_GREY = 128;

// The rasterising context: the glyph scaler and its prepared faces, keyed by each font's scaler key.
class RasterCache {
 public:
  RasterCache();
  ~RasterCache();
  RasterCache(RasterCache&&) noexcept;
  RasterCache& operator=(RasterCache&&) noexcept;

  std::optional<GlyphImage> get_image_uncached(font::system::FontSystem& fonts,
                                               const glyph_cache::CacheKey& key);
  std::optional<GlyphImage> get_image_for_font_uncached(const font::Font& font,
                                                        const glyph_cache::CacheKey& key);
  std::optional<std::vector<Command>> get_outline_commands_uncached(font::system::FontSystem& fonts,
                                                                    const glyph_cache::CacheKey& key);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

std::optional<GlyphImage> raster_image(font::system::FontSystem& fonts, RasterCache& context,
                                       const glyph_cache::CacheKey& key);
std::optional<GlyphImage> raster_image_from_font(const font::Font& font, RasterCache& context,
                                                 const glyph_cache::CacheKey& key);
std::optional<std::vector<Command>> outline_commands(font::system::FontSystem& fonts, RasterCache& context,
                                                     const glyph_cache::CacheKey& key);

}  // namespace lumbra_text::raster
