// Cairo as an oracle: the same paths and gradients drawn by Cairo 1.16 (its image surface,
// tolerance 0.01) agree with ours within 3/255 per pixel. Skipped where Cairo is not installed.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "platform/geom/path.hpp"
#include "raster_helpers.hpp"

#ifdef PEL_HAVE_CAIRO
#include <cairo.h>
#endif

namespace raster2d_oracle_test {

using namespace raster_test;

#ifdef PEL_HAVE_CAIRO

// Replays the path on the Cairo context. The points lie in one flat array with no link to their
// verbs, so k is a running index: Move and Line use one point, Quad two, Cubic three and Close
// none. A wrong step would shift the points of the verbs after it.
void trace(cairo_t* cr, const Path& path) {
  const auto pts = path.points();
  std::size_t k = 0;
  for (const Verb v : path.verbs()) {
    switch (v) {
      case Verb::Move: cairo_move_to(cr, pts[k].x, pts[k].y), k += 1; break;
      case Verb::Line: cairo_line_to(cr, pts[k].x, pts[k].y), k += 1; break;
      // The quadratic is raised to an identical cubic: each inner control point lies two thirds of
      // the way from an end point to c. From (0, 0) via (3, 3) to (6, 0) they are (2, 2) and (4,
      // 2). The path stores just c and the end point, so the start comes from Cairo's current
      // point.
      case Verb::Quad: {
        double x0, y0;
        cairo_get_current_point(cr, &x0, &y0);
        const Point c = pts[k], p = pts[k + 1];
        cairo_curve_to(cr, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), p.x + 2.0 / 3 * (c.x - p.x),
                       p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
        k += 2;
        break;
      }
      case Verb::Cubic:
        cairo_curve_to(cr, pts[k].x, pts[k].y, pts[k + 1].x, pts[k + 1].y, pts[k + 2].x, pts[k + 2].y);
        k += 3;
        break;
      case Verb::Close: cairo_close_path(cr); break;
    }
  }
}

// Fills the path on an alpha-only surface that starts at zero. Cairo's default source is opaque
// black, so each byte left behind is the coverage itself. The result is row by row without
// padding, the same layout as bytes(coverage(...)), which lets the caller compare by index.
std::vector<int> cairo_coverage(const Path& path, int w, int h, FillRule rule) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_tolerance(cr, 0.01);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  trace(cr, path);
  cairo_fill(cr);
  // Cairo may still hold pending drawing; the pixel memory may be read directly only after a
  // flush.
  cairo_surface_flush(s);
  std::vector<int> out;
  const unsigned char* d = cairo_image_surface_get_data(s);
  // Cairo may pad rows for alignment, so rows are stride bytes apart, not w.
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(d[y * stride + x]);
  // d points into the surface's memory, so the copy into out has to be complete before the surface
  // goes.
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

// Coordinates stay within 2..62. A Bézier curve lies inside the hull of its control points, so the
// whole shape fits a 64 × 64 raster and clipping plays no part in the comparison.
Path random_shape(std::mt19937& rng) {
  std::uniform_real_distribution<float> c(2, 62);
  PathBuilder b;
  b.move_to(c(rng), c(rng));
  // rng() % 6 is 0 to 5, giving 2 to 7 segments before the closing one.
  const int n = 2 + static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) {
    switch (rng() % 3) {
      case 0: b.line_to(c(rng), c(rng)); break;
      case 1: b.quad_to(c(rng), c(rng), c(rng), c(rng)); break;
      default: b.cubic_to(c(rng), c(rng), c(rng), c(rng), c(rng), c(rng)); break;
    }
  }
  b.close();
  return *std::move(b).finish();
}

platform::geom::BezPath to_geom(const Path& p) {
  platform::geom::BezPath b;
  const auto pts = p.points();
  std::size_t k = 0;
  // Widening float to double is exact, so the reference outline has the very coordinates that both
  // rasterisers were given.
  auto at = [&](std::size_t i) { return platform::geom::Point{pts[i].x, pts[i].y}; };
  for (const Verb v : p.verbs()) {
    switch (v) {
      case Verb::Move: b.move_to(at(k)), k += 1; break;
      case Verb::Line: b.line_to(at(k)), k += 1; break;
      case Verb::Quad: b.quad_to(at(k), at(k + 1)), k += 2; break;
      case Verb::Cubic: b.curve_to(at(k), at(k + 1), at(k + 2)), k += 3; break;
      case Verb::Close: b.close_path(); break;
    }
  }
  return b;
}

// The outline flattened within 1/1000 pixel, every subpath closed: line segments (x0, y0, x1, y1).
std::vector<std::array<double, 4>> fine_lines(const platform::geom::BezPath& g) {
  std::vector<std::array<double, 4>> lines;
  // Both begin at the same point, so the first Move finds nothing to close.
  platform::geom::Point start{}, last{};
  auto add = [&](const platform::geom::PathSeg& s) {
    const std::uint32_t n = s.flatten_count(0.001);
    platform::geom::Point a = s.start();
    for (std::uint32_t i = 1; i <= n; ++i) {
      // The last piece takes the segment's own end point, not an evaluated one. Neighbouring
      // segments then meet exactly; a gap between them could let a sample row slip through without
      // counting a crossing.
      const platform::geom::Point b = i == n ? s.end() : s.eval(double(i) / n);
      lines.push_back({a.x, a.y, b.x, b.y});
      a = b;
    }
  };
  for (const auto& el : g.elements()) {
    switch (el.verb) {
      // Filling treats an open subpath as closed, so a Move first adds the missing edge back to
      // the old start.
      case platform::geom::Verb::Move:
        if (last != start) add(platform::geom::PathSeg::line(last, start));
        start = last = el.p[0];
        break;
      case platform::geom::Verb::Line: add(platform::geom::PathSeg::line(last, el.p[0])), last = el.p[0]; break;
      case platform::geom::Verb::Quad: add(platform::geom::PathSeg::quad(last, el.p[0], el.p[1])), last = el.p[1]; break;
      case platform::geom::Verb::Cubic:
        add(platform::geom::PathSeg::cubic(last, el.p[0], el.p[1], el.p[2])), last = el.p[2];
        break;
      case platform::geom::Verb::Close:
        if (last != start) add(platform::geom::PathSeg::line(last, start));
        // After a Close the current point is the subpath's start, so a segment that follows
        // without a Move begins there.
        last = start;
        break;
    }
  }
  // Closes a final subpath that ended without Close. The edge is straight and needs no flattening.
  if (last != start) lines.push_back({last.x, last.y, start.x, start.y});
  return lines;
}

// The coverage of one pixel from 24 × 24 point samples of the outline's winding number.
double sampled(const std::vector<std::array<double, 4>>& lines, int x, int y, FillRule rule) {
  // 576 samples per pixel, so one sample is worth about 0.44/255.
  constexpr int n = 24;
  int in = 0;
  for (int sy = 0; sy < n; ++sy) {
    const double py = y + (sy + 0.5) / n;
    for (int sx = 0; sx < n; ++sx) {
      const double px = x + (sx + 0.5) / n;
      int w = 0;
      // Casts a ray to the right from the sample and adds +1 for an edge going down in y, −1 for
      // one going up. The half-open test counts a vertex shared by two edges once and drops
      // horizontal edges, so y1 − y0 is never zero in the division. For the edge (5, 0)–(5, 10)
      // and the sample (2, 3) the crossing is at x = 5 > 2, so w gains 1. Under the even-odd rule
      // w & 1 also holds for negative w: −1 & 1 is 1.
      for (const auto& [x0, y0, x1, y1] : lines)
        if ((y0 <= py) != (y1 <= py) && x0 + (py - y0) * (x1 - x0) / (y1 - y0) > px) w += y1 > y0 ? 1 : -1;
      in += rule == FillRule::EvenOdd ? (w & 1) : (w != 0);
    }
  }
  // Scales the count to the byte range: 288 of 576 samples inside gives 127.5.
  return in * 255.0 / (n * n);
}

TEST(CairoOracle, PathCoverage) {
  // Random closed paths of lines and curves (most of them cross themselves), circles and a
  // star, under both rules. Cairo samples each pixel row 15 times, so on flat edges it strays up
  // to about 5/255 from the exact area (measured against circles integrated numerically) and
  // more where edges cross inside a pixel: where the two differ by more than 3/255, point
  // sampling of the exact curves decides, and ours must be within the sampling's own error.
  std::mt19937 rng(2828);
  std::size_t pixels = 0, close = 0;
  int worst_vs_samples = 0;
  for (int i = 0; i < 30; ++i) {
    // Rounds 0, 10 and 20 are circles of radius 5, 13 and 21, and round 25 is the star.
    const Path p = i % 10 == 0 ? circle(32.37f, 31.71f, 5 + i * 0.8f) : i == 25 ? star(32, 32, 30) : random_shape(rng);
    // The rule follows the parity of i, so the circles are filled non-zero and the star even-odd,
    // which leaves its doubly wound centre empty.
    const FillRule rule = i % 2 ? FillRule::EvenOdd : FillRule::NonZero;
    const auto ours = bytes(coverage(p, 64, 64, rule));
    const auto theirs = cairo_coverage(p, 64, 64, rule);
    // Flattened once per shape but consulted just for disputed pixels, since each call of sampled
    // tests all the lines at 576 points.
    const auto exact = fine_lines(to_geom(p));
    for (std::size_t k = 0; k < ours.size(); ++k) {
      ++pixels;
      if (std::abs(ours[k] - theirs[k]) <= 3) {
        ++close;
        continue;
      }
      // k runs row by row: k = 130 is column 2 of row 2.
      const double ref = sampled(exact, static_cast<int>(k % 64), static_cast<int>(k / 64), rule);
      worst_vs_samples = std::max(worst_vs_samples, static_cast<int>(std::lround(std::abs(ours[k] - ref))));
    }
  }
  const double share = static_cast<double>(close) / static_cast<double>(pixels);
  std::printf("path coverage: %.3f%% of pixels within 3/255 of Cairo; the others within %d/255 of point samples\n",
              share * 100, worst_vs_samples);
  // There are 30 · 4096 = 122880 pixels, so at most 1228 may need the samples to decide.
  EXPECT_GE(share, 0.99);
  // 6/255 is the weight of about 13 of the 576 samples.
  EXPECT_LE(worst_vs_samples, 6);
}

// Cairo's ARGB32 pixels as premultiplied RGBA bytes.
std::vector<int> cairo_rgba(cairo_surface_t* s, int w, int h) {
  cairo_surface_flush(s);
  const unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<int> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t px;
      // Cairo stores a pixel as one native-endian 32-bit word with alpha in the top byte. Reading
      // the word and shifting gives the right channels on either byte order, and memcpy avoids an
      // aliased read. 0x80400000 becomes (64, 0, 0, 128).
      std::memcpy(&px, d + y * stride + x * 4, 4);
      out.insert(out.end(), {int(px >> 16 & 255), int(px >> 8 & 255), int(px & 255), int(px >> 24)});
    }
  return out;
}

TEST(CairoOracle, Gradients) {
  // Linear cases leave both radii at 0 and do not use them.
  struct Case {
    bool radial;
    float x0, y0, r0, x1, y1, r1;
    SpreadMode spread;
  } cases[] = {
      {false, 5, 7, 0, 50, 40, 0, SpreadMode::Pad},
      {false, 20, 10, 0, 35, 30, 0, SpreadMode::Reflect},
      {false, 20, 10, 0, 35, 30, 0, SpreadMode::Repeat},
      {true, 30, 30, 0, 34, 32, 25, SpreadMode::Pad},  // focus inside the circle
      {true, 30, 30, 0, 32, 31, 12, SpreadMode::Reflect},
      {true, 30, 30, 5, 32, 31, 12, SpreadMode::Repeat},  // two radii
      {true, 10, 32, 0, 40, 32, 12, SpreadMode::Pad},     // focus outside: a cone
  };
  const std::vector<GradientStop> opaque = {
      {0, {1, 0, 0, 1}}, {0.3f, {0.2f, 0.9f, 0.1f, 1}}, {0.7f, {0.1f, 0.2f, 1, 1}}, {1, {1, 1, 1, 1}}};
  // Translucent stops show how colours are interpolated (straight, then premultiplied).
  const std::vector<GradientStop> translucent = {{0, {1, 0, 0, 1}}, {0.5f, {0, 0, 1, 0.2f}}, {1, {0, 1, 0, 0.6f}}};
  int worst = 0;
  for (const auto& stops : {opaque, translucent}) {
    for (const auto& c : cases) {
      const Transform ts = Transform::identity();
      const auto shader = c.radial
                              ? Shader::radial_gradient({c.x0, c.y0}, c.r0, {c.x1, c.y1}, c.r1, stops, c.spread, ts)
                              : Shader::linear_gradient({c.x0, c.y0}, {c.x1, c.y1}, stops, c.spread, ts);
      // A failed assertion returns from the test here, before any Cairo object exists that would
      // need destroying.
      ASSERT_TRUE(shader);
      Pixmap ours = *Pixmap::create(64, 64);
      // The rectangle lies on pixel edges and covers the whole pixmap, so coverage is full
      // everywhere and a difference can come only from the gradient.
      fill_path(ours, *PathBuilder::from_rect({0, 0, 64, 64}), *shader, FillRule::NonZero, ts);

      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
      cairo_t* cr = cairo_create(s);
      cairo_pattern_t* pat = c.radial ? cairo_pattern_create_radial(c.x0, c.y0, c.r0, c.x1, c.y1, c.r1)
                                      : cairo_pattern_create_linear(c.x0, c.y0, c.x1, c.y1);
      // Cairo takes straight, not premultiplied, stop colours, as GradientStop holds them.
      for (const auto& st : stops)
        cairo_pattern_add_color_stop_rgba(pat, st.position, st.color.r, st.color.g, st.color.b, st.color.a);
      cairo_pattern_set_extend(pat, c.spread == SpreadMode::Pad       ? CAIRO_EXTEND_PAD
                                    : c.spread == SpreadMode::Reflect ? CAIRO_EXTEND_REFLECT
                                                                      : CAIRO_EXTEND_REPEAT);
      cairo_set_source(cr, pat);
      cairo_rectangle(cr, 0, 0, 64, 64);
      cairo_fill(cr);
      // Copies the pixels out, so the Cairo objects can be released before the comparison.
      const auto theirs = cairo_rgba(s, 64, 64);
      cairo_pattern_destroy(pat);
      cairo_destroy(cr);
      cairo_surface_destroy(s);
      // Compares all 64 · 64 · 4 bytes, alpha included, so the cone case also checks which pixels
      // stay unpainted.
      for (std::size_t k = 0; k < theirs.size(); ++k) worst = std::max(worst, std::abs(ours.data()[k] - theirs[k]));
    }
  }
  std::printf("gradients: worst channel difference from Cairo %d/255\n", worst);
  EXPECT_LE(worst, 3);
}

#else

// The same test names exist in both builds, so a build without Cairo reports them as skipped
// instead of losing them from the list.
TEST(CairoOracle, PathCoverage) { GTEST_SKIP() << "built without Cairo"; }
TEST(CairoOracle, Gradients) { GTEST_SKIP() << "built without Cairo"; }

#endif

}  // namespace raster2d_oracle_test
