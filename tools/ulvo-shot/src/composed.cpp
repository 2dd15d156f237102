/*
 * Repacks captured frames from bytes into words; the second overload hands a failed capture's
 * message on unchanged, so a compose call can be wrapped directly.
 */
#include "composed.hpp"

namespace ulvo_shot {

Picture picture_of(const ulvo_bitmap_metal_testing::Rgba& rgba, std::uint32_t width, std::uint32_t height) {
  Picture picture{width, height, {}};
  picture.pixels.reserve(rgba.size() / 4);
  // The i + 3 bound drops a trailing partial pixel. Bytes 10, 20, 30, 255 become 0xFF0A141E.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    picture.pixels.push_back(std::uint32_t{rgba[i + 3]} << 24 | std::uint32_t{rgba[i]} << 16 |
                             std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]);
  return picture;
}

tl::expected<Picture, std::string> picture_of(const tl::expected<ulvo_bitmap_metal_testing::Rgba, std::string>& rgba,
                                              std::uint32_t width, std::uint32_t height) {
  if (!rgba) return tl::unexpected(rgba.error());
  return picture_of(*rgba, width, height);
}

}  // namespace ulvo_shot
