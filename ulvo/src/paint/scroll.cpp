// Scroll blits: the viewports whose content only moved are shifted in the retained pixels; what
// the shift cannot produce (strips that come into view, corners, bars, painting that stays put,
// the backdrop) is named for repainting.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "damage_detail.hpp"
#include "owners.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/damage.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/paint/replaced.hpp"
#include "ulvo/svg/scene.hpp"

namespace ulvo::paint::damage {
namespace {

using namespace detail;
using layout::LayoutTree;
using Pair = std::pair<std::int32_t, std::int32_t>;

// Together with MAX this makes the unbounded rectangle that clipped_by starts from.
constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();

// An index past the end of the offsets counts as not displaced, so the lookup needs no bounds
// check by its callers.
Pair offset_at(Offsets offsets, std::size_t i) { return i < offsets.size() ? offsets[i] : Pair{0, 0}; }

// The shift is subtracted, since scrolling forward moves content towards the origin: with dy = 30,
// rows 100 to 110 become rows 70 to 80. The additions saturate, so very large rectangles clamp at
// the int32 limits and do not wrap.
IntRect moved(const IntRect& r, std::int32_t dx, std::int32_t dy) {
  return {platform::saturating_add(r.x0, -dx), platform::saturating_add(r.y0, -dy), platform::saturating_add(r.x1, -dx),
          platform::saturating_add(r.y1, -dy)};
}

IntRect minus(const IntRect& r, Pair o) { return moved(r, o.first, o.second); }

std::int32_t nearest(float v) { return platform::saturating_round<std::int32_t>(v); }

// The box and its ancestors, nearest first.
std::vector<std::size_t> chain_of(const LayoutTree& t, std::size_t b) {
  // The box itself comes first; scroll_shift and backdrop_spots both count the scroller as part of
  // its own chain.
  std::vector<std::size_t> out{b};
  for (auto p = t.boxes.at(b).parent; p; p = t.boxes.at(*p).parent) out.push_back(*p);
  return out;
}

// The text's touch cut by the child clips of its owner and the owner's ancestors.
std::optional<IntRect> clipped_text(float s, const LayoutTree& t, const text::TextBox& tb) {
  // The walk starts at the owner, not at its parent as in clipped_by, because a box's child clip
  // cuts the text it owns. Text without bounds gives nullopt, and text whose entry is no valid box
  // index is returned uncut.
  auto r = text_touch(s, tb);
  if (!r) return r;
  if (tb.entry >= t.boxes.size()) return r;
  for (std::optional<std::size_t> a = tb.entry; a; a = t.boxes.at(*a).parent)
    if (const auto clip = layout::child_clip(t, *a)) *r = r->intersect(convert(*clip, s, 2));
  return r;
}

// Collects the repaint rectangles for one scrolled box. It appends straight to the result's list
// through the reference, and dx, dy are the device pixel deltas that the blit of the clip uses.
struct Shift {
  std::vector<IntRect>& rects;
  IntRect clip;
  std::int32_t dx = 0, dy = 0;

  void put(const IntRect& r) {
    if (!r.empty()) rects.push_back(r);
  }
  // At the rectangle and where the blit takes what was there.
  void in_clip(const IntRect& r) {
    // Something that stays put while the pixels shift leaves two wrong places: its own, now
    // covered by shifted content, and the one its old pixels were carried to. With dy = 30, an
    // item on rows 100 to 110 also spoils rows 70 to 80.
    put(r.intersect(clip));
    put(moved(r, dx, dy).intersect(clip));
  }
  // The blit reads only pixels inside the clip, so a rectangle wholly outside it cannot have been
  // carried anywhere and is dropped before its moved copy is considered.
  void in_clip_meeting(const IntRect& r) {
    if (r.intersect(clip).empty()) return;
    in_clip(r);
  }
};

}  // namespace

std::optional<IntRect> text_touch(float scale, const text::TextBox& t) {
  const auto r = text_bounds(t);
  if (!r) return std::nullopt;
  return touch(*r, scale);
}

// An outline counts only if it has a style, a positive width and a colour with some alpha. The
// colour falls back to the text colour, and the negated comparison also turns away a NaN width.
bool is_outlined(const layout::SharedList<layout::LayoutBox>& boxes, std::size_t i) {
  const auto& s = boxes.at(i).style();
  if (s.outline_style == style::OutlineStyle::None || !(s.outline_width > 0)) return false;
  return s.outline_color.value_or(s.color).a > 0;
}

// Device rectangle through which a box shows its content: the base layout position minus the box's
// accumulated offset. The scroll viewport is used only when the node's scroll info belongs to this
// very box and the control kind is not 3; otherwise it is the padding box, with each side clamped
// at zero when the borders are wider than the box.
IntRect port(float s, const layout::base::BaseLayout& base, Offsets offsets, std::size_t i) {
  const layout::LayoutBox& b = base.tree.boxes.at(i);
  text::Rect r;
  const layout::ScrollInfo* info = base.tree.scroll_info(b.node);
  if (b.control.kind == 3 || !info || info->box_index != i) {
    r = {b.rect.x + b.border[3], b.rect.y + b.border[0], std::max(b.rect.width - b.border[3] - b.border[1], 0.0f),
         std::max(b.rect.height - b.border[0] - b.border[2], 0.0f)};
  } else {
    r = info->viewport;
  }
  return minus(dev(CssRect{r.x, r.y, r.width, r.height}, s), offset_at(offsets, i));
}

// Intersects the child clips of the ancestors only, since a box's own child clip does not cut its
// own ink. Without a clipping ancestor the result stays unbounded.
IntRect clipped_by(float s, const LayoutTree& t, std::size_t i) {
  IntRect out{MIN, MIN, MAX, MAX};
  for (auto a = t.boxes.at(i).parent; a; a = t.boxes.at(*a).parent)
    if (const auto clip = layout::child_clip(t, *a)) out = out.intersect(convert(*clip, s, 2));
  return out;
}

// Lists the places inside the clip where painting from boxes and text up to the scroller would
// show up as a displaced pattern if the pixels were shifted. Flat background needs no entry,
// because shifting one colour over itself changes nothing. Returns nullopt when the spots add up
// to half the clip or more.
std::optional<std::vector<IntRect>> backdrop_spots(float s, const layout::SharedList<layout::LayoutBox>& base_boxes,
                                                   std::size_t count, const LayoutTree& cur, Offsets offsets,
                                                   std::size_t b, const IntRect& clip) {
  std::vector<IntRect> spots;
  auto put = [&](const IntRect& r) {
    const IntRect c = r.intersect(clip);
    if (!c.empty()) spots.push_back(c);
  };
  const auto chain = chain_of(cur, b);
  const std::unordered_set<std::size_t> in_chain(chain.begin(), chain.end());
  // Boxes after the scroller are left out here; scroll_shift deals with its descendants and with
  // the boxes that follow its subtree.
  for (std::size_t c = 0; c <= b && c < count; ++c) {
    const layout::LayoutBox& box = cur.boxes.at(c);
    const auto& st = box.style();
    if (!in_chain.count(c)) {
      // A box outside the chain is taken with its whole ink, cut by its ancestors' clips, without
      // looking at what it paints.
      if (!hidden(box) && st.opacity > 0) put(touch(ink_rect(box), s).intersect(clipped_by(s, cur, c)));
      continue;
    }
    if (!(st.opacity > 0)) return std::vector<IntRect>{};
    if (hidden(box)) continue;
    // Images, canvases, controls and boxes with fragments are not plain rectangles of colour, so
    // their whole ink is listed and the finer split below is skipped.
    if (box.control.kind != 0 || cur.image_boxes.count(c) || cur.canvases.count(c) || !box.fragments.empty()) {
      put(touch(ink_rect(box), s));
      continue;
    }
    const layout::LayoutBox& bb = base_boxes.at(c);
    const Pair off = offset_at(offsets, c);
    // B is the border box and P the padding box, both placed as port places them, so their edges
    // agree with the clip.
    const IntRect B = minus(dev(CssRect{bb.rect.x, bb.rect.y, bb.rect.width, bb.rect.height}, s), off);
    const IntRect P = minus(dev(CssRect{bb.rect.x + bb.border[3], bb.rect.y + bb.border[0],
                                        std::max(bb.rect.width - bb.border[3] - bb.border[1], 0.0f),
                                        std::max(bb.rect.height - bb.border[0] - bb.border[2], 0.0f)},
                                s),
                            off);
    // The top and bottom strips take the full width and the side strips only the rows between, so
    // corners are not counted twice in the area total below.
    auto ring = [&](const IntRect& outer, const IntRect& inner) {
      put({outer.x0, outer.y0, outer.x1, inner.y0});
      put({outer.x0, inner.y1, outer.x1, outer.y1});
      put({outer.x0, inner.y0, inner.x0, inner.y1});
      put({inner.x1, inner.y0, outer.x1, inner.y1});
    };
    bool border = false;
    const auto& w = box.border;
    // Widths and colours are not matched side by side: a width on one side and a visible colour on
    // another is enough. This can name too much, but does not miss a visible border.
    if (w[0] > 0 || w[1] > 0 || w[2] > 0 || w[3] > 0) {
      const std::optional<style::Color> own[4] = {st.border_colors.top, st.border_colors.right, st.border_colors.bottom,
                                                  st.border_colors.left};
      for (const auto& o : own)
        if (o.value_or(st.border_color).a > 0) border = true;
    }
    if (border) ring(B, P);
    bool inset = false, outer = false;
    for (const auto& sh : st.box_shadow) (sh.inset ? inset : outer) = true;
    // An inset shadow can shade anywhere within the border box, so all of it is listed; an outer
    // one shows only between the border box and the ink.
    if (inset) put(B);
    if (outer) ring(touch(ink_rect(box), s), B);
    if (st.background_color.a > 0) {
      const IntRect met = B.intersect(clip);
      // A background that covers the whole clip has no edge in it. Otherwise each edge gets a
      // strip two pixels wide across the clip: an edge at x = 40 names columns 39 and 40.
      if (!met.empty() && !(met == clip)) {
        put({B.x0 - 1, clip.y0, B.x0 + 1, clip.y1});
        put({B.x1 - 1, clip.y0, B.x1 + 1, clip.y1});
        put({clip.x0, B.y0 - 1, clip.x1, B.y0 + 1});
        put({clip.x0, B.y1 - 1, clip.x1, B.y1 + 1});
      }
      // The radius is limited to half of the shorter side, then rounded up to a square at each
      // corner. A 100 by 20 box with a 16 pixel radius gives squares of 10.
      const float k = std::fmin(s * st.border_radius,
                                std::fmin(static_cast<float>(std::int64_t{B.x1} - B.x0) / 2,
                                          static_cast<float>(std::int64_t{B.y1} - B.y0) / 2));
      const std::int32_t n = k > 0 ? platform::saturating_ceil<std::int32_t>(k) : 0;
      if (n > 0) {
        put({B.x0, B.y0, B.x0 + n, B.y0 + n});
        put({B.x1 - n, B.y0, B.x1, B.y0 + n});
        put({B.x0, B.y1 - n, B.x0 + n, B.y1});
        put({B.x1 - n, B.y1 - n, B.x1, B.y1});
      }
    }
  }
  for (const text::TextBox& t : cur.text_boxes) {
    const std::size_t o = t.entry;
    if (o >= cur.boxes.size()) continue;
    // Text lies under the content if its owner precedes the scroller outside the chain, or if an
    // ancestor owns it and it ends before the scroller begins. Ancestor text that runs past the
    // scroller is handled in scroll_shift.
    const bool before = o < b && !in_chain.count(o);
    const bool around = in_chain.count(o) && o != b && t.entry_end <= b;
    if (!before && !around) continue;
    if (const auto r = clipped_text(s, cur, t)) put(*r);
  }
  // Overlapping spots are summed as they are, so the total can overstate the covered area. For an
  // 800 by 600 clip the limit is reached at 240000 pixels.
  std::int64_t total = 0;
  for (const IntRect& r : spots) total += area(r);
  if (2 * total >= area(clip)) return std::nullopt;
  return spots;
}

// Works out the blits and the rectangles to repaint for going from prev to cur, or nullopt when
// the change cannot be expressed as shifts or would save too little. Boxes are matched between
// base, prev and cur by index alone, so the checks at the top must pass before anything is looked
// up.
std::optional<ScrollShift> scroll_shift(const layout::base::BaseLayout& base, const LayoutTree& prev,
                                        const layout::base::PaintGeom& prev_geom, const LayoutTree& cur,
                                        const layout::base::PaintGeom& cur_geom,
                                        std::span<const document::NodeId> repaint, std::uint32_t width,
                                        std::uint32_t height, float s) {
  // Preconditions.
  if (prev.scenes.size() != cur.scenes.size()) return std::nullopt;
  // Equal sizes plus each old node being found mean the same set of nodes. Scenes match if they
  // are the same object or compare equal; a scene on one side and null on the other counts as a
  // change.
  for (const auto& [node, scene] : prev.scenes) {
    const auto f = cur.scenes.find(node);
    if (f == cur.scenes.end()) return std::nullopt;
    if (f->second != scene && !(f->second && scene && *f->second == *scene)) return std::nullopt;
  }
  if (!prev.top_layer.empty() || !cur.top_layer.empty() || !prev.anchored.empty() || !cur.anchored.empty())
    return std::nullopt;
  const std::size_t n = cur.boxes.size();
  if (base.tree.boxes.size() != n || prev.boxes.size() != n) return std::nullopt;

  // Clamped before the cast, as a larger unsigned size would turn negative.
  const IntRect target{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)),
                       static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX))};

  // The scrolled scrollers.
  struct Record {
    std::size_t box;
    std::int32_t dx, dy;
  };
  std::vector<Record> records;
  for (const auto& [node, info] : cur.scroll_infos) {
    const layout::ScrollInfo* before = prev.scroll_info(node);
    const layout::LayoutBox* box = cur.get(node);
    // Scrolling inside a control of kind 3 is not turned into a blit; port does not use the scroll
    // viewport for it either.
    if (box && box->control.kind == 3 && (!before || before->offset != info.offset)) return std::nullopt;
    if (!before || before->box_index != info.box_index || before->viewport.width != info.viewport.width ||
        before->viewport.height != info.viewport.height)
      return std::nullopt;
    if (info.box_index >= n) return std::nullopt;
    // The difference of the rounded offsets, not the rounded difference, since pixels were drawn
    // at rounded positions. At scale 1, going from 10.4 to 10.8 is a shift of 1 although only 0.4
    // was scrolled.
    const std::int32_t dx = nearest(s * info.offset.first) - nearest(s * before->offset.first);
    const std::int32_t dy = nearest(s * info.offset.second) - nearest(s * before->offset.second);
    if (dx == 0 && dy == 0) {
      // The offset changed by less than the rounding shows, for example from 10.1 to 10.3, so
      // there is no whole pixel shift to describe it.
      if (before->offset != info.offset) return std::nullopt;
      continue;
    }
    records.push_back({info.box_index, dx, dy});
  }
  if (records.empty()) return std::nullopt;
  // Puts the records in tree order, whatever order scroll_infos is walked in.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.box < b.box; });

  ScrollShift out;
  std::unordered_set<std::size_t> recorded;
  for (const Record& r : records) recorded.insert(r.box);
  const Offsets prev_off = prev_geom.box_offsets, cur_off = cur_geom.box_offsets;
  const Offsets prev_text = prev_geom.text_offsets, cur_text = cur_geom.text_offsets;

  for (const Record& rec : records) {
    const std::size_t b = rec.box;
    const std::int32_t dx = rec.dx, dy = rec.dy;
    // If an ancestor scrolled as well, the inner content moves by both amounts and one shift per
    // scroller no longer describes it.
    for (auto p = cur.boxes[b].parent; p; p = cur.boxes.at(*p).parent)
      if (recorded.count(*p)) return std::nullopt;
    const bool in_prev = b < prev_off.size(), in_cur = b < cur_off.size();
    // The scroller's own frame must stand still between the two frames; only its content may move.
    if (in_prev != in_cur || (in_prev && prev_off[b] != cur_off[b])) return std::nullopt;

    IntRect clip = port(s, base, cur_off, b).intersect(target);
    std::vector<IntRect> corners;
    const auto chain = chain_of(cur, b);
    for (const std::size_t c : chain) {
      if (!layout::child_clip(cur, c)) continue;
      const IntRect p = port(s, base, cur_off, c);
      if (c != b) clip = clip.intersect(p);
      const auto& cb = cur.boxes[c];
      // The inner radius is the border radius less the wider of the left and top borders: radius
      // 12 with borders 2 and 3 leaves 9. Pixels cut off by the curve belong to what lies behind
      // and must not travel with the content.
      const float radius = std::fmax(cb.style().border_radius - std::fmax(cb.border[3], cb.border[0]), 0.0f);
      const float k = std::fmin(s * radius, std::fmin(static_cast<float>(std::int64_t{p.x1} - p.x0) / 2,
                                                     static_cast<float>(std::int64_t{p.y1} - p.y0) / 2));
      if (k > 0) {
        const std::int32_t m = platform::saturating_ceil<std::int32_t>(k);
        corners.push_back({p.x0, p.y0, p.x0 + m, p.y0 + m});
        corners.push_back({p.x1 - m, p.y0, p.x1, p.y0 + m});
        corners.push_back({p.x0, p.y1 - m, p.x0 + m, p.y1});
        corners.push_back({p.x1 - m, p.y1 - m, p.x1, p.y1});
      }
    }
    if (clip.empty()) continue;
    const auto spots = backdrop_spots(s, base.tree.boxes, n, cur, cur_off, b, clip);
    if (!spots) return std::nullopt;

    Shift sh{out.rects, clip, dx, dy};
    const std::int64_t cw = std::int64_t{clip.x1} - clip.x0, ch = std::int64_t{clip.y1} - clip.y0;
    // A shift as large as the clip on either axis leaves no old pixel usable, so the whole clip is
    // repainted and no blit is recorded.
    const bool blit = std::abs(std::int64_t{dx}) < cw && std::abs(std::int64_t{dy}) < ch;
    if (!blit) {
      sh.put(clip);
    } else {
      // Content moves against the scroll, so a positive dy uncovers a strip at the bottom: for
      // rows 0 to 600 and dy = 40, rows 560 to 600. A diagonal scroll gives two strips that share
      // a corner.
      if (dy > 0) sh.put({clip.x0, clip.y1 - dy, clip.x1, clip.y1});
      if (dy < 0) sh.put({clip.x0, clip.y0, clip.x1, clip.y0 - dy});
      if (dx > 0) sh.put({clip.x1 - dx, clip.y0, clip.x1, clip.y1});
      if (dx < 0) sh.put({clip.x0, clip.y0, clip.x0 - dx, clip.y1});
      out.moved += static_cast<std::uint64_t>((ch - std::abs(std::int64_t{dy})) * (cw - std::abs(std::int64_t{dx})));
    }
    for (const IntRect& q : corners) sh.in_clip(q);

    // Scroll bars, at both positions.
    const document::NodeId node = cur.boxes[b].node;
    for (const LayoutTree* t : {&prev, &cur})
      if (const layout::ScrollInfo* info = t->scroll_info(node))
        for (const auto& bar : {info->vertical_bar(), info->horizontal_bar()})
          if (bar) {
            // Both the old and the new track are named, cut only by the target as a bar may lie
            // outside the clip, together with the place the blit carries the bar's pixels to.
            const IntRect e = touch(bar->track, s);
            out.rects.push_back(e.intersect(target));
            sh.put(moved(e, dx, dy).intersect(clip));
          }
    for (const IntRect& q : *spots) sh.in_clip(q);

    // Boxes that do not move with the content, or paint over it.
    const std::size_t end = cur.boxes[b].end;
    const std::unordered_set<std::size_t> in_chain(chain.begin(), chain.end());
    for (std::size_t c = 0; c < n; ++c) {
      bool affected = false;
      if (c > b && c < end) {
        // Ordinary content changes its offset by exactly the scroll delta. With dy = 30, a
        // descendant going from 100 to 130 is carried correctly, while one that stays at 100 is
        // not and has to be repainted.
        const Pair p = offset_at(prev_off, c), q = offset_at(cur_off, c);
        affected = q.first - p.first != dx || q.second - p.second != dy;
      }
      // Boxes after the scroller's subtree can paint over it and do not follow its scroll.
      if (c >= end) affected = true;
      if (in_chain.count(c) && is_outlined(cur.boxes, c)) affected = true;
      if (!affected) continue;
      for (const LayoutTree* t : {&prev, &cur})
        sh.in_clip_meeting(touch(ink_rect(t->boxes[c]), s).intersect(clipped_by(s, *t, c)));
    }

    // Texts likewise.
    for (std::size_t i = 0; i < cur.text_boxes.size(); ++i) {
      const text::TextBox& t = cur.text_boxes[i];
      const std::size_t o = t.entry;
      if (o >= n) continue;
      bool affected = false;
      // The scroller's own text is tested along with that of its descendants, since it scrolls
      // with the content, unlike the scroller's box.
      if (o == b || (o > b && o < end)) {
        const Pair p = offset_at(prev_text, i), q = offset_at(cur_text, i);
        affected = q.first - p.first != dx || q.second - p.second != dy;
      } else if (o >= end) {
        affected = true;
      } else if (in_chain.count(o) && t.entry_end >= end) {
        affected = true;
      }
      if (!affected) continue;
      if (i < prev.text_boxes.size())
        if (const auto r = clipped_text(s, prev, prev.text_boxes[i])) sh.in_clip_meeting(*r);
      if (const auto r = clipped_text(s, cur, t)) sh.in_clip_meeting(*r);
    }

    // Carets.
    const std::optional<layout::Caret>& first = prev.caret ? prev.caret : cur.caret;
    // A caret strictly inside the scrolled content is left to the blit; one on the scroller itself
    // or outside its subtree stays put and is named at both positions.
    if (first && (first->box_index == b || !(first->box_index > b && first->box_index < end))) {
      for (const auto* k : {&prev.caret, &cur.caret})
        if (*k) sh.in_clip_meeting(touch(text::Rect{(*k)->x, (*k)->y, 1, (*k)->height}, s));
    }
    for (const LayoutTree* t : {&prev, &cur})
      for (const layout::Caret& k : t->carets) {
        const IntRect e = touch(text::Rect{k.x, k.y, 1, k.height}, s);
        out.rects.push_back(e.intersect(target));
        sh.in_clip(e);
      }
    for (const LayoutTree* t : {&prev, &cur})
      if (t->open_popup) {
        const IntRect e = touch(popup_extent(*t->open_popup), s);
        out.rects.push_back(e.intersect(target));
        sh.in_clip(e);
      }
    // Recorded only now, but before the restyled nodes are looked at, because through_blits needs
    // the complete list of shifts.
    if (blit) out.shifts.push_back({clip, dx, dy});
  }

  // Nodes restyled in this frame.
  for (const document::NodeId node : repaint) {
    const auto k = cur.index_of(node);
    if (!k) return std::nullopt;
    const layout::LayoutBox& now = cur.boxes[*k];
    const layout::LayoutBox& then = prev.boxes[*k];
    // A change of opacity or visibility alters how descendants look, so the whole subtree is
    // repainted; other restyles concern this box alone.
    const bool subtree = then.style().opacity != now.style().opacity || hidden(then) != hidden(now);
    const std::size_t hi = subtree ? std::min(now.end, n) : *k + 1;
    // Old pixels of a restyled box may have been copied by a blit before repainting, so the old
    // extent is also named where each blit takes it. New extents need no such copy.
    auto through_blits = [&](const IntRect& e) {
      out.rects.push_back(e.intersect(target));
      for (const Blit& bl : out.shifts) {
        const IntRect m = moved(e, bl.dx, bl.dy).intersect(bl.rect);
        if (!m.empty()) out.rects.push_back(m);
      }
    };
    auto extent = [&](const layout::LayoutBox& box) {
      const text::Rect ink = ink_rect(box);
      // The ink is widened by the font size on each side: 100 by 20 with a size of 16 becomes 132
      // by 52. A negative or NaN size counts as zero.
      float f = box.style().font_size;
      if (!(f >= 0)) f = 0;
      return touch(text::Rect{ink.x - f, ink.y - f, ink.width + 2 * f, ink.height + 2 * f}, s);
    };
    for (std::size_t j = *k; j < hi; ++j) {
      through_blits(extent(prev.boxes[j]));
      out.rects.push_back(extent(cur.boxes[j]).intersect(target));
    }
    if (!subtree) continue;
    for (std::size_t i = 0; i < cur.text_boxes.size(); ++i) {
      const text::TextBox& t = cur.text_boxes[i];
      bool owned = t.entry >= *k && t.entry < hi;
      // A text box can start outside the subtree and still hold runs owned by it, so its lines are
      // searched until one such owner is found.
      for (const auto& line : t.lines)
        if (!owned) owned = owners::any_owner(line, [&](unsigned owner) { return owner >= *k && owner < hi; });
      if (!owned) continue;
      if (i < prev.text_boxes.size())
        if (const auto r = text_touch(s, prev.text_boxes[i])) through_blits(*r);
      if (const auto r = text_touch(s, t)) out.rects.push_back(r->intersect(target));
    }
  }

  // Overlapping blits would read pixels that another one has already written, making the result
  // depend on their order.
  for (std::size_t i = 0; i < out.shifts.size(); ++i)
    for (std::size_t j = i + 1; j < out.shifts.size(); ++j)
      if (!out.shifts[i].rect.intersect(out.shifts[j].rect).empty()) return std::nullopt;
  std::erase_if(out.rects, [](const IntRect& r) { return r.empty(); });
  // The sum is 128 bits wide so that many large rectangles cannot overflow it. Overlaps count more
  // than once; on a 1000 by 800 target, more than 600000 pixels means the shift is given up.
  __int128 total = 0;
  for (const IntRect& r : out.rects) total += area(r);
  if (4 * total > 3 * (__int128{target.x1} * target.y1)) return std::nullopt;
  return out;
}

}  // namespace ulvo::paint::damage
