#pragma once
// Elliptical arcs: the SVG endpoint form, the centre form, and their cubic approximation.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/geom/path.hpp"

namespace platform::geom {

// An arc as SVG path data writes it: from the current point to `to`, radii (rx, ry), the
// ellipse's x axis rotated by x_rotation radians, and the two flags.
struct SvgArc {
  Point from;
  Point to;
  Point radii;
  double x_rotation = 0;
  bool large_arc = false;
  bool sweep = false;
};

// An arc of the ellipse with the given centre and radii whose x axis is rotated by
// x_rotation radians: the points centre + R(x_rotation)·(rx·cos θ, ry·sin θ) for θ from
// start_angle over sweep_angle (positive: from +x towards +y).
struct Arc {
  Point center;
  Point radii;
  double start_angle = 0;
  double sweep_angle = 0;
  double x_rotation = 0;

  // The centre form of an SVG arc. Radii are taken by magnitude and scaled up when they cannot
  // reach from one end to the other, as SVG requires. None when a radius is 0, the two ends
  // coincide, or a value is not finite (SVG then draws a line, or nothing).
  static std::optional<Arc> from_svg_arc(const SvgArc& arc);

  Point point_at(double angle) const;

  // The number of cubics whose concatenation stays within tolerance of the arc: the sweep is cut
  // into n equal angles, n the smallest count whose error bound
  // max(rx, ry) · 4/27 · sin⁶(φ/4) / cos²(φ/4) (φ = |sweep| / n) is at most tolerance, at
  // least 1, and at most 2^20 (radii so large that more would be needed keep the cap).
  std::uint64_t cubic_count(double tolerance) const;
  // Piece i (0 ≤ i < n) of the arc cut into n: its two control points and its end, with the
  // control distance 4/3·tan(φ/4) of each end's tangent.
  std::array<Point, 3> cubic(std::uint64_t i, std::uint64_t n) const;
  // Appends all cubic_count(tolerance) pieces to path (the arc's start is not added).
  void append_cubics(BezPath& path, double tolerance) const;
};

// The closed outline of the axis-aligned ellipse, starting at (cx + rx, cy) and running
// from +x towards +y, in cubics within tolerance; empty when a radius is not above 0.
BezPath ellipse(Point center, Point radii, double tolerance);
inline BezPath circle(Point center, double radius, double tolerance) {
  return ellipse(center, {radius, radius}, tolerance);
}

}  // namespace platform::geom
