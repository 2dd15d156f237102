#pragma once
// The two decoders behind the image store. Each gives straight RGBA rows (width × height × 4
// bytes) or the store's error; both call check_size before they allocate the pixels.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/assets/image_store.hpp"

namespace ulvo::assets::detail {

struct Decoded {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool opaque = false;  // every alpha byte is 255: nothing to premultiply
};

// What the PNG decoder may allocate for itself (chunks, inflate state, rows); also its chunk
// length and chunk cache limits.
inline constexpr std::size_t png_allocation_limit = 68157440;
// What the JPEG decoder may allocate for itself (coefficient buffers of progressive and
// multi-scan images, rows), and the most scans it reads.
inline constexpr std::size_t jpeg_memory_limit = 68157440;
inline constexpr int jpeg_scan_limit = 500;

platform::Result<Decoded, ImageError> decode_png(std::span<const std::uint8_t> bytes);
platform::Result<Decoded, ImageError> decode_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace ulvo::assets::detail
