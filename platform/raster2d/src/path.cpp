/*
 * Builds paths as two lists read in step: a Move or Line verb takes one point, Quad two, Cubic
 * three and Close none. PathBuilder keeps the lists matched by pushing each verb with its points.
 * finish() and transform() refuse points that are not finite and store fresh bounds with the path.
 */
#include "platform/raster2d/path.hpp"

#include <algorithm>
#include <cmath>

namespace platform::raster2d {
namespace {

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Needs at least one point. Control points count, so the box can be larger than the curve itself.
RectF bounds_of(const std::vector<Point>& pts) {
  RectF r{pts.front().x, pts.front().y, pts.front().x, pts.front().y};
  for (const Point& p : pts) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

}  // namespace

// The result applies o first, then this transform: a scale by 2 after a shift by 5 gets e = 10,
// taking x = 1 to 12. Products are summed in double and rounded to float once.
Transform Transform::then_after(const Transform& o) const {
  const double ma = a, mb = b, mc = c, md = d, me = e, mf = f;
  return {static_cast<float>(ma * o.a + mc * o.b),      static_cast<float>(mb * o.a + md * o.b),
          static_cast<float>(ma * o.c + mc * o.d),      static_cast<float>(mb * o.c + md * o.d),
          static_cast<float>(me + ma * o.e + mc * o.f), static_cast<float>(mf + mb * o.e + md * o.f)};
}

bool Transform::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
         std::isfinite(f);
}

std::optional<Path> Path::transform(const Transform& ts) const {
  Path out = *this;
  for (Point& p : out.points_) {
    const double x = p.x, y = p.y;
    p = {static_cast<float>(ts.a * x + ts.c * y + ts.e), static_cast<float>(ts.b * x + ts.d * y + ts.f)};
    if (!finite(p)) return std::nullopt;
  }
  out.bounds_ = bounds_of(out.points_);
  return out;
}

void PathBuilder::move_to(float x, float y) {
  // Of several moves in a row only the last stays.
  if (!verbs_.empty() && verbs_.back() == Verb::Move) {
    points_.back() = {x, y};
  } else {
    verbs_.push_back(Verb::Move);
    points_.push_back({x, y});
  }
  move_ = {x, y};
  open_ = true;
}

// After a close, a segment without its own move starts a new outline at the point of the last
// move.
void PathBuilder::inject_move() {
  if (open_) return;
  verbs_.push_back(Verb::Move);
  points_.push_back(move_);
  open_ = true;
}

void PathBuilder::line_to(float x, float y) {
  inject_move();
  verbs_.push_back(Verb::Line);
  points_.push_back({x, y});
}

void PathBuilder::quad_to(float x1, float y1, float x, float y) {
  inject_move();
  verbs_.push_back(Verb::Quad);
  points_.push_back({x1, y1});
  points_.push_back({x, y});
}

void PathBuilder::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
  inject_move();
  verbs_.push_back(Verb::Cubic);
  points_.push_back({x1, y1});
  points_.push_back({x2, y2});
  points_.push_back({x, y});
}

void PathBuilder::close() {
  if (verbs_.empty() || verbs_.back() == Verb::Close) return;
  verbs_.push_back(Verb::Close);
  open_ = false;
}

std::optional<Path> PathBuilder::finish() && {
  // A trailing move draws nothing; dropping it first keeps its point out of the bounds and the
  // finiteness check.
  if (!verbs_.empty() && verbs_.back() == Verb::Move) {
    verbs_.pop_back();
    points_.pop_back();
  }
  if (std::none_of(verbs_.begin(), verbs_.end(), [](Verb v) { return v != Verb::Move; })) return std::nullopt;
  if (!std::all_of(points_.begin(), points_.end(), finite)) return std::nullopt;
  Path path;
  path.verbs_ = std::move(verbs_);
  path.points_ = std::move(points_);
  path.bounds_ = bounds_of(path.points_);
  return path;
}

std::optional<Path> PathBuilder::from_rect(RectF r) {
  // The negated comparisons also turn away NaN sides, which would pass a plain "right <= left"
  // test.
  if (!(r.right > r.left) || !(r.bottom > r.top)) return std::nullopt;
  PathBuilder b;
  b.move_to(r.left, r.top);
  b.line_to(r.right, r.top);
  b.line_to(r.right, r.bottom);
  b.line_to(r.left, r.bottom);
  b.close();
  return std::move(b).finish();
}

}  // namespace platform::raster2d
