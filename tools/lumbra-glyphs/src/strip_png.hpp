/*
 * Callers collect their images as Placed values and hand them over in one call. write_png starts
 * from a white RGB buffer and blends the images in vector order, so a later one lies over an
 * earlier one. The result is packed into opaque 32-bit pixels for the PNG writer.
 */
#pragma once
// Glyph images laid on a white strip and written as a PNG: coverage darkens, colour images are
// blended over. Shared by the lumbra tools; the file is written by tools/support.
#include <cstdint>
#include <string>
#include <vector>

#include "lumbra_text/raster.hpp"
#include "tools_support/png.hpp"

namespace lumbra_tools {

struct Placed {
  int x, baseline;
  lumbra_text::raster::GlyphImage image;
};

inline bool write_png(const std::string& path, int width, int height, const std::vector<Placed>& glyphs) {
  std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3, 255);
  for (const auto& g : glyphs) {
    const auto& p = g.image.placement;
    for (std::uint32_t y = 0; y < p.height; ++y) {
      for (std::uint32_t x = 0; x < p.width; ++x) {
        int tx = g.x + p.left + int(x), ty = g.baseline - p.top + int(y);
        // Images may reach past the strip; without this check their pixels would index outside the
        // buffer.
        if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
        std::uint8_t* out = &rgb[(std::size_t(ty) * width + tx) * 3];
        std::size_t i = std::size_t(y) * p.width + x;
        if (g.image.content == lumbra_text::raster::Content::Color) {
          const std::uint8_t* c = &g.image.data[i * 4];
          // The colour is multiplied by its alpha here, so the image has to hold straight, not
          // premultiplied, values.
          for (int k = 0; k < 3; ++k) out[k] = std::uint8_t((c[k] * c[3] + out[k] * (255 - c[3]) + 127) / 255);
        } else if (g.image.content == lumbra_text::raster::Content::Mask) {
          // Adding 127 rounds to the nearest value: coverage 128 on white gives (255 * 127 + 127)
          // / 255 = 127.
          for (int k = 0; k < 3; ++k) out[k] = std::uint8_t((out[k] * (255 - g.image.data[i]) + 127) / 255);
        }
      }
    }
  }
  std::vector<std::uint32_t> pixels(std::size_t(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0xFF000000u | (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return tools_support::write_png(path, pixels, std::uint32_t(width), std::uint32_t(height),
                                  tools_support::PngAlpha::Opaque)
      .has_value();
}

}  // namespace lumbra_tools
