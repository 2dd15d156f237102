/*
 * Checks the geometry that paths are built on: affine maps, splitting a path into segments,
 * bounding boxes, winding numbers, nearest points, arc length and flattening. Expected values come
 * from hand-worked shapes or closed forms where these exist; elsewhere an answer is compared with
 * a dense sampling of the same curve or fed back through its inverse. The random points come from
 * a generator with a fixed seed. The helpers all_segments and square turn a path into a comparable
 * list and build outlines of a chosen direction.
 */
#include "platform/geom/path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/geom/affine.hpp"

namespace geom_path_test {

using platform::geom::Affine;
using platform::geom::ArcLengths;
using platform::geom::BezPath;
using platform::geom::PathSeg;
using platform::geom::Point;
using platform::geom::Rect;

// For (1, 1), t * s scales to (2, 3) and then shifts to (12, 3), while s * t shifts to (11, 1) and
// then scales to (22, 3). The translation does not enter the determinant, which stays 2 * 3.
TEST(Affine, ProductAppliesTheRightFactorFirst) {
  const Affine t = Affine::translate(10, 0), s = Affine::scale(2, 3);
  EXPECT_EQ((t * s) * Point({1, 1}), (Point{12, 3}));
  EXPECT_EQ((s * t) * Point({1, 1}), (Point{22, 3}));
  EXPECT_EQ((t * s).determinant(), 6);
}

TEST(Affine, InverseUndoesTheMapAndSingularMapsHaveNone) {
  struct Case {
    Affine m;
    bool invertible;
  } cases[] = {
      {{2, 1, -1, 3, 5, -7}, true},
      {Affine::rotate(0.7) * Affine::scale(3, 0.5), true},
      {{1, 2, 2, 4, 1, 1}, false},  // rank 1
      {{0, 0, 0, 0, 3, 4}, false},
  };
  for (const auto& c : cases) {
    const auto inv = c.m.inverse();
    // This must be asserted before the inverse is used: singular maps, such as the one with 1 * 4
    // - 2 * 2 = 0, yield no value and are skipped next.
    ASSERT_EQ(inv.has_value(), c.invertible);
    if (!inv) continue;
    const Point p{3.25, -1.5}, q = *inv * (c.m * p);
    EXPECT_NEAR(q.x, p.x, 1e-12);
    EXPECT_NEAR(q.y, p.y, 1e-12);
  }
}

// Drains the segment iterator, which signals its end with an empty result, so that whole paths can
// be compared with ==.
std::vector<PathSeg> all_segments(const BezPath& path) {
  std::vector<PathSeg> out;
  auto it = path.segments();
  while (auto s = it.next()) out.push_back(*s);
  return out;
}

TEST(Segments, CloseAddsTheClosingLineOnlyWhenTheSubpathIsOpen) {
  BezPath path;
  path.move_to({0, 0});
  path.line_to({10, 0});
  path.quad_to({10, 10}, {0, 10});
  path.close_path();
  path.line_to({5, 5});  // after a close the subpath starts again at (0, 0)
  path.move_to({20, 20});
  path.line_to({30, 20});
  path.line_to({20, 20});
  path.close_path();  // already back at its start
  // Only the first close adds a line, from (0, 10) to (0, 0). The line to (5, 5) is ended by a
  // move, not a close, so nothing leads back from it, and the last close would have zero length.
  const std::vector<PathSeg> expected = {
      PathSeg::line({0, 0}, {10, 0}), PathSeg::quad({10, 0}, {10, 10}, {0, 10}), PathSeg::line({0, 10}, {0, 0}),
      PathSeg::line({0, 0}, {5, 5}),  PathSeg::line({20, 20}, {30, 20}),         PathSeg::line({30, 20}, {20, 20}),
  };
  EXPECT_EQ(all_segments(path), expected);
}

TEST(Segments, SubsegmentsMatchTheCurveAndKeepExactEnds) {
  const PathSeg c = PathSeg::cubic({0.1, 0.2}, {3, 9}, {7, -4}, {10.3, 1.7});
  const PathSeg whole = c.subsegment(0, 1);
  // The ends are compared exactly, not within a tolerance, so that neighbouring pieces meet
  // without a gap.
  EXPECT_EQ(whole.start(), c.start());
  EXPECT_EQ(whole.end(), c.end());
  const PathSeg part = c.subsegment(0.25, 0.75);
  for (double u : {0.0, 0.3, 0.5, 0.9, 1.0}) {
    // The part's own parameter u runs over [0, 1] and stands for 0.25 + 0.5 * u on the whole
    // curve, so u = 0.5 is the middle of both.
    const Point a = part.eval(u), b = c.eval(0.25 + 0.5 * u);
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
  }
  // Swapped parameters are allowed and reverse the direction: the result starts where the curve
  // ends.
  const PathSeg back = c.subsegment(1, 0);
  EXPECT_EQ(back.start(), c.end());
}

// The expected heights lie below the control points: at t = 0.5 the quadratic reaches 10 / 2 = 5,
// and the cubic (3/8 + 3/8) * 10 = 7.5.
TEST(Segments, BoundingBoxesAreTheCurvesNotTheirControlPoints) {
  struct Case {
    PathSeg s;
    Rect box;
  } cases[] = {
      {PathSeg::line({3, 4}, {-1, 2}), {-1, 2, 3, 4}},
      {PathSeg::quad({0, 0}, {5, 10}, {10, 0}), {0, 0, 10, 5}},
      {PathSeg::cubic({0, 0}, {0, 10}, {10, 10}, {10, 0}), {0, 0, 10, 7.5}},
  };
  for (const auto& c : cases) {
    const Rect b = c.s.bounding_box();
    EXPECT_NEAR(b.x0, c.box.x0, 1e-12);
    EXPECT_NEAR(b.y0, c.box.y0, 1e-12);
    EXPECT_NEAR(b.y1, c.box.y1, 1e-12);
  }
  // This cubic's x overshoots its ends on both sides: the box is the extent of the curve.
  const PathSeg wide = PathSeg::cubic({0, 0}, {-10, 5}, {20, 5}, {10, 0});
  Rect sampled = Rect::of_point(wide.start());
  // Near an extremum the sampling error shrinks with the square of the step, so steps of 1e-5 are
  // fine enough for the 1e-8 compared below.
  for (int k = 0; k <= 100000; ++k) sampled = sampled.with_point(wide.eval(k / 100000.0));
  const Rect exact = wide.bounding_box();
  EXPECT_LT(exact.x0, -1);
  EXPECT_NEAR(exact.x0, sampled.x0, 1e-8);
  EXPECT_NEAR(exact.x1, sampled.x1, 1e-8);
  BezPath path;
  EXPECT_FALSE(path.bounding_box());
  // A move with nothing drawn after it still counts towards the box, which is why (-5, -5) becomes
  // its corner.
  path.move_to({-5, -5});
  path.move_to({1, 1});
  path.line_to({2, 3});
  EXPECT_EQ(*path.bounding_box(), (Rect{-5, -5, 2, 3}));
}

// Builds a closed rectangle. The flag picks +x first and then +y, which gives a positive signed
// area and winding +1 inside; the other direction gives the negative of both.
BezPath square(double x0, double y0, double x1, double y1, bool clockwise) {
  BezPath p;
  p.move_to({x0, y0});
  if (clockwise) {
    p.line_to({x1, y0});
    p.line_to({x1, y1});
    p.line_to({x0, y1});
  } else {
    p.line_to({x0, y1});
    p.line_to({x1, y1});
    p.line_to({x1, y0});
  }
  p.close_path();
  return p;
}

// Subpaths add up: at (5, 5) two squares of the same direction give 1 + 1 = 2, and opposite ones 1
// - 1 = 0. The disc points at y = 5 are level with the joints at (10, 5) and (0, 5), where a
// crossing has to be counted once, not twice or missed.
TEST(Winding, CountsNestedAndCurvedOutlines) {
  BezPath nested = square(0, 0, 10, 10, true);
  nested.append(square(3, 3, 7, 7, true));
  BezPath opposite = square(0, 0, 10, 10, true);
  opposite.append(square(3, 3, 7, 7, false));
  // A disc of radius 5 around (5, 5) from four cubics; the outline is left open on purpose:
  // winding takes every subpath as closed.
  BezPath disc;
  // The control points sit about 0.5523 of the radius along the tangents, the usual choice for a
  // quarter circle in one cubic.
  const double k = 5 * 0.5522847498;
  disc.move_to({10, 5});
  disc.curve_to({10, 5 + k}, {5 + k, 10}, {5, 10});
  disc.curve_to({5 - k, 10}, {0, 5 + k}, {0, 5});
  disc.curve_to({0, 5 - k}, {5 - k, 0}, {5, 0});
  disc.curve_to({5 + k, 0}, {10, 5 - k}, {10, 5});
  struct Case {
    const BezPath* path;
    Point q;
    int winding;
  } cases[] = {
      {&nested, {1, 5}, 1},   {&nested, {5, 5}, 2},   {&nested, {11, 5}, 0}, {&nested, {5, 5.5}, 2},
      {&opposite, {5, 5}, 0}, {&opposite, {1, 1}, 1}, {&disc, {5, 5}, 1},    {&disc, {9.9, 5}, 1},
      {&disc, {9.6, 9.6}, 0}, {&disc, {5, 9.99}, 1},  {&disc, {-1, 5}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path->winding(c.q), c.winding) << c.q.x << "," << c.q.y;
  EXPECT_DOUBLE_EQ(square(0, 0, 10, 10, true).signed_area(), 100);
  EXPECT_DOUBLE_EQ(square(0, 0, 10, 10, false).signed_area(), -100);
  EXPECT_NEAR(disc.signed_area(), 3.14159265 * 25, 0.05);  // four cubics hold a little more
}

TEST(Nearest, FindsTheClosestPointOfLinesAndCurves) {
  const PathSeg line = PathSeg::line({0, 0}, {10, 0});
  EXPECT_NEAR(line.nearest({3, 4}, 1e-9).distance_sq, 16, 1e-12);
  // The foot of this point falls before the line's start, so the answer is held to the end (0, 0):
  // 9 + 16 = 25.
  EXPECT_NEAR(line.nearest({-3, 4}, 1e-9).distance_sq, 25, 1e-12);
  const PathSeg c = PathSeg::cubic({0, 0}, {2, 8}, {9, 9}, {10, 1});
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> t(0, 1);
  for (int i = 0; i < 50; ++i) {
    // A point on the curve is at distance 0 (the containment test counts 1e-16 as a hit).
    const double u = t(rng);
    const auto on = c.nearest(c.eval(u), 1e-9);
    EXPECT_LE(on.distance_sq, 1e-16);
    // Any other point: no sample of the curve is nearer than the answer.
    const Point q{t(rng) * 14 - 2, t(rng) * 14 - 2};
    const auto n = c.nearest(q, 1e-9);
    for (int k = 0; k <= 1000; ++k) {
      const Point d = c.eval(k / 1000.0) - q;
      // Distances are squared on both sides. The test is one-sided because a sample may well be
      // farther away than the answer; the slack of 1e-7 covers the accuracy of the search.
      EXPECT_GE(d.x * d.x + d.y * d.y + 1e-7, n.distance_sq);
    }
  }
}

TEST(ArcLength, MeasuresAndInvertsWithinTheAccuracy) {
  // A straight cubic with an uneven speed; a parabola with a closed-form length.
  const PathSeg straight = PathSeg::cubic({0, 0}, {1, 0}, {2, 0}, {10, 0});
  EXPECT_NEAR(straight.arclen(1e-9), 10, 1e-9);
  const PathSeg parabola = PathSeg::quad({-1, 1}, {0, -1}, {1, 1});  // y = x^2 for x in [-1, 1]
  const double exact = std::sqrt(5.0) + std::asinh(2.0) / 2;
  EXPECT_NEAR(parabola.arclen(1e-9), exact, 1e-8);
  // A cusp makes the speed vanish inside the curve.
  const PathSeg cusp = PathSeg::cubic({0, 0}, {10, 10}, {0, 10}, {10, 0});
  const double total = cusp.arclen(1e-7);
  for (const PathSeg& s : {straight, parabola, cusp}) {
    const double len = s.arclen(1e-9);
    for (double f : {0.0, 0.1, 0.37, 0.5, 0.99, 1.0}) {
      const double t = s.inv_arclen(f * len, 1e-7);
      // Measuring the curve up to t must give back the length asked for; 2e-7 leaves room for the
      // errors of the inverse and of both measurements.
      EXPECT_NEAR(s.subsegment(0, t).arclen(1e-9), f * len, 2e-7) << f;
    }
  }
  EXPECT_GT(total, 14);
  // Lengths outside [0, total] are held to the ends of the parameter range.
  EXPECT_EQ(straight.inv_arclen(-1, 1e-7), 0);
  EXPECT_EQ(straight.inv_arclen(11, 1e-7), 1);
}

TEST(ArcLength, HostileNumbersCostABoundedTableAndKeepTheirPrecision) {
  // Coordinates near 1e30 under an absolute accuracy of 1e-3, a near-cusp and a curve folded
  // back on itself: each is measured in a bounded table, and the length and its inverse agree
  // with the same curve at a sane scale within the precision a double has.
  const PathSeg unit = PathSeg::cubic({0, 0}, {3, 7}, {9, -4}, {10, 1});
  const Affine huge = Affine::scale(1e29, 1e29);
  const PathSeg big = unit.transformed(huge);
  const double unit_len = unit.arclen(1e-12);
  // Neighbouring doubles near 1e30 are about 1e14 apart, so the accuracy of 1e-3 cannot be met
  // literally and the comparison is relative.
  EXPECT_NEAR(big.arclen(1e-3) / 1e29, unit_len, unit_len * 1e-9);
  const ArcLengths table(big, 1e-3);
  // Uniform scaling leaves the parameter unchanged: the same share of the length must be found at
  // the same t on both curves.
  for (double f : {0.0, 0.25, 0.5, 0.9, 1.0}) EXPECT_NEAR(table.param_at(f * table.total()), unit.inv_arclen(f * unit_len, 1e-12), 1e-8) << f;
  const PathSeg near_cusp = PathSeg::cubic({0, 0}, {10, 10}, {0, 10 + 1e-9}, {10, 0});
  // All control points lie on the x axis, so the curve turns back on itself twice and is far
  // longer than the distance of 1 between its ends.
  const PathSeg folded = PathSeg::cubic({0, 0}, {100, 0}, {-100, 0}, {1, 0});
  for (const PathSeg& s : {near_cusp, folded}) {
    const ArcLengths t(s, 1e-7);
    EXPECT_NEAR(t.total(), s.arclen(1e-9), 2e-7);
    for (double f : {0.1, 0.5, 0.75}) EXPECT_NEAR(s.subsegment(0, t.param_at(f * t.total())).arclen(1e-9), f * t.total(), 2e-7) << f;
  }
}

TEST(Flatten, PieceCountKeepsChordsWithinTheTolerance) {
  const PathSeg c = PathSeg::cubic({0, 0}, {30, 80}, {70, -40}, {100, 20});
  for (double tol : {1.0, 0.1, 0.01}) {
    const std::uint32_t n = c.flatten_count(tol);
    double worst = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      // The pieces are equal steps of the parameter, not of length, so chord i spans [i / n, (i +
      // 1) / n]. Only inner points are measured, since the chord's ends lie on the curve.
      const Point a = c.eval(double(i) / n), b = c.eval(double(i + 1) / n);
      for (int k = 1; k < 16; ++k) {
        const double u = (i + k / 16.0) / n;
        worst = std::max(worst, PathSeg::line(a, b).nearest(c.eval(u), 1e-12).distance_sq);
      }
    }
    EXPECT_LE(std::sqrt(worst), tol) << tol;
  }
  // A line needs one piece at any size, while an enormous curve stops at the cap of 4096 instead
  // of growing with its coordinates.
  EXPECT_EQ(PathSeg::line({0, 0}, {1e30, 1e30}).flatten_count(0.01), 1u);
  EXPECT_EQ(PathSeg::quad({0, 0}, {1e30, 0}, {0, 1}).flatten_count(0.01), 4096u);
}

}  // namespace geom_path_test
