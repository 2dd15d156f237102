#pragma once
// Path elements in f64 and the segments they describe.
//
// A path is a list of elements: move-to, line-to, quadratic (control, end), cubic (two
// controls, end) and close. Its segments are the lines and curves between points: each starts
// at the current point, which is the last element's end point, the subpath's start after a
// close, and (0, 0) before any move-to. A close whose subpath does not end at its start adds
// the closing line.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/geom/affine.hpp"
#include "platform/geom/point.hpp"

namespace platform::geom {

enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

struct PathEl {
  Verb verb = Verb::Close;
  // Move, Line: p[0]. Quad: control p[0], end p[1]. Cubic: controls p[0], p[1], end p[2].
  Point p[3]{};

  static constexpr PathEl move_to(Point a) { return {Verb::Move, {a, {}, {}}}; }
  static constexpr PathEl line_to(Point a) { return {Verb::Line, {a, {}, {}}}; }
  static constexpr PathEl quad_to(Point c, Point a) { return {Verb::Quad, {c, a, {}}}; }
  static constexpr PathEl curve_to(Point c1, Point c2, Point a) { return {Verb::Cubic, {c1, c2, a}}; }
  static constexpr PathEl close() { return {Verb::Close, {}}; }

  // The points this element carries (0 for close).
  constexpr int point_count() const {
    switch (verb) {
      case Verb::Move:
      case Verb::Line: return 1;
      case Verb::Quad: return 2;
      case Verb::Cubic: return 3;
      case Verb::Close: return 0;
    }
    return 0;
  }
  friend constexpr bool operator==(const PathEl& l, const PathEl& r) {
    if (l.verb != r.verb) return false;
    for (int i = 0; i < l.point_count(); ++i)
      if (l.p[i] != r.p[i]) return false;
    return true;
  }
};

// The nearest point of a segment: its parameter and its squared distance.
struct Nearest {
  double t = 0;
  double distance_sq = 0;
};

// One line, quadratic or cubic Bézier segment: p[0] is its start and p[order] its end.
struct PathSeg {
  enum class Kind : std::uint8_t { Line = 1, Quad = 2, Cubic = 3 };
  Kind kind = Kind::Line;
  Point p[4]{};

  static constexpr PathSeg line(Point a, Point b) { return {Kind::Line, {a, b, {}, {}}}; }
  static constexpr PathSeg quad(Point a, Point c, Point b) { return {Kind::Quad, {a, c, b, {}}}; }
  static constexpr PathSeg cubic(Point a, Point c1, Point c2, Point b) { return {Kind::Cubic, {a, c1, c2, b}}; }

  constexpr int order() const { return static_cast<int>(kind); }
  constexpr Point start() const { return p[0]; }
  constexpr Point end() const { return p[order()]; }
  friend constexpr bool operator==(const PathSeg& l, const PathSeg& r) {
    if (l.kind != r.kind) return false;
    for (int i = 0; i <= l.order(); ++i)
      if (l.p[i] != r.p[i]) return false;
    return true;
  }

  Point eval(double t) const;
  // The derivative with respect to t.
  Point deriv(double t) const;
  // The part between parameters t0 and t1 (t1 < t0 runs backwards); its ends are the exact
  // points eval(t0), eval(t1), and the segment's own end points for t = 0 and 1.
  PathSeg subsegment(double t0, double t1) const;
  PathSeg reversed() const;
  PathSeg transformed(const Affine& m) const;
  // The exact extent of the curve (not of its control points).
  Rect bounding_box() const;
  // The length, within accuracy (absolute) of the true value.
  double arclen(double accuracy) const;
  // The parameter at which the length from the start reaches s (clamped to 0..1), found to
  // within accuracy of length.
  double inv_arclen(double s, double accuracy) const;
  // The point of the segment nearest to q, with a distance within accuracy of the true one.
  Nearest nearest(Point q, double accuracy) const;
  // The signed number of times the segment crosses the ray from q towards +x: +1 for each
  // crossing going towards +y, -1 towards -y. Ends count half-open ([y0, y1)), so that the
  // crossings of a closed chain of segments sum to its winding number around q.
  int winding(Point q) const;
  // How many equal steps in t flatten the segment so that no chord strays from the curve by
  // more than tolerance: 1 for a line; at most max_pieces.
  std::uint32_t flatten_count(double tolerance, std::uint32_t max_pieces = 4096) const;
};

// The length along one segment as a table of pieces, each measured once, for many look-ups of
// the parameter at a length (dashing). A curve is cut into at most a few hundred pieces however
// hostile its numbers, so measuring and every look-up cost a bounded number of steps.
class ArcLengths {
 public:
  ArcLengths(const PathSeg& s, double accuracy);
  // The whole length, within accuracy of the true value.
  double total() const { return cum_.back(); }
  // The parameter at which the length from the start reaches s (clamped to 0..1), within
  // accuracy of length.
  double param_at(double s) const;

 private:
  PathSeg seg_;
  double accuracy_;
  std::vector<double> ts_;   // piece boundaries, 0 first and 1 last
  std::vector<double> cum_;  // the length from the start up to each boundary
};

// Walks the segments of a list of elements, with the closing lines.
class SegmentIter {
 public:
  explicit SegmentIter(std::span<const PathEl> els) : els_(els) {}
  std::optional<PathSeg> next();

 private:
  std::span<const PathEl> els_;
  std::size_t i_ = 0;
  Point start_{};
  Point last_{};
};

class BezPath {
 public:
  BezPath() = default;
  explicit BezPath(std::vector<PathEl> els) : els_(std::move(els)) {}

  void move_to(Point a) { els_.push_back(PathEl::move_to(a)); }
  void line_to(Point a) { els_.push_back(PathEl::line_to(a)); }
  void quad_to(Point c, Point a) { els_.push_back(PathEl::quad_to(c, a)); }
  void curve_to(Point c1, Point c2, Point a) { els_.push_back(PathEl::curve_to(c1, c2, a)); }
  void close_path() { els_.push_back(PathEl::close()); }
  void push(const PathEl& el) { els_.push_back(el); }
  void append(const BezPath& o) { els_.insert(els_.end(), o.els_.begin(), o.els_.end()); }
  void reserve(std::size_t n) { els_.reserve(n); }

  std::span<const PathEl> elements() const { return els_; }
  std::size_t size() const { return els_.size(); }
  // The elements room is held for (for memory accounting).
  std::size_t capacity() const { return els_.capacity(); }
  bool empty() const { return els_.empty(); }
  SegmentIter segments() const { return SegmentIter(els_); }
  friend bool operator==(const BezPath&, const BezPath&) = default;

  // Every point of every element mapped by m.
  BezPath transformed(const Affine& m) const;
  // The exact extent of the segments, together with every move-to point; none for a path
  // without elements.
  std::optional<Rect> bounding_box() const;
  // The winding number of the path around q, every subpath taken as closed. A point on the
  // outline may count either way; callers that care test the distance to the outline.
  int winding(Point q) const;
  // The signed area enclosed, every subpath taken as closed: positive when the outline runs
  // from +x towards +y (clockwise on a y-down screen).
  double signed_area() const;

 private:
  std::vector<PathEl> els_;
};

}  // namespace platform::geom
