// Damage rectangles: the collector's conversion and simplification, merge, touch, and the
// structural comparison of two frames.
#include "ulvo/paint/damage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/support/numeric.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/svg/scene.hpp"
#include "damage_detail.hpp"
#include "owners.hpp"

namespace ulvo::paint::damage {
namespace {

using namespace detail;

using layout::LayoutBox;
using layout::LayoutTree;
using text::Rect;

// Closed intervals: overlapping, sharing an edge or only a corner.
bool touches(const IntRect& a, const IntRect& b) {
  // Comparing with > keeps shared borders inside: {0,0,10,10} and {10,10,20,20} meet at a corner
  // and touch, while {11,0,20,10} misses the first because 11 > 10.
  return !(a.x0 > b.x1 || a.y0 > b.y1 || b.x0 > a.x1 || b.y0 > a.y1);
}

// Orders by left, top, right, bottom. Sorting the final lists with it makes the result independent
// of the order in which rectangles were joined or the maps were walked.
bool lex_less(const IntRect& a, const IntRect& b) {
  return std::tie(a.x0, a.y0, a.x1, a.y1) < std::tie(b.x0, b.y0, b.x1, b.y1);
}

// 4 × covered > 3 × the target. Rectangles lie inside the target, so each area fits in 62 bits;
// the sums are taken wider.
bool too_much(const std::vector<IntRect>& rects, std::int32_t width, std::int32_t height) {
  // The comparison is strict, so exactly three quarters is still accepted. For a 100 × 100 target,
  // 7500 covered pixels give 30000 > 30000, which is false; 7501 give 30004 and tip it over.
  __int128 total = 0;
  for (const IntRect& r : rects) total += area(r);
  const __int128 target = __int128{std::max(width, 0)} * std::max(height, 0);
  return 4 * total > 3 * target;
}

// Scales to device pixels, adds the margin, then clips to the target. Clipping comes last so that
// a margin reaching past an edge is cut off as well. A rectangle wholly outside ends up with x1 <=
// x0 or y1 <= y0 and is dropped, so c.rects holds only non-empty rectangles inside the target.
void add_converted(Collector& c, const Rect& r, std::int32_t margin) {
  IntRect d = convert(r, c.scale, margin);
  d.x0 = std::max(d.x0, 0);
  d.y0 = std::max(d.y0, 0);
  d.x1 = std::min(d.x1, c.width);
  d.y1 = std::min(d.y1, c.height);
  if (d.x1 > d.x0 && d.y1 > d.y0) c.rects.push_back(d);
}

// An offset of zero on both axes does not count as scrolled. The answer covers the whole tree and
// later decides the margin for changed SVG scenes.
bool any_scrolled(const LayoutTree& t) {
  for (const auto& [node, info] : t.scroll_infos)
    if (info.offset.first != 0 || info.offset.second != 0) return true;
  return false;
}

// Compares what the tree keeps about an image beside the box. The two indices may differ, since
// each belongs to its own tree.
bool same_image(const LayoutTree& a, std::size_t ia, const LayoutTree& b, std::size_t ib) {
  const auto fa = a.image_boxes.find(ia);
  const auto fb = b.image_boxes.find(ib);
  if ((fa == a.image_boxes.end()) != (fb == b.image_boxes.end())) return false;
  // The test above has ruled out an entry on one side only, so a missing fa means both are
  // missing: neither box has an image, which counts as equal.
  if (fa == a.image_boxes.end()) return true;
  const auto& x = fa->second;
  const auto& y = fb->second;
  return x.image == y.image && x.padding_top == y.padding_top && x.padding_right == y.padding_right &&
         x.padding_bottom == y.padding_bottom && x.padding_left == y.padding_left;
}

// Compares the binding alone. A newer frame under the same binding leaves the box unchanged here
// and is handled by add_canvas_damage, which can report less than the whole box.
bool same_canvas(const LayoutTree& a, std::size_t ia, const LayoutTree& b, std::size_t ib) {
  const auto fa = a.canvases.find(ia);
  const auto fb = b.canvases.find(ib);
  if ((fa == a.canvases.end()) != (fb == b.canvases.end())) return false;
  return fa == a.canvases.end() || surfaces::canvas::CanvasBox::same_binding(fa->second, fb->second);
}

surfaces::canvas::BoxGeometry geometry_of(const LayoutBox& box) {
  return {{box.rect.x, box.rect.y, box.rect.width, box.rect.height},
          box.border[0], box.border[1], box.border[2], box.border[3]};
}

Rect intersect(const Rect& a, const Rect& b) {
  const float x0 = std::fmax(a.x, b.x), y0 = std::fmax(a.y, b.y);
  const float x1 = std::fmin(a.x + a.width, b.x + b.width), y1 = std::fmin(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// A canvas that shows a newer frame of the same surface through the same view: the parts of the
// frame its surface reported damaged, where they land on the page; all of its content when the
// damage does not reach back to the frame shown last time.
void add_canvas_damage(Collector& c, const LayoutTree& prev, const LayoutTree& cur, std::size_t index,
                       const surfaces::canvas::CanvasBox& now) {
  // The previous canvas is found through the node, because boxes inserted or removed before it
  // shift the index.
  const auto pi = prev.index_of(cur.boxes.at(index).node);
  if (!pi) return;
  const auto before = prev.canvases.find(*pi);
  if (before == prev.canvases.end()) return;
  const surfaces::canvas::CanvasBox& was = before->second;
  // Bound differently: a box change, compared with the boxes.
  if (!surfaces::canvas::CanvasBox::same_binding(was, now)) return;
  // Nothing is added if the previous binding was not ok, or if renderer, surface, generation and
  // sequence all match, which means the same frame is still on show.
  if (!was.binding.ok || (now.binding.ok && was.binding.renderer == now.binding.renderer &&
                          was.binding.surface_id == now.binding.surface_id &&
                          was.binding.generation == now.binding.generation &&
                          was.binding.sequence == now.binding.sequence))
    return;
  if (!now.frame || !now.resolved) return;
  const surfaces::canvas::Rect box = now.content(geometry_of(cur.boxes.at(index)));
  const Rect content{box.x, box.y, box.width, box.height};
  // The rectangles only describe changes made after the consumed sequence. With consumed at 7, a
  // page that last showed frame 7 can use them; one that last showed frame 5 would miss the
  // changes in between, so the whole content is added.
  if (!now.damage.rects || now.damage.rects->empty() || was.binding.sequence < now.damage.consumed) {
    c.add(content);
    return;
  }
  const auto& frame = now.frame->data();
  const auto& v = *now.resolved;
  // Smooth scaling blends neighbouring pixels, so a changed pixel also alters output up to one
  // frame pixel away. Without the extra pixel a stale fringe would stay around the damage.
  const double m = v.view.smooth ? 1 : 0;
  const double fw = frame.width, fh = frame.height;
  for (const surfaces::pixels::PixelRect& d : *now.damage.rects) {
    const double x = d.x, y = d.y;
    // The widened rectangle is held inside the frame: with m = 1, damage at x = 0 with width 4
    // covers 0..5, not -1..5.
    const double x0 = std::clamp(x - m, 0.0, fw), y0 = std::clamp(y - m, 0.0, fh);
    const double x1 = std::clamp(x + d.width + m, 0.0, fw), y1 = std::clamp(y + d.height + m, 0.0, fh);
    // Maps a frame coordinate from the source view (sx, sw) to its place on the page (dx, dw).
    // With sx = 0, sw = 200, dx = 10 and dw = 100, frame x = 50 lands at 10 + 50 · 100 / 200 = 35.
    const auto css_x = [&](double x) { return static_cast<float>(v.dx + (x - v.sx) * v.dw / v.sw); };
    const auto css_y = [&](double y) { return static_cast<float>(v.dy + (y - v.sy) * v.dh / v.sh); };
    const float left = css_x(x0), top = css_y(y0), right = css_x(x1), bottom = css_y(y1);
    // The view may place frame pixels outside the content box, so the result is cut to it first
    // and then to the clip of every ancestor that has one. Damage scrolled or clipped out of sight
    // ends with no positive size and is skipped.
    Rect r = intersect(Rect{left, top, right - left, bottom - top}, content);
    for (std::optional<std::size_t> at = cur.boxes.at(index).parent; at; at = cur.boxes.at(*at).parent)
      if (const auto clip = layout::child_clip(cur, *at)) r = intersect(r, *clip);
    if (r.width > 0 && r.height > 0) c.add(r);
  }
}


// The boxes both frames have, and where they stand among each other. A box that was inserted or
// removed is damaged on its own; the boxes around it then sit at other indices, but as long as
// the order of the boxes both frames have is the same, each paints in the same order relative to
// everything it overlaps, so a box is compared by its place among those boxes rather than by its
// bare index. With no box inserted or removed the two are the same.
struct Survivors {
  std::vector<std::optional<std::size_t>> prev_of;  // current index → previous index
  std::vector<std::size_t> to_cur;                  // previous index → current index, or npos
  // Example: previous boxes A B C, current A X B C. prev_rank is 0 1 2 3 and cur_rank is 0 1 1 2
  // 3. C sits at index 2 before and 3 now, but both have rank 2, so it stands in the same place.
  std::vector<std::size_t> prev_rank, cur_rank;     // boxes of both frames before an index (n + 1)
  bool identity = true;                             // every box at its previous index

  static constexpr std::size_t npos = SIZE_MAX;

  // The previous box index (or end) that stands where the current one does.
  bool same_place(std::size_t prev_index, std::size_t cur_index) const {
    // Also valid for end indices, which may equal the box count; this is why the rank lists have n
    // + 1 entries.
    return rank(prev_rank, prev_index) == rank(cur_rank, cur_index);
  }
  // A box index of the previous tree and one of the current tree naming the same node.
  bool same_box(std::size_t prev_index, std::size_t cur_index) const {
    if (identity) return prev_index == cur_index;
    // A previous index past the end of its tree matches only a current index past the end of the
    // other. For a removed box to_cur holds npos, which matches no index of a current box.
    return prev_index < to_cur.size() ? to_cur[prev_index] == cur_index : cur_index >= cur_rank.size() - 1;
  }

 private:
  // Indices beyond the list are clamped to the last entry, which counts all surviving boxes.
  static std::size_t rank(const std::vector<std::size_t>& ranks, std::size_t i) {
    return ranks[std::min(i, ranks.size() - 1)];
  }
};

Survivors survivors(const LayoutTree& prev, const LayoutTree& cur) {
  Survivors s;
  s.prev_of.resize(cur.boxes.size());
  s.to_cur.assign(prev.boxes.size(), Survivors::npos);
  // Equal sizes are needed as well as equal positions: if boxes were only removed from the end,
  // each current box would still be at its old index.
  s.identity = prev.boxes.size() == cur.boxes.size();
  for (std::size_t i = 0; i < cur.boxes.size(); ++i) {
    const document::NodeId node = cur.boxes[i].node;
    // Tries the same index first, which spares the node lookup for boxes that did not move.
    const auto pi = i < prev.boxes.size() && prev.boxes[i].node == node ? std::optional<std::size_t>{i}
                                                                          : prev.index_of(node);
    s.prev_of[i] = pi;
    if (pi) s.to_cur.at(*pi) = i;
    // An empty pi also compares unequal to i, so an inserted box clears identity too.
    if (pi != i) s.identity = false;
  }
  // Running count: r[i] is the number of surviving boxes before i. It must run after the loop
  // above, since both calls read the finished prev_of and to_cur.
  auto ranks = [](std::size_t n, auto survives) {
    std::vector<std::size_t> r(n + 1);
    for (std::size_t i = 0; i < n; ++i) r[i + 1] = r[i] + (survives(i) ? 1 : 0);
    return r;
  };
  s.cur_rank = ranks(cur.boxes.size(), [&](std::size_t i) { return s.prev_of[i].has_value(); });
  s.prev_rank = ranks(prev.boxes.size(), [&](std::size_t i) { return s.to_cur[i] != Survivors::npos; });
  return s;
}

bool same_scroll_info(const layout::ScrollInfo& a, const layout::ScrollInfo& b, const Survivors& s) {
  if (s.identity) return a == b;
  // Takes over b's index in a copy so that the equality test decides on the other fields only;
  // whether the two indices name the same box is then asked of the survivors. The caret, mark and
  // underline comparisons use the same trick.
  layout::ScrollInfo moved = a;
  moved.box_index = b.box_index;
  return moved == b && s.same_box(a.box_index, b.box_index);
}

template <class T>
bool same_shared(const std::shared_ptr<const std::vector<T>>& a, const std::shared_ptr<const std::vector<T>>& b,
                 auto same) {
  if (a == b) return true;
  // A null list counts as an empty one, so null against an empty vector is equal.
  const std::size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
  if (na != nb) return false;
  for (std::size_t k = 0; k < na; ++k)
    if (!same((*a)[k], (*b)[k])) return false;
  return true;
}

// Text box equality with the box indices it holds (owner, glyph and decoration owners, node
// texts, marks) read through the survivors, and the following box compared by its place.
bool same_text(const text::TextBox& a, const text::TextBox& b, const Survivors& s) {
  // With no box moved the indices can be compared as they are, so plain equality is enough. The
  // field-by-field path below is needed only when indices shifted; a field added to one of these
  // text types must be added there too, or its changes go unnoticed after an insertion.
  if (s.identity) return a == b;
  // The sizes of lines and marks are checked here because the loops below index both sides with
  // the same counter.
  if (!(a.text == b.text && a.control == b.control && a.node == b.node && a.rect == b.rect && a.clip == b.clip &&
        a.colour == b.colour && a.is_control == b.is_control && s.same_box(a.entry, b.entry) &&
        s.same_place(a.entry_end, b.entry_end) && a.lines.size() == b.lines.size() &&
        a.marks.size() == b.marks.size()))
    return false;
  for (std::size_t k = 0; k < a.marks.size(); ++k) {
    text::Mark m = a.marks[k];
    m.owner = b.marks[k].owner;
    if (!(m == b.marks[k]) || !s.same_box(a.marks[k].owner, b.marks[k].owner)) return false;
  }
  const auto node_text = [&](const text::NodeText& x, const text::NodeText& y) {
    return x.offset_map == y.offset_map && x.node == y.node && x.start == y.start && x.end == y.end &&
           s.same_box(x.entry, y.entry);
  };
  if (!same_shared(a.node_texts, b.node_texts, node_text)) return false;
  const auto glyph = [&](const text::PlacedGlyph& x, const text::PlacedGlyph& y) {
    return x.font == y.font && x.position == y.position && x.origin == y.origin && x.node == y.node &&
           x.key == y.key && x.pixel_x == y.pixel_x && x.pixel_y == y.pixel_y && x.colour == y.colour &&
           x.font_size == y.font_size && s.same_box(x.entry, y.entry);
  };
  const auto span = [](const text::GlyphSpan& x, const text::GlyphSpan& y) { return x == y; };
  for (std::size_t k = 0; k < a.lines.size(); ++k) {
    const text::LineBox& x = a.lines[k];
    const text::LineBox& y = b.lines[k];
    if (!(x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height && x.start == y.start &&
          x.end == y.end && x.glyph_offset == y.glyph_offset && x.baseline == y.baseline &&
          x.underlines.size() == y.underlines.size() && same_shared(x.spans, y.spans, span) &&
          same_shared(x.glyphs, y.glyphs, glyph)))
      return false;
    for (std::size_t u = 0; u < x.underlines.size(); ++u) {
      text::UnderlineRun r = x.underlines[u];
      r.entry = y.underlines[u].entry;
      if (!(r == y.underlines[u]) || !s.same_box(x.underlines[u].entry, y.underlines[u].entry)) return false;
    }
  }
  return true;
}

// Two nodes without scroll info are equal; info on one side only is a difference.
bool same_scroll(const LayoutTree& a, const LayoutTree& b, document::NodeId node, const Survivors& s) {
  const auto* x = a.scroll_info(node);
  const auto* y = b.scroll_info(node);
  if (!x || !y) return !x && !y;
  return same_scroll_info(*x, *y, s);
}

bool same_caret(const layout::Caret& a, const layout::Caret& b, const Survivors& s) {
  layout::Caret moved = a;
  moved.box_index = b.box_index;
  return moved == b && s.same_box(a.box_index, b.box_index);
}

// A node's control text and its ordinary text are told apart by the flag, so each is matched with
// its own counterpart in the other frame.
struct TextKey {
  document::NodeId node;
  bool control = false;
  friend bool operator==(const TextKey&, const TextKey&) = default;
};
struct TextKeyHash {
  std::size_t operator()(const TextKey& k) const noexcept {
    // Doubling leaves the lowest bit free for the flag, so the two keys of one node hash
    // differently.
    return document::IdHasher{}(k.node) * 2 + static_cast<std::size_t>(k.control);
  }
};

// Maps each key to its position in text_boxes. emplace does not overwrite, so the first box with a
// given key is the one found.
std::unordered_map<TextKey, std::size_t, TextKeyHash> text_keys(const LayoutTree& t) {
  std::unordered_map<TextKey, std::size_t, TextKeyHash> out;
  out.reserve(t.text_boxes.size());
  for (std::size_t i = 0; i < t.text_boxes.size(); ++i)
    out.emplace(TextKey{t.text_boxes[i].node, t.text_boxes[i].is_control}, i);
  return out;
}

}  // namespace

// ---- Collector ----

void Collector::add(const Rect& rect) { add_converted(*this, rect, 2); }

void Collector::add_box(const LayoutBox& box) {
  // The ink rectangle is grown by one font size on each side. A font size that is negative or not
  // a number fails f >= 0 and becomes 0, so it can neither shrink the rectangle nor spoil its
  // coordinates.
  const Rect ink = ink_rect(box);
  float f = box.style().font_size;
  if (!(f >= 0)) f = 0;
  add(Rect{ink.x - f, ink.y - f, ink.width + 2 * f, ink.height + 2 * f});
}

// Bounds of everything the text can paint: lines, underlines, selection and marks. Empty when
// there is none of these, in which case add_text adds nothing.
std::optional<Rect> text_bounds(const text::TextBox& t) {
  std::optional<Rect> out;
  auto put = [&](const Rect& r) {
    if (out)
      unite_into(*out, r);
    else
      out = r;
  };
  for (const auto& line : t.lines) {
    // line_ink is the grown line rectangle united with its decorations.
    const float m = std::fmax(line.height, text::glyph_size(line));
    // The line grows on every side by its height or its glyph size, whichever is larger: height 20
    // with glyph size 24 adds 24 all round, leaving room for glyphs that reach outside their line.
    put(Rect{line.x - m, line.y - m, line.width + 2 * m, line.height + 2 * m});
    for (const auto& u : line.underlines) put(Rect{u.x, u.y, u.width, u.thickness});
  }
  if (t.control)
    for (const Rect& r : t.control->selection_rects) put(r);
  for (const auto& m : t.marks) put(m.rect);
  return out;
}

void Collector::add_text(const text::TextBox& t) {
  if (const auto r = text_bounds(t)) add(*r);
}

// Joins one touching pair at a time and starts over after each join, because the grown rectangle
// may now touch one that was already passed. It ends when a full pass finds no pair, so no two
// rectangles in the result touch.
std::vector<IntRect> unite_touching_plain(std::vector<IntRect> rects) {
  bool joined = true;
  while (joined) {
    joined = false;
    for (std::size_t i = 0; i < rects.size() && !joined; ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j)
        if (touches(rects[i], rects[j])) {
          rects[i] = bounding(rects[i], rects[j]);
          // Fills the gap with the last element instead of shifting the rest; the order this
          // upsets is restored by the final sort.
          rects[j] = rects.back();
          rects.pop_back();
          joined = true;
          break;
        }
  }
  std::sort(rects.begin(), rects.end(), lex_less);
  return rects;
}

// Rounds of a sweep over x: every pair whose x intervals meet is tested, touching pairs are
// joined through a union-find, and each group becomes its bounding rectangle. A round that
// joins nothing has reached the fixed point (a later join can only come from grown rectangles,
// which the next round sees).
std::vector<IntRect> unite_touching(std::vector<IntRect> rects) {
  std::vector<std::size_t> parent;
  std::vector<std::size_t> order;
  while (rects.size() > 1) {
    const std::size_t n = rects.size();
    parent.resize(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto find = [&](std::size_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    order.resize(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting by left edge lets the inner loop stop at the first rectangle that starts right of
    // a.x1, as all later ones start at least as far right.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rects[a].x0 < rects[b].x0; });
    bool joined = false;
    for (std::size_t k = 0; k < n; ++k) {
      const IntRect& a = rects[order[k]];
      for (std::size_t l = k + 1; l < n && rects[order[l]].x0 <= a.x1; ++l) {
        const IntRect& b = rects[order[l]];
        // The x intervals are known to meet here, so only y is left to test.
        if (b.y0 > a.y1 || a.y0 > b.y1) continue;
        const std::size_t ra = find(order[k]), rb = find(order[l]);
        if (ra == rb) continue;
        // The smaller index becomes the root. Both arguments are roots, so whole groups are
        // linked, not single members.
        parent[std::max(ra, rb)] = std::min(ra, rb);
        joined = true;
      }
    }
    // Example of a second round: {0,0,10,10} and {10,10,20,20} join into {0,0,20,20}. {15,0,18,5}
    // touched neither of them but lies inside the result, so only the next round can take it in.
    if (!joined) break;
    std::vector<IntRect> next;
    // slot maps a group's root to its place in next; the first member met opens the entry and
    // later ones widen it.
    std::vector<std::size_t> slot(n, SIZE_MAX);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t r = find(i);
      if (slot[r] == SIZE_MAX) {
        slot[r] = next.size();
        next.push_back(rects[i]);
      } else {
        next[slot[r]] = bounding(next[slot[r]], rects[i]);
      }
    }
    rects = std::move(next);
  }
  std::sort(rects.begin(), rects.end(), lex_less);
  return rects;
}

// Uses up the collected rectangles. An empty list means nothing changed, whereas nullopt means the
// damage is too large to be worth listing, so callers must keep the two apart.
Damage Collector::finish() && {
  if (rects.empty()) return std::vector<IntRect>{};
  std::vector<IntRect> out = unite_touching(std::move(rects));
  // Seven or more separate rectangles collapse into their common bounding rectangle. This runs
  // before the area test, since the bounding rectangle can cover far more than its parts and may
  // push the result to nullopt.
  if (out.size() >= 7) {
    IntRect all = out[0];
    for (const IntRect& r : out) all = bounding(all, r);
    out = {all};
  }
  if (too_much(out, width, height)) return std::nullopt;
  std::sort(out.begin(), out.end(), lex_less);
  return out;
}

// ---- merge and touch ----

Damage merge(std::vector<IntRect> rects, std::int32_t width, std::int32_t height) {
  std::vector<IntRect> list;
  list.reserve(rects.size());
  for (IntRect r : rects) {
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, width);
    r.y1 = std::min(r.y1, height);
    if (r.x1 > r.x0 && r.y1 > r.y0) list.push_back(r);
  }
  // Greedy: each turn joins the pair whose bounding rectangle adds the fewest pixels that neither
  // covers, until the cheapest join costs too much.
  while (list.size() >= 2) {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    std::size_t bi = 0, bj = 1;
    for (std::size_t i = 0; i < list.size(); ++i)
      for (std::size_t j = i + 1; j < list.size(); ++j) {
        // The intersection is added back because subtracting both areas removes the shared pixels
        // twice. On a tie the strict comparison keeps the earlier pair.
        const std::int64_t waste =
            area(bounding(list[i], list[j])) + area(list[i].intersect(list[j])) - area(list[i]) - area(list[j]);
        if (waste < best) {
          best = waste;
          bi = i;
          bj = j;
        }
      }
    // Joins while the waste is at most an eighth of the two areas. Two 10 × 10 squares 2 apart
    // waste 220 - 200 = 20 <= 25 and are joined; 3 apart they waste 30 and stay separate. With 13
    // or more rectangles the cheapest pair is joined whatever it costs, so at most 12 can remain
    // apart.
    if (best > (area(list[bi]) + area(list[bj])) / 8 && list.size() < 13) break;
    list[bi] = bounding(list[bi], list[bj]);
    list[bj] = list.back();
    list.pop_back();
  }
  if (too_much(list, width, height)) return std::nullopt;
  std::sort(list.begin(), list.end(), lex_less);
  return list;
}

// Uses the same margin as Collector::add but does not clip to a target, so the result may have
// negative coordinates.
IntRect touch(const Rect& rect, float scale) { return convert(rect, scale, 2); }

// ---- The frame comparison ----

Damage damage(const LayoutTree& prev, const LayoutTree& cur, std::uint32_t width, std::uint32_t height, float scale) {
  // Top and anchored layers: a change there is not localised.
  if (prev.top_layer.size() != cur.top_layer.size()) return std::nullopt;
  // The layers are compared by node, in order, since box indices may shift between frames.
  for (std::size_t i = 0; i < cur.top_layer.size(); ++i)
    if (prev.boxes.at(prev.top_layer[i]).node != cur.boxes.at(cur.top_layer[i]).node) return std::nullopt;
  if (prev.anchored != cur.anchored) return std::nullopt;

  Collector c;
  // The collector works in signed pixels; larger sizes are held at INT32_MAX so they do not turn
  // negative.
  c.width = static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX));
  c.height = static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX));
  c.scale = scale;

  // SVG scenes.
  const bool scrolled[2] = {any_scrolled(prev), any_scrolled(cur)};
  auto scene_changed = [&](document::NodeId node) {
    const auto a = prev.scenes.find(node);
    const auto b = cur.scenes.find(node);
    if ((a == prev.scenes.end()) != (b == cur.scenes.end())) return true;
    // Different pointers are not yet a change: two scenes with equal content count as the same.
    return a->second != b->second && !(a->second && b->second && *a->second == *b->second);
  };
  // Adds the scene's box from each frame that has the scene, so both the old and the new place are
  // repainted. Returns false if a scene has no box to locate it, and the whole comparison then
  // gives up.
  auto scene_rects = [&](document::NodeId node) {
    const LayoutTree* trees[2] = {&prev, &cur};
    for (int k = 0; k < 2; ++k) {
      if (!trees[k]->scenes.count(node)) continue;
      const LayoutBox* box = trees[k]->get(node);
      if (!box) return false;
      add_converted(c, box->range_rect(), scrolled[k] ? 2 : 0);
    }
    return true;
  };
  for (const auto& [node, scene] : prev.scenes)
    if (scene_changed(node) && !scene_rects(node)) return std::nullopt;
  for (const auto& [node, scene] : cur.scenes)
    if (!prev.scenes.count(node) && !scene_rects(node)) return std::nullopt;

  // Canvases that show another frame of the same surface.
  for (const auto& [index, canvas] : cur.canvases)
    if (canvas.visible && index < cur.boxes.size()) add_canvas_damage(c, prev, cur, index, canvas);

  // Boxes.
  std::vector<std::pair<std::size_t, std::size_t>> prev_ranges, cur_ranges;
  // Boxes of the top and anchored layers by current index; a change to one of them ends the
  // comparison below.
  std::unordered_set<std::size_t> top(cur.top_layer.begin(), cur.top_layer.end());
  for (const auto& a : cur.anchored) top.insert(a.box_index);
  const Survivors order = survivors(prev, cur);
  if (prev.boxes.empty()) {
    for (const LayoutBox& b : cur.boxes) c.add_box(b);
  } else {
    for (std::size_t i = 0; i < cur.boxes.size(); ++i) {
      const LayoutBox& b = cur.boxes[i];
      const auto pi = order.prev_of[i];
      if (!pi) {
        c.add_box(b);
        continue;
      }
      const LayoutBox& a = prev.boxes.at(*pi);
      // Parents are compared by node because their indices may have shifted.
      const bool same_parent = a.parent.has_value() == b.parent.has_value() &&
                               (!a.parent || prev.boxes.at(*a.parent).node == cur.boxes.at(*b.parent).node);
      // An insertion inside a box does not by itself mark that box. If A B C becomes A X B C with
      // all under A, A's end goes from 3 to 4, but both ends have rank 3.
      const bool unchanged = order.same_place(*pi, i) && order.same_place(a.end, b.end) && same_parent &&
                             a.rect == b.rect && a.border == b.border && a.control == b.control &&
                             a.fragments == b.fragments &&
                             (a.shared_style() == b.shared_style() || a.style() == b.style()) &&
                             same_scroll(prev, cur, b.node, order) && same_image(prev, *pi, cur, i) &&
                             same_canvas(prev, *pi, cur, i);
      if (unchanged) continue;
      if (top.count(i)) return std::nullopt;
      // Both are needed: the old box to erase what it painted, the new one to paint it.
      c.add_box(a);
      c.add_box(b);
      // Opacity and visibility changes reach beyond the box itself, so every box of the subtree,
      // index up to end, is added from both frames. The ranges are kept for the text pass, where a
      // text may be equal in itself and still look different.
      if (a.style().opacity != b.style().opacity || hidden(a) != hidden(b)) {
        for (std::size_t k = *pi; k < a.end && k < prev.boxes.size(); ++k) c.add_box(prev.boxes[k]);
        for (std::size_t k = i; k < b.end && k < cur.boxes.size(); ++k) c.add_box(cur.boxes[k]);
        prev_ranges.emplace_back(*pi, a.end);
        cur_ranges.emplace_back(i, b.end);
      }
    }
    // Boxes that only the previous frame has were not met in the loop above and are erased here.
    for (std::size_t k = 0; k < prev.boxes.size(); ++k)
      if (order.to_cur[k] == Survivors::npos) c.add_box(prev.boxes[k]);
  }

  // Texts.
  auto in_ranges = [](const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t k) {
    for (const auto& [lo, hi] : ranges)
      if (k >= lo && k < hi) return true;
    return false;
  };
  auto touches_ranges = [&](const text::TextBox& t, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    for (const auto& line : t.lines) {
      if (owners::any_owner(line, [&](unsigned owner) { return in_ranges(ranges, owner); })) return true;
      for (const auto& u : line.underlines)
        if (in_ranges(ranges, u.entry)) return true;
    }
    return false;
  };
  const auto prev_keys = text_keys(prev);
  const auto cur_keys = text_keys(cur);
  for (const text::TextBox& t : cur.text_boxes) {
    const auto found = prev_keys.find(TextKey{t.node, t.is_control});
    if (found == prev_keys.end()) {
      c.add_text(t);
      continue;
    }
    const text::TextBox& p = prev.text_boxes[found->second];
    // Both range lists are filled together, so testing one for emptiness covers both. Each text is
    // tested against the ranges of its own tree.
    if (!same_text(p, t, order) ||
        (!cur_ranges.empty() && (touches_ranges(t, cur_ranges) || touches_ranges(p, prev_ranges)))) {
      c.add_text(p);
      c.add_text(t);
    }
  }
  for (const text::TextBox& p : prev.text_boxes)
    if (!cur_keys.count(TextKey{p.node, p.is_control})) c.add_text(p);

  // Carets.
  if (prev.caret.has_value() != cur.caret.has_value() || (prev.caret && !same_caret(*prev.caret, *cur.caret, order))) {
    if (prev.caret) c.add(caret_rect(*prev.caret));
    if (cur.caret) c.add(caret_rect(*cur.caret));
  }
  // Carets are compared by position in the list; one difference, or another count, adds all carets
  // of both frames.
  bool same_carets = prev.carets.size() == cur.carets.size();
  for (std::size_t k = 0; same_carets && k < cur.carets.size(); ++k)
    same_carets = same_caret(prev.carets[k], cur.carets[k], order);
  if (!same_carets) {
    for (const auto& k : prev.carets) c.add(caret_rect(k));
    for (const auto& k : cur.carets) c.add(caret_rect(k));
  }

  // Popups.
  bool same_map = prev.popups.size() == cur.popups.size();
  // With equal sizes, finding each previous popup unchanged in the current map proves the maps
  // equal, so no second pass is needed.
  for (const auto& [node, p] : prev.popups) {
    if (!same_map) break;
    const auto f = cur.popups.find(node);
    same_map = f != cur.popups.end() && p == f->second;
  }
  if (!same_map) {
    for (const auto& [node, p] : prev.popups) c.add(p.rect);
    for (const auto& [node, p] : cur.popups) c.add(p.rect);
  }
  if (prev.open_popup.has_value() != cur.open_popup.has_value() ||
      (prev.open_popup && *prev.open_popup != *cur.open_popup)) {
    // The extent includes outer shadows, so the shadow of a closed or moved popup is erased too.
    if (prev.open_popup) c.add(popup_extent(*prev.open_popup));
    if (cur.open_popup) c.add(popup_extent(*cur.open_popup));
  }

  return std::move(c).finish();
}

}  // namespace ulvo::paint::damage
