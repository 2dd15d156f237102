#pragma once
// The GPU road of a painted frame: painted whole through the painter's composition branch into a
// plan, drawn by the presenter on the CPU reference compositor and read back. It must give the
// software frame's red, green and blue in every pixel.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "ulvo/paint/frame.hpp"
#include "ulvo_bitmap_metal_testing/composed.hpp"

namespace composed_helpers {

// software: the frame paint_target painted whole in software (width × height, 0xAARRGGBB).
inline void expect_composed_equal(const ulvo::layout::LayoutTree& layout, const ulvo::paint::FrameSource* source,
                                  ulvo::text::TextSystem* text, std::span<const ulvo::paint::raster::Pixel> software,
                                  std::uint32_t width, std::uint32_t height, float scale) {
  const auto composed = ulvo_bitmap_metal_testing::compose_frame(layout, source, text, width, height, scale);
  ASSERT_TRUE(composed) << composed.error();
  EXPECT_EQ(ulvo_bitmap_metal_testing::rgb_differences(software, *composed, width), "")
      << "the composed frame at scale " << scale;
}

// What `draw` paints with a painter of width × height pixels at the scale (with the box offsets):
// over the backdrop in software, and through a canvas that records into a composition plan drawn
// by the presenter on the CPU reference compositor. The two must be the same in RGB.
inline void expect_drawn_alike(std::uint32_t width, std::uint32_t height, float scale,
                               const std::function<void(ulvo::paint::Painter&)>& draw,
                               std::span<const ulvo::paint::DeviceOffset> offsets = {}) {
  ulvo::paint::clip::MaskCache masks;
  std::vector<ulvo::paint::raster::Pixel> software(std::size_t{width} * height, 0x001E1E1E);
  ulvo::paint::Painter painter({software, width, height, false, nullptr}, masks, scale, offsets);
  draw(painter);
  const auto composed = ulvo_bitmap_metal_testing::compose_painting(width, height, scale, masks, draw, offsets);
  ASSERT_TRUE(composed) << composed.error();
  EXPECT_EQ(ulvo_bitmap_metal_testing::rgb_differences(software, *composed, width), "")
      << "drawn through a composition plan at scale " << scale;
}

}  // namespace composed_helpers
