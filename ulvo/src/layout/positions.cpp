// Text positions on a finished tree: carets, range pieces and rectangles, range text, words and
// the text position under a point.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/support/utf8.hpp"
#include "ulvo/input/edit.hpp"
#include "ulvo/layout/tree.hpp"

namespace ulvo::layout {

using document::NodeId;
using geometry::Scope;
using geometry::TextPos;
using text::NodeText;

namespace positions_detail {

// Stands in for a missing order in first_text_in, so a node without one loses to a node that has
// one.
constexpr std::uint32_t NO_ORDER = std::numeric_limits<std::uint32_t>::max();

// Gives null node_texts a shared empty vector, so callers can loop over the result and keep a
// reference to it without a null check.
const std::vector<NodeText>& node_texts_of(const text::TextBox& t) {
  static const std::vector<NodeText> none;
  return t.node_texts ? *t.node_texts : none;
}

// None when the tree has no order table or the node is not in it. Callers differ on what that
// means: pieces and all_text drop the node, while first_text_in ranks it last.
std::optional<std::uint32_t> order_of(const LayoutTree& tree, NodeId node) {
  if (!tree.order) return std::nullopt;
  auto it = tree.order->find(node);
  if (it == tree.order->end()) return std::nullopt;
  return it->second;
}

// Scope::All takes every node text. Another scope needs the style of the box the node text belongs
// to, so an entry beyond the boxes fails there rather than being read.
bool passes(const LayoutTree& tree, const NodeText& nt, Scope scope) {
  if (scope == Scope::All) return true;
  return nt.entry < tree.boxes.size() && tree.boxes[nt.entry].style().user_select != style::UserSelect::None;
}

// Node offset to content offset: the last entry at or before the offset, clamped to the node text.
std::size_t forward(const NodeText& nt, std::size_t offset) {
  const auto& map = nt.offset_map;
  // Needs the map sorted by node offset. With entries (0, 10) and (5, 12), offset 3 gives 10 and
  // offset 5 gives 12.
  auto it = std::upper_bound(map.begin(), map.end(), offset,
                             [](std::size_t o, const auto& e) { return o < static_cast<std::size_t>(e.first); });
  const std::size_t c = it == map.begin() ? nt.start : static_cast<std::size_t>(std::prev(it)->second);
  // The upper bound is raised to at least nt.start because std::clamp is undefined when its bounds
  // are reversed.
  return std::clamp(c, nt.start, std::max(nt.start, nt.end));
}

// Content offset to node offset: the last entry at or before the content offset, else 0.
std::size_t backward(const NodeText& nt, std::size_t content) {
  const auto& map = nt.offset_map;
  // Needs the content offsets in ascending order too. Where several entries share one content
  // offset the last wins: with (0, 0), (1, 1), (2, 1), content offset 1 gives node offset 2.
  auto it = std::upper_bound(map.begin(), map.end(), content,
                             [](std::size_t c, const auto& e) { return c < static_cast<std::size_t>(e.second); });
  return it == map.begin() ? 0 : static_cast<std::size_t>(std::prev(it)->first);
}

// The node offset of the node text's end: its map's last entry.
std::size_t end_offset(const NodeText& nt) { return nt.offset_map.empty() ? 0 : nt.offset_map.back().first; }

// True where a UTF-8 character starts and at the end of the text; continuation bytes have the top
// bits 10. In the two bytes of "é", 0 and 2 are boundaries and 1 is not, and anything past the
// size is refused.
bool boundary(std::string_view text, std::size_t p) {
  return p <= text.size() && (p == text.size() || (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80);
}

// Here f is the fraction of the span passed in text order, so a right-to-left span is measured
// from its right edge. With no glyph offset, x 10, width 40 and f 0.25, the result is 20
// left-to-right and 40 right-to-left.
float span_x(const text::LineBox& line, const text::GlyphSpan& span, float f) {
  return line.glyph_offset.first + span.x + span.width * (span.rtl ? 1 - f : f);
}

// The x of a content offset on a line.
float line_x(const text::LineBox& line, std::size_t m) {
  static const std::vector<text::GlyphSpan> none;
  const auto& spans = line.spans ? *line.spans : none;
  // Inside a span the x is interpolated by bytes, not by glyphs: offset 5 in a span [4, 8) lies a
  // quarter of the way along it.
  for (const auto& s : spans)
    if (s.start <= m && m < s.end)
      return span_x(line, s, static_cast<float>(m - s.start) / static_cast<float>(std::max<std::uint32_t>(s.end - s.start, 1)));
  // An offset in no span, such as the line's end, takes the trailing edge of the last span that
  // ends at or before it. Failing that it takes the leading edge of the first span, and a line
  // without spans gives its own x.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    if (it->end <= m) return span_x(line, *it, 1);
  if (!spans.empty()) return span_x(line, spans.front(), 0);
  return line.x;
}

// A length that is not in pixels counts as zero here, since nothing is resolved against a
// containing size.
float px(const style::Length& l) { return l.is_px() ? l.value : 0.0f; }

float line_height(const style::ComputedStyle& s) {
  switch (s.line_height.kind) {
    case style::LineHeight::Kind::Px: return s.line_height.value;
    case style::LineHeight::Kind::Number: return s.line_height.value * s.font_size;
    default: return 1.2f * s.font_size;
  }
}

// A caret position resolved to a node text, or to a box without text.
struct Resolved {
  // resolve sets exactly one of source and empty, so callers test empty and otherwise read source
  // directly.
  std::optional<geometry::Source> source;
  std::size_t offset = 0;
  std::optional<BoxIndex> empty;
};

// Tries the node's own text first, then the first text inside its box, then the box itself. The
// given offset counts only in the first case; in the others it becomes 0, as it does not refer to
// the text that was found.
std::optional<Resolved> resolve(const LayoutTree& tree, NodeId node, std::size_t offset) {
  if (auto s = tree.source_of(node)) return Resolved{s, offset, std::nullopt};
  auto box = tree.index_of(node);
  if (!box) return std::nullopt;
  if (auto first = tree.first_text_in(*box)) {
    if (auto s = tree.source_of(*first)) return Resolved{s, 0, std::nullopt};
    return std::nullopt;
  }
  return Resolved{std::nullopt, 0, box};
}

using Distance = std::pair<float, float>;  // (dy, dx), compared in that order

// Zero inside the interval, otherwise the gap to its nearer end. For start 10 and length 20, p = 4
// gives 6, p = 15 gives 0 and p = 33 gives 3.
float axis_distance(float p, float start, float length) {
  if (p < start) return start - p;
  if (p < start + length) return 0;
  return p - (start + length);
}

// With dy compared first, a line level with the point but far to its side beats one that is a
// single pixel above or below.
Distance distance(const Rect& r, float x, float y) {
  return {axis_distance(y, r.y, r.height), axis_distance(x, r.x, r.width)};
}

}  // namespace positions_detail

using namespace positions_detail;

// The map leads to the text box, and a scan of its node texts finds the node. Both indices in the
// result are in range for the current tree, which caret_rect and caret_owner rely on when they
// index without checks. Text of controls is refused here and handled by caret_offset_at.
std::optional<geometry::Source> LayoutTree::source_of(NodeId node) const {
  auto it = text_box_of.find(node);
  if (it == text_box_of.end() || it->second >= text_boxes.size()) return std::nullopt;
  const text::TextBox& t = text_boxes[it->second];
  if (t.is_control) return std::nullopt;
  const auto& nts = node_texts_of(t);
  for (std::size_t k = 0; k < nts.size(); ++k)
    if (nts[k].node == node) return geometry::Source{it->second, k};
  return std::nullopt;
}

std::optional<NodeId> LayoutTree::first_text_in(BoxIndex box) const {
  if (box >= boxes.size()) return std::nullopt;
  // A box and its descendants occupy the indices from box up to but not including end, so a range
  // test on nt.entry stands for a walk of the subtree.
  const BoxIndex end = boxes[box].end;
  std::optional<NodeId> best;
  std::uint32_t best_order = 0;
  for (const text::TextBox& t : text_boxes) {
    if (t.is_control) continue;
    for (const NodeText& nt : node_texts_of(t)) {
      if (nt.entry < box || nt.entry >= end) continue;
      const std::uint32_t o = order_of(*this, nt.node).value_or(NO_ORDER);
      if (!best || o < best_order) {
        best = nt.node;
        best_order = o;
      }
    }
  }
  return best;
}

// The caret is placed at the content corner of the box's first fragment, or of its rect when it
// has none. boxes.at throws on an index out of range.
Rect LayoutTree::empty_caret(const SharedList<LayoutBox>& boxes, BoxIndex box) {
  const LayoutBox& b = boxes.at(box);
  const Rect r = b.fragments.empty() ? b.rect : b.fragments.front();
  const float top = b.border[0], bottom = b.border[2], left = b.border[3];
  const float pt = px(b.style().padding.top), pb = px(b.style().padding.bottom), pl = px(b.style().padding.left);
  const float available = std::max(std::max(r.height - top - bottom, 0.0f) - pt - pb, 0.0f);
  const float l = line_height(b.style());
  // The line height is cut down to the content height only if there is some. A line height of 19.2
  // becomes 10 in a content height of 10, but stays 19.2 in a collapsed box, where the caret would
  // otherwise have no height.
  return {r.x + left + pl, r.y + top + pt, 1.0f, available > 0 ? std::min(l, available) : l};
}

std::optional<Rect> LayoutTree::caret_rect(NodeId node, std::size_t offset) const {
  const auto r = resolve(*this, node, offset);
  if (!r) return std::nullopt;
  if (r->empty) return empty_caret(boxes, *r->empty);
  const text::TextBox& t = text_boxes[r->source->text_box];
  if (t.lines.empty()) return std::nullopt;
  const std::size_t m = forward(node_texts_of(t)[r->source->node_text], r->offset);
  const text::LineBox* line = nullptr;
  // The line is chosen in order of preference, and one that contains the offset comes first. At a
  // wrap where one line is [0, 5) and the next [5, 9), offset 5 therefore puts the caret at the
  // start of the second line.
  for (const auto& l : t.lines)
    if (l.start <= m && m < l.end) {
      line = &l;
      break;
    }
  // Reached for an offset at the end of a line that no other line contains. Searching backwards
  // lets an empty line [5, 5) win over the line [0, 5) before it.
  for (auto it = t.lines.rbegin(); !line && it != t.lines.rend(); ++it)
    if (it->end == m) line = &*it;
  // An offset in a gap between lines goes to the last line that ended before it, and one before
  // all lines goes to the first line.
  for (auto it = t.lines.rbegin(); !line && it != t.lines.rend(); ++it)
    if (it->end <= m) line = &*it;
  if (!line) line = &t.lines.front();
  return Rect{line_x(*line, m), line->y, 1.0f, line->height};
}

std::optional<geometry::CaretOwner> LayoutTree::caret_owner(NodeId node) const {
  // Offset 0 will do, because the owner depends only on which text or box the node resolves to.
  const auto r = resolve(*this, node, 0);
  if (!r) return std::nullopt;
  using K = geometry::CaretOwner::Kind;
  if (r->empty) return geometry::CaretOwner{K::Box, *r->empty, 0};
  const NodeText& nt = node_texts_of(text_boxes[r->source->text_box])[r->source->node_text];
  return geometry::CaretOwner{K::Text, nt.entry, r->source->text_box};
}

std::vector<geometry::Piece> LayoutTree::pieces(const range::TextRange& range, Scope scope) const {
  const auto anchor = order_of(*this, range.anchor_node), focus = order_of(*this, range.focus_node);
  if (!anchor || !focus) return {};
  // The range may run backwards, so its ends are put in tree order first. Within one node the
  // offsets decide.
  const bool swap = *focus < *anchor || (*focus == *anchor && range.focus_offset < range.anchor_offset);
  const NodeId first_node = swap ? range.focus_node : range.anchor_node;
  const NodeId last_node = swap ? range.anchor_node : range.focus_node;
  const std::size_t a = swap ? range.focus_offset : range.anchor_offset;
  const std::size_t b = swap ? range.anchor_offset : range.focus_offset;
  const std::uint32_t s = swap ? *focus : *anchor, e = swap ? *anchor : *focus;

  std::vector<geometry::Piece> found;
  for (std::size_t t = 0; t < text_boxes.size(); ++t) {
    if (text_boxes[t].is_control) continue;
    const auto& nts = node_texts_of(text_boxes[t]);
    for (std::size_t k = 0; k < nts.size(); ++k) {
      const NodeText& nt = nts[k];
      const auto o = order_of(*this, nt.node);
      if (!o || *o < s || *o > e || !passes(*this, nt, scope)) continue;
      std::size_t start = nt.start, end = nt.end;
      // Only the end nodes themselves are cut at the range's offsets. A different node that shares
      // an end's order is left out, as its place relative to that end is unknown.
      if (nt.node == first_node)
        start = forward(nt, a);
      else if (*o == s)
        continue;
      if (nt.node == last_node)
        end = forward(nt, b);
      else if (*o == e)
        continue;
      if (start < end) found.push_back({t, k, start, end, *o});
    }
  }
  // Sorting must come before the merge below, which compares only neighbours. Being stable, it
  // keeps pieces of equal order in text box order.
  std::stable_sort(found.begin(), found.end(), [](const geometry::Piece& x, const geometry::Piece& y) { return x.order < y.order; });

  std::vector<geometry::Piece> out;
  for (const geometry::Piece& p : found) {
    if (!out.empty()) {
      geometry::Piece& last = out.back();
      const auto& nts = node_texts_of(text_boxes[p.text_box]);
      // Consecutive node texts of one text box are joined only where both are covered up to their
      // common edge. With node texts [0, 4) and [4, 9), a range from 2 to 6 gives [2, 4) and [4,
      // 6), which become [2, 6). Moving node_text forward lets the next piece join as well.
      if (last.text_box == p.text_box && p.node_text == last.node_text + 1 && last.end == nts[last.node_text].end &&
          p.start == nts[p.node_text].start) {
        last.end = p.end;
        last.node_text = p.node_text;
        continue;
      }
    }
    out.push_back(p);
  }
  return out;
}

std::vector<std::pair<std::size_t, Rect>> LayoutTree::piece_rects(const std::vector<geometry::Piece>& pieces) const {
  std::vector<std::pair<std::size_t, Rect>> out;
  for (const geometry::Piece& p : pieces) {
    if (p.text_box >= text_boxes.size()) continue;
    for (const text::LineBox& line : text_boxes[p.text_box].lines) {
      // A piece can cover several lines, so it is cut to each one and yields at most one rectangle
      // per line.
      const std::size_t s = std::max(line.start, p.start), e = std::min(line.end, p.end);
      if (s >= e) continue;
      const float x1 = line_x(line, s), x2 = line_x(line, e);
      // In right-to-left text the later offset lies further left, so the two edges are put in
      // order before the width is taken.
      const float left = std::min(x1, x2), right = std::max(x1, x2);
      if (right > left) out.push_back({p.text_box, Rect{left, line.y, right - left, line.height}});
    }
  }
  return out;
}

std::vector<Rect> LayoutTree::range_rects(const range::TextRange& range) const {
  std::vector<Rect> out;
  // Uses Scope::All, so the rectangles also cover text with user-select none, which range_text
  // leaves out.
  for (const auto& [t, r] : piece_rects(pieces(range, Scope::All))) out.push_back(r);
  return out;
}

std::string LayoutTree::range_text(const range::TextRange& range) const {
  std::string out;
  std::optional<std::size_t> previous;
  for (const geometry::Piece& p : pieces(range, Scope::Selectable)) {
    // A newline separates pieces of different text boxes only; two pieces of the same box, split
    // by unselectable text, are joined directly.
    if (previous && *previous != p.text_box) out += '\n';
    previous = p.text_box;
    const std::string_view text = text_boxes[p.text_box].text;
    // A piece that reaches past the text or cuts a character in two adds nothing. It has already
    // been recorded as previous, so its newline stays.
    if (p.end > text.size() || !boundary(text, p.start) || !boundary(text, p.end)) continue;
    for (std::size_t at = p.start; at < p.end;) {
      char32_t c = 0;
      std::size_t n = platform::utf8::decode(text, at, c);
      if (n == 0) {  // an invalid byte is copied as it stands
        out += text[at++];
        continue;
      }
      n = std::min(n, p.end - at);
      // A no-break space becomes a plain space, while zero width spaces, word joiners and object
      // replacement characters are dropped. Thus "a", U+00A0, "b", U+200B, "c" gives "a bc".
      if (c == U'\u00A0')
        out += ' ';
      else if (c != U'\u200B' && c != U'\u2060' && c != U'\uFFFC')
        out.append(text.substr(at, n));
      at += n;
    }
  }
  return out;
}

std::optional<range::TextRange> LayoutTree::all_text(BoxIndex box, Scope scope) const {
  if (box >= boxes.size()) return std::nullopt;
  const BoxIndex end = boxes[box].end;
  struct Found {
    std::uint32_t order;
    const NodeText* nt;
  };
  std::vector<Found> found;
  for (const text::TextBox& t : text_boxes) {
    if (t.is_control) continue;
    for (const NodeText& nt : node_texts_of(t)) {
      if (nt.entry < box || nt.entry >= end || !passes(*this, nt, scope)) continue;
      // Unlike first_text_in, this skips nodes without an order, since they cannot be placed as an
      // end of the range. The stored pointers stay valid because the text boxes are not changed
      // here.
      if (auto o = order_of(*this, nt.node)) found.push_back({*o, &nt});
    }
  }
  if (found.empty()) return std::nullopt;
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.order < b.order; });
  return range::TextRange{found.front().nt->node, 0, found.back().nt->node, end_offset(*found.back().nt)};
}

// The range covers the whole text box that holds the node, from its first node text in scope to
// its last. It follows their sequence in the box and does not consult the order table.
std::optional<range::TextRange> LayoutTree::block_at(NodeId node, Scope scope) const {
  const auto src = source_of(node);
  if (!src) return std::nullopt;
  const NodeText* first = nullptr;
  const NodeText* last = nullptr;
  for (const NodeText& nt : node_texts_of(text_boxes[src->text_box]))
    if (passes(*this, nt, scope)) {
      if (!first) first = &nt;
      last = &nt;
    }
  if (!first) return std::nullopt;
  return range::TextRange{first->node, 0, last->node, end_offset(*last)};
}

// Turns a content offset of a text box into a node position. Where node texts [0, 4] and [4, 9]
// touch, offset 4 belongs to both: prefer_later picks the second, otherwise the first.
std::optional<TextPos> LayoutTree::box_pos(const std::vector<NodeText>& node_texts, std::size_t c, bool prefer_later,
                                           Scope scope) const {
  std::vector<const NodeText*> kept;
  for (const NodeText& nt : node_texts)
    if (passes(*this, nt, scope)) kept.push_back(&nt);
  if (kept.empty()) return std::nullopt;
  const NodeText* pick = nullptr;
  if (prefer_later) {
    for (auto it = kept.rbegin(); !pick && it != kept.rend(); ++it)
      if ((*it)->start <= c && c <= (*it)->end) pick = *it;
    // The offset lies in no kept node text, for example in one the scope excludes. The search
    // moves on in the preferred direction, and if nothing is there it takes the kept node text at
    // that end of the list.
    for (auto it = kept.begin(); !pick && it != kept.end(); ++it)
      if ((*it)->start >= c) pick = *it;
    if (!pick) pick = kept.back();
  } else {
    for (auto it = kept.begin(); !pick && it != kept.end(); ++it)
      if ((*it)->start <= c && c <= (*it)->end) pick = *it;
    for (auto it = kept.rbegin(); !pick && it != kept.rend(); ++it)
      if ((*it)->end <= c) pick = *it;
    if (!pick) pick = kept.front();
  }
  // A picked node text that does not contain the offset is entered at its nearer edge.
  return TextPos{pick->node, backward(*pick, std::clamp(c, pick->start, std::max(pick->start, pick->end)))};
}

std::optional<range::TextRange> LayoutTree::word_at(NodeId node, std::size_t offset, Scope scope) const {
  const auto src = source_of(node);
  if (!src) return std::nullopt;
  const text::TextBox& t = text_boxes[src->text_box];
  const auto& nts = node_texts_of(t);
  // The word is looked up in the text box's content, not in the node's text, so a word split over
  // several inline elements is found whole.
  const std::size_t m = forward(nts[src->node_text], offset);
  const auto [ws, we] = input::edit::word_range(t.text, m);
  // The start prefers the later node text and the end the earlier one. A word that fills one node
  // exactly thus gets both ends in that node, not in its neighbours.
  const auto start = box_pos(nts, ws, true, scope), end = box_pos(nts, we, false, scope);
  if (!start || !end) return std::nullopt;
  return range::TextRange{start->node, start->offset, end->node, end->offset};
}

std::optional<TextPos> LayoutTree::pos_at(NodeId node, Scope scope, float x, float y) const {
  // Comparisons with NaN are false, so without this test the first candidate would win whatever
  // its place.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const auto b = index_of(node);
  if (!b || *b >= boxes.size()) return std::nullopt;
  const BoxIndex end = boxes[*b].end;
  // Limits the search to node texts inside the node's own box that the scope admits.
  auto in_scope = [&](const NodeText& nt) { return nt.entry >= *b && nt.entry < end && passes(*this, nt, scope); };

  // The nearest line.
  std::optional<std::pair<std::size_t, std::size_t>> best_line;  // (text box, line)
  Distance line_distance{0, 0};
  for (std::size_t t = 0; t < text_boxes.size(); ++t) {
    const text::TextBox& tb = text_boxes[t];
    if (tb.is_control) continue;
    std::vector<const NodeText*> kept;
    for (const NodeText& nt : node_texts_of(tb))
      if (in_scope(nt)) kept.push_back(&nt);
    if (kept.empty()) continue;
    for (std::size_t l = 0; l < tb.lines.size(); ++l) {
      const text::LineBox& line = tb.lines[l];
      // The ends are inclusive, so an empty line at the edge of a kept node text can still be
      // chosen.
      if (!std::any_of(kept.begin(), kept.end(),
                       [&](const NodeText* nt) { return nt->start <= line.end && line.start <= nt->end; }))
        continue;
      const Distance d = distance({line.x, line.y, line.width, line.height}, x, y);
      if (!best_line || d < line_distance) {
        best_line = {t, l};
        line_distance = d;
      }
    }
  }

  // The nearest empty box.
  std::optional<BoxIndex> best_box;
  Distance box_distance{0, 0};
  if (scope == Scope::All) {
    std::vector<bool> holds(boxes.size());
    for (const text::TextBox& tb : text_boxes) {
      if (tb.is_control) continue;
      // Marks the box of each node text and its ancestors as holding text. The climb stops at a
      // marked box, because its ancestors were marked with it.
      for (const NodeText& nt : node_texts_of(tb))
        for (std::optional<BoxIndex> a = nt.entry; a && *a < boxes.size() && !holds[*a]; a = boxes[*a].parent)
          holds[*a] = true;
    }
    for (BoxIndex i = *b; i < end && i < boxes.size();) {
      const LayoutBox& box = boxes[i];
      bool skip = holds[i] || box.control.kind != 0 || image_boxes.count(i) > 0;
      // A descendant without fragments rules the box out as a single empty target; the scan then
      // goes on into its children.
      for (BoxIndex d = i + 1; !skip && d < box.end && d < boxes.size(); ++d)
        if (boxes[d].fragments.empty()) skip = true;
      if (skip) {
        ++i;
        continue;
      }
      const Distance d = distance(empty_caret(boxes, i), x, y);
      if (!best_box || d < box_distance) {
        best_box = i;
        box_distance = d;
      }
      // Jumps over the subtree of an accepted box, so the outermost empty box stands for those
      // inside it. The i + 1 guarantees progress.
      i = std::max(box.end, i + 1);
    }
  }
  // The box must be strictly nearer, so text wins a tie.
  if (best_box && (!best_line || box_distance < line_distance)) return TextPos{boxes[*best_box].node, 0};
  if (!best_line) return std::nullopt;

  // The nearest caret stop on the best line.
  const text::TextBox& tb = text_boxes[best_line->first];
  const text::LineBox& line = tb.lines[best_line->second];
  static const std::vector<text::GlyphSpan> no_spans;
  const auto& spans = line.spans ? *line.spans : no_spans;
  const std::string_view text = tb.text;
  std::optional<TextPos> best;
  float best_dx = 0;
  // Keeps the stop with the smallest horizontal distance, and the first one offered on a tie. The
  // vertical distance was settled by the choice of line.
  auto offer = [&](const NodeText& nt, std::size_t p, float sx) {
    const float dx = std::fabs(sx - x);
    if (!best || dx < best_dx) {
      best = TextPos{nt.node, backward(nt, p)};
      best_dx = dx;
    }
  };
  for (const NodeText& nt : node_texts_of(tb)) {
    if (!in_scope(nt)) continue;
    for (const text::GlyphSpan& s : spans) {
      if (!(nt.start <= s.end && s.start <= nt.end)) continue;
      const float length = static_cast<float>(std::max<std::uint32_t>(s.end - s.start, 1));
      // Stops inside a span lie only at character starts. For "aé", three bytes in a left-to-right
      // span 30 wide, they are at 0 and 10; byte 2 is inside a character, and the end at 30 is
      // offered below.
      if (boundary(text, s.start) && boundary(text, s.end) && s.start != s.end)
        for (std::size_t p = s.start; p < s.end; ++p)
          if (boundary(text, p) && nt.start <= p && p <= nt.end)
            offer(nt, p, span_x(line, s, static_cast<float>(p - s.start) / length));
      if (s.end <= nt.end) offer(nt, s.end, span_x(line, s, static_cast<float>(s.end - s.start) / length));
    }
  }
  return best;
}

// The counterpart of pos_at for text controls, which the other lookups skip. It returns an offset
// from the control's own caret stops and gives none for a node that is not the control itself.
std::optional<std::size_t> LayoutTree::caret_offset_at(NodeId node, float x, float y) const {
  auto it = text_box_of.find(node);
  if (it == text_box_of.end() || it->second >= text_boxes.size()) return std::nullopt;
  const text::TextBox& t = text_boxes[it->second];
  if (!t.is_control || t.node != node || !t.control) return std::nullopt;
  const auto& rows = t.control->caret_stops;
  // Lines and stop rows are read by the same index, so only the part both have is used.
  const std::size_t n = std::min(t.lines.size(), rows.size());
  if (n == 0) return std::nullopt;
  std::size_t line = n - 1;
  for (std::size_t i = 0; i < n; ++i)
    if (t.lines[i].y + t.lines[i].height > y) {
      line = i;
      break;
    }
  std::optional<std::size_t> best;
  float best_dx = 0;
  for (const auto& [offset, sx] : rows[line]) {
    const float dx = std::fabs(sx - x);
    if (!best || dx < best_dx) {
      best = offset;
      best_dx = dx;
    }
  }
  return best;
}

}  // namespace ulvo::layout
