// The frame painter: per-call tables (texts by box, inline opacity groups, ink), the painted
// rectangles in their fixed order, the glyph warm-up and the cache sweeps.
#include "ulvo/paint/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "platform/support/result.hpp"
#include "ulvo/paint/replaced.hpp"
#include "ulvo/text/system.hpp"
#include "text/bounds.hpp"
#include "owners.hpp"
#include "paint_detail.hpp"

namespace ulvo::paint {
namespace {

using namespace detail;

using layout::Rect;

using text::bounds::unite;

bool in_band(const Rect& r, float w, float h) {
  return r.x < 2 * w && r.x + r.width > -w && r.y < 2 * h && r.y + r.height > -h;
}

}  // namespace

Rect ink_rect(const layout::LayoutBox& box) {
  Rect ink = box.rect;
  const auto& s = box.style();
  if (s.outline_style != style::OutlineStyle::None && s.outline_width > 0)
    unite(ink, grow(box.rect, std::fmax(s.outline_offset + s.outline_width, 0.0f)));
  auto shadows = [&](const std::vector<style::visual::BoxShadow>& list) {
    for (const auto& sh : list) {
      if (sh.inset) continue;
      const float e = 1.5f * sh.blur + std::fmax(sh.spread, 0.0f) + 1;
      unite(ink, grow(Rect{box.rect.x + sh.offset_x, box.rect.y + sh.offset_y, box.rect.width, box.rect.height}, e));
    }
  };
  shadows(s.box_shadow);
  if (box.control.kind == 1) shadows(s.range_thumb_shadow);
  return ink;
}

IntRect Painter::dev(const text::Rect& rect, float scale) {
  return paint::dev(CssRect{rect.x, rect.y, rect.width, rect.height}, scale);
}

const text::TextBox& Painter::frame_text(std::size_t index) const {
  if (index < base_texts) return base->text_boxes.at(index);
  return geom->control_text.at(index - base_texts);
}

namespace {

void warm_up(Painter& p, std::size_t budget, float width, float height) {
  const float W = width / p.scale, H = height / p.scale;
  std::vector<std::tuple<std::uint32_t, std::size_t, std::size_t>> todo;
  for (std::size_t t = 0; t < p.layout->text_boxes.size(); ++t) {
    const auto& own = p.layout->text_boxes[t];
    if (!in_band(own.rect, W, H) && !own.clip) continue;
    const auto& box = p.frame_text(t);
    for (std::size_t l = 0; l < box.lines.size(); ++l) {
      const auto& line = box.lines[l];
      const Rect r{line.x, line.y, line.width, line.height};
      if (!in_band(r, W, H)) continue;
      if (r.x < W && r.x + r.width > 0 && r.y < H && r.y + r.height > 0) continue;
      const float d = r.y + r.height > 0 ? r.y - H : -(r.y + r.height);
      todo.emplace_back(d > 0 ? static_cast<std::uint32_t>(std::fmin(d, 4.0e9f)) : 0u, t, l);
    }
  }
  std::sort(todo.begin(), todo.end());
  auto& cache = p.text->glyph_cache();
  std::uint64_t warmed = 0;
  for (const auto& [d, t, l] : todo) {
    const auto& line = p.frame_text(t).lines[l];
    if (!line.glyphs) continue;
    for (const auto& g : *line.glyphs) {
      if (warmed >= budget) break;
      lumbra_text::glyph_cache::CacheKey key = g.key;
      if (!(p.scale == 1 && line.glyph_offset == std::pair<float, float>{0, 0})) {
        const float x = p.scale * (g.origin.first + g.position.first) + p.scale * line.glyph_offset.first;
        const float y = std::trunc(p.scale * (g.origin.second + g.position.second) + p.scale * line.glyph_offset.second);
        key = lumbra_text::glyph_cache::CacheKey::make(g.key.font_id, g.key.glyph_id, g.key.font_weight, g.key.flags,
                                                        g.key.font_size() * p.scale, x, y)
                  .key;
      }
      const std::uint64_t before = cache.misses();
      cache.get(p.text->font_system(), key, g.font.get());
      if (cache.misses() != before) ++warmed;
    }
    if (warmed >= budget) break;
  }
  p.stats.prewarmed = warmed;
}

// Rectangles gathered as their edges: the least left and top, the greatest right and bottom,
// where a coordinate that is not a number never wins (as in unite), whatever the order.
using Bounds = PaintIndex::Kids::Bounds;
constexpr Bounds edges(const Rect& r) { return text::bounds::edges<Bounds>(r); }
using text::bounds::hi;
using text::bounds::lo;
using text::bounds::widen;
constexpr CssRect css(const Bounds& b) { return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0}; }

using owners::each_owner;

// What the index is built from: the trees, the geometry and the scale.
struct Sources {
  const layout::LayoutTree& layout;
  const layout::LayoutTree& base;
  const layout::base::PaintGeom& geom;
  float scale;
  const std::vector<DeviceOffset>& offsets;
  DeviceOffset offset_of(std::size_t i) const { return i < offsets.size() ? offsets[i] : DeviceOffset{}; }
  const text::TextBox& frame_text(std::size_t index) const {
    if (index < base.text_boxes.size()) return base.text_boxes.at(index);
    return geom.control_text.at(index - base.text_boxes.size());
  }
};

constexpr Bounds bounds(const text::LinesInk::Edges& e) { return {e.x0, e.y0, e.x1, e.y1}; }

// A Debug build checks that the lines' gathered ink is the one their lines give now: whatever
// changes a text box's lines gathers it again (TextBox::translate does).
void check_ink([[maybe_unused]] const text::TextBox& box) {
#ifndef NDEBUG
  const text::LinesInk now = text::lines_ink(box);
  auto same = [](const text::LinesInk::Edges& a, const text::LinesInk::Edges& b) {
    auto eq = [](float x, float y) { return x == y || (x != x && y != y); };
    return eq(a.x0, b.x0) && eq(a.y0, b.y0) && eq(a.x1, b.x1) && eq(a.y1, b.y1);
  };
  bool ok = now.count == box.ink.count && now.lines == box.ink.lines && same(now.all, box.ink.all);
  for (std::size_t k = 0; ok && k < now.count; ++k)
    ok = now.owners[k] == box.ink.owners[k] && same(now.of[k], box.ink.of[k]);
  PEL_ASSERT(ok);
#endif
}

// The index reads each box's style and each text's lines once, in order; on a large tree they
// lie outside every cache, so the loops ask for them this many elements ahead.
constexpr std::size_t AHEAD = 8;

void ask_style(const layout::LayoutBox& box) {
  const style::ComputedStyle& s = box.style();
  __builtin_prefetch(&s.opacity);
  __builtin_prefetch(&s.outline_style);
  __builtin_prefetch(&s.box_shadow);
}

// A text box's own fields (its entry, rectangle and gathered ink, in its first two cache lines).
void ask_box(const text::TextBox& box) {
  __builtin_prefetch(&box);
  __builtin_prefetch(reinterpret_cast<const char*>(&box) + 64);
}

// The lines, where their ink was not gathered.
void ask_lines(const text::TextBox& box) {
  if (box.ink.gathered()) return;
  const char* at = reinterpret_cast<const char*>(box.lines.data());
  const std::size_t bytes = std::min<std::size_t>(box.lines.size() * sizeof(text::LineBox), 512);
  for (std::size_t k = 0; k < bytes; k += 64) __builtin_prefetch(at + k);
}

// Where each text can paint on the target, added to the reach of the boxes it paints for: the
// text as it is drawn (the base layout's, moved by minus its device offset; the frame's copy says
// where hit testing finds it and is never drawn), its lines, marks and selection rectangles.
void text_reach(const Sources& p, std::size_t t, std::vector<Bounds>& reach) {
  const layout::LayoutTree& layout = p.layout;
  const layout::base::PaintGeom& geom = p.geom;
  const std::size_t n = reach.size();
  auto add = [&](std::size_t owner, const Bounds& r) {
    if (owner < n) widen(reach[owner], r);
  };
  const auto& tb = layout.text_boxes[t];
  const text::TextBox& box = p.frame_text(t);
  const bool moved = t < geom.text_offsets.size() && geom.text_offsets[t] != std::pair<std::int32_t, std::int32_t>{0, 0};
  const float dx = moved ? static_cast<float>(geom.text_offsets[t].first) / p.scale : 0;
  const float dy = moved ? static_cast<float>(geom.text_offsets[t].second) / p.scale : 0;
  auto put = [&](std::size_t owner, Rect r) {
    r.x -= dx;
    r.y -= dy;
    const Bounds b = edges(r);
    add(owner, b);
    if (owner != tb.entry) add(tb.entry, b);
  };
  put(tb.entry, box.rect);
  const text::LinesInk& ink = box.ink;
  const bool gathered = ink.gathered() && box.entry == tb.entry;
  if (gathered) {
    // The lines' ink (and selection) as it was gathered when they were made or moved.
    check_ink(box);
    auto shift = [&](const Bounds& e) { return Bounds{e.x0 - dx, e.y0 - dy, e.x1 - dx, e.y1 - dy}; };
    add(tb.entry, shift(bounds(ink.all)));
    for (std::size_t k = 0; k < ink.count; ++k) add(ink.owners[k], shift(bounds(ink.of[k])));
  } else {
    for (const auto& line : box.lines) {
      const Rect li = text::line_ink(line);
      put(tb.entry, li);
      each_owner(line, [&](unsigned owner) {
        if (owner != tb.entry) put(owner, li);
      });
      for (const auto& u : line.underlines) put(u.entry, Rect{u.x, u.y, u.width, u.thickness});
    }
  }
  for (const auto& m : box.marks) put(m.owner, m.rect);
  if (!gathered && box.control)
    for (const auto& r : box.control->selection_rects) put(tb.entry, r);
  if (t < geom.marks.size() && &geom.marks[t] != &tb.marks)
    for (const auto& m : geom.marks[t]) {
      Rect r = m.rect;
      r.x -= dx;
      r.y -= dy;
      add(m.owner, edges(r));
      add(tb.entry, edges(r));
    }
}

// Boxes with at least this many children find the ones to visit in a tree of their reaches.
constexpr std::size_t KID_TREE_FROM = 16;

// The tree of a box's children: leaves in order, each node the union of its children's reach. A
// lifted child leaves its leaf empty (it is painted with the top layer); a child that opens an
// inline group marks its path `always` (its group's texts are painted wherever it is).
void kid_tree(PaintIndex::Kids& k, std::span<const std::uint32_t> boxes, const PaintIndex& ix) {
  std::size_t leaves = 1;
  while (leaves < boxes.size()) leaves *= 2;
  k.leaves = leaves;
  const float inf = std::numeric_limits<float>::infinity();
  k.nodes.assign(2 * leaves, PaintIndex::Kids::Bounds{inf, inf, -inf, -inf});
  k.always.assign(2 * leaves, false);
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    const std::uint32_t c = boxes[j];
    if (ix.group_of(c) == c) k.always[leaves + j] = true;
    if (ix.lifted[c]) continue;
    const CssRect r = css(ix.reach[c]);
    k.nodes[leaves + j] = {r.x, r.y, r.x + r.width, r.y + r.height};
  }
  for (std::size_t j = leaves; j-- > 1;) {
    const auto& a = k.nodes[2 * j];
    const auto& b = k.nodes[2 * j + 1];
    k.nodes[j] = {lo(a.x0, b.x0), lo(a.y0, b.y0), hi(a.x1, b.x1), hi(a.y1, b.y1)};
    k.always[j] = k.always[2 * j] || k.always[2 * j + 1];
  }
  k.boxes.assign(boxes.begin(), boxes.end());
}

using BoxRecord = PaintIndex::BoxRecord;
using TextRecord = PaintIndex::TextRecord;
using TextPlace = PaintIndex::TextPlace;
using OwnedInk = PaintIndex::OwnedInk;
using Owned = std::array<OwnedInk, text::LinesInk::HELD>;
constexpr std::uint32_t NO_PARENT = BoxRecord::NONE;

BoxRecord box_record(const layout::LayoutBox& b) {
  BoxRecord r;
  r.ink = ink_rect(b);
  const float o = b.style().opacity;
  r.flags = static_cast<std::uint8_t>((b.fragments.empty() ? 0 : BoxRecord::FRAGMENTS) |
                                      (o < 1 ? BoxRecord::BELOW_ONE : 0) |
                                      (o > 0 && o < 1 ? BoxRecord::TRANSLUCENT : 0));
  return r;
}
// (Box indices fit 32 bits: the kid trees hold them so too.)
std::uint32_t parent_of(const layout::LayoutBox& b) {
  return b.parent ? static_cast<std::uint32_t>(*b.parent) : NO_PARENT;
}

TextRecord text_record(const text::TextBox& box, TextPlace& place, Owned& owned) {
  TextRecord r;
  if (!box.ink.gathered() || !box.marks.empty()) return r;
  place = {box.rect, box.ink.all};
  r.own = edges(box.rect);
  widen(r.own, bounds(box.ink.all));
  r.entry = box.entry;
  r.count = box.ink.count;
  r.lines = box.ink.lines;
  for (std::size_t k = 0; k < r.count; ++k) owned[k] = {box.ink.owners[k], box.ink.of[k]};
  return r;
}

// A Debug build checks every kept record against the box or text box it summarises: whatever
// changes an element of a chunk changes the chunk's stamp.
#ifndef NDEBUG
bool same_float(float a, float b) { return a == b || (a != a && b != b); }
bool same_edges(const text::LinesInk::Edges& a, const text::LinesInk::Edges& b) {
  return same_float(a.x0, b.x0) && same_float(a.y0, b.y0) && same_float(a.x1, b.x1) && same_float(a.y1, b.y1);
}
bool same_bounds(const Bounds& a, const Bounds& b) {
  return same_float(a.x0, b.x0) && same_float(a.y0, b.y0) && same_float(a.x1, b.x1) && same_float(a.y1, b.y1);
}
bool same_rect(const Rect& a, const Rect& b) {
  return same_float(a.x, b.x) && same_float(a.y, b.y) && same_float(a.width, b.width) &&
         same_float(a.height, b.height);
}
#endif

void check_box_record([[maybe_unused]] const PaintIndex::Records& rec, [[maybe_unused]] std::size_t i,
                      [[maybe_unused]] const layout::LayoutBox& box) {
#ifndef NDEBUG
  const BoxRecord now = box_record(box);
  PEL_ASSERT(same_rect(rec.boxes[i].ink, now.ink) && rec.boxes[i].flags == now.flags &&
             rec.ups[i] == parent_of(box) && rec.ends[i] == box.end);
#endif
}

void check_text_record([[maybe_unused]] const PaintIndex::Records& rec, [[maybe_unused]] std::size_t t,
                       [[maybe_unused]] const text::TextBox& box) {
#ifndef NDEBUG
  TextPlace place{};
  Owned owned{};
  const TextRecord now = text_record(box, place, owned);
  const TextRecord& kept = rec.texts[t];
  bool ok = kept.count == now.count;
  if (ok && now.count != TextRecord::READ) {
    ok = same_bounds(kept.own, now.own) && kept.entry == now.entry && kept.lines == now.lines &&
         same_rect(rec.places[t].rect, place.rect) && same_edges(rec.places[t].all, place.all);
    for (std::size_t k = 0; ok && k < now.count; ++k)
      ok = rec.owned[t][k].owner == owned[k].owner && same_edges(rec.owned[t][k].edges, owned[k].edges);
  }
  PEL_ASSERT(ok);
#endif
}

// Each chunk of `list` whose stamp differs from the one in `stamps` has its elements' records
// made again (`make(i, end of its chunk)`) and the new stamp kept; a Debug build checks the
// records of the chunks kept (`check(i)`).
template <class T, class Check, class Make>
void refresh_chunks(const layout::SharedList<T>& list, std::vector<std::uint64_t>& stamps, [[maybe_unused]] Check check,
                    Make make) {
  constexpr std::size_t N = layout::SharedList<T>::CHUNK_SIZE;
  for (std::size_t c = 0; c < stamps.size(); ++c) {
    const std::uint64_t stamp = list.stamp(c);
    const std::size_t last = std::min(list.size(), (c + 1) * N);
    if (stamps[c] == stamp) {
#ifndef NDEBUG
      for (std::size_t i = c * N; i < last; ++i) check(i);
#endif
      continue;
    }
    for (std::size_t i = c * N; i < last; ++i) make(i, last);
    stamps[c] = stamp;
  }
}

// The records of the base layout brought up to date: a chunk whose stamp is the one its records
// were made at keeps them.
void refresh_records(PaintIndex::Records& rec, const layout::LayoutTree& base) {
  const std::size_t nb = base.boxes.size(), nt = base.text_boxes.size();
  rec.boxes.resize(nb);
  rec.ups.resize(nb);
  rec.ends.resize(nb);
  rec.texts.resize(nt);
  rec.places.resize(nt);
  rec.owned.resize(nt);
  rec.box_stamps.resize(base.boxes.chunks(), 0);
  rec.text_stamps.resize(base.text_boxes.chunks(), 0);
  refresh_chunks(base.boxes, rec.box_stamps, [&](std::size_t i) { check_box_record(rec, i, base.boxes[i]); },
                 [&](std::size_t i, std::size_t last) {
                   if (i + AHEAD < last) ask_style(base.boxes[i + AHEAD]);
                   const layout::LayoutBox& box = base.boxes[i];
                   rec.boxes[i] = box_record(box);
                   rec.ups[i] = parent_of(box);
                   rec.ends[i] = static_cast<std::uint32_t>(box.end);
                 });
  refresh_chunks(base.text_boxes, rec.text_stamps,
                 [&](std::size_t t) { check_text_record(rec, t, base.text_boxes[t]); },
                 [&](std::size_t t, std::size_t last) {
                   if (t + AHEAD < last) ask_box(base.text_boxes[t + AHEAD]);
                   rec.texts[t] = text_record(base.text_boxes[t], rec.places[t], rec.owned[t]);
                 });
}

// A text's reach from its record (the text as the base layout holds it, shared with the frame):
// what text_reach gives for a text box whose lines' ink was gathered and that has no marks. (The
// second pass gives each mark to the frame's text box as well as to the paint geometry, and so
// does PaintGeom::identity, so a text the frame shares has none in the geometry either.)
[[gnu::always_inline]] inline void record_reach(const Sources& p, const PaintIndex::Records& rec, std::size_t t,
                                                std::vector<Bounds>& reach) {
  const layout::base::PaintGeom& geom = p.geom;
  const std::size_t n = reach.size();
  const TextRecord& r = rec.texts[t];
  auto add = [&](std::size_t owner, const Bounds& b) __attribute__((always_inline)) {
    if (owner < n) widen(reach[owner], b);
  };
  const bool moved = t < geom.text_offsets.size() && geom.text_offsets[t] != std::pair<std::int32_t, std::int32_t>{0, 0};
  if (!moved) {
    add(r.entry, r.own);
    for (std::size_t k = 0; k < r.count; ++k) add(rec.owned[t][k].owner, bounds(rec.owned[t][k].edges));
  } else {
    const float dx = static_cast<float>(geom.text_offsets[t].first) / p.scale;
    const float dy = static_cast<float>(geom.text_offsets[t].second) / p.scale;
    Rect rect = rec.places[t].rect;
    rect.x -= dx;
    rect.y -= dy;
    add(r.entry, edges(rect));
    auto shift = [&](const Bounds& e) { return Bounds{e.x0 - dx, e.y0 - dy, e.x1 - dx, e.y1 - dy}; };
    add(r.entry, shift(bounds(rec.places[t].all)));
    for (std::size_t k = 0; k < r.count; ++k) add(rec.owned[t][k].owner, shift(bounds(rec.owned[t][k].edges)));
  }
#ifndef NDEBUG
  PEL_ASSERT(t >= geom.marks.size() || geom.marks[t].empty());
#endif
}

}  // namespace

PaintIndex index_frame(const layout::LayoutTree& layout, const FrameSource* source, float scale) {
  PaintIndex ix;
  index_frame(ix, layout, source, scale);
  return ix;
}

void index_frame(PaintIndex& p, const layout::LayoutTree& layout, const FrameSource* source, float scale) {
  if (!std::isfinite(scale) || !(scale > 0)) scale = 1.0f;
  layout::base::PaintGeom identity;
  if (!source) identity = layout::base::PaintGeom::identity(layout);
  const layout::LayoutTree& base = source ? source->base.tree : layout;
  const layout::base::PaintGeom& geom = source ? source->geom : identity;
  const std::size_t n = layout.boxes.size();
  if (base.boxes.size() < n) throw std::out_of_range("index_frame: the base layout has fewer boxes than the frame");

  // Until the build is done the index matches no tree (paint_target builds its own then).
  p.boxes = p.texts = SIZE_MAX;
  p.scale = scale;
  // Offsets only where some box has one (a page that does not scroll has none).
  std::int32_t any_offset = 0;
  for (const auto& [x, y] : geom.box_offsets) any_offset |= x | y;
  p.offsets.clear();
  if (any_offset != 0) {
    p.offsets.resize(geom.box_offsets.size());
    for (std::size_t i = 0; i < geom.box_offsets.size(); ++i)
      p.offsets[i] = {geom.box_offsets[i].first, geom.box_offsets[i].second};
  }
  const Sources src{layout, base, geom, scale, p.offsets};

  refresh_records(p.records, base);
  const PaintIndex::Records& rec = p.records;
  constexpr std::size_t BC = layout::SharedList<layout::LayoutBox>::CHUNK_SIZE;
  constexpr std::size_t TC = layout::SharedList<text::TextBox>::CHUNK_SIZE;

  p.lifted.assign(n, false);
  for (const auto t : layout.top_layer)
    if (t < n) p.lifted[t] = true;
  for (const auto& a : layout.anchored)
    if (a.box_index < n) p.lifted[a.box_index] = true;

  // One walk over the boxes' records: inline groups, whether any box is translucent, and where
  // each box can paint (the frame's box and the base box moved by its offset), its reach to be. A
  // box the frame does not share with the base layout (the second pass moved it) is read. The
  // groups are listed from the first box that opens one on (no box before it is in one).
  p.box_groups.clear();
  std::vector<Bounds>& reach = p.reach;
  reach.resize(n);
  // The tree's shape: the base layout's, which the second pass keeps (when a frame's box says
  // otherwise, or the frame has fewer boxes, the frame's own is gathered below).
  bool own_shape = n != base.boxes.size();
  bool any_group = false, translucent = false;
  bool shared = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % BC == 0) shared = &base == &layout || layout.boxes.shares(base.boxes, i);
    const BoxRecord& at_base = rec.boxes[i];
    BoxRecord frame_record;
    const BoxRecord* own = &at_base;
    std::uint32_t parent = rec.ups[i];
    if (!shared) {
      const layout::LayoutBox& box = layout.boxes[i];
      frame_record = box_record(box);
      own = &frame_record;
      parent = parent_of(box);
      if (parent != rec.ups[i] || box.end != rec.ends[i]) own_shape = true;
    }
    const BoxRecord& b = *own;
    if (b.flags & BoxRecord::TRANSLUCENT) translucent = true;
    if (b.flags & BoxRecord::FRAGMENTS) {
      if (b.flags & BoxRecord::BELOW_ONE) {
        if (!any_group) p.box_groups.assign(n, std::nullopt);
        p.box_groups[i] = i;
        any_group = true;
      } else if (any_group && parent != NO_PARENT) {
        p.box_groups[i] = p.box_groups.at(parent);
      }
    }
    reach[i] = edges(b.ink);
    const DeviceOffset off = src.offset_of(i);
    // A box the frame shares with the base layout and that did not move adds nothing more.
    if (shared && off.x == 0 && off.y == 0) continue;
    Rect moved = at_base.ink;
    moved.x -= static_cast<float>(off.x) / scale;
    moved.y -= static_cast<float>(off.y) / scale;
    widen(reach[i], edges(moved));
  }
  p.any_group = any_group;
  if (own_shape) {
    p.scratch.ups.resize(n);
    p.scratch.ends.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      p.scratch.ups[i] = parent_of(layout.boxes[i]);
      p.scratch.ends[i] = static_cast<std::uint32_t>(layout.boxes[i].end);
    }
  }
  const std::vector<std::uint32_t>& ups = own_shape ? p.scratch.ups : rec.ups;
  const std::vector<std::uint32_t>& ends = own_shape ? p.scratch.ends : rec.ends;

  // One walk over the texts: their reach, and the box of each that has lines (counted at the
  // box, text_start[b]). A text the frame shares with the base layout is read from its record
  // where it has one.
  constexpr std::uint32_t NO_LINES = UINT32_MAX;
  const std::size_t nt = layout.text_boxes.size();
  const std::size_t base_texts = base.text_boxes.size();
  std::vector<std::uint32_t>& owner_of = p.scratch.owner_of;
  owner_of.resize(nt);
  p.text_start.assign(n + 1, 0);
  const auto count_text = [&](std::size_t box) {
    if (box >= n) throw std::out_of_range("index_frame: a text of no box");
    ++p.text_start[box];
  };
  bool texts_shared = true;
  for (std::size_t t = 0; t < nt; ++t) {
    if (t % TC == 0) texts_shared = &base == &layout || layout.text_boxes.shares(base.text_boxes, t);
    if (t < base_texts && texts_shared && rec.texts[t].count != TextRecord::READ) {
      const TextRecord& r = rec.texts[t];
      check_ink(base.text_boxes[t]);
      owner_of[t] = r.lines ? r.entry : NO_LINES;
      if (r.lines) count_text(r.entry);
      record_reach(src, rec, t, reach);
      continue;
    }
    if (t + AHEAD < nt) ask_lines(src.frame_text(t + AHEAD));
    const auto& tb = layout.text_boxes[t];
    const bool lines = tb.ink.gathered() ? tb.ink.lines : !tb.lines.empty();
    owner_of[t] = lines ? tb.entry : NO_LINES;
    if (lines) count_text(tb.entry);
    text_reach(src, t, reach);
  }
  auto caret_reach = [&](const layout::Caret& c) {
    if (c.box_index < n) widen(reach[c.box_index], edges(Rect{c.x, c.y, c.width, c.height}));
  };
  if (layout.caret) caret_reach(*layout.caret);
  for (const auto& c : layout.carets) caret_reach(c);
  for (std::size_t i = n; i-- > 0;)
    if (!p.lifted[i] && ups[i] < n) widen(reach[ups[i]], reach[i]);

  // Texts by box, counted above and placed here, in order: each box's count becomes the end of its
  // texts, and placing them from the last back leaves it at their start.
  for (std::size_t i = 1; i <= n; ++i) p.text_start[i] += p.text_start[i - 1];
  p.text_list.resize(p.text_start[n]);
  for (std::size_t t = owner_of.size(); t-- > 0;)
    if (owner_of[t] != NO_LINES) p.text_list[--p.text_start[owner_of[t]]] = t;

  p.group_texts.clear();
  if (any_group) {
    p.group_texts.assign(n, std::nullopt);
    std::vector<std::vector<std::size_t>> owned(n);
    for (std::size_t t = 0; t < layout.text_boxes.size(); ++t)
      if (!layout.text_boxes[t].is_control) owned.at(layout.text_boxes[t].entry).push_back(t);
    for (std::size_t k = 0; k < n; ++k) {
      if (p.group_of(k) != k) continue;
      std::optional<std::size_t> u = layout.boxes[k].parent;
      while (u && !layout.boxes[*u].fragments.empty()) u = layout.boxes[*u].parent;
      if (!u) continue;
      const auto& list = owned[*u];
      const auto it = std::upper_bound(list.begin(), list.end(), k, [&](std::size_t key, std::size_t t) {
        return key < layout.text_boxes[t].entry_end;
      });
      if (it != list.end()) p.group_texts[k] = *it;
    }
  }

  p.ink.clear();
  if (translucent) {
    std::vector<Bounds> ink(n);
    // Where each box can paint on the target: the base box moved by its device offset (the
    // frame's texts and carets are there already).
    for (std::size_t i = 0; i < n; ++i) {
      Rect r = rec.boxes[i].ink;
      const DeviceOffset o = src.offset_of(i);
      r.x -= static_cast<float>(o.x) / scale;
      r.y -= static_cast<float>(o.y) / scale;
      ink[i] = edges(r);
    }
    for (const auto& tb : layout.text_boxes) {
      // (The gathered ink holds a control's selection, which a box's ink here does not.)
      if (tb.ink.gathered() && !(tb.control && !tb.control->selection_rects.empty())) {
        check_ink(tb);
        widen(ink.at(tb.entry), bounds(tb.ink.all));
        for (std::size_t k = 0; k < tb.ink.count; ++k) widen(ink.at(tb.ink.owners[k]), bounds(tb.ink.of[k]));
      } else {
        for (const auto& line : tb.lines) {
          const Bounds li = edges(text::line_ink(line));
          widen(ink.at(tb.entry), li);
          each_owner(line, [&](unsigned owner) { widen(ink.at(owner), li); });
          for (const auto& u : line.underlines) widen(ink.at(u.entry), edges(Rect{u.x, u.y, u.width, u.thickness}));
        }
      }
      for (const auto& m : tb.marks) widen(ink.at(m.owner), edges(m.rect));
    }
    auto caret_ink = [&](const layout::Caret& c) {
      widen(ink.at(c.box_index), edges(Rect{c.x, c.y, c.width, c.height}));
    };
    if (layout.caret) caret_ink(*layout.caret);
    for (const auto& c : layout.carets) caret_ink(c);
    for (std::size_t i = n; i-- > 0;)
      if (!p.lifted[i] && ups[i] < n) widen(ink.at(ups[i]), ink[i]);
    p.ink.resize(n);
    for (std::size_t i = 0; i < n; ++i) p.ink[i] = css(ink[i]);
  }

  p.kids_of.assign(n, PaintIndex::NO_KIDS);
  std::vector<std::uint32_t>& kids = p.scratch.kids;
  std::size_t trees = 0;
  for (std::size_t i = 0; i < n; ++i) {
    kids.clear();
    for (std::size_t c = i + 1; c < ends[i]; c = ends.at(c)) kids.push_back(static_cast<std::uint32_t>(c));
    if (kids.size() < KID_TREE_FROM) continue;
    p.kids_of[i] = static_cast<std::uint32_t>(trees);
    if (trees == p.kids.size()) p.kids.emplace_back();
    kid_tree(p.kids[trees++], kids, p);
  }
  p.kids.resize(trees);
  p.boxes = n;
  p.texts = layout.text_boxes.size();
}

PaintStats paint_target(const layout::LayoutTree& layout, const FrameSource* source, text::TextSystem* text,
                        std::span<raster::Pixel> target, std::uint32_t width, std::uint32_t height,
                        clip::MaskCache& masks, const std::vector<IntRect>* damage, float scale, std::size_t prewarm,
                        CompositionSink* builder, std::uint64_t group_byte_cap) {
  if (!std::isfinite(scale) || !(scale > 0)) scale = 1.0f;
  layout::base::PaintGeom identity;
  if (!source) identity = layout::base::PaintGeom::identity(layout);
  const layout::LayoutTree& base = source ? source->base.tree : layout;
  const layout::base::PaintGeom& geom = source ? source->geom : identity;
  PEL_ASSERT(builder || target.size() >= std::size_t{width} * height);

  Painter p(raster::Canvas{builder ? std::span<raster::Pixel>() : target, width, height, false, nullptr}, masks, scale);
  p.builder = builder;
  if (builder) builder->begin_frame(p.canvas);
  p.layout = &layout;
  p.base = &base;
  p.geom = &geom;
  p.base_texts = base.text_boxes.size();
  p.paddings = source && source->base.paddings.size() == base.boxes.size() ? &source->base.paddings : nullptr;
  p.text = text;
  p.group_byte_cap = group_byte_cap;

  const std::vector<IntRect> whole{IntRect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)),
                                           static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX))}};
  const std::vector<IntRect>& rects = damage ? *damage : whole;
  const std::size_t n = layout.boxes.size();

  // An opaque root that covers the target needs no backdrop.
  bool covers = false;
  if (n > 0) {
    const auto& root = layout.boxes[0];
    const auto& s = root.style();
    const IntRect d = Painter::dev(root.rect, scale);
    covers = s.background_color.a == 255 && s.opacity >= 1 && s.border_radius == 0 &&
             s.visibility != style::Visibility::Hidden && root.fragments.empty() && s.box_shadow.empty() && d.x0 < 1 &&
             d.y0 < 1 && std::int64_t{d.x1} >= std::int64_t{width} && std::int64_t{d.y1} >= std::int64_t{height};
  }


  const PaintIndex* given = source ? source->index : nullptr;
  PaintIndex built;
  if (!given || given->scale != scale || given->boxes != n || given->texts != layout.text_boxes.size()) {
    built = index_frame(layout, source, scale);
    given = &built;
  }
  const PaintIndex& ix = *given;
  p.index = &ix;
  p.any_group = ix.any_group;
  p.box_offsets = ix.offsets;

  const std::uint64_t bands_before = masks.shadows().misses;
  const std::uint64_t glyph_misses_before = text ? text->glyph_cache().misses() : 0;
  for (const IntRect& r : rects) {
    p.painted_runs.clear();
    const std::int64_t w = std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0);
    const std::int64_t h = std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0);
    p.stats.pixels += static_cast<std::uint64_t>(w * h);
    // Never write outside the target, whatever the damage says.
    const IntRect inside = r.intersect(IntRect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)),
                                               static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX))});
    if (inside.empty()) continue;
    const clip::Clip root{{}, inside};
    if (!covers) raster::fill(p.canvas, root, inside, raster::FillShape::plain(), raster::Colour{30, 30, 30, 255});
    const CssRect region{static_cast<float>(r.x0) / scale, static_cast<float>(r.y0) / scale,
                         static_cast<float>(w) / scale, static_cast<float>(h) / scale};
    p.region = region;
    for (std::size_t i = 0; i < n;) i = p.paint_subtree(i, root, 1.0f);
    p.region = region;
    for (const auto t : layout.top_layer) {
      if (const auto& c = layout.boxes.at(t).style().backdrop_color) {
        const std::uint32_t packed = c->r | c->g << 8 | c->b << 16 | std::uint32_t{c->a} << 24;
        p.fill_rect(CssRect{0, 0, static_cast<float>(width) / scale, static_cast<float>(height) / scale}, 0, 0, packed,
                    root, 1.0f);
      }
      p.paint_subtree(t, root, 1.0f);
    }
    p.region = region;
    for (const auto& a : layout.anchored) p.paint_subtree(a.box_index, root, 1.0f);
    if (layout.open_popup) {
      p.region = region;
      p.paint_select_popup(*layout.open_popup, root);
    }
  }

  if (builder) builder->flush(p.canvas);
  p.stats.shadow_bands = masks.shadows().misses - bands_before;
  if (prewarm > 0 && text && p.stats.shadow_bands == 0 && text->glyph_cache().misses() == glyph_misses_before)
    warm_up(p, prewarm, static_cast<float>(width), static_cast<float>(height));
  masks.sweep();
  if (text) text->glyph_cache().end_pass();
  return p.stats;
}

}  // namespace ulvo::paint
