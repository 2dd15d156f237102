/*
 * Encodes small pictures, reads them back through decode_png and compares the bytes for both
 * PngAlpha modes. Refusals are checked by their text: in full where this library words the whole
 * message, and by the opening words where a reason from elsewhere follows.
 */
#include "tools_support/png.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace support_png_test {

// The RGBA bytes of a PNG, read back through the tools' own decoder.
std::vector<int> decode(const platform::Bytes& png, std::uint32_t& width, std::uint32_t& height) {
  auto image = tools_support::decode_png(png);
  // The streamed text is evaluated only when the check fails, so error() is not asked of a good
  // result. After a failure width and height keep the caller's values.
  EXPECT_TRUE(image) << image.error().display();
  if (!image) return {};
  width = image->width;
  height = image->height;
  return {image->rgba.begin(), image->rgba.end()};
}

TEST(Png, WritesStraightOrOpaqueRgba) {
  // Opaque red, premultiplied half-transparent green (0, 128, 0, 128), transparent, and a
  // software pixel with alpha byte 0.
  const std::vector<std::uint32_t> pixels = {0xFFFF0000, 0x80008000, 0x00000000, 0x00102030};
  // The expected bytes are R, G, B, A for the four pixels in turn. The last pixel, 0x00102030,
  // shows the difference best: Keep clears it because its alpha is 0, while Opaque gives 16, 32,
  // 48, 255.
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
  // A 3 × 2 picture needs six pixels and four are given.
  EXPECT_EQ(tools_support::encode_png(pixels, 3, 2, tools_support::PngAlpha::Keep).error().display(),
            "cannot encode PNG: 4 pixels for 3x2");
  EXPECT_EQ(tools_support::write_png("/nonexistent-dir/x.png", pixels, 2, 2, tools_support::PngAlpha::Keep)
                .error()
                .display()
                .rfind("cannot write \"/nonexistent-dir/x.png\": ", 0),
            0u);
}

TEST(Png, RefusesBytesThatAreNoWholePng) {
  const std::vector<std::uint32_t> pixels = {0xFFFF0000, 0xFF00FF00};
  const auto png = tools_support::encode_png(pixels, 2, 1, tools_support::PngAlpha::Keep);
  ASSERT_TRUE(png);
  // The first half still has the PNG signature, so the decoder has to notice the missing rest and
  // not a wrong beginning.
  const platform::Bytes cut(png->begin(), png->begin() + static_cast<std::ptrdiff_t>(png->size() / 2));
  const platform::Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  for (const auto& bytes : {platform::Bytes{}, text, cut}) {
    const auto decoded = tools_support::decode_png(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().display().rfind("cannot decode PNG: ", 0), 0u) << decoded.error().display();
  }
}

}  // namespace support_png_test
