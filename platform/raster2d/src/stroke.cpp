/*
 * Turns a path into the outline of its stroke by converting it to a geom path in double, calling
 * geom::stroke on that, and rebuilding the result in float through PathBuilder. The result is
 * nullopt when geom::stroke gives no outline or when the builder cannot finish a path from it.
 */
#include "platform/geom/stroke.hpp"

#include <cmath>

#include "platform/raster2d/draw.hpp"

namespace platform::raster2d {

std::optional<Path> stroke(const Path& path, const Stroke& style, float resolution_scale) {
  geom::BezPath bez;
  const auto pts = path.points();
  // Index of the next unread point. Close reads none, so Move, Quad, Close reads point 0, then 1
  // and 2, and leaves k at 3.
  std::size_t k = 0;
  auto p = [&](std::size_t i) { return geom::Point{pts[i].x, pts[i].y}; };
  for (const Verb v : path.verbs()) {
    switch (v) {
      case Verb::Move: bez.move_to(p(k++)); break;
      case Verb::Line: bez.line_to(p(k++)); break;
      case Verb::Quad:
        // k moves on after the call because the order in which arguments are evaluated is
        // unspecified.
        bez.quad_to(p(k), p(k + 1));
        k += 2;
        break;
      case Verb::Cubic:
        bez.curve_to(p(k), p(k + 1), p(k + 2));
        k += 3;
        break;
      case Verb::Close: bez.close_path(); break;
    }
  }
  geom::Stroke g;
  g.width = style.width;
  g.miter_limit = style.miter_limit;
  g.cap = style.cap == LineCap::Round    ? geom::Cap::Round
          : style.cap == LineCap::Square ? geom::Cap::Square
                                         : geom::Cap::Butt;
  g.join = style.join == LineJoin::Round   ? geom::Join::Round
           : style.join == LineJoin::Bevel ? geom::Join::Bevel
                                           : geom::Join::Miter;
  g.dash_pattern.assign(style.dash_pattern.begin(), style.dash_pattern.end());
  g.dash_offset = style.dash_offset;
  // Keeps zero, negative, infinite and NaN scales out of the division below by counting them as 1.
  // A scale of 4 passes 0.0025.
  const double scale = std::isfinite(resolution_scale) && resolution_scale > 0 ? resolution_scale : 1.0;
  const auto outline = geom::stroke(bez, g, 0.01 / scale);
  if (!outline) return std::nullopt;
  PathBuilder b;
  for (const geom::PathEl& el : outline->elements()) {
    const auto f = [](double v) { return static_cast<float>(v); };
    switch (el.verb) {
      case geom::Verb::Move: b.move_to(f(el.p[0].x), f(el.p[0].y)); break;
      case geom::Verb::Line: b.line_to(f(el.p[0].x), f(el.p[0].y)); break;
      case geom::Verb::Quad: b.quad_to(f(el.p[0].x), f(el.p[0].y), f(el.p[1].x), f(el.p[1].y)); break;
      case geom::Verb::Cubic:
        b.cubic_to(f(el.p[0].x), f(el.p[0].y), f(el.p[1].x), f(el.p[1].y), f(el.p[2].x), f(el.p[2].y));
        break;
      case geom::Verb::Close: b.close(); break;
    }
  }
  return std::move(b).finish();
}

}  // namespace platform::raster2d
