// Our rasteriser against Cairo (when installed) on the same shapes in the same run: 10,000
// glyph outlines (the letters of DejaVu Sans at 16 px, at fractional positions) and 1,000 large
// rounded rectangles, filled anti-aliased with a solid colour into a 1024 × 768 RGBA target;
// and 2,000 random walks of 100 lines (up to 10 px a step, as bench/ulvo/svg_paths.py draws
// them) stroked 1 px wide with miter joins and butt caps into 1000 × 1000, stroker and fill.
// Cairo runs with its defaults (tolerance 0.1); ours flattens within 0.01 pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/raster2d/draw.hpp"

#ifdef PEL_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

using namespace platform::raster2d;

const char* const glyph_table[] = {
#include "glyphs.inc"
};

// A path command: M, L, Q, C or Z with its points.
struct Command {
  // The letter fixes how many floats v holds, as x, y pairs: 2 for M and L, 4 for Q, 6 for C, none
  // for Z. to_path and cairo_trace index v on that promise.
  char op;
  std::vector<float> v;
};

// Each string of the table becomes one shape: "M 1 2 L 3 4 Z" gives three commands. A letter must
// stand apart from its first number, as only tok[0] is kept; of "M1 2" the 1 would be lost.
std::vector<std::vector<Command>> parse_glyphs() {
  std::vector<std::vector<Command>> out;
  for (const char* g : glyph_table) {
    std::istringstream in(g);
    std::vector<Command> cmds;
    std::string tok;
    while (in >> tok) {
      Command c{tok[0], {}};
      const int n = c.op == 'M' || c.op == 'L' ? 2 : c.op == 'Q' ? 4 : c.op == 'C' ? 6 : 0;
      for (int i = 0; i < n; ++i) {
        float f;
        in >> f;
        c.v.push_back(f);
      }
      cmds.push_back(c);
    }
    out.push_back(cmds);
  }
  return out;
}

// Starts after the top left corner and goes along the top edge first. The corners are cubic
// approximations of quarter circles, whose control points lie 0.5523 r from the tangent points,
// hence k = (1 - 0.5523) r from the corner: about 4.48 for r = 10. r must not exceed half of w or
// h, or the straight edges would run backwards.
std::vector<Command> rounded_rect(float x, float y, float w, float h, float r) {
  const float k = r * 0.44771522f;
  return {{'M', {x + r, y}},
          {'L', {x + w - r, y}},
          {'C', {x + w - k, y, x + w, y + k, x + w, y + r}},
          {'L', {x + w, y + h - r}},
          {'C', {x + w, y + h - k, x + w - k, y + h, x + w - r, y + h}},
          {'L', {x + r, y + h}},
          {'C', {x + k, y + h, x, y + h - k, x, y + h - r}},
          {'L', {x, y + r}},
          {'C', {x, y + k, x + k, y, x + r, y}},
          {'Z', {}}};
}

Path to_path(const std::vector<Command>& cmds) {
  PathBuilder b;
  for (const Command& c : cmds) {
    switch (c.op) {
      case 'M': b.move_to(c.v[0], c.v[1]); break;
      case 'L': b.line_to(c.v[0], c.v[1]); break;
      case 'Q': b.quad_to(c.v[0], c.v[1], c.v[2], c.v[3]); break;
      case 'C': b.cubic_to(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]); break;
      default: b.close(); break;
    }
  }
  return *std::move(b).finish();
}

// One drawing of a shape: its index in Scene::shapes and the offset it is moved by.
struct Placed {
  std::size_t shape;
  float x, y;
};

struct Scene {
  std::vector<std::vector<Command>> shapes;
  std::vector<Placed> draws;
};

// The fixed seed repeats the same positions from run to run, and the origins all lie inside the
// 1024 × 768 target.
Scene glyph_scene() {
  Scene s;
  s.shapes = parse_glyphs();
  std::mt19937 rng(16);
  std::uniform_real_distribution<float> x(2, 1010), y(16, 760);
  // Goes round the glyphs in turn: with 3 shapes, draw 7 takes shape 1. The table must not be
  // empty, as its size is the divisor.
  for (int i = 0; i < 10000; ++i) s.draws.push_back({i % s.shapes.size(), x(rng), y(rng)});
  return s;
}

// Each rectangle is a shape of its own with its position built in, so its draw has no offset. The
// ranges keep them all inside the target: at most 620.3 + 400 = 1020.3 across and 460.7 + 300 =
// 760.7 down.
Scene rect_scene() {
  Scene s;
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> w(200, 400), h(150, 300), r(8, 32), x(0, 620), y(0, 460);
  for (int i = 0; i < 1000; ++i) {
    s.shapes.push_back(rounded_rect(x(rng) + 0.3f, y(rng) + 0.7f, w(rng), h(rng), r(rng)));
    s.draws.push_back({static_cast<std::size_t>(i), 0, 0});
  }
  return s;
}

// One scene for both rasterisers, so that they draw the same shapes at the same places.
const Scene& glyphs() {
  static const Scene s = glyph_scene();
  return s;
}
const Scene& rects() {
  static const Scene s = rect_scene();
  return s;
}

// Paths, target and shader are made before the loop, which leaves only the fills timed. The target
// is not cleared between iterations; each pass paints over the last, as in theirs.
void ours(benchmark::State& state, const Scene& scene, Color colour) {
  std::vector<Path> paths;
  for (const auto& s : scene.shapes) paths.push_back(to_path(s));
  Pixmap target = *Pixmap::create(1024, 768);
  const Shader shader = Shader::solid(colour);
  for (auto _ : state) {
    for (const Placed& d : scene.draws)
      fill_path(target, paths[d.shape], shader, FillRule::NonZero, Transform::translate(d.x, d.y));
    benchmark::DoNotOptimize(target.data().data());
  }
}

// The walks' points, a path of 101 each, and their colours.
struct Walks {
  // paths[i] is drawn in colours[i], so the two vectors must stay of equal length.
  std::vector<std::vector<std::pair<float, float>>> paths;
  std::vector<Color> colours;
};

const Walks& walks() {
  static const Walks w = [] {
    Walks out;
    std::mt19937 rng(58);
    // The step is drawn for each axis, so a diagonal one can reach about 14 px.
    std::uniform_real_distribution<double> start(0, 1000), step(-10, 10), c(0, 1);
    for (int i = 0; i < 2000; ++i) {
      double x = start(rng), y = start(rng);
      std::vector<std::pair<float, float>> pts{{static_cast<float>(x), static_cast<float>(y)}};
      for (int k = 0; k < 100; ++k) {
        // A walk stops at the target's edge: from 995 a step of 8 ends at 1000. Positions add up
        // in double and are rounded to float only when stored.
        x = std::clamp(x + step(rng), 0.0, 1000.0);
        y = std::clamp(y + step(rng), 0.0, 1000.0);
        pts.emplace_back(static_cast<float>(x), static_cast<float>(y));
      }
      out.paths.push_back(std::move(pts));
      out.colours.push_back({static_cast<float>(c(rng)), static_cast<float>(c(rng)), static_cast<float>(c(rng)), 1});
    }
    return out;
  }();
  return w;
}

// The paths are built beforehand, but stroke runs inside the loop, since the stroker is part of
// what is measured.
void BM_StrokedWalks2000_Ours(benchmark::State& state) {
  const Walks& w = walks();
  std::vector<Path> paths;
  for (const auto& pts : w.paths) {
    PathBuilder b;
    b.move_to(pts[0].first, pts[0].second);
    for (std::size_t k = 1; k < pts.size(); ++k) b.line_to(pts[k].first, pts[k].second);
    paths.push_back(*std::move(b).finish());
  }
  Pixmap target = *Pixmap::create(1000, 1000);
  const Stroke pen;  // 1 px, miter joins (limit 4), butt caps
  for (auto _ : state) {
    // A walk crosses itself, and the non-zero rule keeps the overlaps of its outline filled where
    // even-odd could leave holes. A walk without an outline is passed over.
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (const auto outline = stroke(paths[i], pen, 1))
        fill_path(target, *outline, Shader::solid(w.colours[i]), FillRule::NonZero, Transform::identity());
    benchmark::DoNotOptimize(target.data().data());
  }
}

void BM_Glyphs10000_Ours(benchmark::State& state) { ours(state, glyphs(), {0, 0, 0, 1}); }
// An alpha of 0.9 makes every rectangle blend with what lies under it. The colours here must match
// those of the Cairo cases.
void BM_RoundedRects1000_Ours(benchmark::State& state) { ours(state, rects(), {0.2f, 0.4f, 0.8f, 0.9f}); }
BENCHMARK(BM_Glyphs10000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundedRects1000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokedWalks2000_Ours)->Unit(benchmark::kMillisecond);

#ifdef PEL_HAVE_CAIRO

// The counterpart of to_path: it adds the commands to the context's current path, so the caller
// has to clear that first.
void cairo_trace(cairo_t* cr, const std::vector<Command>& cmds) {
  for (const Command& c : cmds) {
    switch (c.op) {
      case 'M': cairo_move_to(cr, c.v[0], c.v[1]); break;
      case 'L': cairo_line_to(cr, c.v[0], c.v[1]); break;
      case 'Q': {
        // Cairo has no quadratic curves, so the curve is raised to the equal cubic, with each
        // control point two thirds of the way from an end to the quadratic's one. From (0,0) by
        // (3,3) to (6,0) they are (2,2) and (4,2). The start is not in the command and is asked of
        // the context.
        double x0, y0;
        cairo_get_current_point(cr, &x0, &y0);
        cairo_curve_to(cr, x0 + 2.0 / 3 * (c.v[0] - x0), y0 + 2.0 / 3 * (c.v[1] - y0),
                       c.v[2] + 2.0 / 3 * (c.v[0] - c.v[2]), c.v[3] + 2.0 / 3 * (c.v[1] - c.v[3]), c.v[2], c.v[3]);
        break;
      }
      case 'C': cairo_curve_to(cr, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]); break;
      default: cairo_close_path(cr); break;
    }
  }
}

void theirs(benchmark::State& state, const Scene& scene, Color colour) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 768);
  cairo_t* cr = cairo_create(surface);
  std::vector<cairo_path_t*> paths;
  for (const auto& s : scene.shapes) {
    // cairo_copy_path copies the whole current path; without this, each copy would also hold the
    // shapes before it.
    cairo_new_path(cr);
    cairo_trace(cr, s);
    paths.push_back(cairo_copy_path(cr));
  }
  // Drops the last traced shape, which the first fill would otherwise draw as well.
  cairo_new_path(cr);
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
  for (auto _ : state) {
    for (const Placed& d : scene.draws) {
      // Restoring undoes the translation, or the offsets would add up from draw to draw.
      // cairo_fill empties the path, so the next append starts afresh.
      cairo_save(cr);
      cairo_translate(cr, d.x, d.y);
      cairo_append_path(cr, paths[d.shape]);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    // Cairo asks for a flush before the pixels are read directly; it also brings any pending
    // drawing into the timed part.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  // The copied paths belong to the caller and are freed one by one.
  for (cairo_path_t* p : paths) cairo_path_destroy(p);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_StrokedWalks2000_Cairo(benchmark::State& state) {
  const Walks& w = walks();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 1000);
  cairo_t* cr = cairo_create(surface);
  // These settings repeat the pen of the other stroke case. Width and miter limit have to be set,
  // as Cairo would otherwise take 2 and 10.
  cairo_set_line_width(cr, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (auto _ : state) {
    for (std::size_t i = 0; i < w.paths.size(); ++i) {
      const auto& pts = w.paths[i];
      // cairo_stroke empties the path, so each walk is traced again in every iteration, inside the
      // timed loop.
      cairo_move_to(cr, pts[0].first, pts[0].second);
      for (std::size_t k = 1; k < pts.size(); ++k) cairo_line_to(cr, pts[k].first, pts[k].second);
      const Color& c = w.colours[i];
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
      cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_Glyphs10000_Cairo(benchmark::State& state) { theirs(state, glyphs(), {0, 0, 0, 1}); }
void BM_RoundedRects1000_Cairo(benchmark::State& state) { theirs(state, rects(), {0.2f, 0.4f, 0.8f, 0.9f}); }
BENCHMARK(BM_Glyphs10000_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundedRects1000_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokedWalks2000_Cairo)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
