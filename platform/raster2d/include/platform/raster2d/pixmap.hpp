#pragma once
// Pixmaps (premultiplied RGBA, 8 bits a channel, bytes in the order red, green, blue, alpha,
// rows without padding) and masks (one coverage byte a pixel).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::raster2d {

// A colour with straight (not premultiplied) channels in 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// Premultiplied RGBA rows of width × 4 bytes that someone else owns.
struct PixmapView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The largest side of a pixmap or mask.
inline constexpr std::uint32_t max_side = 1u << 20;

class Pixmap {
 public:
  // A transparent pixmap; none when a side is 0 or above max_side.
  static std::optional<Pixmap> create(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<std::uint8_t> data() { return data_; }
  std::span<const std::uint8_t> data() const { return data_; }
  PixmapView view() const { return {data_.data(), width_, height_}; }
  // The four bytes of pixel (x, y); the position must lie inside.
  std::span<const std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;
  // Every pixel set to the colour (premultiplied and rounded).
  void fill(Color c);

 private:
  Pixmap(std::uint32_t w, std::uint32_t h) : width_(w), height_(h), data_(std::size_t{w} * h * 4) {}
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> data_;
};

class Mask {
 public:
  // An empty (all 0) mask; none when a side is 0 or above max_side.
  static std::optional<Mask> create(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<std::uint8_t> data() { return data_; }
  std::span<const std::uint8_t> data() const { return data_; }

 private:
  Mask(std::uint32_t w, std::uint32_t h) : width_(w), height_(h), data_(std::size_t{w} * h) {}
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> data_;
};

}  // namespace platform::raster2d
