#pragma once
// The GPU road of a painted frame: painted whole through the painter's composition branch into a
// plan, drawn by the presenter on the CPU reference compositor and read back. It must give the
// software frame's red, green and blue in every pixel.
#include <gtest/gtest.h>

#include <span>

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

}  // namespace composed_helpers
