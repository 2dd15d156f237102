/*
 * Computes antialiased coverage for rounded corners and applies it to rows of mask bytes. A clip
 * is an intersected rectangle plus a list of rounded rectangles inherited from its parents; each
 * of those that touches a row multiplies its coverage into it. Corner masks are built once per
 * radius and shared through the cache, so a clip keeps its masks alive even after a sweep drops
 * them. Callers must limit drawing to the clip's rectangle themselves, since the row masks carry
 * only the rounded parts.
 */
#include "ulvo/paint/clip.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/support/numeric.hpp"
#include "platform/support/result.hpp"

namespace ulvo::paint::clip {

std::uint8_t Corner::at(std::uint32_t i, std::uint32_t j) const {
  PEL_ASSERT(i < n && j < n);
  return bytes[std::size_t{i} * n + j];
}

// Samples four scanlines per pixel row and measures the horizontal coverage on each exactly.
// Radius 1 gives one byte: the four spans average about 0.796, stored as 203. A zero, negative or
// NaN radius gives an empty mask.
Corner build_corner(float radius) {
  const float r = radius > 0 ? radius : 0.0f;
  Corner c;
  c.n = platform::saturating_ceil<std::uint32_t>(r);
  c.bytes.assign(std::size_t{c.n} * c.n, 0);
  static constexpr float offsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  for (std::uint32_t i = 0; i < c.n; ++i) {
    float xe[4];
    for (int k = 0; k < 4; ++k) {
      const float y = static_cast<float>(i) + offsets[k];
      const float dy = r - y;
      // Below the arc's end nothing is cut off. With radius 2.5 the last row samples 2.625,
      // already past it.
      xe[k] = r <= y ? 0.0f : r - std::sqrt(std::max(r * r - dy * dy, 0.0f));
    }
    for (std::uint32_t j = 0; j < c.n; ++j) {
      const float fj = static_cast<float>(j);
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += std::clamp((fj + 1.0f) - std::max(xe[k], fj), 0.0f, 1.0f);
      const float coverage = sum / 4.0f;
      c.bytes[std::size_t{i} * c.n + j] = static_cast<std::uint8_t>(std::min(255.0f, std::round(coverage * 255.0f)));
    }
  }
  return c;
}

// Caps the radius at half the shorter side so that opposite corners don't overlap: 10 on a 100 by
// 12 rectangle becomes 6. An inverted rectangle counts as zero size.
float effective_radius(float radius, const IntRect& rect) {
  const float w = static_cast<float>(std::max<std::int64_t>(std::int64_t{rect.x1} - rect.x0, 0));
  const float h = static_cast<float>(std::max<std::int64_t>(std::int64_t{rect.y1} - rect.y0, 0));
  const float r = std::min({radius > 0 ? radius : 0.0f, w * 0.5f, h * 0.5f});
  return r > 0 ? r : 0.0f;
}

namespace {

// Combines mask value c into byte b.
inline std::uint8_t combine(std::uint8_t b, std::uint8_t c, bool multiply) {
  // Adding 127 rounds the quotient, and a byte of 255 yields c unchanged.
  return multiply ? static_cast<std::uint8_t>((std::uint32_t{b} * c + 127) / 255) : std::min(b, c);
}

}  // namespace

// Zeroes what lies outside the rectangle, combines the corner columns with the mask, and leaves
// the remaining bytes as they were, so the buffer must be filled beforehand.
void RoundRect::apply_row(std::int32_t y, std::int32_t x, std::span<std::uint8_t> buffer, bool multiply) const {
  const std::int64_t len = static_cast<std::int64_t>(buffer.size());
  const std::int64_t sx = x, ex = sx + len;
  if (y < rect.y0 || y >= rect.y1) {
    std::fill(buffer.begin(), buffer.end(), 0);
    return;
  }
  // Outside the columns.
  for (std::int64_t col = sx; col < std::min<std::int64_t>(ex, rect.x0); ++col) buffer[col - sx] = 0;
  for (std::int64_t col = std::max<std::int64_t>(sx, rect.x1); col < ex; ++col) buffer[col - sx] = 0;
  const std::int64_t n = corner ? corner->n : 0;
  if (n == 0) return;
  auto corners_of_row = [&](std::uint32_t i) {
    // Left corner: column col takes mask byte [i][col − x0].
    const std::int64_t l0 = std::max<std::int64_t>(sx, rect.x0);
    const std::int64_t l1 = std::min({std::int64_t{rect.x0} + n, ex, std::int64_t{rect.x1}});
    for (std::int64_t col = l0; col < l1; ++col)
      buffer[col - sx] = combine(buffer[col - sx], corner->at(i, static_cast<std::uint32_t>(col - rect.x0)), multiply);
    // Right corner: mask byte [i][x1 − 1 − col].
    const std::int64_t r0 = std::max({std::int64_t{rect.x1} - n, sx, std::int64_t{rect.x0}});
    const std::int64_t r1 = std::min<std::int64_t>(rect.x1, ex);
    for (std::int64_t col = r0; col < r1; ++col)
      buffer[col - sx] =
          combine(buffer[col - sx], corner->at(i, static_cast<std::uint32_t>(rect.x1 - 1 - col)), multiply);
  };
  const std::int64_t top = std::int64_t{y} - rect.y0, bottom = std::int64_t{rect.y1} - 1 - y;
  // Both may run for one row: at height 5 with a mask size of 3, the middle row is 2 from either
  // edge.
  if (top < n) corners_of_row(static_cast<std::uint32_t>(top));
  if (bottom < n) corners_of_row(static_cast<std::uint32_t>(bottom));
}

// True means apply_row would change nothing. Being past the corners in one direction is enough,
// but a span that leaves the rectangle returns false because its outside must be zeroed.
bool RoundRect::clear_of_corners(std::int32_t y, std::int32_t x, std::int64_t len) const {
  const std::int64_t n = corner ? corner->n : 0;
  const std::int64_t sx = x, ex = sx + len;
  if (sx < rect.x0 || ex > rect.x1 || y < rect.y0 || y >= rect.y1) return false;
  const bool middle_rows = std::int64_t{y} - rect.y0 >= n && std::int64_t{rect.y1} - 1 - y >= n;
  const bool middle_columns = sx >= std::int64_t{rect.x0} + n && ex <= std::int64_t{rect.x1} - n;
  return middle_rows || middle_columns;
}

Clip Clip::child(const Clip& parent, const IntRect& rect, MaskCache& cache, float radius) {
  Clip out;
  out.rounds = parent.rounds;
  const float r = effective_radius(radius, rect);
  // Stores the full rectangle, not the intersection, so the corners stay where the shape has them
  // when a parent cuts it.
  if (r > 0) out.rounds.push_back({cache.corner(r), rect});
  out.rect = parent.rect.intersect(rect);
  return out;
}

// Returns false with the buffer untouched when no rounded rectangle affects the span; the contents
// count only on true. The first one that does sets the row to 255, the neutral value for
// multiplying.
bool Clip::row(std::int32_t y, std::int32_t x, std::span<std::uint8_t> buffer) const {
  bool any = false;
  for (const RoundRect& rr : rounds) {
    if (rr.clear_of_corners(y, x, static_cast<std::int64_t>(buffer.size()))) continue;
    if (!any) std::fill(buffer.begin(), buffer.end(), 255);
    any = true;
    rr.apply_row(y, x, buffer, true);
  }
  return any;
}

std::shared_ptr<const Corner> MaskCache::corner(float radius) {
  const std::uint32_t key = std::bit_cast<std::uint32_t>(radius);
  auto it = corners_.find(key);
  if (it == corners_.end()) {
    it = corners_.emplace(key, CornerEntry{now_, std::make_shared<const Corner>(build_corner(radius))}).first;
  }
  // Refreshing the stamp on each lookup is what protects a mask in use from the sweep.
  it->second.stamp = now_;
  return it->second.corner;
}

// Evicts only when a size limit is exceeded, and then only entries unused in this generation and
// the one before: at now_ = 10, stamp 8 goes while 9 and 10 stay. The final increment starts the
// next generation.
void MaskCache::sweep() {
  std::uint64_t corner_bytes = 0;
  for (const auto& [key, entry] : corners_) corner_bytes += entry.corner->bytes.size();
  if (corner_bytes > 1048576) std::erase_if(corners_, [&](const auto& kv) { return kv.second.stamp + 1 < now_; });
  if (shadows_.total_bytes > 25165824) {
    std::erase_if(shadows_.bands, [&](const auto& kv) {
      if (kv.second.stamp + 1 >= now_) return false;
      // The running total is reduced as entries go; a missing band counts as zero bytes.
      shadows_.total_bytes -= kv.second.band ? kv.second.band->byte_length() : 0;
      return true;
    });
  }
  ++now_;
}

}  // namespace ulvo::paint::clip
