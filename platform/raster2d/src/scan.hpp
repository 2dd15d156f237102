#pragma once
// The scan converter: path outlines cut into line edges on a 1/256-pixel grid relative to a
// region, and rows of exact-area coverage runs.
//
// Each boundary of an inside span adds, to every pixel cell it crosses, its height inside the
// cell (cover) and that height times twice its mean position inside the cell (area). Along a
// row, a pixel's doubled covered area in 1/65536 pixel units is 512 · (cover of the cells to its
// left + its own cover) − its own area; 131072 is a fully covered pixel.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/geom/affine.hpp"
#include "platform/raster2d/path.hpp"

namespace platform::raster2d::detail {

struct Edge {
  std::int32_t x0, y0, x1, y1;  // 1/256 pixel; y0 < y1, or y0 = y1 for a flat marker
  std::int32_t dir;             // +1 when the outline runs towards +y here, -1 otherwise; 0: flat
  std::uint32_t chain;          // edges that follow on from each other in one y direction share it
  double slope;                 // (x1 − x0) / (y1 − y0)
};

// How far beyond the rows of a region lines are kept whole (in pixels), and how far beyond the
// columns of a target a region reaches. Within this margin a line is never cut, so its points on
// the grid do not depend on where the region or the target begins: a tile of a picture gets the
// coverage that the whole picture has there.
inline constexpr std::int32_t kept_margin = 4096;

class EdgeList {
 public:
  EdgeList(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}

  // Adds the outline of path mapped by m (into region pixels), every subpath closed.
  void add_path(const Path& path, const geom::Affine& m);
  // A line in region pixels, clipped to kept_margin above and below the region's rows; parts
  // left of it become vertical lines on its left edge (they still wind the pixels to their
  // right), parts right of it are dropped.
  void add_line(double x0, double y0, double x1, double y1);

  std::vector<Edge>& edges() { return edges_; }

 private:
  void add_clipped(double x0, double y0, double x1, double y1);
  void push(double x0, double y0, double x1, double y1);
  std::int32_t width_;
  std::int32_t height_;
  std::vector<Edge> edges_;
  // Where the last edge ended and which way it ran, to tell whether the next one continues it.
  std::int32_t last_x_ = -1, last_y_ = -1, last_dir_ = 0;
  std::uint32_t chain_ = 0;
};

// The byte coverage of a doubled area value (131072 = one pixel) under the fill rule.
inline std::uint8_t coverage_byte(std::int64_t value, FillRule rule) {
  std::int64_t a = value < 0 ? -value : value;
  if (rule == FillRule::NonZero) {
    a = std::min<std::int64_t>(a, 131072);
  } else {
    a &= 262143;
    if (a > 131072) a = 262144 - a;
  }
  return static_cast<std::uint8_t>((a * 255 + 65536) >> 17);
}

struct Cell {
  std::int32_t x;
  std::uint32_t chain;
  std::int64_t cover;
  std::int64_t area;
};

// The cells of one row, and how to read them (whether the fill rule still has to be applied).
//
// Where every pixel of the row is crossed by at most one chain of edges (a y-monotonic piece of
// outline; or by two in the harmless way that harmless() checks), every horizontal line through
// the pixel sees at most two neighbouring winding numbers, so the rule applied to the pixel's
// area-weighted winding gives its exact coverage: the edges' own cells are used. Otherwise (crossings, overlaps, the
// turning point of an outline) the row is cut into bands at every edge end and every crossing of two edges inside it,
// so that within a band the edges keep their order; there the fill rule picks the spans that are inside, and only their
// two boundaries add cells (+1 on the left, -1 on the right). Coverage is then exact too, and never exceeds one pixel.
class RowCells {
 public:
  void build(const std::vector<Edge>& edges, const std::vector<std::size_t>& active, std::int32_t ytop, FillRule rule);
  std::vector<Cell>& cells() { return cells_; }
  // The rule to read the cells with: the fill's own after the fast path, NonZero after bands
  // (which already applied it).
  FillRule reading() const { return reading_; }

 private:
  struct Piece {
    const Edge* e;
    std::int64_t ya, yb;  // the part of the edge inside the row
    std::int64_t x0, x1;  // x at the top and bottom of the current band
  };
  bool harmless(const std::vector<Edge>& edges, const std::vector<std::size_t>& active, std::int32_t ytop,
                std::uint32_t a, std::uint32_t b);
  void band(std::int64_t y0, std::int64_t y1, FillRule rule, std::int64_t left_winding);
  void emit(std::int64_t y0, std::int64_t y1, FillRule rule, std::int64_t left_winding);
  std::vector<Piece> pieces_;
  std::vector<std::pair<const Edge*, int>> parts_;
  std::vector<std::pair<std::int64_t, std::int32_t>> left_;  // (height, change of winding)
  std::vector<Piece> in_band_;
  std::vector<std::int64_t> ys_;
  std::vector<std::int64_t> splits_;
  std::vector<std::int64_t> sub_;
  std::vector<Cell> cells_;
  std::vector<Cell> scratch_;
  std::vector<std::uint32_t> counts_;
  FillRule reading_ = FillRule::NonZero;
};

// Calls span(y, x, len, coverage) for every run of one non-zero coverage in the rows 0 to height
// and the columns x_lo to x_hi, row by row from the top, x ascending. Edges may reach above the
// first row and left of x_lo; every row is built from all of its edges. Reorders edges.
template <class Span>
void scan(std::vector<Edge>& edges, std::int32_t x_lo, std::int32_t x_hi, std::int32_t height, FillRule rule,
          Span&& span) {
  if (edges.empty() || x_lo >= x_hi) return;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  std::vector<std::size_t> active;
  RowCells row_cells;
  std::size_t next = 0;
  std::int32_t row = std::max(0, edges.front().y0 >> 8);
  auto run = [&](std::int32_t from, std::int32_t to, std::uint8_t c) {
    from = std::max(from, x_lo);
    to = std::min(to, x_hi);
    if (c && from < to) span(row, from, to - from, c);
  };
  while (row < height) {
    if (active.empty()) {
      if (next >= edges.size()) break;
      row = std::max(row, edges[next].y0 >> 8);
    }
    const std::int32_t ytop = row * 256, ybot = ytop + 256;
    // Edges that end above this row (the first row, when they begin above it) never count.
    for (; next < edges.size() && (edges[next].y0 >> 8) <= row; ++next)
      if (edges[next].y1 > ytop || (edges[next].y0 >> 8) == row) active.push_back(next);
    if (active.empty()) continue;
    row_cells.build(edges, active, ytop, rule);
    std::size_t kept = 0;  // flats last one row
    for (const std::size_t i : active)
      if (edges[i].y1 > ybot) active[kept++] = i;
    active.resize(kept);
    std::vector<Cell>& cells = row_cells.cells();
    const FillRule reading = row_cells.reading();
    std::int64_t acc = 0;
    std::int32_t cursor = 0;
    for (std::size_t i = 0; i < cells.size();) {
      const std::int32_t x = cells[i].x;
      std::int64_t cover = 0, area = 0;
      for (; i < cells.size() && cells[i].x == x; ++i) {
        cover += cells[i].cover;
        area += cells[i].area;
      }
      if (x >= x_hi) break;
      if (x > cursor && acc != 0 && x > x_lo) run(cursor, x, coverage_byte(acc * 512, reading));
      if (x >= x_lo) run(x, x + 1, coverage_byte((acc + cover) * 512 - area, reading));
      acc += cover;
      cursor = x + 1;
    }
    if (acc != 0 && cursor < x_hi) run(cursor, x_hi, coverage_byte(acc * 512, reading));
    ++row;
  }
}

}  // namespace platform::raster2d::detail
