#pragma once
// Published surface frames: immutable pixels in the painter's format (0xAARRGGBB words,
// premultiplied), either one dense base, a base with 64 × 64 tile overrides, or one solid value;
// read by the software painter through the 16.16 bilinear sampler and by the GPU presenter as
// dense words or as a copied RGBA bitmap charged against the frame's byte budgets.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/surfaces/error.hpp"

namespace ulvo::surfaces {

// The limits of the renderer that the canvas code reads, and that read_bitmap is handed.
struct SurfaceLimits {
  std::uint32_t key_length = 256;         // bytes of a surface key
  std::uint64_t frame_pixels = 16777216;  // width × height of a frame
  std::uint64_t frame_bytes = 67108864;   // 4 × width × height of a frame
  std::uint32_t canvases = 1024;          // canvas elements served per frame
  std::uint32_t frame_side = 16384;       // width or height of a frame
};

}  // namespace ulvo::surfaces

namespace ulvo::surfaces::pixels {

using Pixel = std::uint32_t;  // 0xAARRGGBB, premultiplied

inline constexpr std::uint32_t tile_side = 64;
using Tile = std::array<Pixel, tile_side * tile_side>;  // rows of 64 pixels

// A damaged rectangle in frame pixels.
struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A byte counter with a ceiling, shared by the frames of a surface (and a renderer); charges
// are atomic.
class ByteBudget {
 public:
  explicit ByteBudget(std::uint64_t ceiling) : ceiling_(ceiling) {}
  // Adds n when the total stays within the ceiling; false (nothing added) otherwise.
  bool charge(std::uint64_t n) noexcept;
  void refund(std::uint64_t n) noexcept { used_.fetch_sub(n, std::memory_order_relaxed); }
  std::uint64_t used() const noexcept { return used_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> used_{0};
  std::uint64_t ceiling_;
};

// One published frame. Width and height are at least 1. Without `solid`, `base` holds
// width × height pixels, rows top to bottom; `tiles` is empty or holds one slot per tile
// (ceil(width / 64) a row, row-major), a set slot overriding the base under it.
struct FrameData {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::shared_ptr<const std::vector<Pixel>> base;
  std::vector<std::shared_ptr<const Tile>> tiles;
  std::optional<Pixel> solid;
  std::array<std::uint64_t, 4> source_stamp{};
  std::array<std::shared_ptr<ByteBudget>, 2> budgets;

  // The pixel at (x, y), which must lie inside: a tile override, the solid value, or the base.
  Pixel pixel(std::uint32_t x, std::uint32_t y) const;
};

// Bytes copied out of a frame: red, green, blue, alpha a pixel (premultiplied), rows without
// padding.
struct Bitmap {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// A frame as it is shared between the surface, latched canvas boxes and the presenter.
class BitmapFrame {
 public:
  BitmapFrame() = default;
  explicit BitmapFrame(std::shared_ptr<const FrameData> data) : data_(std::move(data)) {}

  const FrameData& data() const { return *data_; }
  const std::shared_ptr<const FrameData>& shared() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

  // The frame at (u, v) in frame pixels: nearest, or the 16.16 bilinear filter with the edge
  // pixels repeated; nothing for a coordinate that is not finite.
  std::optional<Pixel> sample(bool smooth, double u, double v) const;
  // The base pixels as stored, when the frame is plain (no solid value, no tile override).
  std::optional<std::span<const Pixel>> dense_words() const;
  // The frame as RGBA bytes (red, green, blue, alpha; premultiplied), width × height × 4,
  // within the limits and charged against both budgets while it is made.
  platform::Result<Bitmap, SurfaceError> read_bitmap(const SurfaceLimits& limits) const;

  friend bool operator==(const BitmapFrame& a, const BitmapFrame& b) { return a.data_ == b.data_; }

 private:
  std::shared_ptr<const FrameData> data_;
};

}  // namespace ulvo::surfaces::pixels
