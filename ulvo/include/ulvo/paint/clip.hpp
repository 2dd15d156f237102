#pragma once
// Rounded clips: a clip rectangle plus rounded rectangles whose coverage multiplies, evaluated one
// pixel row at a time; corner masks built once per radius and shared from a cache that is swept
// at the end of each painted frame.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "ulvo/paint/effects.hpp"
#include "ulvo/paint/rect.hpp"

namespace ulvo::paint::clip {

// The coverage of the top-left corner of a rounded rectangle: n × n bytes, row i the i-th pixel
// row from the top edge, column j the j-th column from the left edge. Immutable once built.
struct Corner {
  std::uint32_t n = 0;
  std::vector<std::uint8_t> bytes;

  std::uint8_t at(std::uint32_t i, std::uint32_t j) const;  // checked
};

// A device rectangle with one corner mask for all four corners (mirrored for the other three).
struct RoundRect {
  std::shared_ptr<const Corner> corner;
  IntRect rect;

  // Combines the coverage of the span x .. x + len of row y into buffer (len = buffer's size):
  // multiply: each byte becomes (b·c + 127) / 255; otherwise min(b, c).
  void apply_row(std::int32_t y, std::int32_t x, std::span<std::uint8_t> buffer, bool multiply) const;
  // Whether the span x .. x + len of row y lies inside the rectangle clear of its corners, so that
  // the rectangle leaves it fully covered.
  bool clear_of_corners(std::int32_t y, std::int32_t x, std::int64_t len) const;
};

// min(radius, width / 2, height / 2) of the device rectangle, and at least 0 (NaN gives 0).
float effective_radius(float radius, const IntRect& rect);

class MaskCache;

struct Clip {
  std::vector<RoundRect> rounds;  // all apply; their coverages multiply
  IntRect rect;                   // nothing outside it is painted

  // The clip for a box's descendants: the parent's rounded rectangles (shared corners), plus one of
  // rect when its effective radius is above 0; the rectangle is the parent's ∩ rect.
  static Clip child(const Clip& parent, const IntRect& rect, MaskCache& cache, float radius);
  // Writes the clip's coverage of the span x .. x + len of row y (len = buffer's size) and says
  // true; false, leaving the buffer alone, when no rounded rectangle touches the span.
  bool row(std::int32_t y, std::int32_t x, std::span<std::uint8_t> buffer) const;
};

// Corner masks by radius (the f32's bits), and the shadow band cache, stamped with the frame.
class MaskCache {
 public:
  struct CornerEntry {
    std::uint64_t stamp = 0;
    std::shared_ptr<const Corner> corner;
  };

  // The corner mask of radius r (n = ceil(max(r, 0))), from the cache or built and inserted; its
  // stamp becomes the current frame's.
  std::shared_ptr<const Corner> corner(float radius);
  // End of a painted frame: over 1,048,576 bytes of corners, drops those not used in this frame
  // or the one before; over 25,165,824 bytes of bands, the same for bands; then the next frame.
  void sweep();

  std::uint64_t now() const { return now_; }
  const std::unordered_map<std::uint32_t, CornerEntry>& corners() const { return corners_; }
  effects::ShadowCache& shadows() { return shadows_; }

 private:
  std::unordered_map<std::uint32_t, CornerEntry> corners_;
  effects::ShadowCache shadows_;
  std::uint64_t now_ = 0;
};

// The corner mask of radius r without a cache: four sample lines per row at i + 0.125, 0.375,
// 0.625 and 0.875, each covering clamp((j + 1) − max(xe, j), 0, 1) of column j, where the arc's x
// is xe = r − sqrt(max(r² − (r − y)², 0)) (0 where y ≥ r), all in f32; the mean of the four,
// times 255, rounded half away from zero.
Corner build_corner(float radius);

}  // namespace ulvo::paint::clip
