#include "platform/geom/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "platform/geom/arc.hpp"

namespace platform::geom {
namespace {

constexpr double pi = std::numbers::pi;
// Round joins and caps never use more cubics than this, whatever the width.
constexpr std::uint64_t max_arc_cubics = 1024;
// Curves are cut at most this deep (2^12 pieces).
constexpr int max_depth = 12;

std::optional<Point> unit(Point v) {
  const double len = length(v);
  if (!(len > 0) || !std::isfinite(len)) return std::nullopt;
  const Point u = v * (1.0 / len);
  if (!is_finite(u)) return std::nullopt;
  return u;
}

Point left_normal(Point u) { return {-u.y, u.x}; }
double angle_of(Point u) { return std::atan2(u.y, u.x); }

std::optional<Point> start_tangent(const PathSeg& s) {
  for (int i = 1; i <= s.order(); ++i)
    if (auto u = unit(s.p[i] - s.p[0])) return u;
  return std::nullopt;
}

std::optional<Point> end_tangent(const PathSeg& s) {
  for (int i = s.order() - 1; i >= 0; --i)
    if (auto u = unit(s.end() - s.p[i])) return u;
  return std::nullopt;
}

bool usable(const PathSeg& s) { return start_tangent(s) && end_tangent(s); }

class Stroker {
 public:
  Stroker(const Stroke& style, double tolerance)
      : h_(style.width * 0.5),
        tol_(tolerance),
        join_(style.join),
        miter_limit_(std::max(style.miter_limit, 1.0)),
        cap_(style.cap) {
    const double ratio = 1 - 0.5 * tol_ / h_;
    max_turn_ = ratio <= 0 ? pi / 2 : std::min(pi / 2, 2 * std::acos(ratio));
  }

  BezPath& out() { return out_; }

  // One open or closed run of segments (all usable), or a dot when there are none.
  void run(const std::vector<PathSeg>& segs, bool closed, Point dot_at, std::optional<Point> dot_dir) {
    if (segs.empty()) {
      draw_dot(dot_at, dot_dir);
      return;
    }
    // Lines whose inner joins fit within them make one strip; every other segment is a body
    // of its own, with the joins between them.
    for (std::size_t i = 0; i < segs.size();) {
      if (segs[i].kind != PathSeg::Kind::Line) {
        body(segs[i]);
        if (i + 1 < segs.size()) join(segs[i].end(), *end_tangent(segs[i]), *start_tangent(segs[i + 1]));
        ++i;
        continue;
      }
      const std::size_t last = strip_end(segs, i);
      strip(segs, i, last);
      if (last + 1 < segs.size()) join(segs[last].end(), *end_tangent(segs[last]), *start_tangent(segs[last + 1]));
      i = last + 1;
    }
    if (closed) {
      join(segs.back().end(), *end_tangent(segs.back()), *start_tangent(segs.front()));
    } else {
      cap(segs.front().start(), -*start_tangent(segs.front()));
      cap(segs.back().end(), *end_tangent(segs.back()));
    }
  }

 private:
  // Emits a closed polygon, turned round when its signed area is negative; nothing when it has
  // no area.
  void polygon(std::initializer_list<Point> pts) { polygon(std::span<const Point>(pts.begin(), pts.size())); }
  void polygon(std::span<const Point> v) {
    const std::size_t n = v.size();
    double area = 0;
    for (std::size_t i = 0; i < n; ++i) area += cross(v[i], v[(i + 1) % n]);
    if (!(area != 0)) return;
    if (area > 0) {
      out_.move_to(v[0]);
      for (std::size_t i = 1; i < n; ++i) out_.line_to(v[i]);
    } else {
      out_.move_to(v[n - 1]);
      for (std::size_t i = n - 1; i-- > 0;) out_.line_to(v[i]);
    }
    out_.close_path();
  }

  void arc_to(const Arc& arc) {
    const std::uint64_t n = std::min(arc.cubic_count(tol_), max_arc_cubics);
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto c = arc.cubic(i, n);
      out_.curve_to(c[0], c[1], c[2]);
    }
  }

  // The sector of the pen's circle around c from angle a over sweep (> 0).
  void pie(Point c, double a, double sweep) {
    if (!(sweep > 0)) return;
    const Arc arc{c, {h_, h_}, a, sweep, 0};
    out_.move_to(c);
    out_.line_to(arc.point_at(a));
    arc_to(arc);
    out_.close_path();
  }

  // The wedge between outward normals o1 and o2 (less than half a turn apart).
  void round_wedge(Point c, Point o1, Point o2) {
    const double a = std::atan2(cross(o1, o2), dot(o1, o2));
    if (a >= 0) {
      pie(c, angle_of(o1), a);
    } else {
      pie(c, angle_of(o2), -a);
    }
  }

  void line_body(Point a, Point b, Point u) {
    const Point n = left_normal(u) * h_;
    polygon({a - n, b - n, b + n, a + n});
  }

  // How far the inner side of the join between lines with directions u1 and u2 cuts back into
  // each of them: h · tan(half the turn). None for a turn of half a circle or more.
  std::optional<double> inner_cut(Point u1, Point u2) const {
    const double d = dot(u1, u2);
    if (!(1 + d > 1e-9)) return std::nullopt;
    const double cut = h_ * std::abs(cross(u1, u2)) / (1 + d);
    if (!std::isfinite(cut)) return std::nullopt;
    return cut;
  }

  // The last line of the strip that starts with the line segs[first]: the lines that follow
  // while each inner join cuts back no further than the lines on its sides reach (with the cut
  // of the join before on the same side). Within a strip the two offsets never run backwards,
  // so its outline is the boundary of the area the pen sweeps there, wound once.
  std::size_t strip_end(const std::vector<PathSeg>& segs, std::size_t first) const {
    std::size_t k = first;
    double prev_cut = 0;
    int prev_side = 0;
    while (k + 1 < segs.size() && segs[k + 1].kind == PathSeg::Kind::Line) {
      const Point u1 = *unit(segs[k].p[1] - segs[k].p[0]), u2 = *unit(segs[k + 1].p[1] - segs[k + 1].p[0]);
      const auto cut = inner_cut(u1, u2);
      if (!cut) break;
      const double c = cross(u1, u2);
      const int side = c > 0 ? 1 : c < 0 ? -1 : 0;
      const double before = side != 0 && side == prev_side ? prev_cut : 0;
      if (!(*cut + before <= length(segs[k].p[1] - segs[k].p[0])) || !(*cut <= length(segs[k + 1].p[1] - segs[k + 1].p[0])))
        break;
      prev_cut = *cut;
      prev_side = side;
      ++k;
    }
    return k;
  }

  // One contour round the lines segs[first..last]: the right offsets forwards, with each join's
  // outer corner where the path turns left, then the left offsets backwards; on the inner side of
  // a join the two offsets meet where they cross.
  void strip(const std::vector<PathSeg>& segs, std::size_t first, std::size_t last) {
    auto dir = [&](std::size_t k) { return *unit(segs[k].p[1] - segs[k].p[0]); };
    if (first == last) {
      line_body(segs[first].p[0], segs[first].p[1], dir(first));
      return;
    }
    out_.move_to(segs[first].start() - left_normal(dir(first)) * h_);
    for (std::size_t k = first; k < last; ++k) strip_corner(segs[k].end(), dir(k), dir(k + 1), true);
    out_.line_to(segs[last].end() - left_normal(dir(last)) * h_);
    out_.line_to(segs[last].end() + left_normal(dir(last)) * h_);
    for (std::size_t k = last; k-- > first;) strip_corner(segs[k].end(), dir(k), dir(k + 1), false);
    out_.line_to(segs[first].start() + left_normal(dir(first)) * h_);
    out_.close_path();
  }

  // The corner of a strip at p, between directions u1 and u2, on the right side going forwards
  // or the left side going backwards.
  void strip_corner(Point p, Point u1, Point u2, bool right) {
    const double c = cross(u1, u2), d = dot(u1, u2);
    const Point n1 = left_normal(u1), n2 = left_normal(u2);
    if (c == 0) {
      out_.line_to(right ? p - n1 * h_ : p + n1 * h_);
      return;
    }
    const Point o1 = c > 0 ? -n1 : n1, o2 = c > 0 ? -n2 : n2;
    if (right != (c > 0)) {
      out_.line_to(p - (o1 + o2) * (h_ / (1 + d)));
      return;
    }
    const Point from = right ? o1 : o2, to = right ? o2 : o1;
    out_.line_to(p + from * h_);
    switch (join_) {
      case Join::Round: {
        const Arc arc{p, {h_, h_}, angle_of(from), std::atan2(cross(from, to), dot(from, to)), 0};
        arc_to(arc);
        break;
      }
      case Join::Miter: {
        const double cos_half = std::sqrt(std::max((1 + d) * 0.5, 0.0));
        if (cos_half * miter_limit_ >= 1) out_.line_to(p + (o1 + o2) * (h_ / (1 + d)));
        break;
      }
      case Join::Bevel: break;
    }
    out_.line_to(p + to * h_);
  }

  void body(const PathSeg& s) {
    if (s.kind == PathSeg::Kind::Line) {
      line_body(s.p[0], s.p[1], *unit(s.p[1] - s.p[0]));
      return;
    }
    std::vector<double> ts{0};
    cut(s, 0, 1, 0, ts);
    const std::size_t k = ts.size();
    std::vector<Point> pts(k), left(k), right(k);
    bool fold = false;
    for (std::size_t i = 0; i < k; ++i) {
      const double t = ts[i];
      pts[i] = t == 0 ? s.start() : t == 1 ? s.end() : s.eval(t);
      std::optional<Point> u = t == 0 ? start_tangent(s) : t == 1 ? end_tangent(s) : unit(s.deriv(t));
      if (!u) {
        fold = true;
        u = Point{1, 0};
      }
      const Point n = left_normal(*u) * h_;
      left[i] = pts[i] + n;
      right[i] = pts[i] - n;
    }
    for (std::size_t i = 0; i + 1 < k && !fold; ++i) {
      const Point d = pts[i + 1] - pts[i];
      if (!(dot(left[i + 1] - left[i], d) > 0) || !(dot(right[i + 1] - right[i], d) > 0)) fold = true;
    }
    if (!fold) {
      // One contour: the right offsets forwards, then the left ones backwards.
      out_.move_to(right[0]);
      for (std::size_t i = 1; i < k; ++i) out_.line_to(right[i]);
      for (std::size_t i = k; i-- > 0;) out_.line_to(left[i]);
      out_.close_path();
      return;
    }
    folded_body(s, ts, pts);
  }

  // The second derivative of s at t.
  static Point second_deriv(const PathSeg& s, double t) {
    const Point* p = s.p;
    switch (s.kind) {
      case PathSeg::Kind::Line: return {0, 0};
      case PathSeg::Kind::Quad: return (p[0] - p[1] * 2 + p[2]) * 2;
      case PathSeg::Kind::Cubic: return ((p[0] - p[1] * 2 + p[2]) * (1 - t) + (p[1] - p[2] * 2 + p[3]) * t) * 6;
    }
    return {0, 0};
  }

  // A curve whose inner offset folds over (its radius of curvature below half the width
  // somewhere). The pen swept along it is the union of two sheets: from the curve inwards to
  // its centre of curvature (or the pen's edge, if nearer) and from there on to the pen's edge.
  // Across a run of samples that turns by less than a right angle and whose radius of
  // curvature only grows or only shrinks, neither sheet overlaps itself, so each is one simple
  // polygon: a few edges through any row whatever the number of pieces. Pieces that turn
  // sharply (a cusp) or have no tangent are each a body with round wedges, as lines are.
  void folded_body(const PathSeg& s, const std::vector<double>& ts, const std::vector<Point>& pts) {
    const std::size_t k = ts.size();
    std::vector<std::optional<Point>> tan(k);
    std::vector<Point> left(k), right(k), in_left(k), in_right(k);
    std::vector<double> reach_left(k, h_), reach_right(k, h_);
    std::vector<char> smooth(k, 0);
    for (std::size_t i = 0; i < k; ++i) {
      const double t = ts[i];
      tan[i] = t == 0 ? start_tangent(s) : t == 1 ? end_tangent(s) : unit(s.deriv(t));
      if (!tan[i]) continue;
      const Point d1 = s.deriv(t), d2 = second_deriv(s, t);
      const double speed = length(d1), c = cross(d1, d2);
      const double radius = speed * speed * speed / std::abs(c);
      smooth[i] = speed > 0 && std::isfinite(speed) && !std::isnan(radius);
      if (c > 0) reach_left[i] = std::min(radius, h_);
      if (c < 0) reach_right[i] = std::min(radius, h_);
      const Point n = left_normal(*tan[i]);
      left[i] = pts[i] + n * h_;
      right[i] = pts[i] - n * h_;
      in_left[i] = pts[i] + n * reach_left[i];
      in_right[i] = pts[i] - n * reach_right[i];
    }
    auto turn = [&](std::size_t i) { return std::abs(std::atan2(cross(*tan[i], *tan[i + 1]), dot(*tan[i], *tan[i + 1]))); };
    auto sharp = [&](std::size_t i) { return !smooth[i] || !smooth[i + 1] || turn(i) > pi / 8; };
    // Where a folded side's reach stops growing or shrinking.
    const double still = h_ * 1e-9;
    auto trend = [&](const std::vector<double>& reach, std::size_t i) {
      if (!(reach[i] < h_) && !(reach[i + 1] < h_)) return 0;
      const double d = reach[i + 1] - reach[i];
      return d > still ? 1 : d < -still ? -1 : 0;
    };
    std::size_t i = 0;
    while (i + 1 < k) {
      if (sharp(i)) {
        piece_body(pts[i], pts[i + 1], tan[i], tan[i + 1]);
        ++i;
        continue;
      }
      const std::size_t first = i;
      double turned = 0;
      int trend_left = 0, trend_right = 0;
      while (i + 1 < k && !sharp(i)) {
        const int tl = trend(reach_left, i), tr = trend(reach_right, i);
        if (i > first && (turned + turn(i) > pi / 2 || tl * trend_left < 0 || tr * trend_right < 0)) break;
        turned += turn(i);
        if (tl) trend_left = tl;
        if (tr) trend_right = tr;
        ++i;
      }
      sheets(first, i, left, right, in_left, in_right, reach_left, reach_right);
    }
  }

  // The two sheets of samples first..last: the near one between the inner reaches on both
  // sides, and on each folded side the far one from the reach to the pen's edge.
  void sheets(std::size_t first, std::size_t last, const std::vector<Point>& left, const std::vector<Point>& right,
              const std::vector<Point>& in_left, const std::vector<Point>& in_right,
              const std::vector<double>& reach_left, const std::vector<double>& reach_right) {
    std::vector<Point> ring;
    for (std::size_t j = first; j <= last; ++j) ring.push_back(in_right[j]);
    for (std::size_t j = last + 1; j-- > first;) ring.push_back(in_left[j]);
    polygon(ring);
    auto far = [&](const std::vector<double>& reach, const std::vector<Point>& from, const std::vector<Point>& to) {
      std::size_t a = last + 1, b = first;
      for (std::size_t j = first; j <= last; ++j)
        if (reach[j] < h_) {
          a = std::min(a, j);
          b = j;
        }
      if (a > last) return;
      a = a > first ? a - 1 : a;
      b = b < last ? b + 1 : b;
      ring.clear();
      for (std::size_t j = a; j <= b; ++j) ring.push_back(from[j]);
      for (std::size_t j = b + 1; j-- > a;) ring.push_back(to[j]);
      polygon(ring);
    };
    far(reach_left, in_left, left);
    far(reach_right, in_right, right);
  }

  // One piece of a curve as a line body along its chord, with round wedges from the curve's
  // tangents at its ends.
  void piece_body(Point a, Point b, std::optional<Point> ua, std::optional<Point> ub) {
    const auto u = unit(b - a);
    if (!u) {
      if (ua && ub) round_join_inside_curve(a, *ua, *ub);
      return;
    }
    if (ua) round_join_inside_curve(a, *ua, *u);
    line_body(a, b, *u);
    if (ub) round_join_inside_curve(b, *u, *ub);
  }

  // Between two pieces of one curve: a small turn (the pieces were cut to turn little) is a
  // triangle, whose chord stays within the tolerance of the pen's circle; only a sharp turn (a
  // cusp, at most a few per curve) gets the round sector.
  void round_join_inside_curve(Point p, Point u1, Point u2) {
    const double c = cross(u1, u2);
    if (c == 0 && dot(u1, u2) > 0) return;
    if (c == 0) {
      pie(p, angle_of(left_normal(u2)), pi);
      return;
    }
    const Point o1 = c > 0 ? -left_normal(u1) : left_normal(u1);
    const Point o2 = c > 0 ? -left_normal(u2) : left_normal(u2);
    if (std::abs(std::atan2(c, dot(u1, u2))) <= pi / 8) {
      polygon({p, p + o1 * h_, p + o2 * h_});
      return;
    }
    round_wedge(p, o1, o2);
  }

  // Cuts s on [t0, t1] until each piece is flat within half the tolerance and turns by at most
  // max_turn_; appends the end parameter of each piece.
  void cut(const PathSeg& s, double t0, double t1, int depth, std::vector<double>& ts) {
    const PathSeg part = s.subsegment(t0, t1);
    if (depth >= max_depth || acceptable(part)) {
      ts.push_back(t1);
      return;
    }
    const double m = (t0 + t1) * 0.5;
    cut(s, t0, m, depth + 1, ts);
    cut(s, m, t1, depth + 1, ts);
  }

  bool acceptable(const PathSeg& part) const {
    const Point a = part.start(), b = part.end(), d = b - a;
    const double len = length(d);
    if (!(len > 0)) return false;
    // Far from the origin a double cannot place points within the tolerance: there the flatness
    // asked for is a billionth of the coordinates, which keeps the pieces few at any size.
    double extent = 0;
    for (int i = 0; i <= part.order(); ++i) extent = std::max({extent, std::abs(part.p[i].x), std::abs(part.p[i].y)});
    const double flat = std::max(tol_ * 0.5, extent * 1e-9);
    for (int i = 1; i < part.order(); ++i)
      if (std::abs(cross(d, part.p[i] - a)) / len > flat) return false;
    // The tangent of a Bézier stays inside the cone of its control legs.
    double turn = 0;
    std::optional<Point> prev;
    for (int i = 0; i < part.order(); ++i) {
      const auto u = unit(part.p[i + 1] - part.p[i]);
      if (!u) continue;
      if (prev) turn += std::abs(std::atan2(cross(*prev, *u), dot(*prev, *u)));
      prev = u;
    }
    return turn <= max_turn_;
  }

  void join(Point p, Point u1, Point u2) {
    const double c = cross(u1, u2), d = dot(u1, u2);
    if (c == 0 && d > 0) return;
    const Point n1 = left_normal(u1), n2 = left_normal(u2);
    if (c == 0) {
      // A turn back on itself: only a round join has area.
      if (join_ == Join::Round) pie(p, angle_of(n2), pi);
      return;
    }
    const Point o1 = c > 0 ? -n1 : n1, o2 = c > 0 ? -n2 : n2;
    switch (join_) {
      case Join::Round: round_wedge(p, o1, o2); return;
      case Join::Miter: {
        const double cos_half = std::sqrt(std::max((1 + d) * 0.5, 0.0));
        if (cos_half * miter_limit_ >= 1) {
          const Point tip = p + (o1 + o2) * (h_ / (1 + dot(o1, o2)));
          polygon({p, p + o1 * h_, tip, p + o2 * h_});
          return;
        }
        polygon({p, p + o1 * h_, p + o2 * h_});
        return;
      }
      case Join::Bevel: polygon({p, p + o1 * h_, p + o2 * h_}); return;
    }
  }

  // The cap at end point e of a run leaving in direction u.
  void cap(Point e, Point u) {
    const Point n = left_normal(u) * h_;
    switch (cap_) {
      case Cap::Butt: return;
      case Cap::Square: {
        const Point f = u * h_;
        polygon({e + n, e + n + f, e - n + f, e - n});
        return;
      }
      case Cap::Round: {
        const double a = angle_of(u) - pi / 2;
        const Arc arc{e, {h_, h_}, a, pi, 0};
        out_.move_to(arc.point_at(a));
        arc_to(arc);
        out_.close_path();
        return;
      }
    }
  }

  void draw_dot(Point e, std::optional<Point> dir) {
    switch (cap_) {
      case Cap::Butt: return;
      case Cap::Square: {
        const Point u = dir.value_or(Point{1, 0}) * h_, n = left_normal(dir.value_or(Point{1, 0})) * h_;
        polygon({e - u - n, e + u - n, e + u + n, e - u + n});
        return;
      }
      case Cap::Round: {
        const Arc arc{e, {h_, h_}, 0, 2 * pi, 0};
        out_.move_to(arc.point_at(0));
        arc_to(arc);
        out_.close_path();
        return;
      }
    }
  }

  double h_;
  double tol_;
  Join join_;
  double miter_limit_;
  Cap cap_;
  double max_turn_ = pi / 2;
  BezPath out_;
};

// The pattern made even, or empty for a solid stroke.
std::vector<double> dash_pattern(const std::vector<double>& in) {
  double sum = 0;
  for (const double v : in) {
    if (!std::isfinite(v) || v < 0) return {};
    sum += v;
  }
  if (!(sum > 0) || !std::isfinite(sum)) return {};
  std::vector<double> out = in;
  if (out.size() % 2 == 1) out.insert(out.end(), in.begin(), in.end());
  return out;
}

class DashRun {
 public:
  DashRun(Stroker& stroker, const std::vector<double>& pattern, double offset, double accuracy, std::uint64_t& dashes)
      : stroker_(stroker), pattern_(pattern), accuracy_(accuracy), dashes_(dashes) {
    double total = 0;
    for (const double v : pattern_) total += v;
    total_ = total;
    double phase = std::fmod(offset, total);
    if (!std::isfinite(phase)) phase = 0;
    if (phase < 0) phase += total;
    index_ = 0;
    for (std::size_t guard = 0; guard < pattern_.size(); ++guard) {
      if (phase < pattern_[index_]) break;
      phase -= pattern_[index_];
      index_ = (index_ + 1) % pattern_.size();
    }
    remaining_ = pattern_[index_] - phase;
    on_ = index_ % 2 == 0;
  }

  // False when the dash limit was reached.
  bool run(const std::vector<PathSeg>& segs, bool closed) {
    // Each segment is measured once; every dash end is looked up in its table.
    std::vector<ArcLengths> lengths;
    lengths.reserve(segs.size());
    double path_length = 0;
    for (const PathSeg& s : segs) {
      lengths.emplace_back(s, accuracy_);
      path_length += lengths.back().total();
    }
    const double expected = (path_length / total_ + 2) * static_cast<double>(pattern_.size());
    if (!(expected <= static_cast<double>(2 * max_dashes))) return false;
    const bool on_at_start = on_;
    bool toggled = false;
    std::vector<PathSeg> current;
    std::vector<std::vector<PathSeg>> finished;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const PathSeg& s = segs[i];
      const ArcLengths& table = lengths[i];
      const double len = table.total();
      double at = 0;
      for (;;) {
        const double step = std::min(remaining_, len - at);
        if (on_ && step > 0) {
          const double t0 = at <= 0 ? 0 : table.param_at(at);
          const double t1 = at + step >= len ? 1 : table.param_at(at + step);
          const PathSeg piece = s.subsegment(t0, t1);
          if (usable(piece)) current.push_back(piece);
        }
        at += step;
        remaining_ -= step;
        if (remaining_ <= 0) {
          if (on_) {
            if (++dashes_ > max_dashes) return false;
            if (current.empty()) {
              const double t = at >= len ? 1 : at <= 0 ? 0 : table.param_at(at);
              stroker_.run({}, false, t == 1 ? s.end() : t == 0 ? s.start() : s.eval(t), unit(s.deriv(t)));
            } else {
              finished.push_back(std::move(current));
              current.clear();
            }
          }
          index_ = (index_ + 1) % pattern_.size();
          remaining_ = pattern_[index_];
          on_ = !on_;
          toggled = true;
          continue;
        }
        if (at >= len) break;
      }
    }
    if (!toggled) {
      // One dash longer than the subpath: the subpath is drawn whole.
      stroker_.run(current, closed, segs.front().start(), std::nullopt);
      return true;
    }
    if (on_ && !current.empty()) {
      if (++dashes_ > max_dashes) return false;
      if (closed && on_at_start && !finished.empty()) {
        // The last dash runs through the start into the first one.
        current.insert(current.end(), finished.front().begin(), finished.front().end());
        finished.front() = std::move(current);
      } else {
        finished.push_back(std::move(current));
      }
    }
    for (const auto& dash : finished) stroker_.run(dash, false, dash.front().start(), std::nullopt);
    return true;
  }

 private:
  Stroker& stroker_;
  const std::vector<double>& pattern_;
  double accuracy_;
  std::uint64_t& dashes_;
  double total_ = 0;
  std::size_t index_ = 0;
  double remaining_ = 0;
  bool on_ = true;
};

bool finite_path(const BezPath& path) {
  for (const PathEl& el : path.elements())
    for (int i = 0; i < el.point_count(); ++i)
      if (!is_finite(el.p[i])) return false;
  return true;
}

}  // namespace

std::optional<BezPath> stroke(const BezPath& path, const Stroke& style, double tolerance) {
  if (!(style.width > 0) || !std::isfinite(style.width) || !(tolerance > 0) || !std::isfinite(tolerance))
    return std::nullopt;
  if (!finite_path(path) || !std::isfinite(style.dash_offset)) return std::nullopt;
  Stroker stroker(style, tolerance);
  const std::vector<double> pattern = dash_pattern(style.dash_pattern);
  std::uint64_t dashes = 0;
  const double accuracy = tolerance * 0.1;

  std::vector<PathSeg> segs;
  Point start{}, last{};
  bool any = false;
  bool ok = true;
  auto flush = [&](bool closed) {
    if (any && ok) {
      std::vector<PathSeg> kept;
      for (const PathSeg& s : segs)
        if (usable(s)) kept.push_back(s);
      if (kept.empty()) {
        stroker.run({}, false, start, std::nullopt);
      } else if (pattern.empty()) {
        stroker.run(kept, closed, start, std::nullopt);
      } else {
        DashRun dash(stroker, pattern, style.dash_offset, accuracy, dashes);
        ok = dash.run(kept, closed);
      }
    }
    segs.clear();
    any = false;
  };
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::Move:
        flush(false);
        start = last = el.p[0];
        break;
      case Verb::Line:
        segs.push_back(PathSeg::line(last, el.p[0]));
        last = el.p[0];
        any = true;
        break;
      case Verb::Quad:
        segs.push_back(PathSeg::quad(last, el.p[0], el.p[1]));
        last = el.p[1];
        any = true;
        break;
      case Verb::Cubic:
        segs.push_back(PathSeg::cubic(last, el.p[0], el.p[1], el.p[2]));
        last = el.p[2];
        any = true;
        break;
      case Verb::Close:
        if (last != start) segs.push_back(PathSeg::line(last, start));
        any = true;
        flush(true);
        last = start;
        break;
    }
    if (!ok) return std::nullopt;
  }
  flush(false);
  if (!ok) return std::nullopt;
  BezPath out = std::move(stroker.out());
  if (out.empty() || !finite_path(out)) return std::nullopt;
  return out;
}

}  // namespace platform::geom
