/*
 * Converts SVG endpoint arcs to centre form and approximates arcs by cubic Béziers. append_cubics
 * gets the number of equal pieces from cubic_count, then takes each piece from cubic; the path
 * must already stand at the arc's start. ellipse runs the same steps over a full turn between its
 * own move-to and close.
 */
#include "platform/geom/arc.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::geom {
namespace {

constexpr std::uint64_t max_cubics = std::uint64_t{1} << 20;

// The error bound of one cubic for an arc of angle phi on a circle of radius r.
double cubic_error(double r, double phi) {
  const double s = std::sin(phi / 4), c = std::cos(phi / 4);
  const double s2 = s * s;
  return r * (4.0 / 27.0) * (s2 * s2 * s2) / (c * c);
}

// Signed angle from u to v, within -π..π.
double angle_between(Point u, Point v) { return std::atan2(cross(u, v), dot(u, v)); }

}  // namespace

std::optional<Arc> Arc::from_svg_arc(const SvgArc& arc) {
  if (!is_finite(arc.from) || !is_finite(arc.to) || !is_finite(arc.radii) || !std::isfinite(arc.x_rotation))
    return std::nullopt;
  double rx = std::abs(arc.radii.x), ry = std::abs(arc.radii.y);
  if (rx == 0 || ry == 0 || arc.from == arc.to) return std::nullopt;
  const double cos_phi = std::cos(arc.x_rotation), sin_phi = std::sin(arc.x_rotation);
  const double hx = (arc.from.x - arc.to.x) * 0.5, hy = (arc.from.y - arc.to.y) * 0.5;
  // The start point in the ellipse's own frame, relative to the chord's midpoint.
  const double x1 = cos_phi * hx + sin_phi * hy;
  const double y1 = -sin_phi * hx + cos_phi * hy;
  // The squared length of the half chord once the ellipse is scaled to a unit circle. Above 1 the
  // ends are too far apart: radii 1 with ends 4 apart give 4, so both radii double.
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    const double k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
  const double num = rx2 * ry2 - den;
  // After the radii are scaled up, num is 0 but for rounding; the clamp keeps a slightly negative
  // value from turning into NaN.
  double coef = den > 0 ? std::sqrt(std::max(num / den, 0.0)) : 0.0;
  // Two centres fit, one on each side of the chord, and the flags pick one. From (1, 0) to (0, 1)
  // with radii 1, sweep alone gives (0, 0), equal flags give (1, 1).
  if (arc.large_arc == arc.sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry;
  const double cy1 = -coef * ry * x1 / rx;
  Arc out;
  out.radii = {rx, ry};
  out.x_rotation = arc.x_rotation;
  out.center = {cos_phi * cx1 - sin_phi * cy1 + (arc.from.x + arc.to.x) * 0.5,
                sin_phi * cx1 + cos_phi * cy1 + (arc.from.y + arc.to.y) * 0.5};
  const Point u{(x1 - cx1) / rx, (y1 - cy1) / ry};
  const Point v{(-x1 - cx1) / rx, (-y1 - cy1) / ry};
  out.start_angle = std::atan2(u.y, u.x);
  double sweep = angle_between(u, v);
  // The angle is the shorter way round; where its sign disagrees with the sweep flag, a full turn
  // is taken off or added, so π/2 without sweep becomes -3π/2.
  if (!arc.sweep && sweep > 0) sweep -= 2 * std::numbers::pi;
  if (arc.sweep && sweep < 0) sweep += 2 * std::numbers::pi;
  out.sweep_angle = sweep;
  // Finite input can still overflow in the squares above.
  if (!is_finite(out.center) || !is_finite(out.radii) || !std::isfinite(out.start_angle) ||
      !std::isfinite(out.sweep_angle))
    return std::nullopt;
  return out;
}

Point Arc::point_at(double angle) const {
  const double cr = std::cos(x_rotation), sr = std::sin(x_rotation);
  const double x = radii.x * std::cos(angle), y = radii.y * std::sin(angle);
  return {center.x + cr * x - sr * y, center.y + sr * x + cr * y};
}

std::uint64_t Arc::cubic_count(double tolerance) const {
  const double sweep = std::abs(sweep_angle);
  const double r = std::max(std::abs(radii.x), std::abs(radii.y));
  // Never more than a quarter turn per cubic.
  double n = std::max(1.0, std::ceil(sweep / (std::numbers::pi / 2)));
  // Checked before the cast, since converting an out-of-range double to an integer is undefined.
  if (!std::isfinite(n) || n >= static_cast<double>(max_cubics)) return max_cubics;
  if (!(tolerance > 0) || !(r > 0) || !std::isfinite(r)) return static_cast<std::uint64_t>(n);
  // The bound behaves as r·x⁶·(4/27) for x = φ/4 small: start from that estimate.
  const double x = std::pow(27.0 * tolerance / (4.0 * r), 1.0 / 6.0);
  n = std::max(n, std::ceil(sweep / (4 * x)));
  if (!(n < static_cast<double>(max_cubics))) return max_cubics;
  auto count = static_cast<std::uint64_t>(n);
  // The estimate is approximate, so the loops step to the smallest count that meets the bound,
  // never below the quarter-turn minimum. A full unit circle at tolerance 0.0001 gives 6.
  const std::uint64_t least = static_cast<std::uint64_t>(std::max(1.0, std::ceil(sweep / (std::numbers::pi / 2))));
  while (count < max_cubics && cubic_error(r, sweep / static_cast<double>(count)) > tolerance) ++count;
  while (count > least && cubic_error(r, sweep / static_cast<double>(count - 1)) <= tolerance) --count;
  return count;
}

std::array<Point, 3> Arc::cubic(std::uint64_t i, std::uint64_t n) const {
  const double step = sweep_angle / static_cast<double>(n);
  const double a0 = start_angle + sweep_angle * (static_cast<double>(i) / static_cast<double>(n));
  // Computed as the next piece computes its start, so neighbours meet.
  const double a1 = i + 1 == n ? start_angle + sweep_angle
                               : start_angle + sweep_angle * (static_cast<double>(i + 1) / static_cast<double>(n));
  // Carries the sign of the sweep, so backward arcs get reversed tangents; a quarter turn gives
  // about 0.5523.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const double cr = std::cos(x_rotation), sr = std::sin(x_rotation);
  auto tangent = [&](double a) {
    const double x = -radii.x * std::sin(a), y = radii.y * std::cos(a);
    return Point{cr * x - sr * y, sr * x + cr * y};
  };
  const Point p0 = point_at(a0), p1 = point_at(a1);
  return {p0 + tangent(a0) * k, p1 - tangent(a1) * k, p1};
}

void Arc::append_cubics(BezPath& path, double tolerance) const {
  const std::uint64_t n = cubic_count(tolerance);
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto c = cubic(i, n);
    path.curve_to(c[0], c[1], c[2]);
  }
}

BezPath ellipse(Point center, Point radii, double tolerance) {
  BezPath path;
  // The negated tests also reject NaN radii.
  if (!(radii.x > 0) || !(radii.y > 0)) return path;
  const Arc arc{center, radii, 0, 2 * std::numbers::pi, 0};
  path.move_to(arc.point_at(0));
  arc.append_cubics(path, tolerance);
  path.close_path();
  return path;
}

}  // namespace platform::geom
