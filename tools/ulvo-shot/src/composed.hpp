#pragma once
// Frames drawn the GPU way (--composition): a composition plan handed to the presenter over the
// CPU reference compositor and read back into a picture.
#include <cstdint>
#include <string>
#include <tl/expected.hpp>

#include "fixtures.hpp"
#include "ulvo_bitmap_metal_testing/composed.hpp"

namespace ulvo_shot {

// A captured frame (R, G, B, A bytes) as 0xAARRGGBB words.
Picture picture_of(const ulvo_bitmap_metal_testing::Rgba& rgba, std::uint32_t width, std::uint32_t height);
tl::expected<Picture, std::string> picture_of(const tl::expected<ulvo_bitmap_metal_testing::Rgba, std::string>& rgba,
                                              std::uint32_t width, std::uint32_t height);

}  // namespace ulvo_shot
