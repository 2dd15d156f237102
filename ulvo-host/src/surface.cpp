/*
 * Copies a frame of 32-bit pixels into a surface buffer, clipped to the smaller of the two sizes,
 * moving each colour to the bit position the buffer's format gives.
 */
#include <algorithm>
#include <cstring>

#include "ulvo_host/native.hpp"

namespace ulvo_host::native {

void copy_frame(std::span<const std::uint32_t> frame, std::uint32_t width, std::uint32_t height,
                const SurfaceBuffer& buffer) {
  const std::uint32_t w = std::min(width, buffer.width);
  const std::uint32_t h = std::min(height, buffer.height);
  // A frame shorter than its stated size, or a pitch too small for the copied row, draws nothing.
  if (frame.size() < static_cast<std::size_t>(width) * height || buffer.pitch < static_cast<std::size_t>(w) * 4)
    return;
  const PixelFormat& f = buffer.format;
  const std::uint32_t opaque = f.alpha ? 0xFFu << *f.alpha : 0;
  // The frame's own order needs no per-channel work: keep the colour bits, set the alpha ones.
  const bool same = f.red == 16 && f.green == 8 && f.blue == 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* src = frame.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* row = buffer.pixels + static_cast<std::size_t>(y) * buffer.pitch;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t p = src[x];
      std::uint32_t out = 0;
      if (same) {
        out = (p & 0x00FFFFFFu) | opaque;
      } else {
        // With red at 0, green at 8 and blue at 16, 0x00112233 becomes 0x00332211, plus the alpha
        // bits.
        out = (((p >> 16) & 0xFFu) << f.red) | (((p >> 8) & 0xFFu) << f.green) | ((p & 0xFFu) << f.blue) | opaque;
      }
      std::memcpy(row + static_cast<std::size_t>(x) * 4, &out, 4);
    }
  }
}

}  // namespace ulvo_host::native
