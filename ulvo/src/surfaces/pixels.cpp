/*
 * Reads surface frames as single pixels, as samples at fractional positions and as whole byte
 * copies. Sampling goes through FrameData::pixel, which puts a tile before the solid colour and
 * that before the base words. read_bitmap copies the base words directly when dense_words finds
 * that they alone make up the picture, and otherwise asks pixel for each position. While it works,
 * its bytes are charged to the frame's budgets.
 */
#include "ulvo/surfaces/pixels.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace ulvo::surfaces::pixels {

bool ByteBudget::charge(std::uint64_t n) noexcept {
  std::uint64_t used = used_.load(std::memory_order_relaxed);
  do {
    // Subtracting from the ceiling avoids a sum that could wrap. With a ceiling of 100 and 70
    // used, 30 more fits and 31 does not. A failed exchange reloads used, so this test runs again
    // on the fresh value.
    if (n > ceiling_ || used > ceiling_ - n) return false;
  } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
  return true;
}

Pixel FrameData::pixel(std::uint32_t x, std::uint32_t y) const {
  PEL_ASSERT(x < width && y < height);
  if (!tiles.empty()) {
    // Rounded up so that a partly filled last column has a slot of its own: a width one above
    // tile_side needs two tiles per row. Tiles at the edge are still indexed with a full tile_side
    // stride.
    const std::size_t per_row = (std::size_t{width} + tile_side - 1) / tile_side;
    const std::size_t slot = std::size_t{y / tile_side} * per_row + x / tile_side;
    // An absent tile is no error; the pixel then comes from the solid colour or the base.
    if (slot < tiles.size() && tiles[slot]) return (*tiles[slot])[(y % tile_side) * tile_side + x % tile_side];
  }
  if (solid) return *solid;
  PEL_ASSERT(base && base->size() == std::size_t{width} * height);
  return (*base)[std::size_t{y} * width + x];
}

namespace {

// floor(v) clamped to 0 .. n − 1, v finite.
std::uint32_t clamp_index(double v, std::uint32_t n) {
  // Clamping happens before the cast, since converting a double outside the range of the integer
  // type is undefined. n must be at least 1, or n − 1 wraps.
  const double f = std::floor(v);
  if (f <= 0) return 0;
  if (f >= n - 1) return n - 1;
  return static_cast<std::uint32_t>(f);
}

struct Axis {
  std::uint32_t i0, i1;
  std::uint64_t w;  // weight of i1, 0 .. 65536
};

// Pixel centres lie at halves, hence the shift by 0.5. For c = 2.25, t is 1.75, so pixels 1 and 2
// blend with w = 49152, three quarters of 65536. For c = 0.25 both indices clamp to 0, and the
// edge pixel is repeated whatever the weight.
Axis axis(double c, std::uint32_t n) {
  const double t = std::min(std::max(c - 0.5, -1.0), static_cast<double>(n));
  const double f = std::floor(t);
  return {clamp_index(f, n), clamp_index(f + 1, n), static_cast<std::uint64_t>(std::llround((t - f) * 65536.0))};
}

}  // namespace

std::optional<Pixel> BitmapFrame::sample(bool smooth, double u, double v) const {
  if (!std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
  const FrameData& f = *data_;
  if (!smooth) return f.pixel(clamp_index(u, f.width), clamp_index(v, f.height));
  const Axis ax = axis(u, f.width);
  const Axis ay = axis(v, f.height);
  const Pixel p00 = f.pixel(ax.i0, ay.i0), p10 = f.pixel(ax.i1, ay.i0);
  const Pixel p01 = f.pixel(ax.i0, ay.i1), p11 = f.pixel(ax.i1, ay.i1);
  const std::uint64_t w00 = (65536 - ax.w) * (65536 - ay.w), w10 = ax.w * (65536 - ay.w);
  const std::uint64_t w01 = (65536 - ax.w) * ay.w, w11 = ax.w * ay.w;
  Pixel out = 0;
  // The four weights add up to 65536 squared, which is 2 to the 32nd, so the shift by 32 divides
  // by their sum. The constant added is half of that and rounds to nearest. Each byte is blended
  // on its own and cannot exceed 255.
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint64_t sum = (p00 >> shift & 255) * w00 + (p10 >> shift & 255) * w10 + (p01 >> shift & 255) * w01 +
                              (p11 >> shift & 255) * w11 + 2147483648ull;
    out |= static_cast<Pixel>(sum >> 32) << shift;
  }
  return out;
}

std::optional<std::span<const Pixel>> BitmapFrame::dense_words() const {
  const FrameData& f = *data_;
  if (f.solid || !f.base) return std::nullopt;
  // Empty tile slots do not matter, but one real tile means the base is out of date at that place.
  // The span points into the frame's data and must not outlive it.
  if (std::any_of(f.tiles.begin(), f.tiles.end(), [](const auto& t) { return t != nullptr; })) return std::nullopt;
  return std::span<const Pixel>(*f.base);
}

platform::Result<Bitmap, SurfaceError> BitmapFrame::read_bitmap(const SurfaceLimits& limits) const {
  const FrameData& f = *data_;
  if (f.width == 0 || f.height == 0) return platform::unexpected(SurfaceError::InvalidExtent);
  const std::uint64_t pixels = std::uint64_t{f.width} * f.height;
  const std::uint64_t bytes = pixels * 4;  // wraps only past every limit a u64 can hold, checked first
  if (f.width > limits.frame_side || f.height > limits.frame_side || pixels > limits.frame_pixels ||
      pixels > UINT64_MAX / 4 || bytes > limits.frame_bytes) {
    return platform::unexpected(SurfaceError::LimitExceeded);
  }
  // Records which budgets took the charge, so a refusal by the second gives back the first and
  // nothing else.
  std::array<bool, 2> charged{};
  auto refund = [&] {
    for (std::size_t i = 0; i < charged.size(); ++i) {
      if (charged[i]) f.budgets[i]->refund(bytes);
    }
  };
  for (std::size_t i = 0; i < f.budgets.size(); ++i) {
    if (!f.budgets[i]) continue;
    if (!f.budgets[i]->charge(bytes)) {
      refund();
      return platform::unexpected(SurfaceError::LimitExceeded);
    }
    charged[i] = true;
  }
  Bitmap out;
  out.size = static_cast<std::size_t>(bytes);
  // With nothrow a failed allocation leaves data null, which is reported as an error after the
  // charges are returned.
  if (bytes <= PTRDIFF_MAX) out.data.reset(new (std::nothrow) std::uint8_t[out.size]());
  if (!out.data) {
    refund();
    return platform::unexpected(SurfaceError::AllocationFailed);
  }
  // The words 0xAARRGGBB become bytes red, green, blue, alpha.
  std::uint8_t* dst = out.data.get();
  auto put = [dst](std::size_t i, Pixel p) {
    dst[i * 4] = static_cast<std::uint8_t>(p >> 16);
    dst[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
    dst[i * 4 + 2] = static_cast<std::uint8_t>(p);
    dst[i * 4 + 3] = static_cast<std::uint8_t>(p >> 24);
  };
  if (auto dense = dense_words()) {
    for (std::size_t i = 0; i < dense->size(); ++i) put(i, (*dense)[i]);
  } else {
    for (std::uint32_t y = 0; y < f.height; ++y) {
      for (std::uint32_t x = 0; x < f.width; ++x) put(std::size_t{y} * f.width + x, f.pixel(x, y));
    }
  }
  // The charge is given back on success too, so the budgets bound the copies being made, not the
  // bitmaps that callers hold.
  refund();
  return out;
}

}  // namespace ulvo::surfaces::pixels
