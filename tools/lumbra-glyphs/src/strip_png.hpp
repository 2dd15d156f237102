#pragma once
// Glyph images laid on a white RGB strip and written as a PNG (libspng): coverage darkens,
// colour images are blended over. Shared by the lumbra tools.
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lumbra_text/raster.hpp"
#include "platform/support/fs.hpp"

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
        if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
        std::uint8_t* out = &rgb[(std::size_t(ty) * width + tx) * 3];
        std::size_t i = std::size_t(y) * p.width + x;
        if (g.image.content == lumbra_text::raster::Content::Color) {
          const std::uint8_t* c = &g.image.data[i * 4];
          for (int k = 0; k < 3; ++k) out[k] = std::uint8_t((c[k] * c[3] + out[k] * (255 - c[3]) + 127) / 255);
        } else if (g.image.content == lumbra_text::raster::Content::Mask) {
          for (int k = 0; k < 3; ++k) out[k] = std::uint8_t((out[k] * (255 - g.image.data[i]) + 127) / 255);
        }
      }
    }
  }
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = std::uint32_t(width);
  ihdr.height = std::uint32_t(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx.get(), &ihdr);
  if (spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return false;
  std::size_t size = 0;
  int error = 0;
  void* png = spng_get_png_buffer(ctx.get(), &size, &error);
  if (!png) return false;
  platform::ByteView bytes(static_cast<const std::uint8_t*>(png), size);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  bool ok = platform::fs::write_new_file(path, bytes).has_value();
  std::free(png);
  return ok;
}

}  // namespace lumbra_tools
