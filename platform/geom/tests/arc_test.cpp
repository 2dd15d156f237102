/*
 * Checks that elliptical arcs given by their ends and two flags convert to centre form, and that
 * the cubics drawn from that form stay close to the true ellipse. An SvgArc goes through
 * Arc::from_svg_arc, which may yield nothing, so the result is asserted before it is read. The
 * random test then lets append_cubics extend a path and measures the pieces with ellipse_distance,
 * which works from the centre form alone and so judges the curves independently.
 */
#include "platform/geom/arc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace geom_arc_test {

using platform::geom::Arc;
using platform::geom::BezPath;
using platform::geom::PathSeg;
using platform::geom::Point;
using platform::geom::SvgArc;

constexpr double pi = std::numbers::pi;

TEST(SvgArcs, CentreFormFollowsTheFlags) {
  struct Case {
    SvgArc arc;
    Point center;
    double sweep;
  } cases[] = {
      // Half circles from (0, 0) to (10, 0): the sweep flag picks the side.
      {{{0, 0}, {10, 0}, {5, 5}, 0, false, true}, {5, 0}, pi},
      {{{0, 0}, {10, 0}, {5, 5}, 0, false, false}, {5, 0}, -pi},
      // Radii too small to reach are scaled up to the half circle.
      {{{0, 0}, {10, 0}, {1, 1}, 0, false, true}, {5, 0}, pi},
      // A quarter of the circle around (0, 10), and the large arc of the same ends.
      {{{0, 0}, {10, 10}, {10, 10}, 0, false, true}, {0, 10}, pi / 2},
      {{{0, 0}, {10, 10}, {10, 10}, 0, true, true}, {10, 0}, 3 * pi / 2},
  };
  for (const auto& c : cases) {
    const auto arc = Arc::from_svg_arc(c.arc);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->center.x, c.center.x, 1e-9);
    EXPECT_NEAR(arc->center.y, c.center.y, 1e-9);
    EXPECT_NEAR(arc->sweep_angle, c.sweep, 1e-9);
    // Centre and sweep alone would not show a wrong start angle; evaluating the arc where its
    // sweep begins and ends ties it to the given points.
    const Point s = arc->point_at(arc->start_angle), e = arc->point_at(arc->start_angle + arc->sweep_angle);
    EXPECT_NEAR(s.x, c.arc.from.x, 1e-9);
    EXPECT_NEAR(e.x, c.arc.to.x, 1e-9);
    EXPECT_NEAR(e.y, c.arc.to.y, 1e-9);
  }
  // A zero radius, coinciding ends and a NaN coordinate each leave no ellipse to solve for, so the
  // result is empty.
  EXPECT_FALSE(Arc::from_svg_arc({{0, 0}, {10, 0}, {0, 5}, 0, false, true}));
  EXPECT_FALSE(Arc::from_svg_arc({{3, 3}, {3, 3}, {5, 5}, 0, false, true}));
  EXPECT_FALSE(Arc::from_svg_arc({{0, 0}, {NAN, 0}, {5, 5}, 0, false, true}));
  // Negative radii count by magnitude.
  EXPECT_TRUE(Arc::from_svg_arc({{0, 0}, {10, 0}, {-5, 5}, 0, false, true}));
}

// The distance of p from the arc's ellipse, measured in the ellipse's own frame.
double ellipse_distance(const Arc& arc, Point p) {
  const double c = std::cos(arc.x_rotation), s = std::sin(arc.x_rotation);
  const Point d = p - arc.center;
  // Turning by -x_rotation lines the ellipse's axes up with x and y, so its points are simply
  // (radii.x * cos a, radii.y * sin a).
  const Point local{c * d.x + s * d.y, -s * d.x + c * d.y};
  // Nearest point by sampling the parameter finely, then refining.
  double best = 1e300, best_a = 0;
  // The coarse pass, in half-degree steps, picks the right valley: the distance can have more than
  // one local minimum around the ellipse, and the search below would settle in whichever it is
  // given.
  for (int i = 0; i < 720; ++i) {
    const double a = 2 * pi * i / 720;
    const double dx = arc.radii.x * std::cos(a) - local.x, dy = arc.radii.y * std::sin(a) - local.y;
    if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, best_a = a;
  }
  // One step to either side brackets the minimum. Each round drops a third of the bracket, so 100
  // rounds shrink it by about 2.5e-18, past what a double resolves.
  double lo = best_a - 2 * pi / 720, hi = best_a + 2 * pi / 720;
  for (int i = 0; i < 100; ++i) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    auto f = [&](double a) {
      const double dx = arc.radii.x * std::cos(a) - local.x, dy = arc.radii.y * std::sin(a) - local.y;
      return dx * dx + dy * dy;
    };
    if (f(m1) < f(m2)) {
      hi = m2;
    } else {
      lo = m1;
    }
  }
  const double a = (lo + hi) / 2;
  return std::hypot(arc.radii.x * std::cos(a) - local.x, arc.radii.y * std::sin(a) - local.y);
}

TEST(SvgArcs, CubicsStayWithinTheTolerance) {
  std::mt19937 rng(28);
  std::uniform_real_distribution<double> coord(-200, 200), radius(0.5, 300), angle(-pi, pi);
  for (int i = 0; i < 40; ++i) {
    // Many of these radii are too short for the distance between the ends, so scaling up is
    // exercised too. The two remainders give all four flag pairs within the first four rounds.
    const SvgArc svg{{coord(rng), coord(rng)},
                     {coord(rng), coord(rng)},
                     {radius(rng), radius(rng)},
                     angle(rng),
                     i % 2 == 0,
                     i % 3 == 0};
    const auto arc = Arc::from_svg_arc(svg);
    ASSERT_TRUE(arc);
    const std::uint64_t n = arc->cubic_count(1e-7);
    EXPECT_EQ(n, arc->cubic_count(1e-7));
    EXPECT_GE(n, 1u);
    BezPath path;
    // append_cubics adds only curves, so the path needs its start point first; that move is the
    // extra element in n + 1.
    path.move_to(svg.from);
    arc->append_cubics(path, 1e-7);
    ASSERT_EQ(path.size(), n + 1);
    Point last = svg.from;
    double worst = 0;
    auto it = path.segments();
    while (auto s = it.next()) {
      EXPECT_NEAR(s->start().x, last.x, 1e-9);
      for (int k = 0; k <= 8; ++k) worst = std::max(worst, ellipse_distance(*arc, s->eval(k / 8.0)));
      last = s->end();
    }
    EXPECT_LE(worst, 1e-7);
    EXPECT_NEAR(last.x, svg.to.x, 1e-9);
    EXPECT_NEAR(last.y, svg.to.y, 1e-9);
  }
}

TEST(SvgArcs, CubicCountIsTheLeastThatKeepsTheBound) {
  // The usual single cubic for a unit quarter circle strays by about 2.7e-4: within 1e-3, but far
  // outside 1e-7.
  const Arc quarter{{0, 0}, {1, 1}, 0, pi / 2, 0};
  EXPECT_EQ(quarter.cubic_count(1e-3), 1u);
  const std::uint64_t fine = quarter.cubic_count(1e-7);
  EXPECT_GT(fine, 1u);
  // A radius ten times larger needs more pieces; a huge radius stops at the cap.
  EXPECT_GT((Arc{{0, 0}, {10, 10}, 0, pi / 2, 0}).cubic_count(1e-7), fine);
  EXPECT_EQ((Arc{{0, 0}, {1e300, 1e300}, 0, pi, 0}).cubic_count(1e-7), 1u << 20);
  // A tolerance as large as the radius still leaves four pieces for a full turn.
  EXPECT_EQ((Arc{{0, 0}, {1, 1}, 0, 2 * pi, 0}).cubic_count(1), 4u);
}

TEST(Ellipses, RunFromPlusXTowardsPlusYAndCloseExactly) {
  const BezPath e = platform::geom::ellipse({10, 20}, {30, 5}, 1e-7);
  ASSERT_GE(e.size(), 6u);
  EXPECT_EQ(e.elements().front().p[0], (Point{40, 20}));
  EXPECT_GT(e.signed_area(), 0);
  // The area is pi * 30 * 5; its positive sign confirms the direction from +x towards +y.
  EXPECT_NEAR(e.signed_area(), pi * 150, 1e-4);
  const auto box = e.bounding_box();
  EXPECT_NEAR(box->x0, -20, 1e-6);
  EXPECT_NEAR(box->y1, 25, 1e-6);
  EXPECT_TRUE(platform::geom::ellipse({0, 0}, {0, 5}, 1e-7).empty());
}

}  // namespace geom_arc_test
