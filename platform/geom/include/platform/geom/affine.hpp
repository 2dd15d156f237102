#pragma once
// Affine maps of the plane: six f64 (a, b, c, d, e, f) taking (x, y) to
// (a·x + c·y + e, b·x + d·y + f).
#include <optional>

#include "platform/geom/point.hpp"

namespace platform::geom {

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  friend constexpr bool operator==(const Affine&, const Affine&) = default;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static constexpr Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Rotation by th radians (from +x towards +y).
  static Affine rotate(double th);

  // The map that applies o first, then this one.
  friend constexpr Affine operator*(const Affine& m, const Affine& o) {
    return {m.a * o.a + m.c * o.b, m.b * o.a + m.d * o.b,       m.a * o.c + m.c * o.d,
            m.b * o.c + m.d * o.d, m.e + m.a * o.e + m.c * o.f, m.f + m.b * o.e + m.d * o.f};
  }
  friend constexpr Point operator*(const Affine& m, Point p) {
    return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
  }

  constexpr double determinant() const { return a * d - b * c; }
  // None when the determinant is exactly 0. A determinant so small that its reciprocal
  // overflows gives non-finite coefficients; callers that need finite values check them.
  std::optional<Affine> inverse() const;
  bool is_finite() const;
};

}  // namespace platform::geom
