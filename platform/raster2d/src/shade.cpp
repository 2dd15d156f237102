/*
 * Paints one row at a time: each device pixel centre is carried back through an inverted
 * transform, and the colour found there is written as four bytes. Shading::make comes first and
 * prepares that inverse, the stop arrays and an opacity byte; row then picks a branch by shader
 * kind. Gradient branches reduce a pixel to one parameter t and leave the colour to
 * gradient_pixel, while the pattern branch samples the image itself. A Shading holds only a
 * pointer to its Shader, so the shader must outlive it and stay unchanged.
 */
#include "shade.hpp"

#include <algorithm>
#include <cmath>

#include "blend.hpp"

namespace platform::raster2d::detail {
namespace {

using A = ShaderAccess;

geom::Affine to_affine(const Transform& t) { return {t.a, t.b, t.c, t.d, t.e, t.f}; }

// Reflect folds t with period 2: 1.25 becomes 0.75, and -0.25 first becomes 1.75, then 0.25.
double spread_t(double t, SpreadMode mode) {
  switch (mode) {
    case SpreadMode::Pad: return std::clamp(t, 0.0, 1.0);
    case SpreadMode::Repeat: return t - std::floor(t);
    case SpreadMode::Reflect: {
      const double m = t - 2 * std::floor(t / 2);
      return m > 1 ? 2 - m : m;
    }
  }
  return t;
}

// An index of an image side of n pixels under the spread mode.
std::int64_t spread_index(std::int64_t i, std::int64_t n, SpreadMode mode) {
  // n must be at least 1, since it bounds the clamp and divides in the other modes.
  switch (mode) {
    case SpreadMode::Pad: return std::clamp<std::int64_t>(i, 0, n - 1);
    // The remainder of a negative i is negative or zero, hence the second step: with n = 4, -1
    // gives 3.
    case SpreadMode::Repeat: return ((i % n) + n) % n;
    case SpreadMode::Reflect: {
      // The edge pixel is repeated at each turn: with n = 4, index 4 gives 3 and index -1 gives 0.
      const std::int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
  }
  return 0;
}

std::int64_t floor_to_int(double v) {
  // Far outside any image the exact index does not matter, only that it stays far outside.
  return static_cast<std::int64_t>(std::floor(std::clamp(v, -1e15, 1e15)));
}

}  // namespace

std::optional<Shading> Shading::make(const Shader& shader, const Transform& ts) {
  Shading s;
  s.shader_ = &shader;
  const auto inverse = (to_affine(ts) * to_affine(A::transform(shader))).inverse();
  // An inverse can exist and still have overflowed, so both are checked.
  if (!inverse || !inverse->is_finite()) return std::nullopt;
  s.inverse_ = *inverse;
  for (const GradientStop& stop : A::stops(shader)) {
    s.positions_.push_back(stop.position);
    s.colors_.push_back(stop.color);
  }
  // Rounded to nearest, so 0.5 gives 128. Only patterns use this byte; the other kinds scale the
  // float alpha.
  s.opacity_byte_ = static_cast<std::uint32_t>(clamp01(A::opacity(shader)) * 255.0f + 0.5f);
  return s;
}

void Shading::gradient_pixel(double t, bool valid, std::uint8_t* out) const {
  if (!valid || !std::isfinite(t)) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const float u = static_cast<float>(spread_t(t, A::spread(*shader_)));
  // The first stop past u; u between the stops before and at it.
  const auto it = std::upper_bound(positions_.begin(), positions_.end(), u);
  Color c;
  if (it == positions_.begin()) {
    c = colors_.front();
  } else if (it == positions_.end()) {
    c = colors_.back();
  } else {
    const std::size_t i = static_cast<std::size_t>(it - positions_.begin());
    const float p0 = positions_[i - 1], p1 = positions_[i];
    // upper_bound needs ascending positions and gives p0 <= u < p1, so the divisor is never zero
    // even where stops coincide. With stops at 0, 0.5, 0.5 and 1, u = 0.5 takes the second of the
    // pair, a hard edge.
    const float f = (u - p0) / (p1 - p0);
    const Color& a = colors_[i - 1];
    const Color& b = colors_[i];
    c = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
  }
  c.a = clamp01(c.a) * clamp01(A::opacity(*shader_));
  // Stops are mixed unpremultiplied, so premultiplying has to wait until alpha is final.
  const auto px = premultiply(c);
  for (int k = 0; k < 4; ++k) out[k] = px[k];
}

void Shading::row(std::int32_t x, std::int32_t y, std::int32_t n, std::uint8_t* out) const {
  const Shader& sh = *shader_;
  const geom::Affine& m = inverse_;
  const double cy = y + 0.5;
  switch (A::kind(sh)) {
    case Shader::Kind::Solid: {
      Color c = A::color(sh);
      c.a = clamp01(c.a) * clamp01(A::opacity(sh));
      const auto px = premultiply(c);
      for (std::int32_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = px[k];
      return;
    }
    case Shader::Kind::Linear: {
      const double sx = A::start(sh).x, sy = A::start(sh).y;
      const double dx = A::end(sh).x - sx, dy = A::end(sh).y - sy;
      const double len2 = dx * dx + dy * dy;
      for (std::int32_t i = 0; i < n; ++i) {
        const geom::Point p = m * geom::Point{x + i + 0.5, cy};
        // t is the projection onto the start-end line: from (0, 0) to (10, 0), the point (2.5, 7)
        // gives 25 / 100 = 0.25. Coinciding ends give 0 / 0, which gradient_pixel turns into a
        // transparent pixel.
        gradient_pixel(((p.x - sx) * dx + (p.y - sy) * dy) / len2, true, out + i * 4);
      }
      return;
    }
    case Shader::Kind::Radial: {
      const double sx = A::start(sh).x, sy = A::start(sh).y;
      const double cdx = A::end(sh).x - sx, cdy = A::end(sh).y - sy;
      const double r0 = A::r0(sh), dr = double{A::r1(sh)} - r0;
      const double a = cdx * cdx + cdy * cdy - dr * dr;
      const double scale = std::max(cdx * cdx + cdy * cdy, dr * dr);
      // Squaring the circle equation gives a·t² − 2b·t + c = 0. When a is negligible beside its
      // own terms, dividing by it would blow up, so the equation is solved as 2b·t = c.
      const bool linear = std::abs(a) <= scale * 1e-12;
      for (std::int32_t i = 0; i < n; ++i) {
        const geom::Point p = m * geom::Point{x + i + 0.5, cy};
        const double qx = p.x - sx, qy = p.y - sy;
        // |q − t·cd| = r0 + t·dr, solved for the greatest t whose radius is not negative.
        const double b = qx * cdx + qy * cdy + r0 * dr;
        const double c = qx * qx + qy * qy - r0 * r0;
        double t = 0;
        bool valid = false;
        if (linear) {
          if (b != 0) {
            t = c / (2 * b);
            valid = r0 + t * dr >= 0;
          }
        } else {
          const double disc = b * b - a * c;
          if (disc >= 0) {
            const double sq = std::sqrt(disc);
            const double t1 = (b + sq) / a, t2 = (b - sq) / a;
            // A negative a swaps the roots. For concentric circles with r0 = 0 and dr = 10, a
            // point 5 away has a = -100 and roots -0.5 and 0.5; the greater has radius 5 and wins.
            const double hi = std::max(t1, t2), lo = std::min(t1, t2);
            if (r0 + hi * dr >= 0) {
              t = hi;
              valid = true;
            } else if (r0 + lo * dr >= 0) {
              t = lo;
              valid = true;
            }
          }
        }
        gradient_pixel(t, valid, out + i * 4);
      }
      return;
    }
    case Shader::Kind::Pattern: {
      const PixmapView& img = A::image(sh);
      const std::int64_t w = img.width, h = img.height;
      const SpreadMode spread = A::spread(sh);
      auto at = [&](std::int64_t ix, std::int64_t iy) { return img.data + (iy * w + ix) * 4; };
      for (std::int32_t i = 0; i < n; ++i) {
        const geom::Point p = m * geom::Point{x + i + 0.5, cy};
        std::uint8_t* o = out + i * 4;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
          o[0] = o[1] = o[2] = o[3] = 0;
          continue;
        }
        std::uint32_t px[4];
        if (A::quality(sh) == FilterQuality::Nearest) {
          const std::uint8_t* s =
              at(spread_index(floor_to_int(p.x), w, spread), spread_index(floor_to_int(p.y), h, spread));
          for (int k = 0; k < 4; ++k) px[k] = s[k];
        } else {
          double tx = p.x - 0.5, ty = p.y - 0.5;
          if (spread == SpreadMode::Pad) {
            // At -1 or w both neighbours already resolve to the same edge pixel, so clamping there
            // loses nothing.
            tx = std::min(std::max(tx, -1.0), static_cast<double>(w));
            ty = std::min(std::max(ty, -1.0), static_cast<double>(h));
          }
          const std::int64_t fx = floor_to_int(tx), fy = floor_to_int(ty);
          // Weights are in 1/65536 and may round up to 65536 itself, which simply gives the next
          // pixel full weight.
          const std::uint64_t wx = static_cast<std::uint64_t>(std::round((tx - std::floor(tx)) * 65536.0));
          const std::uint64_t wy = static_cast<std::uint64_t>(std::round((ty - std::floor(ty)) * 65536.0));
          const std::int64_t x0 = spread_index(fx, w, spread), x1 = spread_index(fx + 1, w, spread);
          const std::int64_t y0 = spread_index(fy, h, spread), y1 = spread_index(fy + 1, h, spread);
          const std::uint8_t *p00 = at(x0, y0), *p10 = at(x1, y0), *p01 = at(x0, y1), *p11 = at(x1, y1);
          const std::uint64_t w00 = (65536 - wx) * (65536 - wy), w10 = wx * (65536 - wy), w01 = (65536 - wx) * wy,
                              w11 = wx * wy;
          // The four weights sum to 2^32, and the added constant is half of that, for rounding.
          // Values 10 and 20 at equal weight give 15.
          for (int k = 0; k < 4; ++k)
            px[k] = static_cast<std::uint32_t>(
                (p00[k] * w00 + p10[k] * w10 + p01[k] * w01 + p11[k] * w11 + 2147483648ull) >> 32);
        }
        for (int k = 0; k < 4; ++k) o[k] = static_cast<std::uint8_t>(mul255(px[k], opacity_byte_));
      }
      return;
    }
  }
}

}  // namespace platform::raster2d::detail
