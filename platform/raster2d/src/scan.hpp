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
// area-weighted winding gives its exact coverage: the edges' own cells are used. Otherwise
// (crossings, overlaps, the turning point of an outline) pixels are worked out exactly, but only
// where they need it and only from the edges that reach them:
// - The edges are grouped into clusters whose columns do not meet. No edge crosses the gap
//   between two clusters and the outline is closed, so the winding in such a gap is the same all
//   down the row: the accumulated cover of the cells to its left, in whole rows. A cluster whose
//   pixels each hold one chain (or two harmless ones) keeps its edges' own cells, and so does
//   one wholly outside the columns read. A row is built cluster by cluster: each cluster's own
//   cells sorted and looked at alone (the whole row at once only where edges lie on the region's
//   left edge, where the row is cut to the columns read, or where the outline is not closed).
// - So does a cluster with a shared pixel whose pieces meet only at their ends and wind every
//   point of it to the winding around it or to one neighbouring value (two_valued_up_to): there
//   a pixel's area-weighted winding is its exact coverage under either rule (a thin stroke's two
//   sides turning at different heights, which no pair of chains shows harmless).
// - A cluster with a shared pixel is cut into bands at every end of its edges and every crossing
//   of two of them, so that within a band its edges keep their order; there the fill rule picks
//   the spans that are inside, and only their two boundaries add cells (+1 on the left, -1 on
//   the right). Two more cells at the cluster's ends take the accumulated cover to 0 on its left
//   and back to the winding's on its right, so that its pixels read these exact areas (which
//   never exceed one pixel) under either rule and the pixels right of it read the winding.
// - Banding a cluster costs its edges times its bands, and it has a band for every end and every
//   crossing: a cluster of more than exact_pieces edges is cut into sampled_rows fixed bands
//   instead (16 above 512 edges, 8 above 1024, 4 above 2048: sampled_work edges a row). The
//   edges of one chain that follow on from each other are taken as one run; each run's ends are
//   rounded to the nearest band boundary (a run that rounds to nothing is left out), and within
//   a band the runs are taken in the order of their middles, their boundaries still trapezoids
//   through their exact x at the band's top and bottom. A pixel then errs only by what lies
//   between a run and its rounded ends or between two runs crossing within one band: at most
//   half a band high (1/64 of a pixel at 32 bands) for each such crossing or end in the pixel.
//   The work of a row is then its edges times the bands, whatever they overlap.
// Which clusters are worked out exactly, or sampled, does not depend on the columns read, so a
// tile gets the pixels of the whole picture (unless a sampled cluster reaches kept_margin beyond
// the tile, where its edges are cut).
// - A row of more than outside_edges edges (a pen far wider than the target, thousands of
//   pieces around it) is first cut to the columns read: the parts of its edges right of them never
//   wind a pixel read and are left out; those left of them only wind the row, and go with the
//   edges on the region's left edge (their cover in column 0, their winding down the row on the
//   left of the first cluster); the rest are cut where they enter and leave those columns. The
//   pixels read keep their areas to the rounding of the cuts, and such a row costs what reaches
//   the columns read, not all that the region holds; but its clusters then depend on the columns
//   read, and a tile of such a row can differ from the whole picture by that rounding and by the
//   bands that the parts left out no longer cut (sampled clusters: by what their bands err).
inline constexpr std::size_t exact_pieces = 24;
inline constexpr std::size_t outside_edges = 256;
inline constexpr std::int64_t sampled_rows = 32;
inline constexpr std::uint64_t sampled_work = 16384;

class RowCells {
 public:
  void build(const std::vector<Edge>& edges, const std::vector<std::size_t>& active, std::int32_t ytop, FillRule rule,
             std::int32_t x_lo, std::int32_t x_hi);
  std::vector<Cell>& cells() { return cells_; }
  // The rule to read the cells with.
  FillRule reading() const { return reading_; }

  // Clusters of more edges than this are sampled (exact_pieces; tests raise it to compare the
  // sampled cells with the exact ones).
  std::size_t exact_limit = exact_pieces;
  // Judging whether two chains that share a pixel are harmless there looks them up by chain in
  // a cluster (or row) of more edges than this, instead of scanning it for each pair (tests
  // raise it to compare the two).
  std::size_t indexed_from = 48;
  // A cluster with a shared pixel, of at most this many pieces, is first looked at as a whole:
  // where its pieces meet only at their ends and every point of it is wound to one of two
  // neighbouring values (the winding around it and one more, or one less), every pixel's
  // area-weighted winding is its exact coverage under either rule, and its edges' own cells are
  // used instead of bands (the turning points of a thin stroke, whose sides turn at different
  // heights); where two of its pieces of different chains cross, it is banded at once, without
  // its own cells (tests set it to 0 to compare with the bands of the whole row's road).
  std::size_t two_valued_up_to = 16;
  // Rows of more edges than this are cut to the columns read (outside_edges;
  // tests change it to compare the two).
  std::size_t outside_from = outside_edges;
  // The work done so far, for tests that bound it: every edge each band looks at, every cell
  // built.
  std::uint64_t steps = 0;
  // Clusters with a shared pixel that kept their own cells as two-valued (for tests).
  std::uint64_t two_valued_kept = 0;

 private:
  struct Piece {
    const Edge* e;
    std::int64_t ya, yb;  // the part of the edge inside the row (ya = yb for a flat)
    std::int64_t x0, x1;  // x at ya and yb, then at the top and bottom of the current band
    std::int32_t col_lo, col_hi;  // the columns the part touches, ends included
    std::size_t run = 0;          // sampled: its run
  };
  // Sampled: edges of one chain that follow on from each other down the row, chained_[first,
  // last), spanning ya to yb; cur is the one last looked at.
  struct Run {
    std::size_t first, last, cur;
    std::int64_t ya, yb;
  };
  // Sampled: a run in the current band, with its x at the band's top and bottom; key orders by
  // the middle, then by the top.
  struct Slot {
    std::int64_t key;
    std::int64_t x0, x1;
    std::int64_t yb;
    std::uint32_t run;
    std::int32_t dir;
  };
  struct Key {
    std::uint64_t key;
    std::size_t index;
  };
  struct Cluster {
    std::size_t begin, end;       // its pieces, in pieces_
    std::int32_t col_lo, col_hi;  // its columns
    bool exact;
  };
  // first..last: the pieces of a cluster to look at; none: every active edge.
  void sort_by_column(std::vector<Piece>& pieces);
  bool harmless(std::uint32_t a, std::uint32_t b, const Piece* first, const Piece* last);
  bool judge(std::uint32_t a, std::uint32_t b, const Piece* first, const Piece* last);
  bool two_valued(const Cluster& c);
  bool crossed(const Cluster& c);
  bool harmless_pair(const Piece& a, const Piece& b);
  void clip_to_columns(std::int32_t x_lo, std::int32_t x_hi);
  // Adds the part of `e` inside the row to pieces_ (a flat as it lies), unless it misses the row
  // or lies on the region's left edge: then false, with its part's heights in ya and yb for the
  // latter (ya = yb where it misses the row).
  bool add_piece(const Edge& e, std::int64_t& ya, std::int64_t& yb);
  bool by_clusters(std::int32_t x_lo, std::int32_t x_hi, FillRule rule);
  // by_clusters: the cluster's exact cells (exact_) appended to the row's in place of its own,
  // whose cover was `own`; acc, the cover on the cluster's left, moves past it.
  void append_exact(const Cluster& c, std::int64_t own, std::int64_t& acc);
  void exact_rows(std::int32_t x_lo, std::int32_t x_hi, FillRule rule);
  void cluster_cells(const Cluster& c, bool with_left, std::int64_t left_x, FillRule rule, std::int64_t base);
  void sampled_cells(const Cluster& c, bool with_left, std::int64_t left_x, FillRule rule, std::int64_t base);
  void band(std::int64_t y0, std::int64_t y1, FillRule rule, std::int64_t left_winding, std::int64_t left_x);
  void emit(std::int64_t y0, std::int64_t y1, FillRule rule, std::int64_t left_winding, std::int64_t left_x);
  void emit_slots(std::int64_t y0, std::int64_t y1, FillRule rule, std::int64_t left_winding, std::int64_t left_x);
  // The row being built.
  const std::vector<Edge>* edges_ = nullptr;
  const std::vector<std::size_t>* active_ = nullptr;
  // A row of more than outside_from edges: its edges cut to the columns read, their indices, and
  // the winding of the parts left of them, as (height, change of winding).
  std::vector<Edge> clipped_;
  std::vector<std::size_t> reaching_;
  std::vector<std::pair<std::int64_t, std::int32_t>> outside_left_;
  std::int64_t ytop_ = 0, ybot_ = 0;
  std::vector<Piece> pieces_;
  std::vector<Cluster> clusters_;
  std::vector<std::pair<const Edge*, int>> parts_;
  std::vector<std::pair<std::int64_t, std::int32_t>> left_;  // (height, change of winding)
  std::vector<std::pair<std::uint64_t, bool>> pairs_;        // chain pairs already judged
  // The scope last judged (first..last, while scope_ready_), how often it was scanned, and its
  // edges by chain once index_ready_.
  const Piece* scope_first_ = nullptr;
  const Piece* scope_last_ = nullptr;
  bool scope_ready_ = false;
  int scans_ = 0;
  std::vector<std::pair<std::uint32_t, const Edge*>> by_chain_;
  bool index_ready_ = false;
  std::vector<Piece> members_;
  std::vector<Piece> in_band_;
  std::vector<Piece> placed_;
  std::vector<Piece> chained_;
  std::vector<Run> runs_;
  std::vector<Slot> slots_;
  std::vector<Key> keys_;
  std::vector<Slot> slot_scratch_;
  std::vector<std::int64_t> ys_;
  std::vector<std::int64_t> splits_;
  std::vector<std::int64_t> sub_;
  std::vector<Cell> cells_;
  std::vector<Cell> own_;
  std::vector<Cell> exact_;
  std::vector<Cell> out_;
  std::vector<Cell> scratch_;
  std::vector<std::uint32_t> counts_;
  FillRule reading_ = FillRule::NonZero;
};

// A row builder kept between calls on this thread, so that its buffers are not grown again for
// every path.
RowCells& row_cells();

// Calls span(y, x, len, coverage) for every run of one non-zero coverage in the rows 0 to height
// and the columns x_lo to x_hi, row by row from the top, x ascending. Edges may reach above the
// first row and left of x_lo; every row is built from all of its edges. Reorders edges.
template <class Span>
void scan(std::vector<Edge>& edges, std::int32_t x_lo, std::int32_t x_hi, std::int32_t height, FillRule rule,
          Span&& span) {
  if (edges.empty() || x_lo >= x_hi) return;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  std::vector<std::size_t> active;
  RowCells& cells_of_row = row_cells();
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
    cells_of_row.build(edges, active, ytop, rule, x_lo, x_hi);
    std::size_t kept = 0;  // flats last one row
    for (const std::size_t i : active)
      if (edges[i].y1 > ybot) active[kept++] = i;
    active.resize(kept);
    std::vector<Cell>& cells = cells_of_row.cells();
    const FillRule reading = cells_of_row.reading();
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
