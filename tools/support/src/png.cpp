/*
 * Turns premultiplied 0xAARRGGBB pixels into PNG bytes, and PNG bytes back into straight RGBA,
 * through libspng. write_png has encode_png build the whole file in memory before it touches the
 * disk, so a picture that cannot be encoded leaves an existing target alone. Encoding and decoding
 * each own one spng context for the length of the call and share no state between calls. Failures
 * come back as a PngError whose text starts with what could not be done.
 */
#include "tools_support/png.hpp"

#include <fmt/format.h>
#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>

#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"

namespace tools_support {

platform::Result<platform::Bytes, PngError> encode_png(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                       std::uint32_t height, PngAlpha alpha) {
  // Widening width first keeps the product from wrapping at 32 bits: with a 64-bit size_t, 65536 ×
  // 65536 does not become 0 and so match an empty span.
  if (width == 0 || height == 0 || pixels.size() != std::size_t{width} * height)
    return platform::unexpected(
        PngError{fmt::format("cannot encode PNG: {} pixels for {}x{}", pixels.size(), width, height)});
  platform::Bytes rgba(pixels.size() * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t p = pixels[i];
    const std::uint32_t a = p >> 24, rgb[3] = {p >> 16 & 255, p >> 8 & 255, p & 255};
    for (int k = 0; k < 3; ++k) {
      // Adding a / 2 rounds the division to the nearest value: 0x80008000 has green 128 and alpha
      // 128, so (128 × 255 + 64) / 128 gives 255. The cap at 255 is for a channel larger than its
      // alpha, whose quotient would otherwise be cut by the cast to a byte. Alpha 0 is handled
      // apart because it cannot be divided by.
      std::uint32_t c = rgb[k];
      // Opaque pixels keep their channels as they are (the division would give them back).
      if (alpha == PngAlpha::Keep && a != 255) c = a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
      rgba[i * 4 + k] = static_cast<std::uint8_t>(c);
    }
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(alpha == PngAlpha::Keep ? a : 255);
  }
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return platform::unexpected(PngError{"cannot encode PNG: out of memory"});
  // Lets libspng allocate the output itself; spng_get_png_buffer depends on this option.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // One filter for every row and run-length matching: several times faster than trying the five
  // filters on each row with zlib's default level, and on rendered pictures (flat areas, edges)
  // about as small.
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  auto failed = [](int err) {
    return platform::unexpected(PngError{fmt::format("cannot encode PNG: {}", spng_strerror(err))});
  };
  if (int err = spng_set_ihdr(ctx.get(), &ihdr)) return failed(err);
  // SPNG_FMT_PNG says that rgba already has the layout the header declares, and finalizing writes
  // the end of the file, so the header has to be set first.
  if (int err = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return failed(err);
  std::size_t size = 0;
  int err = 0;
  // The buffer belongs to the caller from here on: the context does not release it, so it is
  // copied and then freed by hand.
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &err);
  if (!buffer) return failed(err);
  platform::Bytes out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
  std::free(buffer);
  return out;
}

platform::Result<void, PngError> write_png(const std::filesystem::path& path, std::span<const std::uint32_t> pixels,
                                           std::uint32_t width, std::uint32_t height, PngAlpha alpha) {
  auto png = encode_png(pixels, width, height, alpha);
  if (!png) return platform::unexpected(png.error());
  // The temporary file lies beside the target, x.png.partial for x.png, so the rename stays within
  // one directory.
  std::filesystem::path temp = path;
  temp += ".partial";
  if (auto written = platform::fs::replace_file(path, temp, *png); !written)
    return platform::unexpected(
        PngError{fmt::format("cannot write {}: {}", platform::quoted(path.string()), written.error().display())});
  return {};
}

platform::Result<PngImage, PngError> decode_png(std::span<const std::uint8_t> png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return platform::unexpected(PngError{"cannot decode PNG: out of memory"});
  auto failed = [](int err) {
    return platform::unexpected(PngError{fmt::format("cannot decode PNG: {}", spng_strerror(err))});
  };
  if (int err = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return failed(err);
  spng_ihdr ihdr{};
  if (int err = spng_get_ihdr(ctx.get(), &ihdr)) return failed(err);
  std::size_t size = 0;
  // RGBA8 takes four bytes a pixel whatever the file's own colour type is, so a 2 × 2 picture
  // needs 16.
  if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return failed(err);
  PngImage image{ihdr.width, ihdr.height, platform::Bytes(size)};
  // A file with a whole header but cut pixel data is refused here, and the partly filled image is
  // dropped.
  if (int err = spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, 0)) return failed(err);
  return image;
}

}  // namespace tools_support
