// The engine adapter: style conversion, the calc() registry and the child-layout callback.
#include "ulvo/layout/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ulvo/style/cascade.hpp"
#include "ulvo/style/math.hpp"
#include "ulvo/text/inline.hpp"

namespace ulvo::layout {

namespace {

// Computed styles become engine styles, nodes live in a tree of parallel tables, and the engine
// lays that tree out by calling back for each child. A calc() value crosses over as the address of
// its expression, so its style must be registered with the tree before layout resolves it. The
// callback answers from a node's cache when it can, and otherwise picks an algorithm by display,
// children and leaf. Setting a style or children clears caches up to the root, while stamps and
// memos record which children a pass changed. Images and empty boxes with an aspect ratio get
// their size from separate code at the end.
constexpr double F32_MAX = 3.4028234663852886e38;

// Narrowing a double outside the float range is undefined in C++, so it is limited first: 1e40 and
// infinity both give the largest finite float. NaN would slip through both comparisons, and is
// passed on as it is.
float clamp_f32(double v) {
  if (std::isnan(v)) return static_cast<float>(v);
  if (v > F32_MAX) v = F32_MAX;
  if (v < -F32_MAX) v = -F32_MAX;
  return static_cast<float>(v);
}

// The cast goes by number, so both enums must keep the same enumerators in the same order. A value
// inserted in only one of them would still compile and silently map to the wrong alignment.
bl::AlignItems align_of(style::Align a) { return static_cast<bl::AlignItems>(static_cast<std::uint8_t>(a)); }

}  // namespace

// Auto and Hidden become the same engine value, so an engine style cannot tell them apart. Code
// that must know whether a box scrolls has to look at the computed style.
bl::Overflow overflow_of(style::Overflow o) {
  switch (o) {
    case style::Overflow::Visible: return bl::Overflow::Visible;
    case style::Overflow::Hidden:
    case style::Overflow::Auto: return bl::Overflow::Hidden;
    case style::Overflow::Scroll: return bl::Overflow::Scroll;
  }
  return bl::Overflow::Visible;
}

namespace {

// Without lines the placement is the engine's default. With only a start line the end stays
// automatic, so the span is not pinned.
bl::Line<bl::GridPlacement> placement(const std::optional<style::GridLines>& lines) {
  if (!lines) return {};
  bl::Line<bl::GridPlacement> out{bl::GridPlacement::at(lines->start), bl::GridPlacement::automatic()};
  if (lines->end) out.end = bl::GridPlacement::at(*lines->end);
  return out;
}

}  // namespace

// Percentages are stored as written, not as fractions: 50 against a basis of 200 gives 200 * 50 /
// 100 = 100. The product is taken in double and narrowed once. A calc() is evaluated directly
// here, without the registry, and auto has no length to give.
std::optional<float> resolve_length(const style::Length& l, float basis) {
  switch (l.kind) {
    case style::Length::Kind::Auto: return std::nullopt;
    case style::Length::Kind::Px: return l.value;
    case style::Length::Kind::Percent: return static_cast<float>(static_cast<double>(basis) * l.value / 100);
    case style::Length::Kind::Calc: return clamp_f32(l.calc->evaluate(basis));
  }
  return std::nullopt;
}

// The engine takes percentages as fractions, so 25 becomes 0.25. Auto cannot be expressed in this
// type and becomes a length of 0. A calc() passes on only its id, which can be resolved later only
// if the owning style was registered.
bl::LengthPercentage lp(const style::Length& l) {
  switch (l.kind) {
    case style::Length::Kind::Auto: return bl::LengthPercentage::length(0);
    case style::Length::Kind::Px: return bl::LengthPercentage::length(l.value);
    case style::Length::Kind::Percent: return bl::LengthPercentage::percent(l.value / 100.0f);
    case style::Length::Kind::Calc: return bl::LengthPercentage::calc(engine::calc_id(l.calc));
  }
  return {};
}

bl::Dimension dim(const style::Length& l) {
  switch (l.kind) {
    case style::Length::Kind::Auto: return bl::Dimension::automatic();
    case style::Length::Kind::Px: return bl::Dimension::length(l.value);
    case style::Length::Kind::Percent: return bl::Dimension::percent(l.value / 100.0f);
    case style::Length::Kind::Calc: return bl::Dimension::calc(engine::calc_id(l.calc));
  }
  return {};
}

// Differs from `lp` in keeping auto, which insets and margins need as a value distinct from 0.
bl::LengthPercentageAuto lpa(const style::Length& l) {
  switch (l.kind) {
    case style::Length::Kind::Auto: return bl::LengthPercentageAuto::automatic();
    case style::Length::Kind::Px: return bl::LengthPercentageAuto::length(l.value);
    case style::Length::Kind::Percent: return bl::LengthPercentageAuto::percent(l.value / 100.0f);
    case style::Length::Kind::Calc: return bl::LengthPercentageAuto::calc(engine::calc_id(l.calc));
  }
  return {};
}

namespace {

// The lower bound of a track. A flexible track gets an automatic minimum, as CSS reads 1fr as
// minmax(auto, 1fr), and a minmax track answers with the lower bound of its minimum.
bl::LengthPercentageAuto track_min(const style::Track& t) {
  switch (t.kind) {
    case style::Track::Kind::Auto:
    case style::Track::Kind::Fr: return bl::LengthPercentageAuto::automatic();
    case style::Track::Kind::Px: return bl::LengthPercentageAuto::length(t.value);
    case style::Track::Kind::Percent: return bl::LengthPercentageAuto::percent(t.value / 100.0f);
    case style::Track::Kind::Calc: {
      // The track's value is a general length, so `lp` sorts out its kind first; the result is
      // then copied over kind by kind because the two engine types do not convert into each other
      // here.
      const bl::LengthPercentage l = lp(t.calc);
      switch (l.kind()) {
        case bl::LengthPercentage::Kind::Length: return bl::LengthPercentageAuto::length(l.value());
        case bl::LengthPercentage::Kind::Percent: return bl::LengthPercentageAuto::percent(l.value());
        case bl::LengthPercentage::Kind::Calc: return bl::LengthPercentageAuto::calc(l.calc_id());
      }
      break;
    }
    case style::Track::Kind::MinMax: return track_min(t.minimum());
    case style::Track::Kind::Repeat: break;
  }
  stop("internal error: entered unreachable code: nested repeat rejected by parser");
}

// The upper bound of a track, and the one place where the fr factor is kept: `track_min` drops it.
bl::MaxTrackSizing track_max(const style::Track& t) {
  switch (t.kind) {
    case style::Track::Kind::Auto: return bl::MaxTrackSizing::automatic();
    case style::Track::Kind::Fr: return bl::MaxTrackSizing::fraction(t.value);
    case style::Track::Kind::Px: return bl::MaxTrackSizing::length(t.value);
    case style::Track::Kind::Percent: return bl::MaxTrackSizing::percent(t.value / 100.0f);
    case style::Track::Kind::Calc: {
      const bl::LengthPercentage l = lp(t.calc);
      switch (l.kind()) {
        case bl::LengthPercentage::Kind::Length: return bl::MaxTrackSizing::length(l.value());
        case bl::LengthPercentage::Kind::Percent: return bl::MaxTrackSizing::percent(l.value());
        case bl::LengthPercentage::Kind::Calc: return bl::MaxTrackSizing::calc(l.calc_id());
      }
      break;
    }
    case style::Track::Kind::MinMax: return track_max(t.maximum());
    case style::Track::Kind::Repeat: break;
  }
  stop("internal error: entered unreachable code: nested repeat rejected by parser");
}

}  // namespace

// For minmax(100px, 1fr) this gives a minimum of length 100 and a maximum of fraction 1. A plain
// track supplies both bounds itself, so 100px is fixed at 100 on both sides.
bl::TrackSize track_size(const style::Track& t) {
  if (t.kind == style::Track::Kind::MinMax) return {track_min(t.minimum()), track_max(t.maximum())};
  return {track_min(t), track_max(t)};
}

bl::TemplateComponent track(const style::Track& t) {
  if (t.kind != style::Track::Kind::Repeat) return bl::TemplateComponent::track(track_size(t));
  bl::RepeatCount count;
  switch (t.repeat) {
    case style::RepeatKind::Count: count = {bl::RepeatCount::Kind::Count, t.count}; break;
    // For automatic repeats the kind is what counts; the real number of repetitions depends on the
    // container's size, which is not known while converting.
    case style::RepeatKind::AutoFill: count = {bl::RepeatCount::Kind::AutoFill, 1}; break;
    case style::RepeatKind::AutoFit: count = {bl::RepeatCount::Kind::AutoFit, 1}; break;
  }
  std::vector<bl::TrackSize> tracks;
  for (const style::Track& inner : t.tracks) {
    // Repeats nest one level at most. The check comes before `track_size`, which has no bounds to
    // give for a repeat.
    if (inner.kind == style::Track::Kind::Repeat)
      stop("internal error: entered unreachable code: nested repeat rejected by parser");
    tracks.push_back(track_size(inner));
  }
  return bl::TemplateComponent::repeat(count, std::move(tracks));
}

// A pure conversion that touches no tree. Any calc() in the result is just an address, so the same
// computed style must also go through `Tree::register_style`, or `resolve` stops the program
// during layout.
bl::Style to_engine_style(const style::ComputedStyle& c) {
  bl::Style s;
  switch (c.display) {
    // Only the inner layout mode survives: inline, inline-block and list-item boxes all lay out
    // their content as blocks, and inline-flex as flex. How the box sits among its siblings is not
    // recorded in the engine style.
    case style::Display::Block:
    case style::Display::ListItem:
    case style::Display::Inline:
    case style::Display::InlineBlock: s.display = bl::Display::Block; break;
    case style::Display::Flex:
    case style::Display::InlineFlex: s.display = bl::Display::Flex; break;
    case style::Display::Grid: s.display = bl::Display::Grid; break;
    case style::Display::None: s.display = bl::Display::None; break;
  }
  s.box_sizing = c.box_sizing == style::BoxSizing::BorderBox ? bl::BoxSizing::BorderBox : bl::BoxSizing::ContentBox;
  s.direction = c.direction == style::Direction::Rtl ? bl::Direction::Rtl : bl::Direction::Ltr;
  s.overflow = {overflow_of(c.overflow_x), overflow_of(c.overflow_y)};
  // Room is set aside only for a bar that takes space. A width of 12 stays 12 for a classic bar,
  // but becomes 0 when the bar overlays the content or is never shown.
  s.scrollbar_width = c.scrollbar.width > 0 && !c.scrollbar.overlay &&
                              c.scrollbar.visibility != style::scrollbar::ScrollbarVisibility::Never
                          ? c.scrollbar.width
                          : 0.0f;
  // Another cast by number, like those for flex direction, wrap and justify-content below; the
  // enumerators must match in order.
  s.position = static_cast<bl::Position>(static_cast<std::uint8_t>(c.position));
  s.inset = rect<bl::LengthPercentageAuto>(c.inset, lpa);
  s.size = {dim(c.width), dim(c.height)};
  s.min_size = {dim(c.min_width), dim(c.min_height)};
  s.max_size = {dim(c.max_width), dim(c.max_height)};
  s.margin = rect<bl::LengthPercentageAuto>(c.margin, lpa);
  s.padding = rect<bl::LengthPercentage>(c.padding, lp);
  // Border widths are plain pixels, so they need no calc() registration. The sides go in the order
  // left, right, top, bottom, not in the CSS order.
  s.border = {bl::LengthPercentage::length(c.border_width.left), bl::LengthPercentage::length(c.border_width.right),
              bl::LengthPercentage::length(c.border_width.top), bl::LengthPercentage::length(c.border_width.bottom)};
  // The horizontal gap comes first, and that is the space between columns.
  s.gap = {lp(c.column_gap), lp(c.row_gap)};
  s.flex_basis = dim(c.flex_basis);
  s.flex_grow = c.flex_grow;
  s.flex_shrink = c.flex_shrink;
  s.flex_direction = static_cast<bl::FlexDirection>(static_cast<std::uint8_t>(c.flex_direction));
  s.flex_wrap = static_cast<bl::FlexWrap>(static_cast<std::uint8_t>(c.flex_wrap));
  // The alignments are copied only when set, so the engine can still tell an absent value from an
  // explicit one.
  if (c.align_items) s.align_items = align_of(*c.align_items);
  if (c.align_self) s.align_self = align_of(*c.align_self);
  if (c.justify_content)
    s.justify_content = static_cast<bl::JustifyContent>(static_cast<std::uint8_t>(*c.justify_content));
  for (const style::Track& t : c.grid_template_columns) s.grid_template_columns.push_back(track(t));
  for (const style::Track& t : c.grid_template_rows) s.grid_template_rows.push_back(track(t));
  s.grid_row = placement(c.grid_row);
  s.grid_column = placement(c.grid_column);
  return s;
}

namespace engine {

// The expression's identity is its address: two equal expressions held in different objects have
// different ids. The id does not own anything, and the address must be a multiple of 8 or the
// program stops.
bl::CalcId calc_id(const std::shared_ptr<const style::math::Expression>& expression) {
  const void* key = expression.get();
  if (reinterpret_cast<std::uintptr_t>(key) % 8 != 0) stop("calc expression address is not a multiple of 8");
  return bl::CalcId{key};
}

// Used by the engine side, which has only the id. An id that was never registered is a broken
// precondition and stops the program rather than giving a size of 0. The result is limited to the
// float range like any other calc().
float resolve(const Registry& registry, bl::CalcId id, float basis) {
  const auto it = registry.find(id.key);
  if (it == registry.end()) stop("registered CSS math expression");
  return clamp_f32(it->second->evaluate(static_cast<double>(basis)));
}

// Files each calc() of the style under its address and holds a shared pointer to it, so the ids
// handed out by `calc_id` stay valid as long as the registry does. The fields walked here must
// cover those that `to_engine_style` turns into ids: a length field added there and forgotten here
// stops layout on its first calc(). Registering the same expression twice just overwrites its
// entry.
void Tree::register_style(const style::ComputedStyle& s) {
  auto add = [&](const style::Length& l) {
    if (l.is_calc() && l.calc) registry_[l.calc.get()] = l.calc;
  };
  // A lambda cannot name itself, so it receives itself as an argument to descend into the tracks
  // of a repeat.
  auto add_track = [&](const style::Track& t, auto& self) -> void {
    if (t.kind == style::Track::Kind::Calc) add(t.calc);
    for (const style::Track& inner : t.tracks) self(inner, self);
  };
  for (const style::Length* l : {&s.width, &s.height, &s.min_width, &s.max_width, &s.min_height, &s.max_height,
                                 &s.flex_basis, &s.row_gap, &s.column_gap})
    add(*l);
  for (const auto* e : {&s.inset, &s.margin, &s.padding}) {
    add(e->top);
    add(e->right);
    add(e->bottom);
    add(e->left);
  }
  for (const style::Track& t : s.grid_template_columns) add_track(t, add_track);
  for (const style::Track& t : s.grid_template_rows) add_track(t, add_track);
  // Generated content has computed styles of its own hanging off this one, and their calc() values
  // are registered along with it.
  if (s.before) register_style(*s.before);
  if (s.after) register_style(*s.after);
}

namespace {

// The style of most leaves (text runs, fixed boxes): the initial one, shared by all.
const std::shared_ptr<const bl::Style>& initial_style() {
  // Built once on first use, which the language makes safe between threads, and const, so any
  // number of nodes can point at it.
  static const std::shared_ptr<const bl::Style> initial = std::make_shared<const bl::Style>();
  return initial;
}

// A field missing from this list would let a style that differs only there be replaced by the
// shared initial one and lose its value. A new field in the engine style therefore has to be added
// here.
bool is_initial(const bl::Style& s) {
  return s.display == bl::Display::Block && s.box_sizing == bl::BoxSizing::ContentBox &&
         s.direction == bl::Direction::Ltr && s.overflow == bl::Point<bl::Overflow>{} && s.scrollbar_width == 0 &&
         s.position == bl::Position::Static && s.inset == bl::Rect<bl::LengthPercentageAuto>{} &&
         s.size == bl::Size<bl::Dimension>{} && s.min_size == bl::Size<bl::Dimension>{} &&
         s.max_size == bl::Size<bl::Dimension>{} && !s.aspect_ratio && s.margin == initial_style()->margin &&
         s.padding == bl::Rect<bl::LengthPercentage>{} && s.border == bl::Rect<bl::LengthPercentage>{} &&
         s.gap == bl::Size<bl::LengthPercentage>{} && s.flex_basis == bl::Dimension{} && s.flex_grow == 0 &&
         s.flex_shrink == 1 && s.flex_direction == bl::FlexDirection::Row && s.flex_wrap == bl::FlexWrap::NoWrap &&
         !s.align_items && !s.align_self && !s.justify_content && s.grid_template_columns.empty() &&
         s.grid_template_rows.empty() && s.grid_row == bl::Line<bl::GridPlacement>{} &&
         s.grid_column == bl::Line<bl::GridPlacement>{};
}

}  // namespace

// Saves an allocation for initial styles by pointing the node at the shared one; any other style
// gets a record of its own.
std::size_t Tree::insert(bl::Style style, std::vector<std::size_t> children, Leaf leaf) {
  return insert_shared(is_initial(style) ? initial_style() : std::make_shared<const bl::Style>(std::move(style)),
                       std::move(children), std::move(leaf));
}

// The tree is built from the bottom up: children must already be in it, and `at` throws on an
// unknown index. Inserting children {3, 5} as node 7 gives node 3 parent 7 and place 0, and node 5
// parent 7 and place 1. The new node has no parent until it is itself passed as a child.
std::size_t Tree::insert_shared(std::shared_ptr<const bl::Style> style, std::vector<std::size_t> children, Leaf leaf) {
  if (!style) stop("an engine node has a style");
  const std::size_t index = nodes_.size();
  for (std::size_t k = 0; k < children.size(); ++k) {
    nodes_.at(children[k]).parent = index;
    nodes_[children[k]].index = static_cast<std::uint32_t>(k);
  }
  // Made in place: a node is large.
  Node& n = nodes_.emplace_back();
  n.shared_style = std::move(style);
  n.children = std::move(children);
  n.leaf = std::move(leaf);
  // Nodes, caches and layouts are parallel tables indexed by the same number, so each insertion
  // must grow all three.
  caches_.emplace_back();
  layouts_.emplace_back();
  return index;
}

namespace {

// The node tables of the last large tree that went away on this thread, emptied, for the next
// one to fill: tables of tens of megabytes are fresh mappings of the allocator otherwise, and
// their first writes fault page by page (about 8,000 faults a first pass of 50,000 boxes).
struct SpareTables {
  std::vector<Node> nodes;
  std::vector<bl::Cache> caches;
  std::vector<bl::Layout> layouts;
};
thread_local SpareTables spare_tables;
// Smaller tables come back from the allocator's free lists.
constexpr std::size_t SPARE_NODES_MIN = 4096;

// Keeps a table only if it is large and beats the spare already held: with a spare of capacity
// 5000, one of 8000 replaces it, while one of 4500 is freed as usual.
template <class T>
void leave(std::vector<T>& table, std::vector<T>& spare) {
  if (table.capacity() < SPARE_NODES_MIN || table.capacity() <= spare.capacity()) return;
  // Clearing destroys the elements but keeps the capacity, which is the part worth handing on.
  table.clear();
  spare = std::move(table);
  table = {};
}

// The spare is used only for an empty table that is too small, and only if it is big enough. Asked
// for 8000 nodes with a spare of 5000, this allocates afresh and leaves the spare for a smaller
// tree. After a successful take the final reserve has nothing to do.
template <class T>
void take(std::vector<T>& table, std::vector<T>& spare, std::size_t nodes) {
  if (table.empty() && table.capacity() < nodes && spare.capacity() >= nodes) {
    table = std::move(spare);
    spare = {};
  }
  table.reserve(nodes);
}

}  // namespace

// Each table is judged by its own capacity, so some may be kept and others freed.
Tree::~Tree() {
  leave(nodes_, spare_tables.nodes);
  leave(caches_, spare_tables.caches);
  leave(layouts_, spare_tables.layouts);
}

// Has to come before the first insertion to profit from the spare tables, since `take` swaps
// storage only into an empty table.
void Tree::reserve(std::size_t nodes) {
  take(nodes_, spare_tables.nodes, nodes);
  take(caches_, spare_tables.caches, nodes);
  take(layouts_, spare_tables.layouts, nodes);
}

// An ancestor's cached size may rest on this node, so the walk clears every cache up to the root.
// At each step the parent's memo, if it has one, is told which child changed, so that it does not
// reuse what it remembers of that child.
void Tree::clear_cache(std::size_t index) {
  for (std::optional<std::size_t> n = index; n;) {
    caches_.at(*n).clear();
    const std::optional<std::size_t> parent = nodes_[*n].parent;
    if (parent)
      if (Memo* m = memo(*parent)) m->flow.touch(nodes_[*n].index);
    n = parent;
  }
}

// Memos are made on demand, as few nodes need one compared with the node table. They are held by
// pointer, so a returned reference stays valid when the table of pointers grows.
bl::FlowMemo& Tree::flow_memo(std::size_t index) {
  if (memos_.size() <= index) memos_.resize(nodes_.size());
  std::unique_ptr<Memo>& m = memos_.at(index);
  if (!m) m = std::make_unique<Memo>();
  return m->flow;
}

// Tells only the direct parent, and clears no cache; `clear_cache` does the same for the whole
// chain of ancestors.
void Tree::touch(std::size_t index) {
  if (const std::optional<std::size_t> parent = nodes_.at(index).parent)
    if (Memo* m = memo(*parent)) m->flow.touch(nodes_[index].index);
}

// With nothing remembered, no child can be taken as unchanged, so the whole range counts as
// visited. Its open end is cut to the real number of children in `changed_children`.
void Tree::forget_memo(std::size_t index) {
  if (Memo* m = memo(index)) {
    m->flow.forget();
    visit(*m, 0, bl::FlowMemo::none);
  }
}

// Takes over the range of children that the layout just run left in the memo, so it is meaningful
// only after that layout.
void Tree::placed(std::size_t index) {
  if (Memo* m = memo(index)) visit(*m, m->flow.placed_first, m->flow.placed_end);
}

// Keeps one range per pass. The first visit of a pass replaces what an earlier pass left; later
// ones only widen it: [2, 3) and then [7, 8) give [2, 8), so children 3 to 6 are included although
// nobody named them. Outside a marking pass nothing is recorded.
void Tree::visit(Memo& m, std::size_t first, std::size_t end) {
  if (!marking_) return;
  if (m.stamp != stamp_) {
    m.stamp = stamp_;
    m.first = first;
    m.end = end;
    return;
  }
  m.first = std::min(m.first, first);
  m.end = std::max(m.end, end);
}

// Gives a range only for a node marked in this pass whose memo was also visited in it; no value
// means there is no such record, which is not the same as an empty range. The end is cut because
// it may be open or come from a longer list of children.
std::optional<std::pair<std::size_t, std::size_t>> Tree::changed_children(std::size_t index) const {
  if (!marked(index) || index >= memos_.size() || !memos_[index] || memos_[index]->stamp != stamp_) return std::nullopt;
  const Memo& m = *memos_[index];
  return std::pair{m.first, std::min(m.end, nodes_[index].children.size())};
}

// A new stamp makes all old marks stale at once, without clearing the table. Zero stands for
// unmarked, so when the counter wraps round to it the marks are wiped and counting restarts at 1.
void Tree::begin_marks() {
  if (++stamp_ == 0) {
    std::fill(marks_.begin(), marks_.end(), 0u);
    stamp_ = 1;
  }
  if (marks_.size() < nodes_.size()) marks_.resize(nodes_.size(), 0u);
  marking_ = true;
}

// Marks the node and its ancestors, and notes in each parent's memo the place of the child the
// mark came from. A marked node has had its ancestors marked in the same pass, so the climb can
// stop at the first one, which keeps many marks in one subtree cheap.
void Tree::mark(std::size_t index) {
  if (!marking_ || index >= marks_.size()) return;
  for (std::optional<std::size_t> n = index; n && marks_[*n] != stamp_; n = nodes_[*n].parent) {
    marks_[*n] = stamp_;
    if (const std::optional<std::size_t> parent = nodes_[*n].parent)
      if (Memo* m = memo(*parent)) visit(*m, nodes_[*n].index, nodes_[*n].index + 1);
  }
}

// The node gets a new style record instead of an edit in place, because the old one may be shared
// with other nodes.
void Tree::set_style(std::size_t index, bl::Style style) {
  nodes_.at(index).shared_style = std::make_shared<const bl::Style>(std::move(style));
  forget_memo(index);
  clear_cache(index);
}

// `adopt_children` relinks the nodes and forgets the memo but leaves the caches alone; this
// version also drops the cached results that rested on the old list.
void Tree::set_children(std::size_t index, std::vector<std::size_t> children) {
  adopt_children(index, std::move(children));
  clear_cache(index);
}

void Tree::adopt_children(std::size_t index, std::vector<std::size_t> children) {
  for (std::size_t k = 0; k < children.size(); ++k) {
    nodes_.at(children[k]).parent = index;
    nodes_[children[k]].index = static_cast<std::uint32_t>(k);
  }
  nodes_.at(index).children = std::move(children);
  forget_memo(index);
}

namespace {

// Only auto-fill and auto-fit count; a repeat with a fixed number needs no adjusting.
bool has_auto_repeat(const std::vector<bl::TemplateComponent>& list) {
  for (const auto& c : list)
    if (c.kind == bl::TemplateComponent::Kind::Repeat && c.count.kind != bl::RepeatCount::Kind::Count) return true;
  return false;
}

// Padding and borders always need a number, so a percentage or calc() without a basis counts as 0
// instead of staying unresolved.
float resolve_lp(const bl::LengthPercentage& l, std::optional<float> basis, const Registry& registry) {
  switch (l.kind()) {
    case bl::LengthPercentage::Kind::Length: return l.value();
    case bl::LengthPercentage::Kind::Percent: return basis ? l.value() * *basis : 0.0f;
    case bl::LengthPercentage::Kind::Calc: return basis ? resolve(registry, l.calc_id(), *basis) : 0.0f;
  }
  return 0.0f;
}

// A definite size of a dimension: px always; a percentage or calc() with a basis.
std::optional<float> definite(const bl::Dimension& d, std::optional<float> basis, const Registry& registry) {
  switch (d.kind()) {
    case bl::Dimension::Kind::Length: return d.value();
    case bl::Dimension::Kind::Percent:
      if (basis) return d.value() * *basis;
      return std::nullopt;
    case bl::Dimension::Kind::Calc:
      if (basis) return resolve(registry, d.calc_id(), *basis);
      return std::nullopt;
    default: return std::nullopt;
  }
}

template <class L>
L resolved_track(const L& l, float size, const Registry& registry) {
  if (l.kind() == L::Kind::Percent) return L::length(l.value() * size);
  if (l.kind() == L::Kind::Calc) return L::length(resolve(registry, l.calc_id(), size));
  return l;
}

// With a known size all percentages and calc() values of the axis turn into lengths, and the
// automatic repeat stays for the engine to count. Without one there is nothing to fill, so each
// automatic repeat becomes a single repetition. `fix` reads the size unchecked and may run only in
// the first case.
void adjust_axis(std::vector<bl::TemplateComponent>& list, std::optional<float> size, const Registry& registry) {
  if (!has_auto_repeat(list)) return;
  auto fix = [&](bl::TrackSize& t) {
    t.min = resolved_track(t.min, *size, registry);
    t.max = resolved_track(t.max, *size, registry);
  };
  for (auto& c : list) {
    if (size) {
      if (c.kind == bl::TemplateComponent::Kind::Single) fix(c.single);
      for (auto& t : c.tracks) fix(t);
    } else if (c.kind == bl::TemplateComponent::Kind::Repeat && c.count.kind != bl::RepeatCount::Kind::Count) {
      c.count = {bl::RepeatCount::Kind::Count, 1};
    }
  }
}

}  // namespace

// Answers with nothing when neither axis repeats automatically, which spares ordinary grids the
// copy of their style.
std::optional<bl::Style> grid_adjusted(const bl::Style& style, const bl::LayoutInput& input, const Registry& registry) {
  if (!has_auto_repeat(style.grid_template_columns) && !has_auto_repeat(style.grid_template_rows)) return std::nullopt;
  const std::optional<float> pw = input.parent_size.width;
  auto side = [&](const bl::LengthPercentage& l) { return resolve_lp(l, pw, registry); };
  // Vertical padding is resolved against the parent's width too, as CSS prescribes for
  // percentages.
  const float pbh = side(style.padding.left) + side(style.padding.right) + side(style.border.left) + side(style.border.right);
  const float pbv = side(style.padding.top) + side(style.padding.bottom) + side(style.border.top) + side(style.border.bottom);
  // Finds the content size of one axis. A known size includes padding and border, so these come
  // off; otherwise the first definite one of size, maximum and minimum is taken. With 20 of
  // padding and border, a width of 300 gives 280 for a border box and 300 for a content box.
  auto content = [&](std::optional<float> known, std::initializer_list<const bl::Dimension*> dims,
                     std::optional<float> basis, float pb) -> std::optional<float> {
    if (known) return std::fmax(*known - pb, 0.0f);
    for (const bl::Dimension* d : dims) {
      if (auto v = definite(*d, basis, registry)) {
        if (style.box_sizing == bl::BoxSizing::ContentBox) return *v;
        return std::fmax(*v - pb, 0.0f);
      }
    }
    return std::nullopt;
  };
  const std::optional<float> w = content(input.known_dimensions.width,
                                         {&style.size.width, &style.max_size.width, &style.min_size.width}, pw, pbh);
  const std::optional<float> h =
      content(input.known_dimensions.height, {&style.size.height, &style.max_size.height, &style.min_size.height},
              input.parent_size.height, pbv);
  bl::Style copy = style;
  adjust_axis(copy.grid_template_columns, w, registry);
  adjust_axis(copy.grid_template_rows, h, registry);
  return copy;
}

// Only pointers into the caller's list are kept, so that list must outlive the view and must not
// reallocate while it is in use.
View::View(Tree& tree, std::vector<text::inline_::InlineContent>& contents, text::TextSystem* text)
    : tree_(tree), text_(text) {
  own_.reserve(contents.size());
  for (text::inline_::InlineContent& c : contents) own_.push_back(&c);
}

bl::LayoutOutput View::layout_root(std::size_t root, bl::Size<bl::AvailableSpace> available) {
  // (Its layout is written as a root's.)
  tree_.touch(root);
  return bl::compute_root_layout(*this, root, available);
}

// Sizes a leaf for the engine. A side that is already known always wins over the measured one; a
// leaf with no content measures 0 by 0.
bl::Size<float> View::measure(std::size_t node, bl::Size<std::optional<float>> known,
                              bl::Size<bl::AvailableSpace> available) {
  const Leaf& leaf = tree_.node(node).leaf;
  if (const auto* t = std::get_if<TextLeaf>(&leaf)) {
    // With both sides settled the text need not be broken into lines at all.
    if (known.width && known.height) return {*known.width, *known.height};
    text::inline_::InlineContent& content = *contents_->at(t->content);
    // The room for lines is the known width if there is one, then a definite available width, then
    // the narrowest for a min-content request. What remains is a max-content request, where lines
    // are not limited.
    text::inline_::Available room = text::inline_::Available::max();
    if (known.width) room = text::inline_::Available::definite(*known.width);
    else if (available.width.kind() == bl::AvailableSpace::Kind::Definite)
      room = text::inline_::Available::definite(*available.width.value());
    else if (available.width.kind() == bl::AvailableSpace::Kind::MinContent) room = text::inline_::Available::min();
    const auto [w, h] = content.measure(text_, room);
    return {known.width.value_or(w), known.height.value_or(h)};
  }
  if (const auto* f = std::get_if<FixedLeaf>(&leaf)) return {known.width.value_or(f->width), known.height.value_or(f->height)};
  // `cached_layout` sends childless image leaves to `replaced::compute`, so none should reach the
  // measuring step.
  if (std::holds_alternative<ImageLeaf>(leaf)) stop("internal error: entered unreachable code: image handled above");
  return {0.0f, 0.0f};
}

// The engine's algorithms come back through here for their children, which is how layout descends
// the tree. A hidden layout skips the cache lookup and drops the node's memo, since what it
// remembered of placed children no longer holds.
bl::LayoutOutput View::compute_child_layout(bl::NodeId node, const bl::LayoutInput& input) {
  if (input.run_mode == bl::RunMode::PerformHiddenLayout) {
    // (Its children are hidden through here as well, and marked.)
    tree_.mark(node);
    tree_.touch(node);
    tree_.forget_memo(node);
    return bl::compute_hidden_layout(*this, node);
  }
  // A grid with auto-repeated tracks is laid out with its repeats counted for this input. (No
  // optional style for every node: making one clears its storage.)
  if (tree_.node(node).style().display == bl::Display::Grid) {
    if (std::optional<bl::Style> adjusted = grid_adjusted(tree_.node(node).style(), input, tree_.registry())) {
      // The adjusted style depends on this input, so it stands in only for the call and the
      // original pointer goes back afterwards. Replacing the pointer, not the record, leaves other
      // nodes with the same style untouched.
      std::shared_ptr<const bl::Style> own = std::move(tree_.node(node).shared_style);
      tree_.node(node).shared_style = std::make_shared<const bl::Style>(std::move(*adjusted));
      const bl::LayoutOutput out = cached_layout(node, input);
      tree_.node(node).shared_style = std::move(own);
      return out;
    }
  }
  return cached_layout(node, input);
}

// A hit returns at once, without marking or placing anything, so the marks of a pass point to
// nodes that were really laid out again.
bl::LayoutOutput View::cached_layout(bl::NodeId node, const bl::LayoutInput& input) {
  bl::LayoutOutput out;
  if (auto hit = tree_.cache(node).get(input)) {
    out = *hit;
  } else {
    const Node& n = tree_.node(node);
    // Runs that only ask for a size leave marks and memos alone; these describe positions, which
    // such runs do not settle.
    const bool perform = input.run_mode == bl::RunMode::PerformLayout;
    if (perform) {
      tree_.mark(node);
      tree_.touch(node);
      // Every child counts as placed unless the block algorithm says otherwise.
      tree_.placing(node);
    }
    const bool children = !n.children.empty();
    const bl::Style& ns = n.style();
    // Tested before the children, as a node that is not displayed may well have some.
    if (ns.display == bl::Display::None) {
      out = bl::compute_hidden_layout(*this, node);
    } else if (children && ns.display == bl::Display::Flex) {
      out = bl::compute_flexbox_layout(*this, node, input);
    } else if (children && ns.display == bl::Display::Grid) {
      out = bl::compute_grid_layout(*this, node, input);
    } else if (children) {
      out = bl::compute_block_layout(*this, node, input);
    } else if (const auto* image = std::get_if<ImageLeaf>(&n.leaf)) {
      // The style and leaf data are held by copies while `compute` works with a tree it may
      // modify.
      const std::shared_ptr<const bl::Style> style = n.shared_style;
      const ImageLeaf data = *image;
      out = replaced::compute(*this, input, *style, &data, tree_.registry());
    } else if (std::holds_alternative<std::monostate>(n.leaf) && ns.aspect_ratio) {
      // An empty box with an aspect ratio follows the sizing rules of replaced content, just
      // without a natural size.
      const std::shared_ptr<const bl::Style> style = n.shared_style;
      out = replaced::compute(*this, input, *style, nullptr, tree_.registry());
    } else {
      auto m = [this, node](bl::Size<std::optional<float>> known, bl::Size<bl::AvailableSpace> available) {
        return measure(node, known, available);
      };
      // Measuring touches no node of the tree: the style is read where it is.
      out = bl::compute_leaf_layout(*this, input, ns, m);
      // Lines that do not fit (unbreakable or nowrap text) reach past the leaf to the right:
      // scrollable overflow, like any content. A right-to-left line overflows to the left,
      // where nothing scrolls to.
      const auto* t = std::get_if<TextLeaf>(&n.leaf);
      if (t && input.run_mode == bl::RunMode::PerformLayout && t->content < contents_->size()) {
        text::inline_::InlineContent& content = *(*contents_)[t->content];
        // (A text leaf has no padding or border of its own.)
        if (!content.rtl) {
          out.content_size.width = std::fmax(out.content_size.width, content.widest_line(text_, out.size.width));
        }
      }
    }
    // Absolutely positioned boxes are placed against the finished box, so this must wait until the
    // in-flow layout has settled `out`, and comes before the result is stored.
    if (perform) bl::compute_out_of_flow_layout(*this, node, input, out);
    tree_.cache(node).store(input, out);
    // Must follow the layout, which leaves the range of placed children in the memo.
    if (perform) tree_.placed(node);
  }
  return out;
}

}  // namespace engine

namespace replaced {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

float side(const bl::LengthPercentage& l, std::optional<float> basis, const engine::Registry& registry) {
  switch (l.kind()) {
    case bl::LengthPercentage::Kind::Length: return l.value();
    case bl::LengthPercentage::Kind::Percent: return basis ? l.value() * *basis : 0.0f;
    case bl::LengthPercentage::Kind::Calc: return basis ? engine::resolve(registry, l.calc_id(), *basis) : 0.0f;
  }
  return 0.0f;
}

// Auto, and a percentage or calc() without a basis, give no size. Stretch aborts, since it has no
// meaning here; `dim` does not produce it.
std::optional<float> own(const bl::Dimension& d, std::optional<float> basis, const engine::Registry& registry) {
  switch (d.kind()) {
    case bl::Dimension::Kind::Length: return d.value();
    case bl::Dimension::Kind::Percent:
      if (basis) return d.value() * *basis;
      return std::nullopt;
    case bl::Dimension::Kind::Calc:
      if (basis) return engine::resolve(registry, d.calc_id(), *basis);
      return std::nullopt;
    case bl::Dimension::Kind::Auto: return std::nullopt;
    case bl::Dimension::Kind::Stretch: break;
  }
  std::fprintf(stderr, "internal error: entered unreachable code\n");
  std::abort();
}

}  // namespace

// All sizes below are border-box sizes. The used width and height are worked out first, from the
// request, the style, the natural size and the ratio, and the engine's leaf layout then only fills
// in the rest around a fixed size.
bl::LayoutOutput compute(bl::LayoutTree& tree, const bl::LayoutInput& input, const bl::Style& style,
                         const engine::ImageLeaf* image, const engine::Registry& registry) {
  const std::optional<float> pw = input.parent_size.width;
  const std::optional<float> ph = input.parent_size.height;
  auto s = [&](const bl::LengthPercentage& l) { return side(l, pw, registry); };
  const float pbh = s(style.padding.left) + s(style.padding.right) + s(style.border.left) + s(style.border.right);
  const float pbv = s(style.padding.top) + s(style.padding.bottom) + s(style.border.top) + s(style.border.bottom);
  const bool content_box = style.box_sizing == bl::BoxSizing::ContentBox;
  // What must be added to a CSS size to reach the border box: with 20 of padding and border, a
  // content-box width of 200 becomes 220, while a border-box width stays 200.
  const float extra_h = content_box ? pbh : 0.0f;
  const float extra_v = content_box ? pbv : 0.0f;

  auto plus = [](std::optional<float> v, float extra) { return v ? std::optional<float>(*v + extra) : std::nullopt; };
  const std::optional<float> own_w = plus(own(style.size.width, pw, registry), extra_h);
  const std::optional<float> own_h = plus(own(style.size.height, ph, registry), extra_v);
  const float min_w = plus(own(style.min_size.width, pw, registry), extra_h).value_or(0.0f);
  const float max_w = plus(own(style.max_size.width, pw, registry), extra_h).value_or(INF);
  const float min_h = plus(own(style.min_size.height, ph, registry), extra_v).value_or(0.0f);
  const float max_h = plus(own(style.max_size.height, ph, registry), extra_v).value_or(INF);
  // The maximum is applied first, so a conflicting minimum wins: with a maximum of 100 and a
  // minimum of 150 the result is 150. The box never gets smaller than its own padding and border.
  auto clamp_w = [&](float w) { return std::fmax(std::fmax(std::fmin(w, max_w), min_w), pbh); };
  auto clamp_h = [&](float h) { return std::fmax(std::fmax(std::fmin(h, max_h), min_h), pbv); };

  bool ratio_natural = false;
  float ratio = 0.0f;
  bool has_ratio = false;
  float iw = 0.0f, ih = 0.0f;
  if (image) {
    has_ratio = image->has_ratio;
    ratio = image->ratio;
    ratio_natural = image->ratio_is_natural;
    iw = image->natural_width;
    ih = image->natural_height;
  } else if (style.aspect_ratio) {
    has_ratio = true;
    ratio = *style.aspect_ratio;
  }
  // Keeps zero, negative, infinite and NaN ratios out of the divisions below; such a box is sized
  // as if it had no ratio.
  const bool usable = has_ratio && ratio > 0.0f && std::isfinite(ratio);

  // The definite width: an auto computed width is definite only when the request settles one
  // that is not just the preset own width.
  std::optional<float> width;
  const std::optional<float> known_w = input.known_dimensions.width;
  if (image && image->width_is_auto) {
    // A known width within 0.01 of the limited own width only repeats the preset and says nothing
    // new. With an own width of 200, a request of 200 leaves the width open, so that a definite
    // height can set it through the ratio, while 150 is taken as definite.
    if (known_w && !(own_w && std::fabs(clamp_w(*own_w) - *known_w) <= 0.01f)) width = known_w;
  } else {
    width = known_w ? known_w : own_w;
  }
  const std::optional<float> height = input.known_dimensions.height ? input.known_dimensions.height : own_h;
  const float wc = width ? clamp_w(*width) : 0.0f;

  float oh = pbh, ov = pbv;
  // `oh` and `ov` are the parts of the border box that the ratio does not cover. A natural ratio,
  // or content-box sizing, relates the content box; otherwise the ratio relates the border box
  // itself and nothing is set apart.
  if (!ratio_natural && !content_box) oh = ov = 0.0f;

  float w = 0.0f, h = 0.0f;
  if (width && height) {
    w = clamp_w(*width);
    h = clamp_h(*height);
  } else if (width && usable) {
    w = wc;
    // The height follows from the width. With a width of 220, 20 set apart on each axis and a
    // ratio of 2, it is 20 + 200 / 2 = 120. If a limit then changes the height, the width is not
    // recomputed, so the ratio gives way.
    h = std::fmax(std::fmin(ov + std::fmax(wc - oh, 0.0f) / ratio, max_h), min_h);
    w = clamp_w(w);
    h = clamp_h(h);
  } else if (height && usable) {
    h = clamp_h(*height);
    // The same relation the other way round: a height of 120 gives 20 + 2 * 100 = 220.
    w = std::fmax(std::fmax(std::fmin(oh + ratio * std::fmax(h - ov, 0.0f), max_w), min_w), pbh);
  } else if (usable) {
    // Neither side is definite, so the natural width starts the sizing and the ratio supplies the
    // height; the natural height is not used. Both are then scaled by one factor to keep the
    // ratio.
    const float nw = std::fmax(pbh + iw - oh, 0.0f);
    const float nh = nw / ratio;
    // The smallest normal float, which keeps the divisions below defined when the natural size is
    // 0.
    constexpr float f = 1.17549435e-38f;
    // `lo` is the smallest scale that meets both minimums and `hi` the largest that fits both
    // maximums. A natural 400 by 200 under a maximum width of 100, without padding, has `hi` 0.25
    // and becomes 100 by 50.
    const float lo = std::fmax(std::fmax(min_w - oh, 0.0f) / std::fmax(nw, f), std::fmax(min_h - ov, 0.0f) / std::fmax(nh, f));
    const float hi = std::fmin(std::fmax(max_w - oh, 0.0f) / std::fmax(nw, f), std::fmax(max_h - ov, 0.0f) / std::fmax(nh, f));
    // The scale stays as near to 1 as the limits allow. When they contradict each other it is 1,
    // and the clamps below then fix each axis alone, giving up the ratio.
    const float k = lo > hi ? 1.0f : std::fmin(std::fmax(lo, 1.0f), hi);
    w = clamp_w(oh + nw * k);
    h = clamp_h(ov + nh * k);
  } else {
    // Without a usable ratio the axes are independent, each falling back to its natural size plus
    // padding and border.
    w = clamp_w(width ? *width : pbh + iw);
    h = clamp_h(height ? *height : pbv + ih);
  }

  // The worked-out size is a border-box size, so the copy must say so or padding would be added
  // twice. The ratio is removed so that the leaf layout cannot derive a side from it again.
  bl::Style fixed = style;
  fixed.box_sizing = bl::BoxSizing::BorderBox;
  fixed.size = {bl::Dimension::length(w), bl::Dimension::length(h)};
  fixed.aspect_ratio.reset();
  bl::LayoutInput in = input;
  in.known_dimensions = {w, h};
  auto measure = [](bl::Size<std::optional<float>> known, bl::Size<bl::AvailableSpace>) {
    return bl::Size<float>{known.width.value_or(0.0f), known.height.value_or(0.0f)};
  };
  return bl::compute_leaf_layout(tree, in, fixed, measure);
}

}  // namespace replaced

}  // namespace ulvo::layout
