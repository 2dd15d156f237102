#pragma once
// Points, vectors and axis-aligned rectangles in f64, the value types of the curve library.
#include <algorithm>
#include <cmath>

namespace platform::geom {

struct Point {
  double x = 0;
  double y = 0;

  friend constexpr bool operator==(const Point&, const Point&) = default;
  friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
  friend constexpr Point operator*(double s, Point a) { return {a.x * s, a.y * s}; }
  friend constexpr Point operator-(Point a) { return {-a.x, -a.y}; }
};

constexpr double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
// The z component of the cross product: positive when b turns from a towards +y.
constexpr double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
inline double length(Point a) { return std::hypot(a.x, a.y); }
constexpr Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
inline bool is_finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// [x0, x1] x [y0, y1], closed; x0 <= x1 and y0 <= y1 for every rectangle the library makes.
struct Rect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;

  static constexpr Rect of_point(Point p) { return {p.x, p.y, p.x, p.y}; }
  // The smallest rectangle holding both.
  constexpr Rect united(const Rect& o) const {
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  constexpr Rect with_point(Point p) const { return united(of_point(p)); }
};

}  // namespace platform::geom
