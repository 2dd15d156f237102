/*
 * Fills paths into pixmaps and masks, and blends one pixmap onto another. fill_path and fill_mask
 * each hand rasterize a callback; rasterize limits the work to a region, collects the path's edges
 * in that region's coordinates, scans them and passes back runs of row, first column, length and
 * one coverage byte. The callbacks index pixel bytes straight from these numbers, so clipping to
 * the target has to happen before them. Sources are premultiplied and scaled by coverage before
 * they go over the destination. draw_pixmap needs no scan and clips by itself.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "blend.hpp"
#include "platform/raster2d/draw.hpp"
#include "platform/support/result.hpp"
#include "scan.hpp"
#include "shade.hpp"

namespace platform::raster2d {
namespace {

using detail::mul255;

// The rows of the target that the path, mapped by ts, can touch, [y0, y1), and the columns
// around them whose edges are scanned, [x0, x1): the path's own, up to detail::kept_margin
// beyond the target's sides, so that a row's coverage inside the target does not depend on
// where the target begins.
struct Region {
  std::int32_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Maps all four corners of the bounds, since under a rotation or skew any of them can become the
// extreme one. The bounds include the control points, so curves stay inside too.
Region region_of(const Path& path, const Transform& ts, std::uint32_t width, std::uint32_t height) {
  const RectF b = path.bounds();
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const auto& [px, py] : {std::pair{b.left, b.top}, {b.right, b.top}, {b.left, b.bottom}, {b.right, b.bottom}}) {
    const double x = ts.a * double{px} + ts.c * double{py} + ts.e;
    const double y = ts.b * double{px} + ts.d * double{py} + ts.f;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  // Clamps while the value is still a double: converting one outside the int32 range is undefined.
  auto clamp_to = [](double v, double lo, double hi) { return static_cast<std::int32_t>(std::clamp(v, lo, hi)); };
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {0, 0, 0, 0};
  // Nothing of the path within the target's columns.
  if (std::ceil(x1) <= 0 || std::floor(x0) >= width) return {0, 0, 0, 0};
  const double margin = detail::kept_margin;
  return {clamp_to(std::floor(x0), -margin, width + margin), clamp_to(std::floor(y0), 0, height),
          clamp_to(std::ceil(x1), -margin, width + margin), clamp_to(std::ceil(y1), 0, height)};
}

// The shift is by whole pixels and comes after ts, so an edge keeps its position within a pixel.
geom::Affine to_region(const Transform& ts, const Region& r) {
  return geom::Affine::translate(-r.x0, -r.y0) * geom::Affine{ts.a, ts.b, ts.c, ts.d, ts.e, ts.f};
}

// Runs the scan converter over the region and hands every coverage run to span, in target
// coordinates.
template <class Span>
void rasterize(const Path& path, FillRule rule, const Transform& ts, std::uint32_t width, std::uint32_t height,
               Span&& span) {
  if (!ts.is_finite()) return;
  const Region r = region_of(path, ts, width, height);
  if (r.empty()) return;
  detail::EdgeList edges(r.x1 - r.x0, r.y1 - r.y0);
  edges.add_path(path, to_region(ts, r));
  // The target's columns, in the region's.
  const std::int32_t x_lo = std::max(0, -r.x0), x_hi = std::min<std::int32_t>(r.x1 - r.x0, std::int32_t(width) - r.x0);
  // With a path from x = -3 to 10 on a target 100 wide (and a margin of at least 3), the region
  // starts at -3, x_lo is 3 and x_hi is min(13, 103) = 13; adding r.x0 back gives target columns 0
  // to 9.
  detail::scan(
      edges.edges(), x_lo, x_hi, r.y1 - r.y0, rule,
      [&](std::int32_t y, std::int32_t x, std::int32_t len, std::uint8_t c) { span(y + r.y0, x + r.x0, len, c); });
}

}  // namespace

void fill_path(Pixmap& pixmap, const Path& path, const Shader& shader, FillRule rule, const Transform& ts,
               const Mask* mask) {
  // Pixmap and mask are both indexed by y * width + x with the pixmap's width, so their sizes must
  // agree.
  if (mask) PEL_ASSERT(mask->width() == pixmap.width() && mask->height() == pixmap.height());
  const std::uint32_t width = pixmap.width();
  std::uint8_t* data = pixmap.data().data();
  const std::uint8_t* mbytes = mask ? mask->data().data() : nullptr;
  if (shader.kind() == Shader::Kind::Solid) {
    const auto src = detail::premultiply(shader.solid_color());
    // A premultiplied channel is at most its alpha, so alpha 0 means four zero bytes that would
    // change nothing.
    if (src[3] == 0) return;
    const std::uint32_t word = detail::pack(src[0], src[1], src[2], src[3]);
    rasterize(path, rule, ts, pixmap.width(), pixmap.height(),
              [&](std::int32_t y, std::int32_t x, std::int32_t len, std::uint8_t c) {
                std::uint8_t* d = data + (std::size_t(y) * width + x) * 4;
                const std::uint8_t* m = mbytes ? mbytes + std::size_t(y) * width + x : nullptr;
                if (!m) {
                  if (c == 255 && src[3] == 255) {
                    for (std::int32_t i = 0; i < len; ++i) std::memcpy(d + i * 4, &word, 4);
                  } else {
                    // Opaque red at coverage 128 becomes (128, 0, 0, 128); over white the
                    // remaining weight is 127, giving red 255 and green 127. over_span adds
                    // without a clamp, which holds because scaling keeps each channel at most
                    // alpha.
                    detail::over_span(d, len, c == 255 ? word : detail::scale_word(word, c));
                  }
                  return;
                }
                for (std::int32_t i = 0; i < len; ++i) {
                  // Coverage and mask multiply: 128 under a mask byte of 128 leaves 64.
                  const std::uint32_t k = mul255(c, m[i]);
                  if (k) detail::over_span(d + i * 4, 1, detail::scale_word(word, k));
                }
              });
    return;
  }
  const auto shading = detail::Shading::make(shader, ts);
  if (!shading) return;
  std::vector<std::uint8_t> colours;
  rasterize(path, rule, ts, pixmap.width(), pixmap.height(),
            [&](std::int32_t y, std::int32_t x, std::int32_t len, std::uint8_t c) {
              // One buffer serves all runs. It must be resized before its pointer is taken, as
              // growing can move the storage.
              colours.resize(std::size_t(len) * 4);
              shading->row(x, y, len, colours.data());
              std::uint8_t* d = data + (std::size_t(y) * width + x) * 4;
              const std::uint8_t* m = mbytes ? mbytes + std::size_t(y) * width + x : nullptr;
              for (std::int32_t i = 0; i < len; ++i, d += 4) {
                const std::uint32_t k = m ? mul255(c, m[i]) : c;
                const std::uint8_t* s = colours.data() + i * 4;
                if (k == 0 || s[3] == 0) continue;
                if (k == 255) {
                  detail::over(d, s[0], s[1], s[2], s[3]);
                } else {
                  detail::over(d, mul255(s[0], k), mul255(s[1], k), mul255(s[2], k), mul255(s[3], k));
                }
              }
            });
}

void fill_mask(Mask& mask, const Path& path, FillRule rule, const Transform& ts) {
  const std::uint32_t width = mask.width();
  std::uint8_t* data = mask.data().data();
  rasterize(path, rule, ts, mask.width(), mask.height(),
            [&](std::int32_t y, std::int32_t x, std::int32_t len, std::uint8_t c) {
              std::uint8_t* m = data + std::size_t(y) * width + x;
              if (c == 255) {
                std::memset(m, 255, std::size_t(len));
                return;
              }
              // Adds coverage to what the mask already holds without passing 255: 128 onto 128
              // gives 128 + 64 = 192. The mask is not cleared first, so successive fills
              // accumulate.
              for (std::int32_t i = 0; i < len; ++i) m[i] = static_cast<std::uint8_t>(c + mul255(m[i], 255 - c));
            });
}

void draw_pixmap(Pixmap& dst, std::int32_t x, std::int32_t y, const PixmapView& src, float opacity) {
  if (!std::isfinite(opacity) || src.data == nullptr) return;
  // Rounding can reach 0 for a small positive opacity: 0.001 gives 0.755, cut to 0, and nothing is
  // drawn.
  const auto o = static_cast<std::uint32_t>(detail::clamp01(opacity) * 255.0f + 0.5f);
  if (o == 0) return;
  // 64-bit arithmetic keeps x + width from overflowing when x is near the int32 limit.
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + src.width, dst.width());
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + src.height, dst.height());
  std::uint8_t* data = dst.data().data();
  for (std::int64_t row = y0; row < y1; ++row) {
    // For x = -2 the first target column is 0 and x0 - x is 2, so reading starts at the row's
    // third pixel.
    const std::uint8_t* s = src.data + ((row - y) * src.width + (x0 - x)) * 4;
    std::uint8_t* d = data + (row * dst.width() + x0) * 4;
    for (std::int64_t col = x0; col < x1; ++col, s += 4, d += 4) {
      // Alpha 0 alone is not enough to skip: over would still add nonzero colour bytes to the
      // destination.
      if (s[3] == 0 && s[0] == 0 && s[1] == 0 && s[2] == 0) continue;
      if (o == 255) {
        detail::over(d, s[0], s[1], s[2], s[3]);
      } else {
        detail::over(d, mul255(s[0], o), mul255(s[1], o), mul255(s[2], o), mul255(s[3], o));
      }
    }
  }
}

}  // namespace platform::raster2d
