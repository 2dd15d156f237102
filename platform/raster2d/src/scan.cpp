#include "scan.hpp"

#include <cmath>

#include "platform/geom/path.hpp"

namespace platform::raster2d::detail {
namespace {

// Curves are flattened within this many pixels.
constexpr double flatten_tolerance = 0.01;

// n / d rounded to nearest, halves away from zero; d > 0.
std::int64_t div_round(std::int64_t n, std::int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

std::int64_t floor_div256(std::int64_t v) { return v >> 8; }

void add_cell(std::vector<Cell>& cells, std::int64_t ex, std::int64_t fx0, std::int64_t fx1, std::int64_t dy,
              std::int32_t dir, std::uint32_t chain) {
  if (dy == 0) return;
  const std::int64_t cover = dy * dir;
  cells.push_back({static_cast<std::int32_t>(ex), chain, cover, cover * (fx0 + fx1)});
}

// The cells of a piece of edge inside one row, from (xa, ya) to (xb, yb), ya < yb.
void row_piece(std::vector<Cell>& cells, std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
               std::int32_t dir, std::uint32_t chain = 0) {
  if (xa == xb) {
    const std::int64_t ex = floor_div256(xa);
    add_cell(cells, ex, xa - ex * 256, xa - ex * 256, yb - ya, dir, chain);
    return;
  }
  const std::int64_t dx = xb - xa, dy = yb - ya;
  std::int64_t x = xa, y = ya;
  if (xa < xb) {
    const std::int64_t first = floor_div256(xa), last = floor_div256(xb - 1);
    for (std::int64_t ex = first; ex <= last; ++ex) {
      const std::int64_t bx = std::min(xb, (ex + 1) * 256);
      const std::int64_t by = bx == xb ? yb : ya + div_round((bx - xa) * dy, dx);
      add_cell(cells, ex, x - ex * 256, bx - ex * 256, by - y, dir, chain);
      x = bx;
      y = by;
    }
  } else {
    // Towards -x: the cells still in x order, each boundary where the walk from (xa, ya) puts it.
    const std::int64_t first = floor_div256(xb), last = floor_div256(xa - 1);
    x = xb;
    y = yb;
    for (std::int64_t ex = first; ex <= last; ++ex) {
      const std::int64_t bx = std::min(xa, (ex + 1) * 256);
      const std::int64_t by = bx == xa ? ya : ya + div_round((xa - bx) * dy, -dx);
      add_cell(cells, ex, bx - ex * 256, x - ex * 256, y - by, dir, chain);
      x = bx;
      y = by;
    }
  }
}

// floor(v) for |v| < 2^62, without a call into the maths library (the baseline x86-64 has no
// rounding instruction).
std::int64_t floor_int(double v) {
  const auto i = static_cast<std::int64_t>(v);
  return i - (static_cast<double>(i) > v ? 1 : 0);
}

// The edge's x at height y, rounded to the grid; exact at its ends (at y0 the product is 0; at y1
// it is within a rounding of x1 - x0, far less than the half added, as the slope is that
// difference over y1 - y0, and a flat's slope is 0). Only differences of grid values enter, so a
// translation by whole pixels moves the result exactly.
std::int64_t x_at(const Edge& e, std::int64_t y) {
  return e.x0 + floor_int(static_cast<double>(y - e.y0) * e.slope + 0.5);
}

template <class T, class Less>
void insertion_sort(std::vector<T>& v, Less less) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (!less(v[i], v[i - 1])) continue;
    T item = v[i];
    std::size_t j = i;
    for (; j > 0 && less(item, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = item;
  }
}

// Insertion sort that gives up after budget moves (leaving v a permutation of itself): whether
// it finished.
template <class T, class Less>
bool sort_a_little(std::vector<T>& v, Less less, std::size_t budget) {
  std::size_t moves = 0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (!less(v[i], v[i - 1])) continue;
    const T item = v[i];
    std::size_t j = i;
    for (; j > 0 && less(item, v[j - 1]); --j) {
      if (++moves > budget) {
        v[j] = item;
        return false;
      }
      v[j] = v[j - 1];
    }
    v[j] = item;
  }
  return true;
}

// Places the items in the order of an integer key by counting, when the keys span at most four
// columns an item (a row's usual case); stable. Returns false, touching nothing, when they span
// more.
template <typename T, typename Key>
bool place_by_counting(std::vector<T>& items, std::vector<T>& scratch, std::vector<std::uint32_t>& counts, Key key) {
  std::int32_t lo = key(items[0]), hi = lo;
  for (const T& item : items) {
    lo = std::min(lo, key(item));
    hi = std::max(hi, key(item));
  }
  const std::uint64_t span = static_cast<std::uint64_t>(std::int64_t{hi} - lo) + 1;
  if (span > 4 * items.size()) return false;
  counts.assign(span + 1, 0);
  for (const T& item : items) ++counts[static_cast<std::size_t>(key(item) - lo) + 1];
  for (std::size_t i = 1; i <= span; ++i) counts[i] += counts[i - 1];
  scratch.resize(items.size());
  for (const T& item : items) scratch[counts[static_cast<std::size_t>(key(item) - lo)]++] = item;
  items.swap(scratch);
  return true;
}

// Orders cells by x. Cells of one x are summed and read as a set, so their order among
// themselves does not matter. A row's cells usually lie in a few hundred columns: those are
// placed by counting, the rest sorted.
void sort_by_x(std::vector<Cell>& cells, std::vector<Cell>& scratch, std::vector<std::uint32_t>& counts) {
  if (cells.size() > 32 && place_by_counting(cells, scratch, counts, [](const Cell& c) { return c.x; })) return;
  if (cells.size() <= 32) {
    for (std::size_t i = 1; i < cells.size(); ++i) {
      const Cell c = cells[i];
      std::size_t j = i;
      for (; j > 0 && cells[j - 1].x > c.x; --j) cells[j] = cells[j - 1];
      cells[j] = c;
    }
  } else {
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.x < b.x; });
  }
}

// Whether some pixel among cells[from, to) (sorted by x) holds a third chain, or two chains that
// are not harmless there.
template <class Harmless>
bool shared_pixel(const std::vector<Cell>& cells, std::size_t from, std::size_t to, Harmless&& harmless) {
  for (std::size_t i = from; i < to;) {
    std::size_t j = i + 1;
    std::uint32_t other = cells[i].chain;
    bool two = false;
    for (; j < to && cells[j].x == cells[i].x; ++j) {
      if (cells[j].chain == cells[i].chain) continue;
      if (two && cells[j].chain != other) return true;  // a third chain
      other = cells[j].chain;
      two = true;
    }
    if (two && !harmless(cells[i].chain, other)) return true;
    i = j;
  }
  return false;
}

std::int32_t column(std::int64_t x) { return static_cast<std::int32_t>(floor_div256(x)); }

}  // namespace

// Orders pieces by their first column: counted when their columns are few, else sorted.
void RowCells::sort_by_column(std::vector<Piece>& pieces) {
  if (pieces.size() > 32 && place_by_counting(pieces, placed_, counts_, [](const Piece& p) { return p.col_lo; })) return;
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.col_lo < b.col_lo; });
}

RowCells& row_cells() {
  thread_local RowCells cells;
  return cells;
}

bool RowCells::harmless(std::uint32_t a, std::uint32_t b, const Piece* first, const Piece* last) {
  if (a > b) std::swap(a, b);
  const std::uint64_t key = std::uint64_t{a} << 32 | b;
  for (const auto& [k, v] : pairs_)
    if (k == key) return v;
  const bool v = judge(a, b, first, last);
  if (pairs_.size() < 64) pairs_.push_back({key, v});
  return v;
}

// Whether two chains that share a pixel of the row are harmless there: they run in opposite y
// directions, span the same rows of the row, and one stays left of the other all through it
// (they may touch). Then every horizontal line through the pixel crosses each once, always in the
// same order and opposite ways, and the pixel's winding still takes two neighbouring values.
// This is the turning point at the top or bottom of an outline, and the two sides of a stroke
// thinner than a pixel.
bool RowCells::judge(std::uint32_t a, std::uint32_t b, const Piece* first, const Piece* last) {
  const std::int64_t ytop = ytop_, ybot = ybot_;
  std::int32_t dir[2] = {0, 0};
  std::int64_t lo[2] = {ybot, ybot}, hi[2] = {ytop, ytop}, height[2] = {0, 0};
  parts_.clear();
  // The heights to compare the chains at: the row's top and bottom once (where no part reaches
  // them they are passed over), and every end of a part inside the row.
  ys_.clear();
  ys_.push_back(ytop);
  ys_.push_back(ybot);
  auto consider = [&](const Edge& e) __attribute__((always_inline)) {
    if (e.chain != a && e.chain != b) return true;
    const int k = e.chain == a ? 0 : 1;
    if (parts_.size() >= 16) return false;
    parts_.push_back({&e, k});
    if (e.dir == 0) {
      ys_.push_back(e.y0);
      return true;
    }
    const std::int64_t y0 = std::max<std::int64_t>(e.y0, ytop), y1 = std::min<std::int64_t>(e.y1, ybot);
    dir[k] = e.dir;
    lo[k] = std::min(lo[k], y0);
    hi[k] = std::max(hi[k], y1);
    height[k] += y1 - y0;
    if (y0 != ytop) ys_.push_back(y0);
    if (y1 != ybot) ys_.push_back(y1);
    return true;
  };
  const std::size_t scope = first ? static_cast<std::size_t>(last - first) : active_->size();
  if (scope > indexed_from && (!scope_ready_ || scope_first_ != first || scope_last_ != last)) {
    scope_ready_ = true;
    scope_first_ = first;
    scope_last_ = last;
    scans_ = 0;
    index_ready_ = false;
  }
  // A large cluster (or row) is not scanned for every pair: after a few scans, its edges by
  // chain, once (so that a scope judged once or twice costs no sort).
  if (scope > indexed_from && (index_ready_ || ++scans_ > 4)) {
    if (!index_ready_) {
      by_chain_.clear();
      if (first) {
        for (const Piece* p = first; p != last; ++p) by_chain_.push_back({p->e->chain, p->e});
      } else {
        for (const std::size_t i : *active_) by_chain_.push_back({(*edges_)[i].chain, &(*edges_)[i]});
      }
      std::sort(by_chain_.begin(), by_chain_.end(),
                [](const auto& x, const auto& y) { return x.first < y.first; });
      index_ready_ = true;
    }
    for (const std::uint32_t chain : {a, b}) {
      auto it = std::lower_bound(by_chain_.begin(), by_chain_.end(), chain,
                                 [](const auto& x, std::uint32_t v) { return x.first < v; });
      for (; it != by_chain_.end() && it->first == chain; ++it)
        if (!consider(*it->second)) return false;
    }
  } else if (first) {
    for (const Piece* p = first; p != last; ++p)
      if (!consider(*p->e)) return false;
  } else {
    for (const std::size_t i : *active_)
      if (!consider((*edges_)[i])) return false;
  }
  if (dir[0] == 0 || dir[0] == dir[1] || lo[0] != lo[1] || hi[0] != hi[1]) return false;
  if (height[0] != hi[0] - lo[0] || height[1] != hi[1] - lo[1]) return false;
  int side = 0;
  for (const std::int64_t y : ys_) {
    // Each chain's extent at height y (a flat there spans its whole length).
    std::int64_t x0[2] = {INT64_MAX, INT64_MAX}, x1[2] = {INT64_MIN, INT64_MIN};
    for (const auto& [e, k] : parts_) {
      if (e->dir == 0) {
        if (e->y0 != y) continue;
        x0[k] = std::min<std::int64_t>(x0[k], e->x0);
        x1[k] = std::max<std::int64_t>(x1[k], e->x1);
      } else if (std::max<std::int64_t>(e->y0, ytop) <= y && y <= std::min<std::int64_t>(e->y1, ybot)) {
        const std::int64_t x = x_at(*e, y);
        x0[k] = std::min(x0[k], x);
        x1[k] = std::max(x1[k], x);
      }
    }
    if (x0[0] == INT64_MAX || x0[1] == INT64_MAX) continue;
    const int here = x1[0] <= x0[1] ? -1 : x1[1] <= x0[0] ? 1 : 2;
    if (here == 2) return false;
    if (x1[0] == x0[1] || x1[1] == x0[0]) continue;  // touching: either order
    if (side != 0 && here != side) return false;
    side = here;
  }
  return true;
}

// Whether a cluster of the two pieces a and b has no pixel that it shares harmfully: they are of
// one chain, or judge() would find them harmless (a thin stroke's two sides through the row),
// without the scan for the pixels they share.
bool RowCells::harmless_pair(const Piece& a, const Piece& b) {
  if (a.e->chain == b.e->chain) return true;
  if (a.ya == a.yb || b.ya == b.yb || a.e->dir == b.e->dir || a.ya != b.ya || a.yb != b.yb) return false;
  // In the same order at both ends, or touching at one.
  const std::int64_t d0 = a.x0 - b.x0, d1 = a.x1 - b.x1;
  return (d0 <= 0 && d1 <= 0) || (d0 >= 0 && d1 >= 0);
}

// Cuts the row's edges down to the columns read, x_lo to x_hi (see RowCells): the parts right
// of them are left out, those left of them wind the row from its left edge (outside_left_, their
// cover in column 0), the rest become edges of their own in clipped_ that begin and end within
// those columns (an edge wholly inside stays as it is). The row is then built from clipped_.
// A part left of them lies strictly left of the first column read, so that the winding on that
// column's left side changes only where an edge in it begins or ends.
void RowCells::clip_to_columns(std::int32_t x_lo, std::int32_t x_hi) {
  const std::int64_t lo = std::int64_t{x_lo} * 256, hi = std::int64_t{x_hi} * 256;
  std::int64_t left_cover = 0;
  clipped_.clear();
  auto wind_left = [&](std::int64_t y0, std::int64_t y1, std::int32_t dir) {
    if (y0 >= y1) return;
    outside_left_.push_back({y0, dir});
    outside_left_.push_back({y1, -dir});
    left_cover += (y1 - y0) * dir;
  };
  for (const std::size_t i : *active_) {
    const Edge& e = (*edges_)[i];
    if (e.dir == 0) {
      const std::int32_t x0 = static_cast<std::int32_t>(std::max<std::int64_t>(e.x0, lo));
      const std::int32_t x1 = static_cast<std::int32_t>(std::min<std::int64_t>(e.x1, hi));
      if (x0 < x1) clipped_.push_back({x0, e.y0, x1, e.y1, 0, e.chain, 0});
      continue;
    }
    const std::int64_t ya = std::max<std::int64_t>(e.y0, ytop_), yb = std::min<std::int64_t>(e.y1, ybot_);
    if (ya >= yb) continue;
    const std::int64_t xa = x_at(e, ya), xb = x_at(e, yb);
    if (std::min(xa, xb) >= hi) continue;
    if (std::max(xa, xb) < lo) {
      wind_left(ya, yb, e.dir);
      continue;
    }
    if (std::min(xa, xb) >= lo && std::max(xa, xb) <= hi) {
      clipped_.push_back(e);
      continue;
    }
    // The heights where the edge's x (linear from xa at ya to xb at yb) reaches lo and hi.
    auto height_at = [&](std::int64_t x) {
      const double y = static_cast<double>(ya) + static_cast<double>(x - xa) * static_cast<double>(yb - ya) /
                                                     static_cast<double>(xb - xa);
      return std::clamp<std::int64_t>(floor_int(y + 0.5), ya, yb);
    };
    std::int64_t in0 = ya, in1 = yb;  // the part inside
    if (xa < xb) {
      if (xa < lo) {
        in0 = height_at(lo);
        wind_left(ya, in0, e.dir);
      }
      if (xb > hi) in1 = height_at(hi);
    } else {
      if (xa > hi) in0 = height_at(hi);
      if (xb < lo) {
        in1 = height_at(lo);
        wind_left(in1, yb, e.dir);
      }
    }
    if (in0 >= in1) continue;
    const std::int32_t x0 = static_cast<std::int32_t>(std::clamp(x_at(e, in0), lo, hi));
    const std::int32_t x1 = static_cast<std::int32_t>(std::clamp(x_at(e, in1), lo, hi));
    clipped_.push_back({x0, static_cast<std::int32_t>(in0), x1, static_cast<std::int32_t>(in1), e.dir, e.chain,
                        static_cast<double>(x1 - x0) / static_cast<double>(in1 - in0)});
  }
  reaching_.resize(clipped_.size());
  for (std::size_t k = 0; k < clipped_.size(); ++k) reaching_[k] = k;
  edges_ = &clipped_;
  active_ = &reaching_;
  if (!outside_left_.empty()) cells_.push_back({0, 0, left_cover, 0});
}

void RowCells::build(const std::vector<Edge>& edges, const std::vector<std::size_t>& active, std::int32_t ytop,
                     FillRule rule, std::int32_t x_lo, std::int32_t x_hi) {
  edges_ = &edges;
  active_ = &active;
  ytop_ = ytop;
  ybot_ = std::int64_t{ytop} + 256;
  pairs_.clear();
  scope_ready_ = false;
  cells_.clear();
  reading_ = rule;
  outside_left_.clear();
  if (active.size() > outside_from) {
    clip_to_columns(x_lo, x_hi);
  } else if (by_clusters(x_lo, x_hi, rule)) {
    return;
  } else {
    cells_.clear();
    pairs_.clear();
    scope_ready_ = false;
  }
  // The whole row at once: the edges' own cells, usable when no pixel that is read holds two
  // chains; else its clusters, each from the cells of the row.
  for (const std::size_t i : *active_) {
    const Edge& e = (*edges_)[i];
    if (e.dir == 0) {
      for (std::int64_t ex = e.x0 >> 8, last = (std::int64_t{e.x1} - 1) >> 8; ex <= last; ++ex)
        cells_.push_back({static_cast<std::int32_t>(ex), e.chain, 0, 0});
      continue;
    }
    const std::int64_t ya = std::max<std::int64_t>(e.y0, ytop), yb = std::min<std::int64_t>(e.y1, ybot_);
    if (ya < yb) row_piece(cells_, x_at(e, ya), ya, x_at(e, yb), yb, e.dir, e.chain);
  }
  sort_by_x(cells_, scratch_, counts_);
  steps += cells_.size();
  if (!shared_pixel(cells_, 0, cells_.size(), [&](std::uint32_t a, std::uint32_t b) { return harmless(a, b, nullptr, nullptr); }))
    return;
  exact_rows(x_lo, x_hi, rule);
}

bool RowCells::add_piece(const Edge& e, std::int64_t& ya, std::int64_t& yb) {
  if (e.dir == 0) {
    // A flat adds no winding, but joins the pieces it connects into one cluster.
    pieces_.push_back({&e, e.y0, e.y0, e.x0, e.x1, column(e.x0), column(e.x1)});
    return true;
  }
  ya = std::max<std::int64_t>(e.y0, ytop_);
  yb = std::min<std::int64_t>(e.y1, ybot_);
  if (ya >= yb) {
    yb = ya;
    return false;
  }
  if (e.x0 == 0 && e.x1 == 0) return false;
  const std::int64_t xa = x_at(e, ya), xb = x_at(e, yb);
  pieces_.push_back({&e, ya, yb, xa, xb, column(std::min(xa, xb)), column(std::max(xa, xb))});
  return true;
}

// The row cluster by cluster (see RowCells): each cluster's own cells, sorted and looked at
// alone, then its exact cells where it has a shared pixel. These are the cells that the whole
// row's road builds (clusters, their order and the pixels they read are the same), without
// sorting and scanning the row's cells twice. False, with nothing kept, for a row that only the
// whole row's road takes: edges on the region's left edge, or an outline that is not closed
// around an exact cluster.
bool RowCells::by_clusters(std::int32_t x_lo, std::int32_t x_hi, FillRule rule) {
  pieces_.clear();
  for (const std::size_t i : *active_) {
    std::int64_t ya = 0, yb = 0;
    if (!add_piece((*edges_)[i], ya, yb) && ya < yb) return false;
  }
  sort_by_column(pieces_);
  left_.clear();
  cells_.clear();
  std::int64_t acc = 0;
  for (std::size_t k = 0; k < pieces_.size();) {
    Cluster c{k, k + 1, pieces_[k].col_lo, pieces_[k].col_hi, false};
    for (++k; k < pieces_.size() && pieces_[k].col_lo <= c.col_hi; ++k) c.col_hi = std::max(c.col_hi, pieces_[k].col_hi);
    c.end = k;
    if (c.end - c.begin > 2 && c.end - c.begin <= std::min(two_valued_up_to, exact_limit) && c.col_hi >= x_lo &&
        c.col_lo < x_hi && acc % 256 == 0 && crossed(c)) {
      // Banded at once: its own cells are not needed but for their cover, the pieces' heights.
      std::int64_t own = 0;
      for (std::size_t j = c.begin; j < c.end; ++j) own += (pieces_[j].yb - pieces_[j].ya) * pieces_[j].e->dir;
      exact_.clear();
      cluster_cells(c, c.col_lo == 0, std::int64_t{c.col_lo} * 256, rule, acc / 256);
      append_exact(c, own, acc);
      continue;
    }
    own_.clear();
    for (std::size_t j = c.begin; j < c.end; ++j) {
      const Piece& p = pieces_[j];
      const Edge& e = *p.e;
      if (e.dir == 0) {
        for (std::int64_t ex = e.x0 >> 8, last = (std::int64_t{e.x1} - 1) >> 8; ex <= last; ++ex)
          own_.push_back({static_cast<std::int32_t>(ex), e.chain, 0, 0});
      } else {
        row_piece(own_, p.x0, p.ya, p.x1, p.yb, e.dir, e.chain);
      }
    }
    // One piece's cells come in x order; more are sorted.
    if (c.end - c.begin > 1) sort_by_x(own_, scratch_, counts_);
    steps += own_.size();
    std::int64_t own = 0;
    for (const Cell& cell : own_) own += cell.cover;
    if (c.end - c.begin == 1) {
      c.exact = false;  // one chain
    } else if (c.end - c.begin == 2 && harmless_pair(pieces_[c.begin], pieces_[c.begin + 1])) {
      c.exact = false;
    } else {
      // A chain lies in one cluster of the row: the pairs judged in others never come up again.
      pairs_.clear();
      scope_ready_ = false;
      const Piece* first = pieces_.data() + c.begin;
      const Piece* last = pieces_.data() + c.end;
      c.exact = shared_pixel(own_, 0, own_.size(), [&](std::uint32_t a, std::uint32_t b) { return harmless(a, b, first, last); });
    }
    if (c.exact && acc % 256 == 0 && two_valued(c)) c.exact = false;
    if (c.exact && c.col_lo != 0 && acc % 256 != 0) return false;
    if (!c.exact || c.col_hi < x_lo || c.col_lo >= x_hi) {
      cells_.insert(cells_.end(), own_.begin(), own_.end());
      acc += own;
      continue;
    }
    exact_.clear();
    const std::int64_t base = acc / 256;
    if (c.end - c.begin > exact_limit) {
      sampled_cells(c, c.col_lo == 0, std::int64_t{c.col_lo} * 256, rule, base);
    } else {
      cluster_cells(c, c.col_lo == 0, std::int64_t{c.col_lo} * 256, rule, base);
    }
    append_exact(c, own, acc);
  }
  return true;
}

void RowCells::append_exact(const Cluster& c, std::int64_t own, std::int64_t& acc) {
  sort_by_x(exact_, scratch_, counts_);
  std::int64_t exact = 0;
  for (const Cell& cell : exact_) exact += cell.cover;
  // The cell at the cluster's left takes back the cover gathered so far (the exact cells carry
  // the winding on their left themselves); the one at its right gives the row what its own cells
  // would have reached there.
  cells_.push_back({c.col_lo, 0, -acc, 0});
  cells_.insert(cells_.end(), exact_.begin(), exact_.end());
  const std::int64_t back = acc + own - exact;
  cells_.push_back({c.col_hi, 0, back, back * 512});
  acc += own;
}

// The row's pieces, their clusters, and the exact cells of the clusters that need them and
// reach the columns read (see RowCells). Which clusters need them does not depend on those
// columns, so a tile gets the cells of the whole picture.
void RowCells::exact_rows(std::int32_t x_lo, std::int32_t x_hi, FillRule rule) {
  pieces_.clear();
  left_.assign(outside_left_.begin(), outside_left_.end());
  for (const std::size_t i : *active_) {
    const Edge& e = (*edges_)[i];
    std::int64_t ya = 0, yb = 0;
    if (!add_piece(e, ya, yb) && ya < yb) {
      // Edges on the region's left edge (what lay left of it) only wind the row: their sum, as
      // it changes down the row, stands in for all of them.
      left_.push_back({ya, e.dir});
      left_.push_back({yb, -e.dir});
    }
  }
  std::sort(left_.begin(), left_.end());
  // Whether the winding on the region's left changes down the row. A closed outline keeps it the
  // same wherever no edge lies between the region's left and the first cluster, but the parts
  // of edges cut off on the left (see clip_to_columns) lay there.
  bool left_varies = false;
  {
    std::int64_t w = 0;
    for (std::size_t i = 0; i < left_.size() && !left_varies;) {
      const std::int64_t y = left_[i].first;
      for (; i < left_.size() && left_[i].first == y; ++i) w += left_[i].second;
      if (y > ytop_ && y < ybot_ && w != 0) left_varies = true;
      if (y <= ytop_) w = 0;  // the winding at the row's top, the one to compare with
    }
  }
  sort_by_column(pieces_);
  scope_ready_ = false;
  clusters_.clear();
  for (std::size_t k = 0; k < pieces_.size();) {
    Cluster c{k, k + 1, pieces_[k].col_lo, pieces_[k].col_hi, false};
    for (++k; k < pieces_.size() && pieces_[k].col_lo <= c.col_hi; ++k) c.col_hi = std::max(c.col_hi, pieces_[k].col_hi);
    c.end = k;
    clusters_.push_back(c);
  }
  // Which clusters need exact bands, and the accumulated cover on the left of each: whole rows
  // of winding, unless the outline is not closed (a part of it was not finite); then the columns
  // read are worked out as one cluster.
  bool whole = false;
  {
    // The clusters come in the order of their columns: their cells are found by walking the
    // row's cells once.
    std::size_t ci = 0, cj = 0;
    std::int64_t acc = 0;
    for (Cluster& c : clusters_) {
      for (; ci < cells_.size() && cells_[ci].x < c.col_lo; ++ci) acc += cells_[ci].cover;
      for (cj = std::max(cj, ci); cj < cells_.size() && cells_[cj].x <= c.col_hi; ++cj) {
      }
      const std::size_t from = ci, to = cj;
      const Piece* first = pieces_.data() + c.begin;
      const Piece* last = pieces_.data() + c.end;
      c.exact = shared_pixel(cells_, from, to, [&](std::uint32_t a, std::uint32_t b) { return harmless(a, b, first, last); });
      if (c.exact && left_.empty() && acc % 256 == 0 && two_valued(c)) c.exact = false;
      // On the first cluster's left the winding can change down the row (left_varies): that
      // cluster starts from the winding on the region's left.
      if (c.exact && c.col_lo != 0 && acc % 256 != 0 && !(left_varies && &c == &clusters_.front())) whole = true;
    }
  }
  if (whole) {
    std::int32_t hi = 0;
    for (const Piece& p : pieces_) hi = std::max(hi, p.col_hi);
    clusters_.assign(1, Cluster{0, pieces_.size(), 0, hi, true});
  }
  out_.clear();
  std::size_t ci = 0;
  std::int64_t acc = 0;
  for (const Cluster& c : clusters_) {
    for (; ci < cells_.size() && cells_[ci].x < c.col_lo; ++ci) {
      acc += cells_[ci].cover;
      out_.push_back(cells_[ci]);
    }
    const std::int64_t before = acc;
    std::int64_t own = 0;
    const std::size_t start = ci;
    for (; ci < cells_.size() && cells_[ci].x <= c.col_hi; ++ci) own += cells_[ci].cover;
    acc += own;
    // Pixels of a cluster wholly outside the columns read are never read.
    if (!c.exact || c.col_hi < x_lo || c.col_lo >= x_hi) {
      out_.insert(out_.end(), cells_.begin() + static_cast<std::ptrdiff_t>(start),
                  cells_.begin() + static_cast<std::ptrdiff_t>(ci));
      continue;
    }
    exact_.clear();
    const bool with_left = c.col_lo == 0 || (left_varies && &c == &clusters_.front());
    if (c.end - c.begin > exact_limit) {
      sampled_cells(c, with_left, std::int64_t{c.col_lo} * 256, rule, before / 256);
    } else {
      cluster_cells(c, with_left, std::int64_t{c.col_lo} * 256, rule, before / 256);
    }
    sort_by_x(exact_, scratch_, counts_);
    std::int64_t exact = 0;
    for (const Cell& cell : exact_) exact += cell.cover;
    // The accumulated cover goes to 0 on the cluster's left, and back to the winding's on its
    // right (a vertical line on the right side of its last column touches none of its pixels).
    out_.push_back({c.col_lo, 0, -before, 0});
    out_.insert(out_.end(), exact_.begin(), exact_.end());
    const std::int64_t back = before + own - exact;
    out_.push_back({c.col_hi, 0, back, back * 512});
  }
  out_.insert(out_.end(), cells_.begin() + static_cast<std::ptrdiff_t>(ci), cells_.end());
  cells_.swap(out_);
}

namespace {

struct GridPoint {
  std::int64_t x, y;
  bool operator==(const GridPoint&) const = default;
};

// The sign of the turn from a to b to c.
int orientation(GridPoint a, GridPoint b, GridPoint c) {
  const std::int64_t v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  return (v > 0) - (v < 0);
}

// Whether c, on the line through a and b, lies between them.
bool within(GridPoint a, GridPoint b, GridPoint c) {
  return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y && c.y <= std::max(a.y, b.y);
}

// Whether the segments a0-a1 and b0-b1 have a point in common other than one end that they
// share (and along which they do not run on together).
bool segments_meet(GridPoint a0, GridPoint a1, GridPoint b0, GridPoint b1) {
  const bool s00 = a0 == b0, s01 = a0 == b1, s10 = a1 == b0, s11 = a1 == b1;
  if (s00 + s01 + s10 + s11 > 0) {
    if ((s00 && s11) || (s01 && s10)) return true;  // the same segment
    const GridPoint at = s00 || s01 ? a0 : a1;
    const GridPoint a = s00 || s01 ? a1 : a0, b = s00 || s10 ? b1 : b0;
    if (orientation(at, a, b) != 0) return false;
    // On one line: they only meet at the shared end when they leave it in opposite directions.
    return (a.x - at.x) * (b.x - at.x) + (a.y - at.y) * (b.y - at.y) >= 0;
  }
  const int o1 = orientation(a0, a1, b0), o2 = orientation(a0, a1, b1);
  const int o3 = orientation(b0, b1, a0), o4 = orientation(b0, b1, a1);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && within(a0, a1, b0)) || (o2 == 0 && within(a0, a1, b1)) || (o3 == 0 && within(b0, b1, a0)) ||
         (o4 == 0 && within(b0, b1, a1));
}

}  // namespace

// Whether two pieces of cluster c of different chains cross (each through the inside of the
// other). The pixel where they do holds both, and no pair that crosses is harmless there: the
// cluster needs its bands.
bool RowCells::crossed(const Cluster& c) {
  const Piece* p = pieces_.data() + c.begin;
  const std::size_t n = c.end - c.begin;
  steps += n * (n - 1) / 2;
  for (std::size_t i = 1; i < n; ++i) {
    const Piece& a = p[i];
    if (a.ya == a.yb) continue;
    const std::int64_t ax_lo = std::min(a.x0, a.x1), ax_hi = std::max(a.x0, a.x1);
    for (std::size_t j = 0; j < i; ++j) {
      const Piece& b = p[j];
      if (b.ya == b.yb || b.e->chain == a.e->chain) continue;
      if (b.yb <= a.ya || a.yb <= b.ya || std::max(b.x0, b.x1) < ax_lo || std::min(b.x0, b.x1) > ax_hi) continue;
      const GridPoint a0{a.x0, a.ya}, a1{a.x1, a.yb}, b0{b.x0, b.ya}, b1{b.x1, b.yb};
      if (orientation(a0, a1, b0) * orientation(a0, a1, b1) < 0 && orientation(b0, b1, a0) * orientation(b0, b1, a1) < 0)
        return true;
    }
  }
  return false;
}

// See RowCells::two_valued_up_to. Each piece is the straight line from (x0, ya) to (x1, yb)
// that its own cells follow (a flat: from x0 to x1 at ya). When no two of them meet but at a
// shared end, the pieces that a horizontal line crosses come in the same order along the whole
// height of each piece, and the outline is closed, so that the pieces left of a piece wind the
// same on its left all along it: the winding beside each piece, found at its middle height,
// gives the windings of the cluster's every point.
bool RowCells::two_valued(const Cluster& c) {
  const std::size_t n = c.end - c.begin;
  if (n > two_valued_up_to) return false;
  const Piece* p = pieces_.data() + c.begin;
  steps += n * (n + 1) / 2;
  for (std::size_t i = 1; i < n; ++i) {
    const Piece& a = p[i];
    const std::int64_t ax_lo = std::min(a.x0, a.x1), ax_hi = std::max(a.x0, a.x1);
    for (std::size_t j = 0; j < i; ++j) {
      const Piece& b = p[j];
      if (b.yb < a.ya || a.yb < b.ya || std::max(b.x0, b.x1) < ax_lo || std::min(b.x0, b.x1) > ax_hi) continue;
      if (segments_meet({a.x0, a.ya}, {a.x1, a.yb}, {b.x0, b.ya}, {b.x1, b.yb})) return false;
    }
  }
  // Twice a piece's x at half the height y2, times twice its height: compared across pieces
  // after multiplying by the other's doubled height (below 2^42 on the grid).
  auto x2 = [](const Piece& q, std::int64_t y2) { return 2 * q.x0 * (q.yb - q.ya) + (y2 - 2 * q.ya) * (q.x1 - q.x0); };
  std::int64_t side = 0;  // the other winding, relative to the winding around the cluster
  for (std::size_t i = 0; i < n; ++i) {
    const Piece& a = p[i];
    if (a.ya == a.yb) continue;
    const std::int64_t y2 = a.ya + a.yb, xa = x2(a, y2), da = a.yb - a.ya;
    std::int64_t w = 0;  // on its left, relative to the winding around the cluster
    for (std::size_t j = 0; j < n; ++j) {
      const Piece& b = p[j];
      // The pieces that the line just below half a's height crosses.
      if (j == i || b.ya == b.yb || y2 < 2 * b.ya || y2 >= 2 * b.yb) continue;
      if (x2(b, y2) * da < xa * (b.yb - b.ya)) w += b.e->dir;
    }
    const std::int64_t r = w + a.e->dir;
    if (side == 0) side = w == 0 ? r : w;
    if (!((w == 0 && r == side) || (w == side && r == 0))) return false;
  }
  ++two_valued_kept;
  return true;
}

// The exact cells of one cluster, from the winding on its left: that of the edges on the
// region's left edge when with_left, else base.
void RowCells::cluster_cells(const Cluster& c, bool with_left, std::int64_t left_x, FillRule rule, std::int64_t base) {
  members_.clear();
  ys_.clear();
  ys_.push_back(ytop_);
  ys_.push_back(ybot_);
  for (std::size_t k = c.begin; k < c.end; ++k) {
    const Piece& p = pieces_[k];
    if (p.ya == p.yb) continue;  // a flat
    members_.push_back(p);
    if (p.ya > ytop_) ys_.push_back(p.ya);
    if (p.yb < ybot_) ys_.push_back(p.yb);
  }
  if (with_left)
    for (const auto& [y, d] : left_)
      if (y > ytop_ && y < ybot_) ys_.push_back(y);
  std::sort(ys_.begin(), ys_.end());
  ys_.erase(std::unique(ys_.begin(), ys_.end()), ys_.end());
  std::sort(members_.begin(), members_.end(), [](const Piece& a, const Piece& b) { return a.ya < b.ya; });
  // The bands in order, keeping the pieces that cross each one, in their order from the last.
  in_band_.clear();
  std::size_t next = 0, next_left = 0;
  std::int64_t left_winding = with_left ? 0 : base;
  for (std::size_t i = 0; i + 1 < ys_.size(); ++i) {
    const std::int64_t y0 = ys_[i];
    std::size_t kept = 0;
    for (const Piece& p : in_band_)
      if (p.yb > y0) in_band_[kept++] = p;
    in_band_.resize(kept);
    for (; next < members_.size() && members_[next].ya <= y0; ++next) {
      in_band_.push_back(members_[next]);
      in_band_.back().x1 = x_at(*members_[next].e, y0);  // as if a band before ended here
    }
    if (with_left)
      for (; next_left < left_.size() && left_[next_left].first <= y0; ++next_left)
        left_winding += left_[next_left].second;
    band(y0, ys_[i + 1], rule, left_winding, left_x);
  }
}

// The cells of a cluster too large to band at every end and crossing, in sampled_rows fixed bands
// (see RowCells).
void RowCells::sampled_cells(const Cluster& c, bool with_left, std::int64_t left_x, FillRule rule, std::int64_t base) {
  // Bands of 1/32 of a pixel; fewer when the cluster is so large that they would cost more than
  // sampled_work edges a row (never fewer than 4).
  std::int64_t bands = sampled_rows;
  while (bands > 4 && static_cast<std::uint64_t>(bands) * (c.end - c.begin) > sampled_work) bands /= 2;
  const std::int64_t step = 256 / bands;
  auto snap = [&](std::int64_t y) { return ytop_ + (y - ytop_ + step / 2) / step * step; };
  // The cluster's edges as runs: a y-monotonic polyline, so that a run has an x at every
  // height it spans and its ends are where the outline turns back (or leaves the row).
  keys_.clear();
  for (std::size_t k = c.begin; k < c.end; ++k)
    if (pieces_[k].ya < pieces_[k].yb)
      keys_.push_back({std::uint64_t{pieces_[k].e->chain} << 32 | static_cast<std::uint64_t>(pieces_[k].ya - ytop_), k});
  std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.key < b.key; });
  chained_.clear();
  for (const Key& k : keys_) chained_.push_back(pieces_[k.index]);
  runs_.clear();
  for (std::size_t i = 0; i < chained_.size(); ++i) {
    const Piece& p = chained_[i];
    if (i > 0 && chained_[i - 1].e->chain == p.e->chain && chained_[i - 1].yb == p.ya) {
      runs_.back().last = i + 1;
      runs_.back().yb = p.yb;
    } else {
      runs_.push_back({i, i + 1, i, p.ya, p.yb});
    }
  }
  // The run's x at height y, held at its ends beyond them; each run is asked at heights going
  // down. Held within the run, y lies within the piece reached (a piece begins at or below its
  // edge's top, and the run's last piece ends where the run does), and there the edge's formula
  // is exact at its ends: x0 at y0, and at y1 a product within a rounding of x1 - x0, which the
  // half added takes to it.
  auto x_of = [&](std::size_t r, std::int64_t y) {
    Run& run = runs_[r];
    y = std::clamp(y, run.ya, run.yb);
    while (chained_[run.cur].yb < y) ++run.cur;
    const Edge& e = *chained_[run.cur].e;
    return e.x0 + floor_int(static_cast<double>(y - e.y0) * e.slope + 0.5);
  };
  // The runs by the band they begin in; a run shorter than half a band is left out.
  counts_.assign(static_cast<std::size_t>(bands) + 2, 0);
  placed_.clear();
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    Piece p = chained_[runs_[r].first];
    p.ya = snap(runs_[r].ya);
    p.yb = snap(runs_[r].yb);
    p.run = r;
    if (p.ya >= p.yb) continue;
    placed_.push_back(p);
    ++counts_[static_cast<std::size_t>((p.ya - ytop_) / step) + 1];
  }
  for (std::size_t i = 1; i < counts_.size(); ++i) counts_[i] += counts_[i - 1];
  members_.resize(placed_.size());
  for (const Piece& p : placed_) members_[counts_[static_cast<std::size_t>((p.ya - ytop_) / step)]++] = p;
  // Left to right through the band: by the middle, then the top (x is below 2^29 on the grid, the
  // key below 2^60). Runs with the same middle and top are the same trapezoid unless their
  // directions differ, and then they cancel in either order.
  auto order = [](const Slot& a, const Slot& b) { return a.key < b.key; };
  slots_.clear();
  std::size_t next = 0, next_left = 0;
  std::int64_t left_winding = with_left ? 0 : base;
  bool crossed = false;
  std::int64_t first_end = INT64_MAX;  // the first height where a run in the band ends
  for (std::int64_t y0 = ytop_; y0 < ybot_; y0 += step) {
    const std::int64_t y1 = y0 + step;
    if (first_end <= y0) {
      std::size_t kept = 0;
      first_end = INT64_MAX;
      for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].yb > y0) {
          first_end = std::min(first_end, slots_[i].yb);
          slots_[kept++] = slots_[i];
        }
      slots_.resize(kept);
    }
    for (; next < members_.size() && members_[next].ya <= y0; ++next) {
      const Piece& p = members_[next];
      slots_.push_back({0, 0, x_of(p.run, y0), p.yb, static_cast<std::uint32_t>(p.run), p.e->dir});
      first_end = std::min(first_end, p.yb);
    }
    if (with_left)
      for (; next_left < left_.size() && snap(left_[next_left].first) <= y0; ++next_left)
        left_winding += left_[next_left].second;
    for (Slot& p : slots_) {
      p.x0 = p.x1;
      p.x1 = x_of(p.run, y1);
      // Grid x is never negative: the key's bits as unsigned, the same value.
      p.key = static_cast<std::int64_t>(static_cast<std::uint64_t>(p.x0 + p.x1) << 30 | static_cast<std::uint64_t>(p.x0));
    }
    // The order of the band before is nearly this one; where many runs cross in a band, placed
    // by their middles first (at once when they crossed so in the band before too: the order
    // that either way gives is the same, each keeping runs of one key in the order they came).
    if ((crossed && slots_.size() > 16) || !sort_a_little(slots_, order, 2 * slots_.size() + 16)) {
      // Counted into about as many slots as runs across the middles' range, then sorted within
      // them (stably, as the counting is: the order is that of a stable sort by key either way).
      std::int64_t lo = INT64_MAX, hi = INT64_MIN;
      for (const Slot& p : slots_) {
        lo = std::min(lo, p.x0 + p.x1);
        hi = std::max(hi, p.x0 + p.x1);
      }
      int shift = 0;
      while (static_cast<std::uint64_t>(hi - lo) >> shift >= slots_.size()) ++shift;
      const std::size_t buckets = static_cast<std::size_t>((hi - lo) >> shift) + 1;
      counts_.assign(buckets + 1, 0);
      for (const Slot& p : slots_) ++counts_[static_cast<std::size_t>((p.x0 + p.x1 - lo) >> shift) + 1];
      for (std::size_t i = 1; i <= buckets; ++i) counts_[i] += counts_[i - 1];
      slot_scratch_.resize(slots_.size());
      for (const Slot& p : slots_) slot_scratch_[counts_[static_cast<std::size_t>((p.x0 + p.x1 - lo) >> shift)]++] = p;
      slots_.swap(slot_scratch_);
      const std::size_t moves = 4 * slots_.size() + 16;
      if (!sort_a_little(slots_, order, moves)) std::stable_sort(slots_.begin(), slots_.end(), order);
      // Whether the band was out of order by more than the first sort allows, to be tried first
      // by the counting again in the band after.
      crossed = true;
    } else {
      crossed = false;
    }
    emit_slots(y0, y1, rule, left_winding, left_x);
  }
}

// emit for the runs of a sampled band (slots_, sorted).
void RowCells::emit_slots(std::int64_t y0, std::int64_t y1, FillRule rule, std::int64_t left_winding,
                          std::int64_t left_x) {
  steps += slots_.size();
  // Inside where winding & inside_bits is not 0.
  const std::int64_t inside_bits = rule == FillRule::NonZero ? -1 : 1;
  std::int64_t winding = left_winding;
  std::int64_t lx0 = left_x, lx1 = left_x;
  bool was = (winding & inside_bits) != 0;
  // Runs that cross within the band are held apart where they cross (each top and bottom at
  // least those of the runs before it), so that the spans never overlap: a pixel's share of the
  // band stays between nothing and all of it, and what even-odd fills non-zero fills too.
  std::int64_t x0 = 0, x1 = 0;
  for (const Slot& p : slots_) {
    x0 = std::max(x0, p.x0);
    x1 = std::max(x1, p.x1);
    winding += p.dir;
    const bool is = (winding & inside_bits) != 0;
    if (is == was) continue;
    if (is) {
      lx0 = std::max(x0, left_x);
      lx1 = std::max(x1, left_x);
    } else {
      row_piece(exact_, lx0, y0, lx1, y1, 1);
      row_piece(exact_, x0, y0, x1, y1, -1);
    }
    was = is;
  }
  if (was) row_piece(exact_, lx0, y0, lx1, y1, 1);
}

// A band between edge ends: the same edges all through, which may still cross.
void RowCells::band(std::int64_t y0, std::int64_t y1, FillRule rule, std::int64_t left_winding, std::int64_t left_x) {
  // Each piece's x at the band's top is where the band before ended.
  for (Piece& p : in_band_) {
    p.x0 = p.x1;
    p.x1 = x_at(*p.e, y1);
  }
  // The order of the band before is nearly this one: insertion sorts.
  insertion_sort(in_band_, [](const Piece& a, const Piece& b) { return a.x0 != b.x0 ? a.x0 < b.x0 : a.x1 < b.x1; });
  // Sorting by the bottom ends swaps exactly the pairs that cross: each swap is one crossing.
  splits_.clear();
  bool swapped = false;
  for (std::size_t i = 1; i < in_band_.size(); ++i) {
    for (std::size_t j = i; j > 0 && in_band_[j - 1].x1 > in_band_[j].x1; --j) {
      const Piece& a = in_band_[j - 1];
      const Piece& b = in_band_[j];
      const std::int64_t d0 = a.x0 - b.x0, d1 = a.x1 - b.x1;  // d0 <= 0 < d1
      const std::int64_t y = y0 + div_round((y1 - y0) * -d0, d1 - d0);
      if (y > y0 && y < y1) splits_.push_back(y);
      std::swap(in_band_[j - 1], in_band_[j]);
      swapped = true;
      ++steps;
    }
  }
  auto by_middle = [](const Piece& a, const Piece& b) { return a.x0 + a.x1 < b.x0 + b.x1; };
  if (splits_.empty()) {
    // Crossings that round onto the band's ends: the order through the middle holds.
    if (swapped) insertion_sort(in_band_, by_middle);
    emit(y0, y1, rule, left_winding, left_x);
    return;
  }
  splits_.push_back(y0);
  splits_.push_back(y1);
  std::sort(splits_.begin(), splits_.end());
  splits_.erase(std::unique(splits_.begin(), splits_.end()), splits_.end());
  sub_.assign(splits_.begin(), splits_.end());
  for (std::size_t k = 0; k + 1 < sub_.size(); ++k) {
    // Each piece's x at the top of the first part is the band's, and at the top of every other
    // where the one before ended.
    for (Piece& p : in_band_) {
      if (k > 0) p.x0 = p.x1;
      p.x1 = x_at(*p.e, sub_[k + 1]);
    }
    insertion_sort(in_band_, by_middle);
    emit(sub_[k], sub_[k + 1], rule, left_winding, left_x);
  }
}

// Within a band whose edges keep their order (in_band_, sorted, with x at y0 and y1), starting
// from the winding on the cluster's left (at left_x): the boundaries of the inside spans.
void RowCells::emit(std::int64_t y0, std::int64_t y1, FillRule rule, std::int64_t left_winding, std::int64_t left_x) {
  steps += in_band_.size();
  auto inside = [rule](std::int64_t w) { return rule == FillRule::NonZero ? w != 0 : (w & 1) != 0; };
  std::int64_t winding = left_winding;
  // The left boundary of the open span: an edge, or the cluster's left side.
  std::int64_t lx0 = left_x, lx1 = left_x;
  for (const Piece& p : in_band_) {
    const bool was = inside(winding);
    winding += p.e->dir;
    const bool is = inside(winding);
    if (!was && is) {
      lx0 = p.x0;
      lx1 = p.x1;
    } else if (was && !is) {
      row_piece(exact_, lx0, y0, lx1, y1, 1);
      row_piece(exact_, p.x0, y0, p.x1, y1, -1);
    }
  }
  // A span still open runs on to the right of the cluster.
  if (inside(winding)) row_piece(exact_, lx0, y0, lx1, y1, 1);
}

void EdgeList::push(double x0, double y0, double x1, double y1) {
  const double w = width_ * 256.0, top = -kept_margin * 256.0, bottom = (height_ + kept_margin) * 256.0;
  auto q = [](double v, double lo, double hi) {
    return static_cast<std::int32_t>(floor_int(std::clamp(v * 256.0, lo, hi) + 0.5));
  };
  const std::int32_t X0 = q(x0, 0, w), Y0 = q(y0, top, bottom), X1 = q(x1, 0, w), Y1 = q(y1, top, bottom);
  const bool follows = X0 == last_x_ && Y0 == last_y_;
  last_x_ = X1;
  last_y_ = Y1;
  if (!follows) {
    ++chain_;
    last_dir_ = 0;
  }
  if (Y0 == Y1) {
    // A flat piece adds no cover, and a chain may run on through it; inside a row it still marks
    // the pixels it passes, so that another chain there sends the row to the exact bands.
    if (Y0 % 256 != 0 && X0 != X1) edges_.push_back({std::min(X0, X1), Y0, std::max(X0, X1), Y0, 0, chain_, 0});
    return;
  }
  const std::int32_t dir = Y0 < Y1 ? 1 : -1;
  if (last_dir_ != 0 && dir != last_dir_) ++chain_;  // the outline turns back: a new run
  last_dir_ = dir;
  const double slope = static_cast<double>(X1 - X0) / static_cast<double>(Y1 - Y0);
  if (dir > 0) {
    edges_.push_back({X0, Y0, X1, Y1, 1, chain_, slope});
  } else {
    edges_.push_back({X1, Y1, X0, Y0, -1, chain_, slope});
  }
}

// A line within the region's rows: cut at the left and right edges.
void EdgeList::add_clipped(double x0, double y0, double x1, double y1) {
  const double w = width_;
  if (x0 >= w && x1 >= w) return;
  if (x0 <= 0 && x1 <= 0) {
    push(0, y0, 0, y1);
    return;
  }
  // Parameters where the line crosses x = 0 and x = w, in order along it.
  double ts[4] = {0, 0, 0, 1};
  int n = 1;
  const double dx = x1 - x0;
  for (const double edge : {0.0, w}) {
    if ((x0 < edge && x1 > edge) || (x0 > edge && x1 < edge)) ts[n++] = (edge - x0) / dx;
  }
  if (n == 3 && ts[2] < ts[1]) std::swap(ts[1], ts[2]);
  ts[n++] = 1;
  double px = x0, py = y0;
  for (int i = 1; i < n; ++i) {
    const double t = ts[i];
    const double qx = t == 1 ? x1 : x0 + dx * t, qy = t == 1 ? y1 : y0 + (y1 - y0) * t;
    const double mid = (px + qx) * 0.5;
    if (mid <= 0) {
      push(0, py, 0, qy);
    } else if (mid < w) {
      push(std::clamp(px, 0.0, w), py, std::clamp(qx, 0.0, w), qy);
    }
    px = qx;
    py = qy;
  }
}

void EdgeList::add_line(double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const double top = -kept_margin, bottom = static_cast<double>(height_) + kept_margin;
  if (y0 == y1) {
    // Flat: no cover, but it marks the pixels it crosses (push keeps flats inside a row).
    if (y0 > 0 && y0 < height_) push(std::clamp(x0, 0.0, double(width_)), y0, std::clamp(x1, 0.0, double(width_)), y1);
    return;
  }
  if ((y0 <= 0 && y1 <= 0) || (y0 >= height_ && y1 >= height_)) return;
  const double dxdy = (x1 - x0) / (y1 - y0);
  auto clip_y = [&](double& x, double& y) {
    if (y < top) {
      x = x0 + (top - y0) * dxdy;
      y = top;
    } else if (y > bottom) {
      x = x0 + (bottom - y0) * dxdy;
      y = bottom;
    }
  };
  double ax = x0, ay = y0, bx = x1, by = y1;
  clip_y(ax, ay);
  clip_y(bx, by);
  if (!std::isfinite(ax) || !std::isfinite(bx)) return;
  add_clipped(ax, ay, bx, by);
}

void EdgeList::add_path(const Path& path, const geom::Affine& m) {
  const auto verbs = path.verbs();
  const auto pts = path.points();
  const double w = width_, h = height_;
  std::size_t k = 0;
  geom::Point start{}, last{};
  bool open = false;
  auto map = [&](std::size_t i) { return m * geom::Point{pts[i].x, pts[i].y}; };
  auto close = [&] {
    if (open && last != start) add_line(last.x, last.y, start.x, start.y);
    open = false;
  };
  auto curve = [&](const geom::PathSeg& s) {
    // A curve wholly above, below or right of the region adds nothing; wholly left of it, only
    // its winding, which the line between its ends has too.
    double x0 = s.p[0].x, x1 = x0, y0 = s.p[0].y, y1 = y0;
    for (int i = 1; i <= s.order(); ++i) {
      x0 = std::min(x0, s.p[i].x);
      x1 = std::max(x1, s.p[i].x);
      y0 = std::min(y0, s.p[i].y);
      y1 = std::max(y1, s.p[i].y);
    }
    if (y1 <= 0 || y0 >= h || x0 >= w) return;
    if (x1 <= 0) {
      add_line(s.start().x, s.start().y, s.end().x, s.end().y);
      return;
    }
    const std::uint32_t n = s.flatten_count(flatten_tolerance);
    geom::Point a = s.start();
    for (std::uint32_t i = 1; i <= n; ++i) {
      const geom::Point b = i == n ? s.end() : s.eval(static_cast<double>(i) / n);
      add_line(a.x, a.y, b.x, b.y);
      a = b;
    }
  };
  for (const Verb v : verbs) {
    switch (v) {
      case Verb::Move:
        close();
        start = last = map(k++);
        break;
      case Verb::Line: {
        const geom::Point p = map(k++);
        add_line(last.x, last.y, p.x, p.y);
        last = p;
        open = true;
        break;
      }
      case Verb::Quad: {
        const geom::Point c = map(k), p = map(k + 1);
        k += 2;
        curve(geom::PathSeg::quad(last, c, p));
        last = p;
        open = true;
        break;
      }
      case Verb::Cubic: {
        const geom::Point c1 = map(k), c2 = map(k + 1), p = map(k + 2);
        k += 3;
        curve(geom::PathSeg::cubic(last, c1, c2, p));
        last = p;
        open = true;
        break;
      }
      case Verb::Close:
        close();
        last = start;
        break;
    }
  }
  close();
}

}  // namespace platform::raster2d::detail
