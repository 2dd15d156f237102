#include "platform/geom/path.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::geom {
namespace {

// Gauss-Legendre nodes and weights of order 8 on [-1, 1].
constexpr std::array<double, 4> gl_x = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
constexpr std::array<double, 4> gl_w = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

double speed_integral(const PathSeg& s, double a, double b) {
  const double half = (b - a) * 0.5, mid = (a + b) * 0.5;
  double sum = 0;
  for (std::size_t i = 0; i < gl_x.size(); ++i) {
    sum += gl_w[i] * (length(s.deriv(mid - half * gl_x[i])) + length(s.deriv(mid + half * gl_x[i])));
  }
  return sum * half;
}

// Curves are measured in at most this many pieces (a bound on the work for hostile numbers:
// 1e30 coordinates, near-cusps); ordinary curves need one to a dozen.
constexpr int max_length_splits = 256;

// Cuts [a, b] in halves until the two halves agree with the whole within accuracy (or within
// the precision of a double), then hands each half to emit(end, length) in order.
template <typename Emit>
void adaptive_length(const PathSeg& s, double a, double b, double whole, double accuracy, int depth, int& splits,
                     Emit& emit) {
  const double m = (a + b) * 0.5;
  const double left = speed_integral(s, a, m), right = speed_integral(s, m, b);
  const double halves = left + right;
  const bool settled = std::abs(halves - whole) <= std::max(accuracy, std::abs(halves) * 1e-13);
  if (!std::isfinite(halves) || settled || depth >= 24 || splits >= max_length_splits || !(m > a && m < b)) {
    emit(m, left);
    emit(b, right);
    return;
  }
  ++splits;
  adaptive_length(s, a, m, left, accuracy * 0.5, depth + 1, splits, emit);
  adaptive_length(s, m, b, right, accuracy * 0.5, depth + 1, splits, emit);
}

// Roots of a·t² + b·t + c in (0, 1), appended to out.
void unit_roots(double a, double b, double c, std::vector<double>& out) {
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out.push_back(t);
  };
  const double scale = std::max({std::abs(a), std::abs(b), std::abs(c)});
  if (scale == 0 || !std::isfinite(scale)) return;
  if (std::abs(a) <= scale * 1e-12) {
    if (b != 0) keep(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double sq = std::sqrt(disc);
  // The form without cancellation for the larger root, Vieta for the other.
  const double q = -0.5 * (b + (b >= 0 ? sq : -sq));
  keep(q / a);
  if (q != 0) keep(c / q);
}

// The parameters in (0, 1) where the derivative of one coordinate vanishes.
void extrema_of(const PathSeg& s, double Point::*axis, std::vector<double>& out) {
  const auto v = [&](int i) { return s.p[i].*axis; };
  if (s.kind == PathSeg::Kind::Quad) {
    const double den = v(0) - 2 * v(1) + v(2);
    if (den != 0) {
      const double t = (v(0) - v(1)) / den;
      if (t > 0 && t < 1) out.push_back(t);
    }
  } else if (s.kind == PathSeg::Kind::Cubic) {
    const double a = v(3) - 3 * v(2) + 3 * v(1) - v(0);
    const double b = 2 * (v(2) - 2 * v(1) + v(0));
    const double c = v(1) - v(0);
    unit_roots(a, b, c, out);
  }
}

Rect control_box(const PathSeg& s) {
  Rect r = Rect::of_point(s.p[0]);
  for (int i = 1; i <= s.order(); ++i) r = r.with_point(s.p[i]);
  return r;
}

double box_distance_sq(const Rect& r, Point q) {
  const double dx = std::max({r.x0 - q.x, 0.0, q.x - r.x1});
  const double dy = std::max({r.y0 - q.y, 0.0, q.y - r.y1});
  return dx * dx + dy * dy;
}

// The largest distance of the inner control points from the chord.
double chord_deviation(const PathSeg& s) {
  const Point a = s.start(), b = s.end(), d = b - a;
  const double len = length(d);
  double worst = 0;
  for (int i = 1; i < s.order(); ++i) {
    const double dist = len > 0 ? std::abs(cross(d, s.p[i] - a)) / len : length(s.p[i] - a);
    worst = std::max(worst, dist);
  }
  return worst;
}

// The parameter of the point of segment a-b nearest to q.
double project_on_line(Point a, Point b, Point q) {
  const Point d = b - a;
  const double len2 = dot(d, d);
  if (!(len2 > 0)) return 0;
  return std::clamp(dot(q - a, d) / len2, 0.0, 1.0);
}

void nearest_rec(const PathSeg& whole, const PathSeg& part, double t0, double t1, Point q, double accuracy, int depth,
                 Nearest& best) {
  if (box_distance_sq(control_box(part), q) >= best.distance_sq) return;
  if (depth >= 60 || chord_deviation(part) <= accuracy * 0.5) {
    const double t = t0 + (t1 - t0) * project_on_line(part.start(), part.end(), q);
    const Point d = whole.eval(t) - q;
    const double d2 = dot(d, d);
    if (d2 < best.distance_sq) best = {t, d2};
    return;
  }
  const double m = (t0 + t1) * 0.5;
  const PathSeg left = whole.subsegment(t0, m), right = whole.subsegment(m, t1);
  if (box_distance_sq(control_box(left), q) <= box_distance_sq(control_box(right), q)) {
    nearest_rec(whole, left, t0, m, q, accuracy, depth + 1, best);
    nearest_rec(whole, right, m, t1, q, accuracy, depth + 1, best);
  } else {
    nearest_rec(whole, right, m, t1, q, accuracy, depth + 1, best);
    nearest_rec(whole, left, t0, m, q, accuracy, depth + 1, best);
  }
}

int line_winding(Point a, Point b, Point q) {
  if (a.y <= q.y && q.y < b.y) {
    const double x = a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y);
    return x > q.x ? 1 : 0;
  }
  if (b.y <= q.y && q.y < a.y) {
    const double x = a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y);
    return x > q.x ? -1 : 0;
  }
  return 0;
}

// The crossing of a piece of s on [t0, t1] along which y is monotonic.
int monotonic_winding(const PathSeg& s, double t0, double t1, Point q) {
  const Point a = s.eval(t0), b = s.eval(t1);
  int sign;
  if (a.y <= q.y && q.y < b.y) {
    sign = 1;
  } else if (b.y <= q.y && q.y < a.y) {
    sign = -1;
  } else {
    return 0;
  }
  // Bisection for y(t) = q.y; y rises with t when sign is 1.
  double lo = t0, hi = t1;
  for (int i = 0; i < 64 && lo < hi; ++i) {
    const double m = (lo + hi) * 0.5;
    if (m <= lo || m >= hi) break;
    const bool below = s.eval(m).y < q.y;
    if (below == (sign > 0)) {
      lo = m;
    } else {
      hi = m;
    }
  }
  return s.eval((lo + hi) * 0.5).x > q.x ? sign : 0;
}

}  // namespace

Point PathSeg::eval(double t) const {
  const double mt = 1 - t;
  switch (kind) {
    case Kind::Line: return lerp(p[0], p[1], t);
    case Kind::Quad: return p[0] * (mt * mt) + p[1] * (2 * mt * t) + p[2] * (t * t);
    case Kind::Cubic:
      return p[0] * (mt * mt * mt) + p[1] * (3 * mt * mt * t) + p[2] * (3 * mt * t * t) + p[3] * (t * t * t);
  }
  return p[0];
}

Point PathSeg::deriv(double t) const {
  const double mt = 1 - t;
  switch (kind) {
    case Kind::Line: return p[1] - p[0];
    case Kind::Quad: return (p[1] - p[0]) * (2 * mt) + (p[2] - p[1]) * (2 * t);
    case Kind::Cubic: return (p[1] - p[0]) * (3 * mt * mt) + (p[2] - p[1]) * (6 * mt * t) + (p[3] - p[2]) * (3 * t * t);
  }
  return {};
}

PathSeg PathSeg::subsegment(double t0, double t1) const {
  const Point a = t0 == 0 ? p[0] : t0 == 1 ? end() : eval(t0);
  const Point b = t1 == 0 ? p[0] : t1 == 1 ? end() : eval(t1);
  const double dt = t1 - t0;
  switch (kind) {
    case Kind::Line: return line(a, b);
    case Kind::Quad: return quad(a, a + deriv(t0) * (dt * 0.5), b);
    case Kind::Cubic: return cubic(a, a + deriv(t0) * (dt / 3), b - deriv(t1) * (dt / 3), b);
  }
  return *this;
}

PathSeg PathSeg::reversed() const {
  PathSeg r = *this;
  for (int i = 0; i <= order(); ++i) r.p[i] = p[order() - i];
  return r;
}

PathSeg PathSeg::transformed(const Affine& m) const {
  PathSeg r = *this;
  for (int i = 0; i <= order(); ++i) r.p[i] = m * p[i];
  return r;
}

Rect PathSeg::bounding_box() const {
  Rect r = Rect::of_point(start()).with_point(end());
  if (kind == Kind::Line) return r;
  std::vector<double> ts;
  extrema_of(*this, &Point::x, ts);
  extrema_of(*this, &Point::y, ts);
  for (const double t : ts) r = r.with_point(eval(t));
  return r;
}

namespace {

// Measures s piece by piece: emit(end, length) for each piece in order.
template <typename Emit>
void measure(const PathSeg& s, double accuracy, Emit&& emit) {
  if (s.kind == PathSeg::Kind::Line) {
    emit(1.0, length(s.p[1] - s.p[0]));
    return;
  }
  // The speed is smooth except where the derivative vanishes (a cusp), which happens only
  // where both coordinates turn: cutting at the turning points of x and y puts every cusp at
  // the end of a piece, where the quadrature does not mistake it.
  std::vector<double> ts{0};
  extrema_of(s, &Point::x, ts);
  extrema_of(s, &Point::y, ts);
  std::sort(ts.begin() + 1, ts.end());
  ts.push_back(1);
  const double piece_accuracy = std::max(accuracy, 1e-15) / static_cast<double>(ts.size() - 1);
  int splits = 0;
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
    if (!(ts[i + 1] > ts[i])) continue;
    const double whole = speed_integral(s, ts[i], ts[i + 1]);
    adaptive_length(s, ts[i], ts[i + 1], whole, piece_accuracy, 0, splits, emit);
  }
}

}  // namespace

double PathSeg::arclen(double accuracy) const {
  double sum = 0;
  measure(*this, accuracy, [&](double, double len) { sum += len; });
  return sum;
}

double PathSeg::inv_arclen(double s, double accuracy) const {
  if (!(s > 0)) return 0;
  if (kind == Kind::Line) {
    const double len = length(p[1] - p[0]);
    return len > 0 ? std::min(s / len, 1.0) : 1.0;
  }
  return ArcLengths(*this, accuracy).param_at(s);
}

ArcLengths::ArcLengths(const PathSeg& s, double accuracy) : seg_(s), accuracy_(accuracy), ts_{0}, cum_{0} {
  // The table takes a quarter of the error; the search inside a piece the rest.
  measure(s, accuracy * 0.25, [&](double end, double len) {
    ts_.push_back(end);
    cum_.push_back(cum_.back() + len);
  });
  ts_.back() = 1;
}

double ArcLengths::param_at(double s) const {
  if (!(s > 0)) return 0;
  if (!(s < total())) return 1;
  if (seg_.kind == PathSeg::Kind::Line) return std::min(s / total(), 1.0);
  // The piece that holds s, then halving inside it, each half measured by one quadrature
  // (a piece's speed is smooth enough for that: it passed the adaptive test).
  const auto it = std::lower_bound(cum_.begin() + 1, cum_.end(), s);
  const std::size_t i = static_cast<std::size_t>(it - cum_.begin()) - 1;
  double lo = ts_[i], hi = ts_[i + 1], at_lo = cum_[i];
  double span = cum_[i + 1] - cum_[i];  // the length of [lo, hi]
  const double stop = accuracy_ * 0.5;
  for (int k = 0; k < 64 && span > stop; ++k) {
    const double m = (lo + hi) * 0.5;
    if (!(m > lo && m < hi)) break;
    const double left = speed_integral(seg_, lo, m);
    if (at_lo + left < s) {
      lo = m;
      at_lo += left;
      span -= left;
    } else {
      hi = m;
      span = left;
    }
  }
  return (lo + hi) * 0.5;
}

Nearest PathSeg::nearest(Point q, double accuracy) const {
  if (kind == Kind::Line) {
    const double t = project_on_line(p[0], p[1], q);
    const Point d = eval(t) - q;
    return {t, dot(d, d)};
  }
  Nearest best{0, dot(p[0] - q, p[0] - q)};
  const double d_end = dot(end() - q, end() - q);
  if (d_end < best.distance_sq) best = {1, d_end};
  nearest_rec(*this, *this, 0, 1, q, std::max(accuracy, 1e-15), 0, best);
  return best;
}

int PathSeg::winding(Point q) const {
  if (kind == Kind::Line) return line_winding(p[0], p[1], q);
  // Cut into pieces along which y is monotonic.
  const Rect box = control_box(*this);
  if (q.y < box.y0 || q.y > box.y1 || q.x >= box.x1) return 0;
  std::vector<double> ts{0};
  extrema_of(*this, &Point::y, ts);
  std::sort(ts.begin() + 1, ts.end());
  ts.push_back(1);
  int sum = 0;
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) sum += monotonic_winding(*this, ts[i], ts[i + 1], q);
  return sum;
}

std::uint32_t PathSeg::flatten_count(double tolerance, std::uint32_t max_pieces) const {
  if (kind == Kind::Line) return 1;
  double m = 0, factor = 0;
  if (kind == Kind::Quad) {
    m = length(p[0] - p[1] * 2 + p[2]);
    factor = 0.25;
  } else {
    m = std::max(length(p[0] - p[1] * 2 + p[2]), length(p[1] - p[2] * 2 + p[3]));
    factor = 0.75;
  }
  const double n = std::ceil(std::sqrt(factor * m / tolerance));
  if (!(n >= 1)) return 1;
  if (n >= max_pieces) return max_pieces;
  return static_cast<std::uint32_t>(n);
}

std::optional<PathSeg> SegmentIter::next() {
  while (i_ < els_.size()) {
    const PathEl& el = els_[i_++];
    switch (el.verb) {
      case Verb::Move: start_ = last_ = el.p[0]; break;
      case Verb::Line: {
        const PathSeg s = PathSeg::line(last_, el.p[0]);
        last_ = el.p[0];
        return s;
      }
      case Verb::Quad: {
        const PathSeg s = PathSeg::quad(last_, el.p[0], el.p[1]);
        last_ = el.p[1];
        return s;
      }
      case Verb::Cubic: {
        const PathSeg s = PathSeg::cubic(last_, el.p[0], el.p[1], el.p[2]);
        last_ = el.p[2];
        return s;
      }
      case Verb::Close:
        if (last_ != start_) {
          const PathSeg s = PathSeg::line(last_, start_);
          last_ = start_;
          return s;
        }
        break;
    }
  }
  return std::nullopt;
}

BezPath BezPath::transformed(const Affine& m) const {
  BezPath out = *this;
  for (PathEl& el : out.els_)
    for (int i = 0; i < el.point_count(); ++i) el.p[i] = m * el.p[i];
  return out;
}

std::optional<Rect> BezPath::bounding_box() const {
  if (els_.empty()) return std::nullopt;
  std::optional<Rect> r;
  auto add = [&](const Rect& b) { r = r ? r->united(b) : b; };
  for (const PathEl& el : els_)
    if (el.verb == Verb::Move) add(Rect::of_point(el.p[0]));
  SegmentIter it(els_);
  while (auto s = it.next()) add(s->bounding_box());
  if (!r) r = Rect{};  // only closes: the path never left (0, 0)
  return r;
}

namespace {

// Visits every segment, with the closing line of every subpath that does not close itself.
template <class F>
void closed_segments(std::span<const PathEl> els, F&& visit) {
  Point start{}, last{};
  bool open = false;
  auto finish = [&] {
    if (open && last != start) visit(PathSeg::line(last, start));
    open = false;
  };
  for (const PathEl& el : els) {
    switch (el.verb) {
      case Verb::Move:
        finish();
        start = last = el.p[0];
        break;
      case Verb::Line:
        visit(PathSeg::line(last, el.p[0]));
        last = el.p[0];
        open = true;
        break;
      case Verb::Quad:
        visit(PathSeg::quad(last, el.p[0], el.p[1]));
        last = el.p[1];
        open = true;
        break;
      case Verb::Cubic:
        visit(PathSeg::cubic(last, el.p[0], el.p[1], el.p[2]));
        last = el.p[2];
        open = true;
        break;
      case Verb::Close:
        finish();
        last = start;
        break;
    }
  }
  finish();
}

}  // namespace

int BezPath::winding(Point q) const {
  int sum = 0;
  closed_segments(els_, [&](const PathSeg& s) { sum += s.winding(q); });
  return sum;
}

double BezPath::signed_area() const {
  // x·y' − y·x' is a polynomial of degree at most 5 along a cubic: three Gauss-Legendre nodes
  // integrate it exactly.
  constexpr double x3[3] = {-0.7745966692414834, 0, 0.7745966692414834};
  constexpr double w3[3] = {0.5555555555555556, 0.8888888888888888, 0.5555555555555556};
  double sum = 0;
  closed_segments(els_, [&](const PathSeg& s) {
    if (s.kind == PathSeg::Kind::Line) {
      sum += cross(s.p[0], s.p[1]);
      return;
    }
    double part = 0;
    for (int i = 0; i < 3; ++i) {
      const double t = 0.5 + 0.5 * x3[i];
      part += w3[i] * cross(s.eval(t), s.deriv(t));
    }
    sum += part * 0.5;
  });
  return sum * 0.5;
}

}  // namespace platform::geom
