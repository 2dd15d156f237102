/*
 * Creates pixmaps and masks with both sides in 1..max_side, and reads or fills pixmap pixels.
 */
#include "platform/raster2d/pixmap.hpp"

#include "blend.hpp"
#include "platform/support/result.hpp"

namespace platform::raster2d {

std::optional<Pixmap> Pixmap::create(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > max_side || height > max_side) return std::nullopt;
  return Pixmap(width, height);
}

std::span<const std::uint8_t, 4> Pixmap::pixel(std::uint32_t x, std::uint32_t y) const {
  PEL_ASSERT(x < width_ && y < height_);
  // Widening y first does the product in size_t; pixel (2, 1) at width 10 starts at byte 48.
  return std::span<const std::uint8_t, 4>(data_.data() + (std::size_t{y} * width_ + x) * 4, 4);
}

void Pixmap::fill(Color c) {
  // Converted once for all pixels: red 1 with alpha 0.5 is stored as (128, 0, 0, 128).
  const auto px = detail::premultiply(c);
  for (std::size_t i = 0; i < data_.size(); i += 4) {
    data_[i] = px[0];
    data_[i + 1] = px[1];
    data_[i + 2] = px[2];
    data_[i + 3] = px[3];
  }
}

std::optional<Mask> Mask::create(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > max_side || height > max_side) return std::nullopt;
  return Mask(width, height);
}

}  // namespace platform::raster2d
