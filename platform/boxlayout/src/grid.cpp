// Grid layout: the explicit grid from the templates (auto-fill and auto-fit repetitions
// included), item placement with sparse row auto-placement into implicit auto tracks, the
// track sizing algorithm for columns and then rows, content alignment, and items aligned in
// their grid areas.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "absolute.hpp"
#include "platform/boxlayout/compute.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {

using detail::BoxModel;
using detail::infinity;

namespace {

// Bounds the tracks an auto repetition may make.
constexpr std::size_t max_auto_tracks = 10000;

enum class MinKind : unsigned char { Fixed, Auto };
enum class MaxKind : unsigned char { Fixed, Auto, Flex };

struct Track {
  MinKind min = MinKind::Auto;
  float min_value = 0.0f;
  MaxKind max = MaxKind::Auto;
  float max_value = 0.0f;  // px, or the flex factor
  bool collapsed = false;
  float base = 0.0f;
  float limit = infinity;
  float planned = 0.0f;    // scratch of one distribution
  float incurred = 0.0f;   // scratch of one item's distribution
  float offset = 0.0f;     // from the content box's start edge, after alignment
  const TrackSize* source = nullptr;  // the template's track, for an explicit one
};

// One track's sizing functions, percentages and calc() resolved against `basis` (behaving as
// auto without one).
Track make_track(LayoutTree& tree, const TrackSize& ts, std::optional<float> basis) {
  Track t;
  t.source = &ts;
  using MinK = LengthPercentageAuto::Kind;
  switch (ts.min.kind()) {
    case MinK::Length: t.min = MinKind::Fixed, t.min_value = ts.min.value(); break;
    case MinK::Percent:
    case MinK::Calc:
      if (basis) t.min = MinKind::Fixed, t.min_value = *detail::resolve(tree, ts.min, basis);
      break;
    case MinK::Auto: break;
  }
  using MaxK = MaxTrackSizing::Kind;
  switch (ts.max.kind()) {
    case MaxK::Length: t.max = MaxKind::Fixed, t.max_value = ts.max.value(); break;
    case MaxK::Percent:
      if (basis) t.max = MaxKind::Fixed, t.max_value = *basis * ts.max.value();
      break;
    case MaxK::Calc:
      if (basis) t.max = MaxKind::Fixed, t.max_value = tree.resolve_calc(ts.max.calc_id(), *basis);
      break;
    case MaxK::Fraction: t.max = MaxKind::Flex, t.max_value = ts.max.value(); break;
    case MaxK::Auto: break;
  }
  if (t.min == MinKind::Fixed) t.min_value = std::fmax(t.min_value, 0.0f);
  if (t.max == MaxKind::Fixed) t.max_value = std::fmax(t.max_value, 0.0f);
  return t;
}

// The explicit tracks of one axis, with the range an auto-fit repetition produced.
struct ExplicitTracks {
  std::vector<Track> tracks;
  std::size_t fit_begin = 0;
  std::size_t fit_end = 0;
};

// Expands a template. An auto repetition repeats as often as its tracks fit into `room` (the
// content box's size, else its maximum), or as often as needed to reach `minimum`; else once.
ExplicitTracks expand(LayoutTree& tree, const std::vector<TemplateComponent>& tpl, std::optional<float> basis,
                      std::optional<float> room, std::optional<float> minimum, float gap) {
  std::size_t repetitions = 1;
  const TemplateComponent* auto_repeat = nullptr;
  for (const TemplateComponent& c : tpl) {
    if (c.kind == TemplateComponent::Kind::Repeat && c.count.kind != RepeatCount::Kind::Count) auto_repeat = &c;
  }
  if (auto_repeat && !auto_repeat->tracks.empty() && (room || minimum)) {
    const std::optional<float> size = room ? room : minimum;
    // Each track counts with its fixed maximum, else its fixed minimum.
    auto fixed = [&](const TrackSize& ts) {
      const Track t = make_track(tree, ts, size);
      if (t.max == MaxKind::Fixed) return t.min == MinKind::Fixed ? std::fmax(t.max_value, t.min_value) : t.max_value;
      return t.min == MinKind::Fixed ? t.min_value : 0.0f;
    };
    float others = 0.0f;
    std::size_t other_count = 0;
    for (const TemplateComponent& c : tpl) {
      if (&c == auto_repeat) continue;
      if (c.kind == TemplateComponent::Kind::Single) {
        others += fixed(c.single), ++other_count;
      } else {
        for (std::uint16_t k = 0; k < c.count.count; ++k) {
          for (const TrackSize& ts : c.tracks) others += fixed(ts), ++other_count;
        }
      }
    }
    float per = 0.0f;
    for (const TrackSize& ts : auto_repeat->tracks) per += fixed(ts);
    const float step = per + gap * static_cast<float>(auto_repeat->tracks.size());
    const std::size_t limit = std::max<std::size_t>(1, max_auto_tracks / auto_repeat->tracks.size());
    if (step > 0.0f) {
      // The total of r repetitions: others + r * step less the one gap too many.
      const float first = others + per + gap * static_cast<float>(other_count + auto_repeat->tracks.size() - 1);
      if (room) {
        while (repetitions < limit && first + step * static_cast<float>(repetitions) <= *room) ++repetitions;
      } else {
        while (repetitions < limit && first + step * static_cast<float>(repetitions - 1) < *minimum) ++repetitions;
      }
    }
  }

  ExplicitTracks out;
  for (const TemplateComponent& c : tpl) {
    if (c.kind == TemplateComponent::Kind::Single) {
      out.tracks.push_back(make_track(tree, c.single, basis));
      continue;
    }
    const bool is_auto = c.count.kind != RepeatCount::Kind::Count;
    const std::size_t times = is_auto ? repetitions : c.count.count;
    if (is_auto && c.count.kind == RepeatCount::Kind::AutoFit) out.fit_begin = out.tracks.size();
    for (std::size_t k = 0; k < times; ++k) {
      for (const TrackSize& ts : c.tracks) out.tracks.push_back(make_track(tree, ts, basis));
    }
    if (is_auto && c.count.kind == RepeatCount::Kind::AutoFit) out.fit_end = out.tracks.size();
  }
  return out;
}

// A span of tracks, [start, end), counted from the first explicit track.
struct Span {
  int start = 0;
  int end = 1;
  bool definite = false;
  int size() const { return end - start; }
};

int line_index(std::int16_t line, int explicit_count) {
  return line > 0 ? line - 1 : explicit_count + 1 + line;
}

Span resolve_span(const Line<GridPlacement>& p, int explicit_count) {
  const bool s = p.start.kind == GridPlacement::Kind::Line;
  const bool e = p.end.kind == GridPlacement::Kind::Line;
  Span span;
  if (s && e) {
    span.start = line_index(p.start.line, explicit_count);
    span.end = line_index(p.end.line, explicit_count);
    if (span.end < span.start) std::swap(span.start, span.end);
    if (span.end == span.start) ++span.end;
    span.definite = true;
  } else if (s) {
    span.start = line_index(p.start.line, explicit_count);
    span.end = span.start + 1;
    span.definite = true;
  } else if (e) {
    span.end = line_index(p.end.line, explicit_count);
    span.start = span.end - 1;
    span.definite = true;
  }
  return span;
}

// Which cells are taken, over a column range fixed in advance and rows that grow as needed.
// A bitmap serves grids of modest extent; for a grid whose lines reach far out, the placed
// areas are kept as rectangles instead, so that memory stays bounded by the items.
class Occupancy {
 public:
  Occupancy(int col_lo, int col_hi, int row_lo, std::size_t row_bound)
      : col_lo_(col_lo), cols_(static_cast<std::size_t>(col_hi - col_lo)), row_lo_(row_lo),
        bitmap_(cols_ * row_bound <= bitmap_limit) {}

  bool free(const Span& cols, const Span& rows) const {
    if (!bitmap_) {
      for (const auto& [c, r] : areas_) {
        if (c.start < cols.end && cols.start < c.end && r.start < rows.end && rows.start < r.end) return false;
      }
      return true;
    }
    const std::size_t have = cells_.size() / cols_;
    for (int r = rows.start; r < rows.end; ++r) {
      const auto ri = static_cast<std::size_t>(r - row_lo_);
      if (ri >= have) break;
      for (int c = cols.start; c < cols.end; ++c) {
        if (cells_[ri * cols_ + static_cast<std::size_t>(c - col_lo_)]) return false;
      }
    }
    return true;
  }

  void take(const Span& cols, const Span& rows) {
    if (!bitmap_) {
      areas_.emplace_back(cols, rows);
      return;
    }
    const std::size_t need = static_cast<std::size_t>(rows.end - row_lo_) * cols_;
    if (cells_.size() < need) cells_.resize(need, 0);
    for (int r = rows.start; r < rows.end; ++r) {
      for (int c = cols.start; c < cols.end; ++c) {
        cells_[static_cast<std::size_t>(r - row_lo_) * cols_ + static_cast<std::size_t>(c - col_lo_)] = 1;
      }
    }
  }

 private:
  static constexpr std::size_t bitmap_limit = std::size_t{1} << 22;
  int col_lo_;
  std::size_t cols_;
  int row_lo_;
  bool bitmap_;
  std::vector<unsigned char> cells_;
  std::vector<std::pair<Span, Span>> areas_;
};

enum class Contribution : unsigned char { Minimum, MinContent, MaxContent };

// How an axis without a definite size is being sized: under a min-content or max-content
// constraint, or (rows of a grid of auto height) by its content with no constraint.
enum class Constraint : unsigned char { None, MinContent, MaxContent };

struct GridItem {
  NodeId node = 0;
  std::uint32_t order = 0;
  const Style* style = nullptr;
  Span span[2];  // columns, rows; indices into the track lists once placed
  AlignItems align = AlignItems::Stretch;
  bool crosses_flex[2] = {false, false};
  std::optional<float> cached[2][3];
  // The box resolved against no containing block (for column contributions), and against
  // the last column area it was resolved for (row contributions and baselines), with the
  // width the item takes there: the same in every request of one run.
  std::optional<BoxModel> unsized_box;
  std::optional<float> column_area;
  BoxModel column_box;
  float column_width = 0.0f;
  // Baseline alignment within the first row.
  bool baseline = false;
  float ascent = 0.0f;
  float shim = 0.0f;
  // Final geometry.
  BoxModel box;
  Rect<float> margin;
  Point<float> location;
  LayoutOutput out;
};

class GridLayout {
 public:
  GridLayout(LayoutTree& tree, NodeId node, const LayoutInput& input)
      : tree_(tree), node_(node), input_(input), style_(tree.style(node)),
        box_(detail::resolve_own_box(tree, style_, input)), frame_(box_.frame()) {}

  LayoutOutput run();

 private:
  void collect();
  void build_grid();
  void place_items();
  float contribution(GridItem& it, int axis, Contribution kind);
  float item_width(GridItem& it, float area_w);
  const BoxModel& box_in_column(GridItem& it, float area_w);
  float area(const GridItem& it, int axis) const;
  float gap(int axis) const { return gaps_[axis]; }
  void size_tracks(int axis, std::optional<float> space, Constraint constraint);
  void distribute(int axis, std::vector<GridItem*>& group, Contribution kind, bool to_limits,
                  bool (*affects)(const Track&), bool (*beyond)(const Track&));
  float find_fr(int axis, std::size_t begin, std::size_t end, float space) const;
  void expand_flexible(int axis, std::optional<float> space, Constraint constraint);
  float tracks_total(int axis) const;
  void align_tracks(int axis, float size);
  float intrinsic_width(Constraint kind);
  void baselines();
  void place_absolute_children(LayoutOutput& out, Size<float> border_box);
  float line_start(int axis, int line) const;
  float line_end(int axis, int line) const;

  LayoutTree& tree_;
  NodeId node_;
  const LayoutInput& input_;
  const Style& style_;
  BoxModel box_;
  Size<float> frame_;
  std::optional<float> inner_[2];
  float gaps_[2] = {0.0f, 0.0f};
  std::vector<GridItem> items_;
  std::vector<std::pair<NodeId, std::uint32_t>> absolute_;
  std::vector<Track> tracks_[2];
  int origin_[2] = {0, 0};  // the index of the first explicit track in tracks_
  int explicit_count_[2] = {0, 0};
};

void GridLayout::collect() {
  detail::sort_children(tree_, node_, input_.run_mode == RunMode::PerformLayout, absolute_,
                        [&](NodeId c, std::uint32_t order) {
                          GridItem it;
                          it.node = c;
                          it.order = order;
                          it.style = &tree_.style(c);
                          it.align = it.style->align_self.value_or(style_.align_items.value_or(AlignItems::Stretch));
                          items_.push_back(it);
                        });
}

// The explicit tracks for the current content-box sizes, item placement and the implicit
// tracks around the explicit ones.
void GridLayout::build_grid() {
  const Size<std::optional<float>> inner{inner_[0], inner_[1]};
  ExplicitTracks ex[2];
  for (int a = 0; a < 2; ++a) {
    const auto& tpl = a == 0 ? style_.grid_template_columns : style_.grid_template_rows;
    std::optional<float> room = inner_[a];
    std::optional<float> minimum;
    const float fr = a == 0 ? frame_.width : frame_.height;
    if (!room) {
      const std::optional<float> max = a == 0 ? box_.max.width : box_.max.height;
      const std::optional<float> min = a == 0 ? box_.min.width : box_.min.height;
      if (max) room = std::fmax(*max - fr, 0.0f);
      if (min) minimum = std::fmax(*min - fr, 0.0f);
      if (room && minimum && *minimum > *room) room = minimum;
    }
    ex[a] = expand(tree_, tpl, a == 0 ? inner.width : inner.height, room, minimum, gaps_[a]);
    explicit_count_[a] = static_cast<int>(ex[a].tracks.size());
  }
  place_items();

  // The implicit grid: auto tracks before and after the explicit ones.
  for (int a = 0; a < 2; ++a) {
    int lo = 0;
    int hi = explicit_count_[a];
    for (const GridItem& it : items_) {
      lo = std::min(lo, it.span[a].start);
      hi = std::max(hi, it.span[a].end);
    }
    origin_[a] = -lo;
    tracks_[a].clear();
    tracks_[a].resize(static_cast<std::size_t>(hi - lo));
    for (int i = 0; i < explicit_count_[a]; ++i) tracks_[a][static_cast<std::size_t>(i - lo)] = ex[a].tracks[static_cast<std::size_t>(i)];
    // Auto-fit tracks that hold no item collapse.
    if (ex[a].fit_end > ex[a].fit_begin) {
      std::vector<bool> used(ex[a].fit_end - ex[a].fit_begin, false);
      for (const GridItem& it : items_) {
        for (int t = it.span[a].start; t < it.span[a].end; ++t) {
          if (t >= static_cast<int>(ex[a].fit_begin) && t < static_cast<int>(ex[a].fit_end)) used[static_cast<std::size_t>(t) - ex[a].fit_begin] = true;
        }
      }
      for (std::size_t k = 0; k < used.size(); ++k) {
        if (used[k]) continue;
        Track& t = tracks_[a][ex[a].fit_begin + k + static_cast<std::size_t>(-lo)];
        t = Track{};
        t.min = MinKind::Fixed;
        t.max = MaxKind::Fixed;
        t.collapsed = true;
      }
    }
    for (GridItem& it : items_) {
      it.span[a].start += origin_[a];
      it.span[a].end += origin_[a];
      it.crosses_flex[a] = false;
      for (int t = it.span[a].start; t < it.span[a].end; ++t) {
        if (tracks_[a][static_cast<std::size_t>(t)].max == MaxKind::Flex) it.crosses_flex[a] = true;
      }
    }
  }
}

// Row-major sparse auto-placement.
void GridLayout::place_items() {
  std::vector<bool> col_definite(items_.size());
  std::vector<bool> row_definite(items_.size());
  int col_lo = 0;
  int col_hi = std::max(explicit_count_[0], 1);
  int row_lo = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    GridItem& it = items_[i];
    it.span[0] = resolve_span(it.style->grid_column, explicit_count_[0]);
    it.span[1] = resolve_span(it.style->grid_row, explicit_count_[1]);
    col_definite[i] = it.span[0].definite;
    row_definite[i] = it.span[1].definite;
    if (col_definite[i]) {
      col_lo = std::min(col_lo, it.span[0].start);
      col_hi = std::max(col_hi, it.span[0].end);
    }
    if (row_definite[i]) row_lo = std::min(row_lo, it.span[1].start);
  }
  // Items locked to a row may make columns past the last one: count them in advance.
  int locked = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) locked += row_definite[i] && !col_definite[i];
  // Rows the placement can reach: the definite ones, and one more per item at most.
  int row_hi = std::max(explicit_count_[1], 0);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (row_definite[i]) row_hi = std::max(row_hi, items_[i].span[1].end);
  }
  const std::size_t row_bound = static_cast<std::size_t>(row_hi - row_lo) + items_.size();
  Occupancy cells(col_lo, col_hi + locked, row_lo, row_bound);

  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (col_definite[i] && row_definite[i]) cells.take(items_[i].span[0], items_[i].span[1]);
  }
  // Items with a definite row: the first free column past the ones placed in that row before.
  std::vector<std::pair<int, int>> row_cursor;  // row, next column
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!row_definite[i] || col_definite[i]) continue;
    GridItem& it = items_[i];
    int col = col_lo;
    for (const auto& [r, c] : row_cursor) {
      if (r == it.span[1].start) col = std::max(col, c);
    }
    Span cols{col, col + 1, true};
    while (!cells.free(cols, it.span[1])) ++cols.start, ++cols.end;
    it.span[0] = cols;
    cells.take(cols, it.span[1]);
    row_cursor.emplace_back(it.span[1].start, cols.end);
    col_hi = std::max(col_hi, cols.end);
  }
  // The rest, with a cursor moving along the rows.
  int cur_row = row_lo;
  int cur_col = col_lo;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (row_definite[i]) continue;
    GridItem& it = items_[i];
    const int rows = it.span[1].size();
    if (col_definite[i]) {
      if (it.span[0].start < cur_col) ++cur_row;
      cur_col = it.span[0].start;
      while (!cells.free(it.span[0], {cur_row, cur_row + rows, true})) ++cur_row;
    } else {
      const int cols = it.span[0].size();
      for (;;) {
        while (cur_col + cols <= col_hi && !cells.free({cur_col, cur_col + cols, true}, {cur_row, cur_row + rows, true})) {
          ++cur_col;
        }
        if (cur_col + cols <= col_hi) break;
        ++cur_row;
        cur_col = col_lo;
      }
      it.span[0] = {cur_col, cur_col + cols, true};
    }
    it.span[1] = {cur_row, cur_row + rows, true};
    cells.take(it.span[0], it.span[1]);
  }
}

// The width an item takes in an area `area_w` wide: its own, else the area's less its
// margins when it stretches, else its content fitted into the area.
// `b` is the item's box resolved against an area `area_w` wide (its width-related parts do
// not depend on the area's height).
float grid_item_width(LayoutTree& tree, GridItem& it, const BoxModel& b, float area_w, std::optional<float> area_h) {
  const Style& cs = *it.style;
  if (b.size.width) return b.clamp_width(*b.size.width);
  const Rect<float> m = detail::or_zero(b.margin);
  const bool auto_margin = !b.margin.left || !b.margin.right;
  if (!auto_margin && !cs.aspect_ratio) return b.clamp_width(area_w - m.left - m.right);
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  in.axis = RequestedAxis::Horizontal;
  in.parent_size = {area_w, area_h};
  in.available_space = {AvailableSpace::definite(area_w), AvailableSpace::from(area_h, AvailableSpace::max_content())};
  return tree.compute_child_layout(it.node, in).size.width;
}

const BoxModel& GridLayout::box_in_column(GridItem& it, float area_w) {
  if (it.column_area != area_w) {
    it.column_box = detail::resolve_box(tree_, *it.style, {area_w, std::nullopt});
    it.column_width = grid_item_width(tree_, it, it.column_box, area_w, std::nullopt);
    it.column_area = area_w;
  }
  return it.column_box;
}

float GridLayout::item_width(GridItem& it, float area_w) {
  box_in_column(it, area_w);
  return it.column_width;
}

// The sum of the tracks an item spans, with the gaps between them.
float GridLayout::area(const GridItem& it, int axis) const {
  const std::vector<Track>& ts = tracks_[axis];
  const float start = ts[static_cast<std::size_t>(it.span[axis].start)].offset;
  const Track& last = ts[static_cast<std::size_t>(it.span[axis].end - 1)];
  return last.offset + last.base - start;
}

// An item's outer size in `axis` under the given sizing. Columns are sized first, so a row
// contribution measures the item at the width its columns give it.
float GridLayout::contribution(GridItem& it, int axis, Contribution kind) {
  std::optional<float>& slot = it.cached[axis][static_cast<int>(kind)];
  if (slot) return *slot;
  const Style& cs = *it.style;
  std::optional<float> area_w;
  if (axis == 1) area_w = area(it, 0);
  if (axis == 0 && !it.unsized_box) it.unsized_box = detail::resolve_box(tree_, cs, {std::nullopt, std::nullopt});
  const BoxModel& b = axis == 0 ? *it.unsized_box : box_in_column(it, *area_w);
  const Rect<float> m = detail::or_zero(b.margin);
  const float margins = axis == 0 ? m.left + m.right : m.top + m.bottom;

  if (kind == Contribution::Minimum) {
    // The used minimum as the preferred size: a definite minimum, else the automatic minimum
    // (the min-content contribution), which applies only to an item that does not scroll,
    // spans some track of auto minimum and, spanning several, no flexible one; over tracks
    // of fixed maximum only it stays within them.
    const Dimension& min = axis == 0 ? cs.min_size.width : cs.min_size.height;
    bool auto_track = false;
    bool fixed_max = true;
    float fixed_sum = gap(axis) * static_cast<float>(it.span[axis].size() - 1);
    for (int k = it.span[axis].start; k < it.span[axis].end; ++k) {
      const Track& t = tracks_[axis][static_cast<std::size_t>(k)];
      auto_track |= t.min == MinKind::Auto;
      fixed_max &= t.max == MaxKind::Fixed;
      fixed_sum += t.max_value;
    }
    const bool automatic = auto_track && (it.span[axis].size() == 1 || !it.crosses_flex[axis]);
    if (min.is_auto() && !cs.is_scroll_container() && automatic) {
      const float content = contribution(it, axis, Contribution::MinContent);
      slot = fixed_max ? std::fmin(content, fixed_sum) : content;
    } else {
      const std::optional<float> v = axis == 0 ? b.min.width : b.min.height;
      const float floor = axis == 0 ? b.frame().width : b.frame().height;
      slot = std::fmax(v.value_or(0.0f), floor) + margins;
    }
    return *slot;
  }

  const AvailableSpace space =
      kind == Contribution::MinContent ? AvailableSpace::min_content() : AvailableSpace::max_content();
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  if (axis == 0) {
    in.axis = RequestedAxis::Horizontal;
    in.known_dimensions = {std::nullopt, b.size.height ? std::optional(b.clamp_height(*b.size.height)) : std::nullopt};
    in.available_space = {space, AvailableSpace::max_content()};
    slot = tree_.compute_child_layout(it.node, in).size.width + margins;
  } else {
    in.axis = RequestedAxis::Vertical;
    in.known_dimensions = {item_width(it, *area_w), std::nullopt};
    in.parent_size = {area_w, std::nullopt};
    in.available_space = {AvailableSpace::definite(*area_w), space};
    slot = tree_.compute_child_layout(it.node, in).size.height + margins + it.shim;
  }
  return *slot;
}

bool intrinsic_min(const Track& t) { return t.min == MinKind::Auto; }
bool intrinsic_max(const Track& t) { return t.max == MaxKind::Auto; }
bool flexible(const Track& t) { return t.max == MaxKind::Flex; }
bool any_track(const Track&) { return true; }

// Shares the space `group`'s items need beyond their tracks among the affected tracks, equally
// up to each track's limit and then among the `beyond` tracks; each track takes the largest
// increase any item asked of it.
void GridLayout::distribute(int axis, std::vector<GridItem*>& group, Contribution kind, bool to_limits,
                            bool (*affects)(const Track&), bool (*beyond)(const Track&)) {
  std::vector<Track>& ts = tracks_[axis];
  for (Track& t : ts) t.planned = 0.0f;
  auto size_of = [&](const Track& t) { return to_limits ? (std::isfinite(t.limit) ? t.limit : t.base) : t.base; };
  bool any = false;
  for (GridItem* it : group) {
    const std::size_t s = static_cast<std::size_t>(it->span[axis].start);
    const std::size_t e = static_cast<std::size_t>(it->span[axis].end);
    std::vector<Track*> affected;
    float used = gap(axis) * static_cast<float>(e - s - 1);
    for (std::size_t k = s; k < e; ++k) {
      used += size_of(ts[k]);
      ts[k].incurred = 0.0f;
      if (affects(ts[k]) && !ts[k].collapsed) affected.push_back(&ts[k]);
    }
    if (affected.empty()) continue;
    float extra = contribution(*it, axis, kind) - used;
    if (extra <= 0.0f) continue;
    any = true;
    auto share = [&](std::vector<Track*>& among, bool capped) {
      while (extra > 1e-4f) {
        std::size_t open = 0;
        for (Track* t : among) {
          if (!capped || size_of(*t) + t->incurred < t->limit) ++open;
        }
        if (open == 0) return;
        const float each = extra / static_cast<float>(open);
        float given = 0.0f;
        for (Track* t : among) {
          float room = capped ? t->limit - size_of(*t) - t->incurred : infinity;
          if (room <= 0.0f) continue;
          const float add = std::fmin(each, room);
          t->incurred += add;
          given += add;
        }
        extra -= given;
        if (!capped) return;
      }
    };
    // Base sizes grow up to the growth limits first; growth limits that were infinite grow freely.
    share(affected, !to_limits);
    if (extra > 1e-4f) {
      std::vector<Track*> over;
      for (Track* t : affected) {
        if (beyond(*t)) over.push_back(t);
      }
      if (over.empty()) over = affected;
      share(over, false);
    }
    for (Track* t : affected) t->planned = std::fmax(t->planned, t->incurred);
  }
  if (!any) return;
  for (Track& t : ts) {
    if (t.planned <= 0.0f) continue;
    if (to_limits) {
      t.limit = std::isfinite(t.limit) ? t.limit + t.planned : t.base + t.planned;
    } else {
      t.base += t.planned;
      if (t.limit < t.base) t.limit = t.base;
    }
  }
}

float GridLayout::tracks_total(int axis) const {
  double sum = 0.0;  // many small tracks add up without drifting
  std::size_t open = 0;
  for (const Track& t : tracks_[axis]) {
    if (t.collapsed) continue;
    sum += t.base;
    ++open;
  }
  return static_cast<float>(sum) + (open > 1 ? gap(axis) * static_cast<float>(open - 1) : 0.0f);
}

// The size of 1fr that fills `space` with the tracks [begin, end).
float GridLayout::find_fr(int axis, std::size_t begin, std::size_t end, float space) const {
  const std::vector<Track>& ts = tracks_[axis];
  std::vector<bool> inflexible(end - begin, false);
  std::size_t open = 0;
  for (std::size_t k = begin; k < end; ++k) open += !ts[k].collapsed;
  const float gaps = open > 1 ? gap(axis) * static_cast<float>(open - 1) : 0.0f;
  for (;;) {
    float leftover = space - gaps;
    float factors = 0.0f;
    for (std::size_t k = begin; k < end; ++k) {
      if (flexible(ts[k]) && !inflexible[k - begin]) factors += ts[k].max_value;
      else leftover -= ts[k].base;
    }
    const float fr = leftover / std::fmax(factors, 1.0f);
    bool again = false;
    for (std::size_t k = begin; k < end; ++k) {
      if (flexible(ts[k]) && !inflexible[k - begin] && ts[k].base > fr * ts[k].max_value) {
        inflexible[k - begin] = true;
        again = true;
      }
    }
    if (!again) return fr;
  }
}

void GridLayout::expand_flexible(int axis, std::optional<float> space, Constraint constraint) {
  std::vector<Track>& ts = tracks_[axis];
  if (std::none_of(ts.begin(), ts.end(), flexible)) return;
  float fr = 0.0f;
  if (space) {
    fr = find_fr(axis, 0, ts.size(), *space);
  } else if (constraint == Constraint::MinContent) {
    return;
  } else {
    for (const Track& t : ts) {
      if (flexible(t)) fr = std::fmax(fr, t.max_value > 1.0f ? t.base / t.max_value : t.base);
    }
    for (GridItem& it : items_) {
      if (!it.crosses_flex[axis]) continue;
      fr = std::fmax(fr, find_fr(axis, static_cast<std::size_t>(it.span[axis].start),
                                 static_cast<std::size_t>(it.span[axis].end),
                                 contribution(it, axis, Contribution::MaxContent)));
    }
    // Within the container's own limits.
    auto total_with = [&](float f) {
      float sum = 0.0f;
      std::size_t open = 0;
      for (const Track& t : ts) {
        if (t.collapsed) continue;
        sum += flexible(t) ? std::fmax(t.base, f * t.max_value) : t.base;
        ++open;
      }
      return sum + (open > 1 ? gap(axis) * static_cast<float>(open - 1) : 0.0f);
    };
    const float fr_frame = axis == 0 ? frame_.width : frame_.height;
    const std::optional<float> min = axis == 0 ? box_.min.width : box_.min.height;
    const std::optional<float> max = axis == 0 ? box_.max.width : box_.max.height;
    if (min && total_with(fr) < *min - fr_frame) fr = find_fr(axis, 0, ts.size(), *min - fr_frame);
    else if (max && total_with(fr) > *max - fr_frame) fr = find_fr(axis, 0, ts.size(), std::fmax(*max - fr_frame, 0.0f));
  }
  for (Track& t : ts) {
    if (flexible(t)) t.base = std::fmax(t.base, fr * t.max_value);
  }
}

// The track sizing algorithm for one axis. `space` is the content box's size when definite;
// otherwise `constraint` tells min-content from max-content sizing.
void GridLayout::size_tracks(int axis, std::optional<float> space, Constraint constraint) {
  std::vector<Track>& ts = tracks_[axis];
  for (Track& t : ts) {
    t.base = t.min == MinKind::Fixed ? t.min_value : 0.0f;
    t.limit = t.max == MaxKind::Fixed ? t.max_value : infinity;
    if (t.collapsed) t.base = t.limit = 0.0f;
    if (t.limit < t.base) t.limit = t.base;
  }
  const bool under_min = !space && constraint == Constraint::MinContent;
  const bool under_max = !space && constraint == Constraint::MaxContent;
  // Auto minimums take the content's limited size under a content constraint, else the
  // items' minimum contributions.
  const Contribution min_kind = under_min ? Contribution::MinContent
                                : under_max ? Contribution::MaxContent
                                            : Contribution::Minimum;

  const Contribution spanning_min = under_min || under_max ? Contribution::MinContent : Contribution::Minimum;

  // Items spanning one track.
  for (GridItem& it : items_) {
    if (it.span[axis].size() != 1) continue;
    Track& t = ts[static_cast<std::size_t>(it.span[axis].start)];
    if (t.collapsed) continue;
    if (intrinsic_min(t)) {
      float c = contribution(it, axis, min_kind);
      if (min_kind != Contribution::Minimum && t.max == MaxKind::Fixed) {
        c = std::fmax(std::fmin(c, t.max_value), contribution(it, axis, Contribution::Minimum));
      }
      t.base = std::fmax(t.base, c);
    }
    if (intrinsic_max(t)) {
      const float c = contribution(it, axis, Contribution::MaxContent);
      t.limit = std::isfinite(t.limit) ? std::fmax(t.limit, c) : c;
    }
    if (t.limit < t.base) t.limit = t.base;
  }
  // Items spanning several tracks without a flexible one, by span; then those crossing
  // flexible tracks, all together.
  std::vector<GridItem*> spanning;
  for (GridItem& it : items_) {
    if (it.span[axis].size() > 1 && !it.crosses_flex[axis]) spanning.push_back(&it);
  }
  std::stable_sort(spanning.begin(), spanning.end(),
                   [axis](const GridItem* a, const GridItem* b) { return a->span[axis].size() < b->span[axis].size(); });
  std::vector<GridItem*> group;
  for (std::size_t g = 0; g < spanning.size();) {
    group.clear();
    const int span = spanning[g]->span[axis].size();
    while (g < spanning.size() && spanning[g]->span[axis].size() == span) group.push_back(spanning[g++]);
    distribute(axis, group, spanning_min, false, intrinsic_min, intrinsic_max);
    if (under_max) distribute(axis, group, Contribution::MaxContent, false, intrinsic_min, intrinsic_max);
    distribute(axis, group, Contribution::MinContent, true, intrinsic_max, any_track);
    distribute(axis, group, Contribution::MaxContent, true, intrinsic_max, any_track);
  }
  group.clear();
  for (GridItem& it : items_) {
    if (it.span[axis].size() > 1 && it.crosses_flex[axis]) group.push_back(&it);
  }
  // Their automatic minimum is 0, so only a definite minimum size makes room here.
  if (!group.empty()) distribute(axis, group, Contribution::Minimum, false, flexible, flexible);
  for (Track& t : ts) {
    if (!std::isfinite(t.limit)) t.limit = t.base;
  }

  // Maximise: free space goes to the tracks up to their limits (all of it without a size).
  if (space) {
    float free = *space - tracks_total(axis);
    while (free > 1e-4f) {
      std::size_t open = 0;
      for (const Track& t : ts) open += !t.collapsed && t.base < t.limit;
      if (open == 0) break;
      const float each = free / static_cast<float>(open);
      for (Track& t : ts) {
        if (t.collapsed || t.base >= t.limit) continue;
        const float add = std::fmin(each, t.limit - t.base);
        t.base += add;
        free -= add;
      }
    }
  } else if (!under_min) {
    for (Track& t : ts) t.base = t.limit;
  }
  expand_flexible(axis, space, constraint);

  // Stretch auto tracks when the content alignment is normal or stretch.
  const bool stretch = axis == 1 || !style_.justify_content || *style_.justify_content == JustifyContent::Stretch;
  std::optional<float> room = space;
  if (!room) {
    const std::optional<float> min = axis == 0 ? box_.min.width : box_.min.height;
    if (min && constraint == Constraint::None) room = *min - (axis == 0 ? frame_.width : frame_.height);
  }
  if (stretch && room) {
    const float free = *room - tracks_total(axis);
    std::size_t autos = 0;
    for (const Track& t : ts) autos += !t.collapsed && t.max == MaxKind::Auto;
    if (free > 0.0f && autos > 0) {
      for (Track& t : ts) {
        if (!t.collapsed && t.max == MaxKind::Auto) t.base += free / static_cast<float>(autos);
      }
    }
  }
}

// Track offsets from the content box's start: content distribution of justify-content
// (columns) or the normal alignment (rows).
void GridLayout::align_tracks(int axis, float size) {
  std::vector<Track>& ts = tracks_[axis];
  std::size_t open = 0;
  for (const Track& t : ts) open += !t.collapsed;
  const float free = size - tracks_total(axis);
  float pos = 0.0f;
  float between = 0.0f;
  if (axis == 0 && style_.justify_content) {
    switch (*style_.justify_content) {
      case JustifyContent::End:
      case JustifyContent::FlexEnd: pos = free; break;
      case JustifyContent::Center: pos = free / 2.0f; break;
      case JustifyContent::SpaceBetween:
        if (free > 0.0f && open > 1) between = free / static_cast<float>(open - 1);
        break;
      case JustifyContent::SpaceAround:
        if (free > 0.0f && open > 0) between = free / static_cast<float>(open), pos = between / 2.0f;
        break;
      case JustifyContent::SpaceEvenly:
        if (free > 0.0f) between = free / static_cast<float>(open + 1), pos = between;
        break;
      default: break;
    }
  }
  bool first = true;
  double at = pos;  // many small tracks add up without drifting
  for (Track& t : ts) {
    if (t.collapsed) {
      t.offset = static_cast<float>(at);
      continue;
    }
    if (!first) at += gap(axis) + between;
    first = false;
    t.offset = static_cast<float>(at);
    at += t.base;
  }
}

// The content box's min-content or max-content width.
float GridLayout::intrinsic_width(Constraint kind) {
  size_tracks(0, std::nullopt, kind);
  return tracks_total(0);
}

// Baseline-aligned items of one row align their baselines; the shim each needs below the
// row's top counts in the row's sizing.
void GridLayout::baselines() {
  std::vector<GridItem*> aligned;
  for (GridItem& it : items_) {
    it.baseline = it.align == AlignItems::Baseline && it.span[1].size() == 1;
    it.shim = 0.0f;
    if (!it.baseline) continue;
    const float area_w = area(it, 0);
    const BoxModel& b = box_in_column(it, area_w);
    if (!b.margin.top || !b.margin.bottom) {
      it.baseline = false;
      continue;
    }
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.needs_baseline = true;
    in.known_dimensions = {item_width(it, area_w), std::nullopt};
    in.parent_size = {area_w, std::nullopt};
    in.available_space = {AvailableSpace::definite(area_w), AvailableSpace::max_content()};
    const LayoutOutput out = tree_.compute_child_layout(it.node, in);
    it.ascent = *b.margin.top + out.first_baselines.y.value_or(out.size.height);
    aligned.push_back(&it);
  }
  for (GridItem* it : aligned) {
    float top = 0.0f;
    for (const GridItem* other : aligned) {
      if (other->span[1].start == it->span[1].start) top = std::fmax(top, other->ascent);
    }
    it->shim = top - it->ascent;
    it->cached[1][0] = it->cached[1][1] = it->cached[1][2] = std::nullopt;
  }
}

float GridLayout::line_start(int axis, int line) const {
  const std::vector<Track>& ts = tracks_[axis];
  if (line >= static_cast<int>(ts.size())) return ts.back().offset + ts.back().base;
  return ts[static_cast<std::size_t>(line)].offset;
}

float GridLayout::line_end(int axis, int line) const {
  const std::vector<Track>& ts = tracks_[axis];
  if (line <= 0) return ts.front().offset;
  const Track& t = ts[static_cast<std::size_t>(line - 1)];
  return t.offset + t.base;
}

// Absolutely positioned children of a grid that contains them: their lines, where the grid
// has them, bound the containing block; elsewhere the padding box does.
void GridLayout::place_absolute_children(LayoutOutput& out, Size<float> border_box) {
  const bool rtl = style_.direction == Direction::Rtl;
  const float pad_left = box_.padding_box_left();
  const float content_left = pad_left + box_.padding.left;
  const float content_top = box_.border.top + box_.padding.top;
  const float pad_top = box_.border.top;
  const float pad_right = pad_left + border_box.width - box_.border.left - box_.border.right - box_.gutter.width;
  const float pad_bottom = border_box.height - box_.border.bottom - box_.gutter.height;
  for (const auto& [c, order] : absolute_) {
    const Style& cs = tree_.style(c);
    float lo[2];
    float hi[2];
    for (int a = 0; a < 2; ++a) {
      const Line<GridPlacement>& p = a == 0 ? cs.grid_column : cs.grid_row;
      const int n = static_cast<int>(tracks_[a].size());
      auto line = [&](const GridPlacement& g) -> std::optional<int> {
        if (g.kind != GridPlacement::Kind::Line || tracks_[a].empty()) return std::nullopt;
        const int k = line_index(g.line, explicit_count_[a]) + origin_[a];
        if (k < 0 || k > n) return std::nullopt;
        return k;
      };
      std::optional<int> s = line(p.start);
      std::optional<int> e = line(p.end);
      if (s && e && *e < *s) std::swap(s, e);
      const float size = a == 0 ? border_box.width - frame_.width : border_box.height - frame_.height;
      const float content = a == 0 ? content_left : content_top;
      const float pad_lo = a == 0 ? pad_left : pad_top;
      const float pad_hi = a == 0 ? pad_right : pad_bottom;
      if (a == 0 && rtl) {
        hi[a] = s ? content + size - line_start(a, *s) : pad_hi;
        lo[a] = e ? content + size - line_end(a, *e) : pad_lo;
      } else {
        lo[a] = s ? content + line_start(a, *s) : pad_lo;
        hi[a] = e ? content + line_end(a, *e) : pad_hi;
      }
    }
    detail::Container cb;
    cb.origin = {lo[0], lo[1]};
    cb.size = {std::fmax(hi[0] - lo[0], 0.0f), std::fmax(hi[1] - lo[1], 0.0f)};
    cb.direction = style_.direction;
    const StaticPosition at_start{{0.0f, 0.0f}, {cb.size.width, 0.0f}, {rtl ? 1.0f : 0.0f, 0.0f}};
    detail::Placed placed = detail::place_absolute(tree_, c, cb, at_start);
    placed.layout.order = order;
    tree_.layout(c) = placed.layout;
    const Size<float> reach = detail::overflow_reach(cs, placed.layout.border, placed.output);
    out.content_size.width = std::fmax(out.content_size.width, placed.layout.location.x - pad_left + reach.width);
    out.content_size.height = std::fmax(out.content_size.height, placed.layout.location.y - pad_top + reach.height);
  }
}

LayoutOutput GridLayout::run() {
  const Size<std::optional<float>> own = detail::own_size(style_, box_, input_);
  const bool sizing = input_.run_mode == RunMode::ComputeSize;
  if (sizing && own.width && own.height && !input_.needs_baseline) return detail::sized({*own.width, *own.height});
  if (own.width) inner_[0] = std::fmax(*own.width - frame_.width, 0.0f);
  if (own.height) inner_[1] = std::fmax(*own.height - frame_.height, 0.0f);
  collect();
  gaps_[1] = detail::resolve(tree_, style_.gap.height, inner_[1]);

  // The width first: the content's, fitted into the room, when not known.
  float width;
  if (own.width) {
    width = *own.width;
    gaps_[0] = detail::resolve(tree_, style_.gap.width, inner_[0]);
    build_grid();
  } else {
    gaps_[0] = detail::resolve(tree_, style_.gap.width, std::nullopt);
    build_grid();
    const AvailableSpace room = input_.available_space.width.minus(box_.margin_sum().width + frame_.width);
    float inner;
    if (room.kind() == AvailableSpace::Kind::MinContent) {
      inner = intrinsic_width(Constraint::MinContent);
    } else {
      inner = intrinsic_width(Constraint::MaxContent);
      if (room.is_definite() && inner > *room.value()) {
        inner = std::fmax(intrinsic_width(Constraint::MinContent), *room.value());
      }
    }
    width = box_.clamp_width(inner + frame_.width);
    inner_[0] = std::fmax(width - frame_.width, 0.0f);
    gaps_[0] = detail::resolve(tree_, style_.gap.width, inner_[0]);
    for (GridItem& it : items_) it.cached[0][0] = it.cached[0][1] = it.cached[0][2] = std::nullopt;
    build_grid();  // percentages and auto repetitions against the settled width
  }
  if (sizing && input_.axis == RequestedAxis::Horizontal && !input_.needs_baseline) return detail::sized({width, 0.0f});

  if (!tracks_[0].empty() || !items_.empty()) {
    size_tracks(0, inner_[0], Constraint::None);
    align_tracks(0, *inner_[0]);
  }
  if (!tracks_[1].empty()) {
    for (GridItem& it : items_) it.cached[1][0] = it.cached[1][1] = it.cached[1][2] = std::nullopt;
    baselines();
    size_tracks(1, inner_[1], Constraint::None);
  }
  const float height = own.height ? *own.height : box_.clamp_height(tracks_total(1) + frame_.height);
  if (!inner_[1]) {
    // Percentage rows counted as auto to find the height; now they resolve against it.
    inner_[1] = std::fmax(height - frame_.height, 0.0f);
    bool percentages = false;
    for (Track& t : tracks_[1]) {
      if (!t.source || t.collapsed) continue;
      const Track again = make_track(tree_, *t.source, inner_[1]);
      percentages |= again.min != t.min || again.max != t.max;
      t.min = again.min, t.min_value = again.min_value, t.max = again.max, t.max_value = again.max_value;
    }
    if (percentages) {
      gaps_[1] = detail::resolve(tree_, style_.gap.height, inner_[1]);
      size_tracks(1, inner_[1], Constraint::None);
    }
  }
  if (!tracks_[1].empty()) align_tracks(1, *inner_[1]);

  LayoutOutput out;
  out.size = {width, height};
  const bool perform = input_.run_mode == RunMode::PerformLayout;
  const bool rtl = style_.direction == Direction::Rtl;
  const float content_left = box_.padding_box_left() + box_.padding.left;
  const float content_top = box_.border.top + box_.padding.top;
  Size<float> extent{box_.padding.left, box_.padding.top};
  const GridItem* first = nullptr;
  // When only this grid's size is asked for, its baseline needs those of the first row's items.
  int first_row = std::numeric_limits<int>::max();
  for (const GridItem& it : items_) first_row = std::min(first_row, it.span[1].start);
  for (GridItem& it : items_) {
    const float area_w = area(it, 0);
    const float area_h = area(it, 1);
    const float x0 = tracks_[0][static_cast<std::size_t>(it.span[0].start)].offset;
    const float y0 = tracks_[1][static_cast<std::size_t>(it.span[1].start)].offset;
    const Style& cs = *it.style;
    it.box = detail::resolve_box(tree_, cs, {area_w, area_h});
    const BoxModel& b = it.box;
    it.margin = detail::or_zero(b.margin);
    const float w = grid_item_width(tree_, it, b, area_w, area_h);
    float h;
    const bool auto_v = !b.margin.top || !b.margin.bottom;
    if (b.size.height) {
      h = b.clamp_height(*b.size.height);
    } else if (it.align == AlignItems::Stretch && !auto_v && !cs.aspect_ratio) {
      h = b.clamp_height(area_h - it.margin.top - it.margin.bottom);
    } else {
      LayoutInput in;
      in.run_mode = RunMode::ComputeSize;
      in.axis = RequestedAxis::Vertical;
      in.known_dimensions = {w, std::nullopt};
      in.parent_size = {area_w, area_h};
      in.available_space = {AvailableSpace::definite(area_w), AvailableSpace::definite(area_h)};
      h = tree_.compute_child_layout(it.node, in).size.height;
    }
    // Inline axis: auto margins share the free space, else the item sits at the start.
    const float free_x = area_w - w - it.margin.left - it.margin.right;
    if (free_x > 0.0f) {
      if (!b.margin.left && !b.margin.right) it.margin.left = it.margin.right = free_x / 2.0f;
      else if (!b.margin.left) it.margin.left = free_x;
      else if (!b.margin.right) it.margin.right = free_x;
    }
    const float area_left = rtl ? content_left + *inner_[0] - x0 - area_w : content_left + x0;
    const float x = rtl ? area_left + area_w - it.margin.right - w : area_left + it.margin.left;
    // Block axis: auto margins, else the item's alignment.
    const float free_y = area_h - h - it.margin.top - it.margin.bottom;
    float y = content_top + y0 + it.margin.top;
    if (auto_v) {
      if (free_y > 0.0f) {
        if (!b.margin.top && !b.margin.bottom) it.margin.top = it.margin.bottom = free_y / 2.0f;
        else if (!b.margin.top) it.margin.top = free_y;
        else it.margin.bottom = free_y;
      }
      y = content_top + y0 + it.margin.top;
    } else {
      switch (it.align) {
        case AlignItems::End:
        case AlignItems::FlexEnd: y += free_y; break;
        case AlignItems::Center: y += free_y / 2.0f; break;
        case AlignItems::Baseline:
          if (it.baseline) y += it.shim;
          break;
        default: break;
      }
    }
    const Point<float> off = detail::relative_offset(tree_, cs, {area_w, area_h}, style_.direction);
    it.location = {x + off.x, y + off.y};
    LayoutInput in;
    in.run_mode = perform ? RunMode::PerformLayout : RunMode::ComputeSize;
    in.needs_baseline = !perform && input_.needs_baseline && it.span[1].start == first_row;
    in.known_dimensions = {w, h};
    in.parent_size = {area_w, area_h};
    in.available_space = {AvailableSpace::definite(area_w), AvailableSpace::definite(area_h)};
    it.out = tree_.compute_child_layout(it.node, in);
    detail::record_child(tree_, node_, box_, it.node,
                         Layout{it.order, it.location, it.out.size, it.out.content_size, b.gutter, b.border, b.padding,
                                it.margin},
                         perform, extent);
    // The baseline comes from the first item of the first row, a baseline-aligned one first.
    if (!first || it.span[1].start < first->span[1].start ||
        (it.span[1].start == first->span[1].start && it.baseline && !first->baseline)) {
      first = &it;
    }
  }
  out.content_size = {extent.width + box_.padding.right, extent.height + box_.padding.bottom};
  if (first) out.first_baselines.y = first->location.y + first->out.first_baselines.y.value_or(first->out.size.height);

  if (perform) {
    const bool contains = style_.position != Position::Static || !tree_.parent(node_);
    if (contains) {
      place_absolute_children(out, out.size);
    } else {
      // Found by the containing block's pass, from the content box's start corner.
      const StaticPosition at_start{{content_left, content_top}, {*inner_[0], 0.0f}, {rtl ? 1.0f : 0.0f, 0.0f}};
      for (const auto& [c, order] : absolute_) tree_.out_of_flow(node_).items.push_back({c, order, at_start});
    }
  }
  return out;
}

}  // namespace

LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
  if (input.run_mode == RunMode::PerformHiddenLayout) return compute_hidden_layout(tree, node);
  return GridLayout(tree, node, input).run();
}

}  // namespace platform::boxlayout
