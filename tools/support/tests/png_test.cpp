#include "tools_support/png.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <memory>

namespace support_png_test {

// The RGBA bytes of a PNG, decoded by libspng.
std::vector<int> decode(const platform::Bytes& png, std::uint32_t& width, std::uint32_t& height) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  width = ihdr.width;
  height = ihdr.height;
  std::size_t size = 0;
  spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  std::vector<std::uint8_t> out(size);
  EXPECT_EQ(spng_decode_image(ctx.get(), out.data(), out.size(), SPNG_FMT_RGBA8, 0), 0);
  return {out.begin(), out.end()};
}

TEST(Png, WritesStraightOrOpaqueRgba) {
  // Opaque red, premultiplied half-transparent green (0, 128, 0, 128), transparent, and a
  // software pixel with alpha byte 0.
  const std::vector<std::uint32_t> pixels = {0xFFFF0000, 0x80008000, 0x00000000, 0x00102030};
  struct Case {
    tools_support::PngAlpha alpha;
    std::vector<int> rgba;
  } cases[] = {
      {tools_support::PngAlpha::Keep, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0}},
      {tools_support::PngAlpha::Opaque, {255, 0, 0, 255, 0, 128, 0, 255, 0, 0, 0, 255, 16, 32, 48, 255}},
  };
  for (const auto& c : cases) {
    const auto png = tools_support::encode_png(pixels, 2, 2, c.alpha);
    ASSERT_TRUE(png);
    std::uint32_t w = 0, h = 0;
    EXPECT_EQ(decode(*png, w, h), c.rgba);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
  }
  EXPECT_EQ(tools_support::encode_png(pixels, 3, 2, tools_support::PngAlpha::Keep).error().display(),
            "cannot encode PNG: 4 pixels for 3x2");
  EXPECT_EQ(tools_support::write_png("/nonexistent-dir/x.png", pixels, 2, 2, tools_support::PngAlpha::Keep)
                .error()
                .display()
                .rfind("cannot write \"/nonexistent-dir/x.png\": ", 0),
            0u);
}

}  // namespace support_png_test
