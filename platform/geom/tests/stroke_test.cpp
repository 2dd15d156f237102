#include "platform/geom/stroke.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace geom_stroke_test {

using platform::geom::BezPath;
using platform::geom::Cap;
using platform::geom::Join;
using platform::geom::PathEl;
using platform::geom::PathSeg;
using platform::geom::Point;
using platform::geom::Stroke;
using platform::geom::Verb;

std::vector<BezPath> contours(const BezPath& path) {
  std::vector<BezPath> out;
  for (const PathEl& el : path.elements()) {
    if (el.verb == Verb::Move) out.emplace_back();
    out.back().push(el);
  }
  return out;
}

bool inside(const BezPath& outline, Point q) { return outline.winding(q) != 0; }

double distance_to(const BezPath& path, Point q) {
  double best = 1e300;
  auto it = path.segments();
  while (auto s = it.next()) best = std::min(best, s->nearest(q, 1e-9).distance_sq);
  return std::sqrt(best);
}

BezPath polyline(std::initializer_list<Point> pts) {
  BezPath p;
  bool first = true;
  for (const Point q : pts) {
    if (first) {
      p.move_to(q);
    } else {
      p.line_to(q);
    }
    first = false;
  }
  return p;
}

// A random path of lines, quadratics and cubics, sometimes closed.
BezPath random_path(std::mt19937& rng) {
  std::uniform_real_distribution<double> c(0, 100);
  BezPath p;
  p.move_to({c(rng), c(rng)});
  const int n = 1 + static_cast<int>(rng() % 5);
  for (int i = 0; i < n; ++i) {
    switch (rng() % 3) {
      case 0: p.line_to({c(rng), c(rng)}); break;
      case 1: p.quad_to({c(rng), c(rng)}, {c(rng), c(rng)}); break;
      default: p.curve_to({c(rng), c(rng)}, {c(rng), c(rng)}, {c(rng), c(rng)}); break;
    }
  }
  if (rng() % 2) p.close_path();
  return p;
}

TEST(Stroke, RoundOutlineIsThePenSweptAlongThePath) {
  // With round joins and caps the outline is every point within half the width of the path:
  // points clearly nearer are inside, points clearly farther are outside. Each piece is its own
  // positively oriented contour.
  std::mt19937 rng(2801);
  std::uniform_real_distribution<double> c(-20, 120), w(0.5, 30);
  for (int round = 0; round < 8; ++round) {
    const BezPath path = random_path(rng);
    Stroke style;
    style.width = w(rng);
    style.join = Join::Round;
    style.cap = Cap::Round;
    const auto outline = platform::geom::stroke(path, style, 0.01);
    ASSERT_TRUE(outline);
    for (const BezPath& piece : contours(*outline)) EXPECT_GT(piece.signed_area(), 0);
    const double h = style.width / 2;
    for (int i = 0; i < 150; ++i) {
      const Point q{c(rng), c(rng)};
      const double d = distance_to(path, q);
      if (d < h - 0.02) {
        EXPECT_TRUE(inside(*outline, q)) << round << " " << q.x << "," << q.y;
      }
      if (d > h + 0.02) {
        EXPECT_FALSE(inside(*outline, q)) << round << " " << q.x << "," << q.y;
      }
    }
  }
}

TEST(Stroke, RunsOfLinesAreOneStripWoundOnce) {
  // Polylines of long and short steps, sharp turns and turns back, under every join: the
  // outline still covers the pen's rectangle along every segment, under round joins every point
  // nearer than half the width and none farther, under the others nothing beyond the miter
  // limit; each contour is positively oriented, and nowhere is the winding negative. A zigzag whose joins fit in its
  // steps is one contour, wound exactly once inside.
  std::mt19937 rng(2810);
  std::uniform_real_distribution<double> step(-12, 12), unit_interval(0, 1);
  struct Case {
    double width;
    double shortest;  // steps are scaled down to this share of their length at random
  };
  const Case cases[] = {{1, 1}, {1, 0.05}, {6, 0.3}, {0.5, 0.01}, {14, 1}};
  for (const Case& k : cases) {
    for (int round = 0; round < 12; ++round) {
      BezPath path;
      Point at{50, 50};
      path.move_to(at);
      for (int i = 0; i < 30; ++i) {
        const double scale = k.shortest + (1 - k.shortest) * unit_interval(rng);
        Point next = at + Point{step(rng), step(rng)} * scale;
        if (i % 7 == 3) next = at - (at - next) * 0.2 + Point{0, 1e-3};  // nearly back on itself
        path.line_to(next);
        at = next;
      }
      for (const Join join : {Join::Round, Join::Miter, Join::Bevel}) {
        Stroke style;
        style.width = k.width;
        style.join = join;
        style.cap = join == Join::Round ? Cap::Round : Cap::Butt;
        const auto outline = platform::geom::stroke(path, style, 0.01);
        ASSERT_TRUE(outline);
        for (const BezPath& piece : contours(*outline)) EXPECT_GT(piece.signed_area(), 0);
        const double h = k.width / 2;
        std::uniform_real_distribution<double> c(0, 100);
        for (int i = 0; i < 300; ++i) {
          const Point q{c(rng), c(rng)};
          EXPECT_GE(outline->winding(q), 0);
          // Inside the pen's rectangle along some segment: inside under every join.
          bool in_a_body = false;
          auto segs = path.segments();
          while (auto s = segs.next()) {
            const Point a = s->p[0], d = s->p[1] - s->p[0];
            const double len = std::hypot(d.x, d.y), along = ((q.x - a.x) * d.x + (q.y - a.y) * d.y) / len;
            const double across = std::abs((q.x - a.x) * d.y - (q.y - a.y) * d.x) / len;
            if (along > 0.02 && along < len - 0.02 && across < h - 0.02) in_a_body = true;
          }
          if (in_a_body) EXPECT_TRUE(inside(*outline, q)) << k.width << " " << int(join) << " " << q.x << "," << q.y;
          const double dist = distance_to(path, q);
          if (join == Join::Round) {
            if (dist < h - 0.02) EXPECT_TRUE(inside(*outline, q)) << k.width << " " << q.x << "," << q.y;
            if (dist > h + 0.02) EXPECT_FALSE(inside(*outline, q)) << k.width << " " << q.x << "," << q.y;
          } else if (dist > h * style.miter_limit + 0.02) {
            EXPECT_FALSE(inside(*outline, q)) << k.width << " " << int(join) << " " << q.x << "," << q.y;
          }
        }
        // Points near the path itself, where the pieces meet.
        auto it = path.segments();
        while (auto s = it.next()) {
          for (const double t : {0.013, 0.5, 0.987}) EXPECT_TRUE(inside(*outline, s->eval(t))) << k.width;
        }
      }
    }
  }
  const BezPath zigzag = polyline({{0, 0}, {10, 8}, {20, 0}, {30, 8}, {40, 0}, {50, 8}});
  for (const Join join : {Join::Round, Join::Miter, Join::Bevel}) {
    Stroke style;
    style.width = 2;
    style.join = join;
    const auto outline = platform::geom::stroke(zigzag, style, 0.01);
    ASSERT_TRUE(outline);
    EXPECT_EQ(contours(*outline).size(), 1u);
    for (const Point q : {Point{5, 4}, Point{10, 8}, Point{10, 7.2}, Point{20, 0.5}, Point{45, 4}})
      EXPECT_EQ(outline->winding(q), 1) << q.x << "," << q.y;
  }
}

TEST(Stroke, OutlinesContainThePathWithEveryJoinAndCap) {
  std::mt19937 rng(2802);
  for (int round = 0; round < 60; ++round) {
    const BezPath path = random_path(rng);
    Stroke style;
    style.width = 0.5 + (rng() % 200) / 10.0;
    style.join = static_cast<Join>(rng() % 3);
    style.cap = static_cast<Cap>(rng() % 3);
    const auto outline = platform::geom::stroke(path, style, 0.01);
    ASSERT_TRUE(outline);
    for (const BezPath& piece : contours(*outline)) EXPECT_GT(piece.signed_area(), 0);
    auto it = path.segments();
    while (auto s = it.next()) {
      for (int k = 1; k < 20; ++k) {
        const double t = k / 20.0 + 0.0137;  // clear of the cut points, which lie on piece edges
        const Point p = s->eval(t), d = s->deriv(t);
        const double len = std::hypot(d.x, d.y);
        if (len < 1e-6) continue;
        const Point n{-d.y / len, d.x / len};
        for (double f : {0.0, 0.45, -0.45}) {
          const Point q = p + n * (f * style.width);
          EXPECT_TRUE(inside(*outline, q)) << round << " t=" << t << " f=" << f;
        }
      }
    }
  }
}

TEST(Stroke, CapsExtendTheEnds) {
  const BezPath line = polyline({{0, 0}, {10, 0}});
  struct Case {
    Cap cap;
    double x0, x1;
  } cases[] = {{Cap::Butt, 0, 10}, {Cap::Square, -1, 11}, {Cap::Round, -1, 11}};
  for (const auto& c : cases) {
    Stroke style;
    style.width = 2;
    style.cap = c.cap;
    const auto box = platform::geom::stroke(line, style, 0.01)->bounding_box();
    EXPECT_NEAR(box->x0, c.x0, 1e-6);
    EXPECT_NEAR(box->x1, c.x1, 1e-6);
    EXPECT_NEAR(box->y0, -1, 1e-6);
    EXPECT_NEAR(box->y1, 1, 1e-6);
  }
}

TEST(Stroke, JoinsFillTheOuterCorner) {
  const BezPath corner = polyline({{0, 0}, {10, 0}, {10, 10}});
  struct Case {
    Join join;
    bool near_diagonal, at_tip;
  } cases[] = {
      {Join::Miter, true, true},
      {Join::Round, true, false},
      {Join::Bevel, false, false},
  };
  for (const auto& c : cases) {
    Stroke style;
    style.width = 2;
    style.join = c.join;
    const auto outline = platform::geom::stroke(corner, style, 0.01);
    EXPECT_EQ(inside(*outline, {10.7, -0.7}), c.near_diagonal);
    EXPECT_EQ(inside(*outline, {10.95, -0.95}), c.at_tip);
    EXPECT_TRUE(inside(*outline, {10.3, -0.3}));
  }
  // A sharp turn: the miter reaches far beyond the corner only under a high limit.
  const BezPath sharp = polyline({{0, 0}, {10, 0}, {0, 1}});
  for (double limit : {4.0, 30.0}) {
    Stroke style;
    style.width = 2;
    style.miter_limit = limit;
    const auto box = platform::geom::stroke(sharp, style, 0.01)->bounding_box();
    if (limit == 4.0) {
      EXPECT_LT(box->x1, 11.1);
    } else {
      EXPECT_GT(box->x1, 25);
    }
  }
}

std::vector<std::pair<double, double>> dash_spans(const BezPath& outline) {
  std::vector<std::pair<double, double>> out;
  for (const BezPath& piece : contours(outline)) {
    const auto box = piece.bounding_box();
    out.emplace_back(std::round(box->x0 * 1e6) / 1e6, std::round(box->x1 * 1e6) / 1e6);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Stroke, DashesCutThePathByLength) {
  using Spans = std::vector<std::pair<double, double>>;
  struct Case {
    std::vector<double> pattern;
    double offset;
    Spans spans;
  } cases[] = {
      {{2, 2}, 0, {{0, 2}, {4, 6}, {8, 10}}},
      {{2, 2}, 1, {{0, 1}, {3, 5}, {7, 9}}},
      {{2, 2}, -1, {{1, 3}, {5, 7}, {9, 10}}},  // the same as offset 3
      {{2}, 0, {{0, 2}, {4, 6}, {8, 10}}},      // odd: repeated to 2 2
      {{3, 1, 1, 1}, 0, {{0, 3}, {4, 5}, {6, 9}}},
      {{2, -1}, 0, {{0, 10}}},  // a negative entry: solid
      {{0, 0}, 0, {{0, 10}}},   // nothing but zeros: solid
  };
  const BezPath line = polyline({{0, 0}, {10, 0}});
  for (const auto& c : cases) {
    Stroke style;
    style.width = 2;
    style.dash_pattern = c.pattern;
    style.dash_offset = c.offset;
    EXPECT_EQ(dash_spans(*platform::geom::stroke(line, style, 0.01)), c.spans);
  }
  // Dashes follow curves by arc length: a quarter circle of radius 10 (length 15.71) in
  // dashes of 1 and gaps of 3.2 starts dashes at 0, 4.2, 8.4 and 12.6; its control polygon is
  // 17.38 long and would have room for a fifth at 16.8.
  BezPath quarter;
  quarter.move_to({10, 0});
  quarter.curve_to({10, 5.5228475}, {5.5228475, 10}, {0, 10});
  Stroke style;
  style.width = 1;
  style.dash_pattern = {1, 3.2};
  EXPECT_EQ(contours(*platform::geom::stroke(quarter, style, 0.01)).size(), 4u);
}

TEST(Stroke, ADashThroughTheStartOfAClosedPathIsJoinedThere) {
  BezPath square = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  square.close_path();
  Stroke style;
  style.width = 2;
  style.dash_pattern = {30, 10};
  style.dash_offset = 5;  // on over [35, 40] and [0, 25] of the perimeter
  const auto outline = platform::geom::stroke(square, style, 0.01);
  // The miter corner at the start exists only when the two parts are one dash.
  EXPECT_TRUE(inside(*outline, {-0.9, -0.9}));
  EXPECT_TRUE(inside(*outline, {10.5, 10.5}));  // the corner at 20
  EXPECT_FALSE(inside(*outline, {2, 10}));      // inside the gap [25, 35]
  EXPECT_FALSE(inside(*outline, {-0.5, 10.5}));
}

TEST(Stroke, ZeroLengthSubpathsDrawDotsUnderRoundAndSquareCaps) {
  BezPath dot;
  dot.move_to({5, 5});
  dot.close_path();
  BezPath lone_move;
  lone_move.move_to({5, 5});
  struct Case {
    const BezPath* path;
    Cap cap;
    double area;  // 0: nothing to draw
  } cases[] = {
      {&dot, Cap::Round, std::numbers::pi * 4},
      {&dot, Cap::Square, 16},
      {&dot, Cap::Butt, 0},
      {&lone_move, Cap::Round, 0},
  };
  for (const auto& c : cases) {
    Stroke style;
    style.width = 4;
    style.cap = c.cap;
    const auto outline = platform::geom::stroke(*c.path, style, 1e-4);
    if (c.area == 0) {
      EXPECT_FALSE(outline);
    } else {
      ASSERT_TRUE(outline);
      EXPECT_NEAR(outline->signed_area(), c.area, 1e-3);
    }
  }
}

TEST(Stroke, DashesFarFromTheOriginStayFewPieces) {
  // Around 1e30 no double lies within the tolerance of another: each dash of a curve there is
  // cut as finely as a billionth of its coordinates (a few hundred pieces), not to the deepest
  // level (thousands).
  BezPath far;
  far.move_to({0, 0});
  far.curve_to({3e29, 7e29}, {9e29, -4e29}, {1e30, 1e29});
  Stroke style;
  style.width = 2;
  style.dash_pattern = {3e27, 3e27};  // about 210 dashes
  const auto dashed = platform::geom::stroke(far, style, 0.01);
  ASSERT_TRUE(dashed);
  const std::size_t dashes = contours(*dashed).size();
  EXPECT_GT(dashes, 200u);
  EXPECT_LT(dashed->size(), 1000 * dashes);
}

// Whether q is on the pen swept along s (butt ends): on a normal of s within h of its foot,
// found by sign changes of the projection of q on the tangent along a fine sampling. Points
// within the margin of the pen's edge or of the end normals are undecided.
std::optional<bool> swept(const PathSeg& s, double h, Point q, double margin) {
  constexpr int n = 4000;
  auto along = [&](double t) {
    const Point d = s.deriv(t);
    return ((q.x - s.eval(t).x) * d.x + (q.y - s.eval(t).y) * d.y) / std::hypot(d.x, d.y);
  };
  if (std::abs(along(0)) < margin || std::abs(along(1)) < margin) return std::nullopt;
  bool near_edge = false;
  double g0 = along(0);
  for (int i = 1; i <= n; ++i) {
    const double t1 = double(i) / n, g1 = along(t1);
    if ((g0 < 0) != (g1 < 0)) {
      const double t = t1 - 1.0 / n * g1 / (g1 - g0);
      const Point p = s.eval(t);
      const double d = std::hypot(q.x - p.x, q.y - p.y);
      if (d < h - margin) return true;
      if (d < h + margin) near_edge = true;
    }
    g0 = g1;
  }
  if (near_edge) return std::nullopt;
  return false;
}

TEST(Stroke, APenFoldedOverACurveIsTheSweptAreaInFewEdges) {
  // Where the pen is wider than twice the curve's radius of curvature its inner edge folds
  // over. The outline is still the pen swept along the curve, the fan beyond the centre of
  // curvature solid, and a row meets a few dozen of its edges however many pieces the curve is
  // cut into (a body per piece, each the pen's full width, would put one to two thousand
  // through every row here).
  struct Case {
    const char* name;
    PathSeg curve;
    double width, tolerance;
  };
  const Case cases[] = {
      {"tight cubic", PathSeg::cubic({20, 4}, {22, 18}, {5, 19}, {3, 10}), 245, 0.01 / 3.5},
      {"quarter circle", PathSeg::cubic({65, 60}, {65, 62.76}, {62.76, 65}, {60, 65}), 100, 0.01},
      {"cubic with an inflection", PathSeg::cubic({0, 0}, {30, 40}, {-10, 40}, {25, 5}), 60, 0.01},
      {"quadratic", PathSeg::quad({0, 0}, {40, 2}, {0, 4}), 30, 0.01},
  };
  for (const Case& c : cases) {
    BezPath path;
    path.move_to(c.curve.start());
    if (c.curve.kind == PathSeg::Kind::Quad) {
      path.quad_to(c.curve.p[1], c.curve.p[2]);
    } else {
      path.curve_to(c.curve.p[1], c.curve.p[2], c.curve.p[3]);
    }
    Stroke style;
    style.width = c.width;
    style.cap = Cap::Butt;
    const auto outline = platform::geom::stroke(path, style, c.tolerance);
    ASSERT_TRUE(outline) << c.name;
    for (const BezPath& piece : contours(*outline)) EXPECT_GT(piece.signed_area(), 0) << c.name;
    const double h = c.width / 2;
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (int i = 0; i <= c.curve.order(); ++i) {
      x0 = std::min(x0, c.curve.p[i].x - h), x1 = std::max(x1, c.curve.p[i].x + h);
      y0 = std::min(y0, c.curve.p[i].y - h), y1 = std::max(y1, c.curve.p[i].y + h);
    }
    // Edges through rows across the whole outline.
    std::size_t most = 0;
    for (int r = 1; r < 40; ++r) {
      const double y = y0 + (y1 - y0) * r / 40;
      std::size_t through = 0;
      Point at{}, start{};
      for (const PathEl& el : outline->elements()) {
        const Point to = el.verb == Verb::Close ? start : el.p[std::max(el.point_count() - 1, 0)];
        if (el.verb == Verb::Move) {
          start = to;
        } else if ((at.y < y) != (to.y < y)) {
          ++through;
        }
        at = to;
      }
      most = std::max(most, through);
    }
    EXPECT_LT(most, 64u) << c.name;
    int decided = 0;
    for (int i = 0; i < 41; ++i) {
      for (int j = 0; j < 41; ++j) {
        const Point q{x0 + (x1 - x0) * (i + 0.5) / 41, y0 + (y1 - y0) * (j + 0.5) / 41};
        const auto in = swept(c.curve, h, q, 0.05);
        if (!in) continue;
        ++decided;
        EXPECT_EQ(inside(*outline, q), *in) << c.name << " " << q.x << "," << q.y;
      }
    }
    EXPECT_GT(decided, 1500) << c.name;
  }
}

TEST(Stroke, RefusesWhatItCannotDraw) {
  const BezPath line = polyline({{0, 0}, {1e7, 0}});
  Stroke style;
  style.dash_pattern = {1, 1};  // 5 * 10^6 dashes
  EXPECT_FALSE(platform::geom::stroke(line, style, 0.01));
  style.dash_pattern = {1e-300, 1};
  EXPECT_FALSE(platform::geom::stroke(line, style, 0.01));
  style.dash_pattern = {500, 500};  // 10^4 dashes
  EXPECT_EQ(contours(*platform::geom::stroke(line, style, 0.01)).size(), 10000u);
  Stroke plain;
  plain.width = 0;
  EXPECT_FALSE(platform::geom::stroke(line, plain, 0.01));
  plain.width = NAN;
  EXPECT_FALSE(platform::geom::stroke(line, plain, 0.01));
  EXPECT_FALSE(platform::geom::stroke(polyline({{0, 0}, {NAN, 1}}), Stroke{}, 0.01));
  EXPECT_FALSE(platform::geom::stroke(line, Stroke{}, 0));
}

}  // namespace geom_stroke_test
