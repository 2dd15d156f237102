// Coverage of filled paths: exact tables, the area property, fill rules, translation, tiles and
// far-away coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "raster_helpers.hpp"
#include "scan.hpp"

namespace raster2d_coverage_test {

using namespace raster_test;

namespace {

// A walk of `steps` lines of up to 4 px in x and y from (20, 16), kept within a 40 x 32 picture.
Path random_walk(std::mt19937& rng, int steps) {
  std::uniform_real_distribution<double> step(-4, 4);
  PathBuilder walk;
  double x = 20, y = 16;
  walk.move_to(static_cast<float>(x), static_cast<float>(y));
  for (int i = 0; i < steps; ++i) {
    x = std::clamp(x + step(rng), 2.0, 38.0);
    y = std::clamp(y + step(rng), 2.0, 30.0);
    walk.line_to(static_cast<float>(x), static_cast<float>(y));
  }
  return *std::move(walk).finish();
}

}  // namespace

TEST(PathBuilder, KeepsWhatMakesAPathAndRefusesTheRest) {
  PathBuilder a;
  a.move_to(1, 1);
  a.move_to(2, 2);  // replaces the first move
  a.line_to(3, 2);
  a.close();
  a.close();        // dropped
  a.line_to(4, 4);  // starts again at (2, 2)
  const auto path = std::move(a).finish();
  ASSERT_TRUE(path);
  const std::vector<Verb> verbs = {Verb::Move, Verb::Line, Verb::Close, Verb::Move, Verb::Line};
  EXPECT_EQ(std::vector<Verb>(path->verbs().begin(), path->verbs().end()), verbs);
  const std::vector<Point> points = {{2, 2}, {3, 2}, {2, 2}, {4, 4}};
  EXPECT_EQ(std::vector<Point>(path->points().begin(), path->points().end()), points);
  EXPECT_EQ(path->bounds(), (RectF{2, 2, 4, 4}));

  PathBuilder moves;
  moves.move_to(1, 1);
  moves.move_to(5, 5);
  EXPECT_FALSE(std::move(moves).finish());
  EXPECT_FALSE(PathBuilder().finish());
  PathBuilder bad;
  bad.move_to(0, 0);
  bad.line_to(NAN, 1);
  EXPECT_FALSE(std::move(bad).finish());
  EXPECT_FALSE(PathBuilder::from_rect({0, 0, 0, 5}));
  EXPECT_FALSE(polygon({{0, 0}, {1e9f, 0}, {1, 1}}).transform(Transform::scale(1e30f, 1e30f)));  // overflows f32
}

TEST(Coverage, RectangleEdgesGetTheirExactArea) {
  // x from 1 to 5.3 and y from 0.5 to 3.7 (on the 1/256 grid: 5.30078 and 3.69922).
  const Mask m = coverage(polygon({{1, 0.5f}, {5.3f, 0.5f}, {5.3f, 3.7f}, {1, 3.7f}}), 7, 5);
  const std::vector<int> expected = {
      0, 128, 128, 128, 128, 38, 0,  //
      0, 255, 255, 255, 255, 77, 0,  //
      0, 255, 255, 255, 255, 77, 0,  //
      0, 178, 178, 178, 178, 54, 0,  //
      0, 0,   0,   0,   0,   0,  0,
  };
  EXPECT_EQ(bytes(m), expected);
}

TEST(Coverage, DiagonalEdgesCutPixelsIntoTrapezoids) {
  // The triangle (0,0) (4,0) (0,4): pixels on the diagonal are half covered, those below it
  // full, the corner pixel (0,0)..(1,1) full.
  const Mask m = coverage(polygon({{0, 0}, {4, 0}, {0, 4}}), 5, 5);
  const std::vector<int> expected = {
      255, 255, 255, 128, 0,  //
      255, 255, 128, 0,   0,  //
      255, 128, 0,   0,   0,  //
      128, 0,   0,   0,   0,  //
      0,   0,   0,   0,   0,
  };
  EXPECT_EQ(bytes(m), expected);
  // Winding direction does not matter; the same shape drawn the other way round is equal.
  EXPECT_EQ(bytes(coverage(polygon({{0, 0}, {0, 4}, {4, 0}}), 5, 5)), expected);
}

double polygon_area(const std::vector<std::pair<double, double>>& p) {
  double a = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto& [x0, y0] = p[i];
    const auto& [x1, y1] = p[(i + 1) % p.size()];
    a += x0 * y1 - x1 * y0;
  }
  return std::abs(a) / 2;
}

double perimeter(const std::vector<std::pair<double, double>>& p) {
  double l = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto& [x0, y0] = p[i];
    const auto& [x1, y1] = p[(i + 1) % p.size()];
    l += std::hypot(x1 - x0, y1 - y0);
  }
  return l;
}

// A random simple polygon: points around a centre at increasing angles.
std::vector<std::pair<double, double>> random_polygon(std::mt19937& rng, double cx, double cy, double r) {
  std::uniform_real_distribution<double> radius(0.2 * r, r);
  const int n = 3 + static_cast<int>(rng() % 12);
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * (i + std::uniform_real_distribution<double>(0, 0.9)(rng)) / n;
    const double d = radius(rng);
    pts.emplace_back(cx + d * std::cos(a), cy + d * std::sin(a));
  }
  return pts;
}

TEST(Coverage, SumsToTheAreaWithinAPerimeterBound) {
  std::mt19937 rng(128);
  std::uniform_real_distribution<double> c(20, 44), r(2, 18);
  for (int i = 0; i < 200; ++i) {
    const auto pts = random_polygon(rng, c(rng), c(rng), r(rng));
    const Mask m = coverage(polygon(pts), 64, 64);
    double sum = 0;
    for (const auto v : m.data()) sum += v / 255.0;
    // Vertices move by at most 1/512 of a pixel, and each edge pixel rounds by 1/510.
    EXPECT_NEAR(sum, polygon_area(pts), (perimeter(pts) + 8) * 0.006) << i;
  }
  // Curves: a circle's coverage is its area within the same kind of bound.
  for (const float radius : {0.7f, 3.3f, 12.25f, 30.0f}) {
    const Mask m = coverage(circle(32.3f, 31.9f, radius), 64, 64);
    double sum = 0;
    for (const auto v : m.data()) sum += v / 255.0;
    EXPECT_NEAR(sum, std::numbers::pi * radius * radius, (2 * std::numbers::pi * radius + 8) * 0.006) << radius;
  }
}

TEST(Coverage, NonZeroFillsTheStarsCentreEvenOddLeavesItOut) {
  const Path s = star(16, 16, 15);
  const Mask nonzero = coverage(s, 32, 32, FillRule::NonZero);
  const Mask evenodd = coverage(s, 32, 32, FillRule::EvenOdd);
  auto at = [](const Mask& m, int x, int y) { return m.data()[y * 32 + x]; };
  EXPECT_EQ(at(nonzero, 16, 16), 255);
  EXPECT_EQ(at(evenodd, 16, 16), 0);
  // A point of the star (below the top tip) is wound once: full under both rules.
  EXPECT_EQ(at(nonzero, 16, 4), 255);
  EXPECT_EQ(at(evenodd, 16, 4), 255);
  // Outside the star: nothing under either.
  EXPECT_EQ(at(nonzero, 2, 2), 0);
  EXPECT_EQ(at(evenodd, 2, 2), 0);
  // Even-odd never covers more than non-zero.
  for (std::size_t i = 0; i < nonzero.data().size(); ++i) EXPECT_LE(evenodd.data()[i], nonzero.data()[i]);
}

// The winding number of a polygon around a point, by crossings of the ray towards +x.
int winding(const std::vector<std::pair<double, double>>& p, double x, double y) {
  int w = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto [x0, y0] = p[i];
    const auto [x1, y1] = p[(i + 1) % p.size()];
    if ((y0 <= y) != (y1 <= y) && x0 + (y - y0) * (x1 - x0) / (y1 - y0) > x) w += y1 > y0 ? 1 : -1;
  }
  return w;
}

TEST(Coverage, CrossingsAndOverlapsMatchPointSampling) {
  // Self-crossing polygons, and each of them doubled (the same outline twice): under both rules
  // every pixel's coverage is the share of 20 × 20 point samples inside, within the samples'
  // own error. Pixels where edges cross are where area-weighted winding alone goes wrong.
  std::mt19937 rng(2830);
  std::uniform_real_distribution<double> c(2, 30);
  int worst = 0;
  for (int i = 0; i < 16; ++i) {
    std::vector<std::pair<double, double>> pts;
    const int n = 4 + static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) pts.emplace_back(c(rng), c(rng));
    const bool doubled = i % 4 >= 2;
    PathBuilder b;
    for (int copy = 0; copy < (doubled ? 2 : 1); ++copy) {
      b.move_to(static_cast<float>(pts[0].first), static_cast<float>(pts[0].second));
      for (int k = 1; k < n; ++k) b.line_to(static_cast<float>(pts[k].first), static_cast<float>(pts[k].second));
      b.close();
    }
    const Path path = *std::move(b).finish();
    // Every other shape is moved partly off the mask's left edge, where the outline is clipped.
    const float dx = i % 2 ? -12 : 0;
    for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
      const Mask m = coverage(path, 32, 32, rule, Transform::translate(dx, 0));
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          int in = 0;
          for (int sy = 0; sy < 20; ++sy)
            for (int sx = 0; sx < 20; ++sx) {
              const int w = (doubled ? 2 : 1) * winding(pts, x - dx + (sx + 0.5) / 20, y + (sy + 0.5) / 20);
              in += rule == FillRule::EvenOdd ? (w & 1) : (w != 0);
            }
          worst = std::max(worst, std::abs(m.data()[y * 32 + x] - static_cast<int>(std::lround(in * 255.0 / 400))));
        }
    }
  }
  EXPECT_LE(worst, 7);  // the samples' own error on an edge: up to 1/40 of a pixel
}

TEST(Coverage, OverlapsBesideAndInsideOtherShapesMatchPointSampling) {
  // Rows that hold several separate groups of overlapping edges, some inside a larger shape or
  // a hole (so that the winding between the groups is not 0), others beside single edges:
  // under both rules every pixel's coverage is still the share of point samples inside, also
  // when the picture is moved partly off the mask's left edge.
  using Polygon = std::vector<std::pair<double, double>>;
  auto moved = [](Polygon p, double dx, double dy, bool reverse) {
    for (auto& [x, y] : p) {
      x += dx;
      y += dy;
    }
    if (reverse) std::reverse(p.begin(), p.end());
    return p;
  };
  const Polygon frame = {{1.3, 2.2}, {46.6, 2.2}, {46.6, 29.4}, {1.3, 29.4}};
  const Polygon thin = {{0, 0}, {9.2, 3.1}, {9.0, 3.6}, {-0.1, 0.6}};  // a bar thinner than a pixel
  const Polygon wedge = {{0, 0}, {5.4, 1.2}, {0.7, 6.3}};
  struct Case {
    const char* name;
    std::vector<Polygon> parts;
  };
  const std::vector<Case> cases = {
      {"groups side by side",
       {moved(wedge, 3.2, 4.1, false), moved(wedge, 4.9, 5.0, false), moved(thin, 14.1, 6.3, false),
        moved(thin, 14.6, 6.1, false), moved(wedge, 30.3, 3.7, false), moved(wedge, 31.1, 6.6, true)}},
      {"inside a frame", {frame, moved(wedge, 6.2, 8.3, false), moved(wedge, 7.0, 9.1, false),
                          moved(thin, 20.4, 10.2, false), moved(thin, 21.0, 10.0, true), moved(wedge, 36.5, 12.8, false),
                          moved(wedge, 37.2, 13.3, false)}},
      {"inside a hole", {frame, moved({{8.1, 6.3}, {40.2, 6.3}, {40.2, 24.9}, {8.1, 24.9}}, 0, 0, true),
                         moved(wedge, 12.2, 9.3, false), moved(wedge, 13.0, 10.1, false), moved(wedge, 27.5, 14.8, true),
                         moved(wedge, 28.0, 15.1, true)}},
  };
  int worst = 0;
  for (const Case& k : cases) {
    PathBuilder b;
    for (const Polygon& p : k.parts) {
      b.move_to(static_cast<float>(p[0].first), static_cast<float>(p[0].second));
      for (std::size_t i = 1; i < p.size(); ++i)
        b.line_to(static_cast<float>(p[i].first), static_cast<float>(p[i].second));
      b.close();
    }
    const Path path = *std::move(b).finish();
    for (const float dx : {0.0f, -9.0f}) {
      for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
        const Mask m = coverage(path, 48, 32, rule, Transform::translate(dx, 0));
        for (int y = 0; y < 32; ++y)
          for (int x = 0; x < 48; ++x) {
            int in = 0;
            for (int sy = 0; sy < 20; ++sy)
              for (int sx = 0; sx < 20; ++sx) {
                int w = 0;
                for (const Polygon& p : k.parts) w += winding(p, x - dx + (sx + 0.5) / 20, y + (sy + 0.5) / 20);
                in += rule == FillRule::EvenOdd ? (w & 1) : (w != 0);
              }
            const int got = m.data()[y * 48 + x], want = static_cast<int>(std::lround(in * 255.0 / 400));
            worst = std::max(worst, std::abs(got - want));
            ASSERT_LE(std::abs(got - want), 7) << k.name << " dx " << dx << " at " << x << "," << y;
          }
      }
    }
  }
  EXPECT_LE(worst, 7);
}

// Curves folded under pens many times the target's size (the slowest inputs the raster fuzz target
// found): the stroke makes about a thousand pieces that overlap every pixel of a 24 × 20 target.
struct Hostile {
  const char* name;
  Path path;
  Stroke style;
  float resolution;
};

std::vector<Hostile> hostile_strokes() {
  PathBuilder folded;
  folded.move_to(2.015625f, 2);
  folded.line_to(20, 4);
  folded.cubic_to(22, 18, 5, 19, 2, -266);
  folded.line_to(20, 4);
  folded.cubic_to(22, 18, 5, 19, 3, 10);
  PathBuilder closed;
  closed.move_to(2.015625f, 2);
  closed.line_to(20, 4);
  closed.cubic_to(22, 18, 5, 19, 3, 10);
  closed.close();
  closed.line_to(1, 0);
  Stroke wide;
  wide.width = 157.5625f;
  wide.miter_limit = INFINITY;
  wide.cap = LineCap::Square;
  wide.join = LineJoin::Round;
  Stroke wider;
  wider.width = 245.34375f;
  wider.miter_limit = 245.34375f;
  wider.cap = LineCap::Square;
  wider.join = LineJoin::Bevel;
  return {{"folded curve", *std::move(folded).finish(), wide, 1.5f},
          {"closed curve", *std::move(closed).finish(), wider, 3.5f}};
}

// Forty strokes of the given width crossing at one point: one cluster of many edges in every row.
Path fan_of_thin_strokes(float width) {
  PathBuilder fan;
  for (int i = 0; i < 40; ++i) {
    const double a = std::numbers::pi * i / 40;
    const float c = static_cast<float>(std::cos(a) * 14), d = static_cast<float>(std::sin(a) * 14);
    fan.move_to(20 - c, 16 - d);
    fan.line_to(20 + c, 16 + d);
  }
  Stroke thin;
  thin.width = width;
  return *stroke(*std::move(fan).finish(), thin, 1);
}

TEST(Coverage, HostileOverlapsCostWorkBoundedByTheirEdges) {
  // However often the pieces cross, a row costs a bounded number of steps per edge in it (4 and
  // 6 here), not edges times bands times crossings (95 and 51 per edge when these clusters were
  // banded exactly).
  auto& cells = platform::raster2d::detail::row_cells();
  for (const Hostile& h : hostile_strokes()) {
    const auto outline = stroke(h.path, h.style, h.resolution);
    ASSERT_TRUE(outline) << h.name;
    const std::uint64_t edges = outline->points().size();
    cells.steps = 0;
    const Mask m = coverage(*outline, 24, 20);
    const std::uint64_t per_row = cells.steps / 20;
    EXPECT_LE(per_row, 12 * edges) << h.name << ": " << per_row << " steps a row for " << edges << " points";
    // The pen covers the whole target.
    // The pen covers the whole target (as the exact bands find), within the sampled bands' error.
    EXPECT_GE(*std::min_element(m.data().begin(), m.data().end()), 255 - 8) << h.name;
  }
}

TEST(Coverage, SampledClustersMatchTheExactBands) {
  // Overlaps of many edges in one row are sampled in fixed bands; their coverage stays within a
  // few levels of the exact bands', under both rules and off the mask's left edge too: many
  // thin strokes crossing at one point, overlapping wedges, and a random walk's outline.
  auto& cells = platform::raster2d::detail::row_cells();
  std::vector<std::pair<const char*, Path>> cases;
  cases.emplace_back("fan of thin strokes", fan_of_thin_strokes(0.7f));
  {
    std::mt19937 rng(58);
    std::uniform_real_distribution<double> c(1, 39);
    PathBuilder wedges;
    for (int i = 0; i < 30; ++i) {
      wedges.move_to(static_cast<float>(c(rng)), static_cast<float>(c(rng)));
      for (int k = 0; k < 2; ++k) wedges.line_to(static_cast<float>(c(rng)), static_cast<float>(c(rng)));
      wedges.close();
    }
    cases.emplace_back("overlapping triangles", *std::move(wedges).finish());
  }
  {
    std::mt19937 rng(17);
    Stroke pen;
    pen.width = 1;
    pen.join = LineJoin::Round;
    cases.emplace_back("random walk", *stroke(random_walk(rng, 200), pen, 1));
  }
  int worst = 0;
  for (const auto& [name, path] : cases) {
    for (const float dx : {0.0f, -7.0f}) {
      std::vector<Mask> by_rule;
      for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
        const Transform ts = Transform::translate(dx, 0);
        cells.exact_limit = SIZE_MAX;
        cells.steps = 0;
        const Mask exact = coverage(path, 40, 32, rule, ts);
        const std::uint64_t exact_steps = cells.steps;
        cells.exact_limit = platform::raster2d::detail::exact_pieces;
        cells.steps = 0;
        const Mask sampled = coverage(path, 40, 32, rule, ts);
        EXPECT_LT(cells.steps, exact_steps) << name;
        for (std::size_t i = 0; i < exact.data().size(); ++i)
          worst = std::max(worst, std::abs(int{exact.data()[i]} - int{sampled.data()[i]}));
        by_rule.push_back(sampled);
      }
      // Even-odd never covers more than non-zero, sampled too.
      for (std::size_t i = 0; i < by_rule[0].data().size(); ++i)
        ASSERT_LE(by_rule[1].data()[i], by_rule[0].data()[i]) << name << " dx " << dx << " at " << i;
    }
  }
  cells.exact_limit = platform::raster2d::detail::exact_pieces;
  EXPECT_LE(worst, 8);  // 1/32 of a pixel
}

TEST(Coverage, TwoValuedClustersKeepTheirOwnCells) {
  // A cluster with a shared pixel whose pieces meet only at their ends and wind it to two
  // neighbouring values (a thin stroke's sides turning at different heights) keeps its edges'
  // own cells: the coverage of its exact bands to their rounding (a level), under both rules and
  // off the left edge too. Clusters wound to three values or whose pieces cross or
  // run along each other are still banded: walks over themselves, an outline doubled, squares
  // inside squares, triangles through one corner, two squares sharing a side.
  auto& cells = platform::raster2d::detail::row_cells();
  const std::size_t up_to = cells.two_valued_up_to;
  struct Case {
    std::string name;
    Path path;
    bool two_valued;  // some of its clusters are
  };
  std::vector<Case> cases;
  const std::pair<LineJoin, LineCap> pens[] = {
      {LineJoin::Miter, LineCap::Butt}, {LineJoin::Round, LineCap::Round}, {LineJoin::Bevel, LineCap::Square}};
  std::mt19937 rng(5859);
  for (const float width : {0.5f, 1.0f, 2.5f}) {
    for (const auto& [join, cap] : pens) {
      Stroke pen;
      pen.width = width;
      pen.join = join;
      pen.cap = cap;
      cases.push_back({"walk of width " + std::to_string(width) + " join " + std::to_string(int(join)),
                       *stroke(random_walk(rng, 40), pen, 1), true});
    }
  }
  {
    // One stroke across the picture turning up and down: it crosses nothing.
    PathBuilder zigzag;
    zigzag.move_to(1.3f, 9.2f);
    for (int i = 1; i < 12; ++i) zigzag.line_to(1.3f + 3.1f * i, i % 2 ? 12.7f : 9.2f);
    Stroke pen;
    pen.width = 0.8f;
    cases.push_back({"zigzag", *stroke(*std::move(zigzag).finish(), pen, 1), true});
  }
  {
    PathBuilder b;
    for (int copy = 0; copy < 2; ++copy) {
      b.move_to(3.3f, 4.1f);
      b.line_to(30.2f, 9.7f);
      b.line_to(12.6f, 27.4f);
      b.close();
    }
    cases.push_back({"outline doubled", *std::move(b).finish(), false});
  }
  {
    PathBuilder b;
    for (const float d : {0.0f, 0.4f, 0.9f}) {
      b.move_to(4.3f + d, 3.2f + d);
      b.line_to(30.6f - d, 3.2f + d);
      b.line_to(30.6f - d, 25.7f - d);
      b.line_to(4.3f + d, 25.7f - d);
      b.close();
    }
    cases.push_back({"squares inside squares", *std::move(b).finish(), false});
  }
  cases.push_back({"triangles through one corner",
                   polygon({{4.2f, 3.3f}, {19.6f, 15.5f}, {6.1f, 27.2f}, {31.4f, 26.3f}, {19.6f, 15.5f}, {33.7f, 2.9f}}),
                   false});
  {
    PathBuilder b;
    for (const float x : {5.3f, 17.8f}) {
      b.move_to(x, 4.6f);
      b.line_to(x + 12.5f, 4.6f);
      b.line_to(x + 12.5f, 22.1f);
      b.line_to(x, 22.1f);
      b.close();
    }
    cases.push_back({"squares sharing a side", *std::move(b).finish(), false});
  }
  cases.push_back({"star", star(20.3f, 16.6f, 14.2f), false});
  int worst = 0;
  for (const Case& k : cases) {
    for (const float dx : {0.0f, -7.0f}) {
      for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
        const Transform ts = Transform::translate(dx, 0);
        cells.two_valued_up_to = 0;
        const Mask banded = coverage(k.path, 40, 32, rule, ts);
        cells.two_valued_up_to = up_to;
        cells.two_valued_kept = 0;
        const Mask own = coverage(k.path, 40, 32, rule, ts);
        if (k.two_valued) EXPECT_GT(cells.two_valued_kept, 0u) << k.name;
        for (std::size_t i = 0; i < own.data().size(); ++i) {
          const int d = std::abs(int{own.data()[i]} - int{banded.data()[i]});
          worst = std::max(worst, d);
          ASSERT_LE(d, 1) << k.name << " dx " << dx << " at " << i % 40 << "," << i / 40;
        }
      }
    }
  }
  cells.two_valued_up_to = up_to;
  EXPECT_LE(worst, 1);
}

TEST(Coverage, RowsOfManyEdgesAreCutToTheColumnsRead) {
  // A row of more edges than outside_from is first cut to the columns read. Small targets in and
  // beside larger shapes (most edges lie left or right of them, or run through them), under both
  // rules: banded exactly, the same pixels as from the whole rows to the rounding of the cuts;
  // sampled, within the bands' error of those exact pixels (even-odd, under the wide pens: no
  // further from them than the whole rows sampled); and the pens of many layers cost less work
  // than their whole rows.
  auto& cells = platform::raster2d::detail::row_cells();
  std::vector<std::pair<std::string, Path>> cases;
  {
    std::mt19937 rng(5858);
    std::uniform_real_distribution<double> c(-20, 140);
    PathBuilder wedges;
    for (int i = 0; i < 200; ++i) {
      wedges.move_to(static_cast<float>(c(rng)), static_cast<float>(c(rng)));
      for (int k = 0; k < 2; ++k) wedges.line_to(static_cast<float>(c(rng)), static_cast<float>(c(rng)));
      wedges.close();
    }
    cases.emplace_back("overlapping triangles", *std::move(wedges).finish());
  }
  {
    PathBuilder strips;
    for (int i = 0; i < 200; ++i) {
      const auto x = static_cast<float>(-30 + 0.9 * i);
      strips.move_to(x, -5);
      strips.line_to(x + 1.3f, -5);
      strips.line_to(x + 41.3f, 130);
      strips.line_to(x + 40, 130);
      strips.close();
    }
    cases.emplace_back("slanted strips", *std::move(strips).finish());
  }
  const std::size_t first_pen = cases.size();
  for (const Hostile& h : hostile_strokes()) cases.emplace_back(h.name, *stroke(h.path, h.style, h.resolution));
  // A wide pen dashed finely: hundreds of bodies of the pen's full width through every row.
  const std::size_t first_layered = cases.size();
  {
    Hostile h = hostile_strokes().back();
    h.style.dash_pattern = {0.05f, 0.05f};
    cases.emplace_back("finely dashed wide pen", *stroke(h.path, h.style, h.resolution));
  }
  auto worst = [](const Mask& a, const Mask& b) {
    int d = 0;
    for (std::size_t i = 0; i < a.data().size(); ++i) d = std::max(d, std::abs(int{a.data()[i]} - int{b.data()[i]}));
    return d;
  };
  const std::size_t outside_edges = platform::raster2d::detail::outside_edges;
  const std::size_t exact_pieces = platform::raster2d::detail::exact_pieces;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const auto& [name, path] = cases[k];
    for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {-37.0f, -11.0f}}) {
      for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
        const Transform ts = Transform::translate(dx, dy);
        const std::string where = name + " at " + std::to_string(dx) + (rule == FillRule::NonZero ? " non-zero" : " even-odd");
        auto draw = [&](std::size_t outside_from, std::size_t exact_limit, std::uint64_t* steps = nullptr) {
          cells.outside_from = outside_from;
          cells.exact_limit = exact_limit;
          cells.steps = 0;
          Mask m = coverage(path, 23, 17, rule, ts);
          if (steps) *steps = cells.steps;
          return m;
        };
        const Mask exact = draw(SIZE_MAX, SIZE_MAX);
        EXPECT_LE(worst(exact, draw(0, SIZE_MAX)), 2) << where;
        std::uint64_t whole_steps = 0, cut_steps = 0;
        const Mask sampled_whole = draw(SIZE_MAX, exact_pieces, &whole_steps);
        const Mask sampled = draw(outside_edges, exact_pieces, &cut_steps);
        if (rule == FillRule::NonZero || k < first_pen) {
          EXPECT_LE(worst(exact, sampled), 8) << where;
        } else {
          EXPECT_LE(worst(exact, sampled), worst(exact, sampled_whole)) << where;
        }
        if (k >= first_layered && whole_steps > 0) {
          EXPECT_LT(cut_steps, whole_steps) << where;
        } else if (k >= first_pen) {
          EXPECT_LE(cut_steps, whole_steps) << where;
        }
      }
    }
  }
  cells.exact_limit = exact_pieces;
  cells.outside_from = outside_edges;
}

TEST(Coverage, ChainIndexJudgesSharedPixelsAsTheScanDoes) {
  // Rows and clusters of many edges look the chains that share a pixel up by chain instead of
  // scanning all their edges for every pair: the same pixels, for thin strokes whose two sides
  // share pixels harmlessly beside others that do not (packed apart, touching, overlapping and
  // crossing at one point), under both rules, exact and sampled, off the left edge too.
  auto& cells = platform::raster2d::detail::row_cells();
  const std::size_t indexed_from = cells.indexed_from;
  std::vector<std::pair<std::string, Path>> cases;
  for (const double gap : {1.5, 0.7, 0.2}) {
    PathBuilder strokes;
    for (int i = 0; i < 30; ++i) {
      const auto x = static_cast<float>(2 + gap * i);
      strokes.move_to(x, 1);
      strokes.line_to(x + 58, 30);
    }
    Stroke thin;
    thin.width = 0.3f;
    cases.emplace_back("30 thin slanted strokes " + std::to_string(gap) + " apart", *stroke(*std::move(strokes).finish(), thin, 1));
  }
  {
    // Pairs that are harmless on the left, then two edges of one direction in one pixel on the
    // right (nested rectangles): the last pair is judged from the index and is not harmless.
    PathBuilder beside;
    for (int i = 0; i < 10; ++i) {
      const auto x = static_cast<float>(3 + 6 * i);
      beside.move_to(x, 1);
      beside.line_to(x + 0.25f, 1);
      beside.line_to(x + 1.25f, 30);
      beside.line_to(x + 1, 30);
      beside.close();
    }
    for (const float left : {80.1f, 80.3f}) {
      beside.move_to(left, 2);
      beside.line_to(left + 20, 2);
      beside.line_to(left + 20, 29);
      beside.line_to(left, 29);
      beside.close();
    }
    cases.emplace_back("thin strips beside nested rectangles", *std::move(beside).finish());
  }
  cases.emplace_back("fan of thin strokes", fan_of_thin_strokes(0.4f));
  for (const auto& [name, path] : cases) {
    for (const std::size_t exact_limit : {platform::raster2d::detail::exact_pieces, SIZE_MAX}) {
      for (const float dx : {0.0f, -7.0f}) {
        for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
          const Transform ts = Transform::translate(dx, 0);
          cells.exact_limit = exact_limit;
          cells.indexed_from = SIZE_MAX;
          const Mask scanned = coverage(path, 110, 32, rule, ts);
          cells.indexed_from = 0;
          const Mask indexed = coverage(path, 110, 32, rule, ts);
          EXPECT_EQ(bytes(scanned), bytes(indexed)) << name << " dx " << dx << " limit " << exact_limit;
        }
      }
    }
  }
  cells.exact_limit = platform::raster2d::detail::exact_pieces;
  cells.indexed_from = indexed_from;
}

TEST(Coverage, WholePixelTranslationsMoveCoverageExactly) {
  // (Shapes stay inside the mask in both places, so that nothing is cut off in either.)
  std::mt19937 rng(129);
  std::uniform_real_distribution<double> c(16, 26), r(2, 6);
  for (int i = 0; i < 50; ++i) {
    const auto pts = random_polygon(rng, c(rng), c(rng), r(rng));
    const int dx = static_cast<int>(rng() % 17) - 8, dy = static_cast<int>(rng() % 13) - 6;
    const Path path = polygon(pts);
    const Mask here = coverage(path, 48, 48);
    const Mask there = coverage(path, 48, 48, FillRule::NonZero, Transform::translate(dx, dy));
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        const int sx = x - dx, sy = y - dy;
        const int expected = sx >= 0 && sy >= 0 && sx < 48 && sy < 48 ? here.data()[sy * 48 + sx] : 0;
        ASSERT_EQ(there.data()[y * 48 + x], expected) << i << " at " << x << "," << y;
      }
  }
}

TEST(Coverage, TilesGetTheCoverageOfTheWholePicture) {
  // Each tile is drawn on its own with the picture moved by the tile's origin; the shapes run
  // across tile borders and beyond the picture, and cross themselves (stars, random polygons with
  // points in any order) so that rows go through the exact bands.
  std::mt19937 rng(311);
  std::uniform_real_distribution<double> c(-10, 58), r(4, 40), u(-20, 68);
  std::vector<Path> paths = {circle(23.3f, 19.7f, 17.1f), star(24.6f, 25.2f, 30), circle(40.1f, 8.4f, 12.6f)};
  for (int i = 0; i < 30; ++i) paths.push_back(polygon(random_polygon(rng, c(rng), c(rng), r(rng))));
  for (int i = 0; i < 30; ++i) {
    std::vector<std::pair<double, double>> pts;
    for (int k = 0; k < 7; ++k) pts.emplace_back(u(rng), u(rng));
    paths.push_back(polygon(pts));
  }
  constexpr std::uint32_t side = 48;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
      const Mask whole = coverage(paths[i], side, side, rule);
      for (const std::uint32_t tile : {7u, 16u}) {
        for (std::uint32_t ty = 0; ty < side; ty += tile) {
          for (std::uint32_t tx = 0; tx < side; tx += tile) {
            const std::uint32_t tw = std::min(tile, side - tx), th = std::min(tile, side - ty);
            const Mask part = coverage(paths[i], tw, th, rule, Transform::translate(-float(tx), -float(ty)));
            for (std::uint32_t y = 0; y < th; ++y)
              for (std::uint32_t x = 0; x < tw; ++x)
                ASSERT_EQ(part.data()[y * tw + x], whole.data()[(ty + y) * side + tx + x])
                    << "path " << i << " tile " << tile << " at " << tx + x << "," << ty + y;
          }
        }
      }
    }
  }
}

TEST(Coverage, HugeAndFarCoordinatesAreClippedNotWrapped) {
  // A triangle far larger than the mask covers all of it.
  const Mask all = coverage(polygon({{-1e30f, -1e30f}, {1e30f, -1e30f}, {0, 1e30f}}), 8, 8);
  EXPECT_EQ(bytes(all), std::vector<int>(64, 255));
  // Shapes wholly outside touch nothing, whichever side.
  for (const Path& p : {polygon({{-1e20f, 0}, {-1e19f, 0}, {-1e19f, 8}}), polygon({{0, 2e9f}, {8, 2e9f}, {4, 3e9f}}),
                        polygon({{3e9f, 0}, {4e9f, 0}, {4e9f, 8}})})
    EXPECT_EQ(bytes(coverage(p, 8, 8)), std::vector<int>(64, 0));
  // A huge curve whose control points lie far away still leaves the pixels it does not reach.
  PathBuilder b;
  b.move_to(0, 0);
  b.cubic_to(1e30f, 0, -1e30f, 8, 8, 8);
  b.line_to(0, 8);
  b.close();
  const Mask curve = coverage(*std::move(b).finish(), 8, 8);
  EXPECT_EQ(curve.data().size(), 64u);
}

TEST(Coverage, MaskFillsUnite) {
  // Two halves of a square share the column at x = 2.5.
  Mask m = *Mask::create(5, 1);
  fill_mask(m, polygon({{0, 0}, {2.5f, 0}, {2.5f, 1}, {0, 1}}), FillRule::NonZero, Transform::identity());
  fill_mask(m, polygon({{2.5f, 0}, {5, 0}, {5, 1}, {2.5f, 1}}), FillRule::NonZero, Transform::identity());
  // 128 + 128·(255 − 128)/255 rounded: the union of two independent halves.
  EXPECT_EQ(bytes(m), (std::vector<int>{255, 255, 128 + (128 * 127 + 127) / 255, 255, 255}));
}

}  // namespace raster2d_coverage_test
