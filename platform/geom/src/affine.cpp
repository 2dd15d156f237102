/*
 * Builds rotations, inverts maps and tests their coefficients for finiteness.
 */
#include "platform/geom/affine.hpp"

#include <cmath>

namespace platform::geom {

Affine Affine::rotate(double th) {
  const double s = std::sin(th), c = std::cos(th);
  return {c, s, -s, c, 0, 0};
}

std::optional<Affine> Affine::inverse() const {
  const double det = determinant();
  if (det == 0) return std::nullopt;
  const double inv = 1.0 / det;
  // The last two terms are the inverted linear part applied to (-e, -f): scaling by 2 with e = 6
  // inverts to e = -3.
  return Affine{d * inv, -b * inv, -c * inv, a * inv, (c * f - d * e) * inv, (b * e - a * f) * inv};
}

bool Affine::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
         std::isfinite(f);
}

}  // namespace platform::geom
