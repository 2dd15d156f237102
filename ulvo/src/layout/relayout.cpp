// The first pass laid out again in place after texts or the viewport changed: the runs that
// hold the changed texts are made again, the kept engine nodes settle again from their caches,
// and the boxes and texts take their new places.
#include <algorithm>
#include <cmath>
#include <optional>

#include "builder.hpp"
#include "kept.hpp"
#include "lists.hpp"
#include "pass.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/text/box.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::layout::base {

using document::NodeId;
using text::inline_::InlineContent;

namespace {

// Where a changed text node is read by the first pass: the content whose run holds it (the run
// of its inline parent, or the run of its block parent that lists it among its children); or
// nowhere, when its parent was not built (hidden, inside a control, an SVG subtree or a closed
// details element) or is a control, SVG root or canvas, whose children the builder skips.
// Refused (none at all) when it belongs to a block that made no run of it.
struct Reader {
  bool reads = false;
  std::size_t content = 0;
};
std::optional<Reader> reader_of(const BaseLayout& base, const Kept& kept, const document::Document& doc,
                                NodeId node) {
  const document::Node* n = doc.node(node);
  if (!n || !n->text()) return std::nullopt;
  const std::optional<NodeId> parent = doc.parent(node);
  if (!parent) return Reader{};
  const auto box = base.tree.box_of.find(*parent);
  if (box == base.tree.box_of.end()) return Reader{};
  const Built& b = kept.built;
  const Entry& e = b.entries.at(box->second);
  if (e.pos.kind == Pos::Kind::Inline) return Reader{true, e.pos.content};
  const std::uint8_t c = e.control;
  if (c == 1 || c == 2 || c == 3 || c == 6 || c == 7) return Reader{};
  if (const document::Node* p = doc.node(*parent); p && p->element() &&
                                                  (p->element()->svg || p->element()->name == "canvas"))
    return Reader{};
  for (std::uint32_t at = kept.owned_at[box->second]; at < kept.owned_at[box->second + 1]; ++at) {
    const Run& run = b.runs.at(kept.owned[at]);
    const auto items = b.run_items.begin() + run.items;
    if (std::find(items, items + run.count, node) != items + run.count) return Reader{true, kept.owned[at]};
  }
  return std::nullopt;
}

// Two entries of one run agree in all but the content they belong to.
bool same_entry(const Entry& a, const Entry& b) {
  return a.parent == b.parent && a.pos.kind == b.pos.kind && a.pos.node == b.pos.node && a.pos.item == b.pos.item &&
         a.control == b.control && a.flag == b.flag && a.value == b.value && a.node == b.node && a.end == b.end &&
         a.pseudo == b.pseudo;
}

void translate(text::inline_::Placement& p, float dx, float dy) {
  for (auto& [bounds, fragments] : p.boxes) {
    bounds.x += dx;
    bounds.y += dy;
    for (Rect& r : fragments) {
      r.x += dx;
      r.y += dy;
    }
  }
  for (auto& [x, y] : p.atomics) {
    x += dx;
    y += dy;
  }
}

// The first line's (top y, baseline) of the box of `item`, from the texts of its subtree (not
// those inside absolutely positioned boxes below it): the top-most line, the first offered on
// a tie, offered in the order of the whole pass's first baselines.
std::optional<std::pair<float, float>> first_baseline(const BaseLayout& base, const Kept& kept, std::size_t item) {
  const Built& b = kept.built;
  const std::size_t end = b.entries[item].end;
  std::vector<std::optional<std::pair<float, float>>> local(end - item);
  auto offer = [&](std::size_t box, std::pair<float, float> pair) {
    auto& at = local[box - item];
    if (!at || pair.first < at->first) at = pair;
  };
  for (std::uint32_t at = kept.owned_at[item]; at < kept.owned_at[end]; ++at) {
    const Context& ctx = base.contexts[kept.context_of[kept.owned[at]]];
    if (!ctx.text_box) continue;
    const text::TextBox& t = base.tree.text_boxes[*ctx.text_box];
    if (t.is_control || t.lines.empty() || t.entry < item || t.entry >= end) continue;
    offer(t.entry, {t.lines[0].y, t.lines[0].baseline});
  }
  for (std::size_t i = end; i-- > item + 1;) {
    if (!local[i - item]) continue;
    const Entry& e = b.entries[i];
    if (e.pos.kind == Pos::Kind::Box && base.tree.boxes[i].style().position == style::Position::Absolute) continue;
    offer(*e.parent, *local[i - item]);
  }
  return local[0];
}

// Whether a content whose width alone changed keeps its lines as they are in `box`: only the
// breaks depend on the width, and every paragraph fits on one line at both widths or the lines
// at the new width hold the bytes, glyphs and widths they held.
bool keeps_lines(InlineContent& content, text::TextSystem* system, const Rect& was, const Rect& now,
                 const text::TextBox* box) {
  if (!system || !content.breaks_alone_depend_on_width(was.width, now.width)) return false;
  if (content.fits_unwrapped(system, std::fmin(was.width, now.width))) return true;
  if (!box) return false;
  std::size_t i = 0;
  bool same = true;
  content.each_vline(system, text::inline_::Available::definite(now.width), [&](const text::inline_::LineItems& line) {
    if (!same || i >= box->lines.size()) {
      same = false;
      return;
    }
    const text::LineBox& lb = box->lines[i++];
    std::optional<std::size_t> start, end;
    std::size_t glyphs = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const text::inline_::VItem item = line[k];
      if (!item.glyph || content.pieces[item.piece].kind != text::inline_::Piece::Kind::Text) continue;
      start = std::min<std::size_t>(start.value_or(item.glyph->start), item.glyph->start);
      end = std::max<std::size_t>(end.value_or(item.glyph->end), item.glyph->end);
      ++glyphs;
    }
    const std::size_t s = start.value_or(0), e = std::max(s, end.value_or(0));
    same = line.width == lb.width && s + line.paragraph_start == lb.start && e + line.paragraph_start == lb.end &&
           glyphs == (lb.glyphs ? lb.glyphs->size() : 0);
  });
  return same && i == box->lines.size();
}

}  // namespace

bool relayout(BaseLayout& base, const document::Document& doc, const style::StyleMap& styles, text::TextSystem* text,
              const IdMap<bool>& details_open, const assets::ImageStore* images, float width, float height,
              std::span<const NodeId> texts) {
  Kept* kept = base.kept.get();
  if (!kept || base.doc_stamp != doc.instance() || !doc.root()) return false;
  Built& b = kept->built;

  // The runs to make again, each made again and checked to give the entries it gave before:
  // only text inside them changed. Until they all pass nothing is touched.
  std::vector<std::size_t> runs;
  for (NodeId node : texts) {
    const std::optional<Reader> r = reader_of(base, *kept, doc, node);
    if (!r) return false;
    if (r->reads && std::find(runs.begin(), runs.end(), r->content) == runs.end()) runs.push_back(r->content);
  }
  std::sort(runs.begin(), runs.end());
  if (runs.empty() && width == base.width && height == base.height) {
    base.doc_revision = doc.revision().value;
    return true;
  }
  std::vector<std::pair<std::size_t, InlineContent>> made;
  made.reserve(runs.size());
  {
    Builder scratch(doc, styles, text, details_open, images, Builder::ForRuns{});
    scratch.anchors = b.anchors;
    std::vector<NodeId> items;
    for (std::size_t k : runs) {
      const Run& run = b.runs.at(k);
      const InlineContent& old = base.contexts.at(kept->context_of.at(k)).content;
      items.assign(b.run_items.begin() + run.items, b.run_items.begin() + run.items + run.count);
      // The run's one content; the boxes inside it keep their kept entries and engine nodes.
      if (!scratch.rebuild_run(run, old.entry, b.entries, items) || scratch.entry_count() != old.entry_end)
        return false;
      for (std::size_t j = run.first_entry; j < old.entry_end; ++j)
        if (!same_entry(scratch.entry_at(j), b.entries[j])) return false;
      InlineContent& fresh = scratch.inlines.front();
      // A content without text nodes finishes without a text box.
      if (fresh.nodes.empty() != old.nodes.empty()) return false;
      made.emplace_back(k, std::move(fresh));
    }
  }

  // The new contents in place of the old, whose shaped text goes back to the shape cache.
  const std::size_t contents = kept->context_of.size();
  std::vector<bool> refinish(contents, false);
  for (auto& [k, made_content] : made) {
    // A plain reference, which the lambda below may capture (a structured binding it may not).
    InlineContent& fresh = made_content;
    Context& ctx = base.contexts[kept->context_of[k]];
    // The text box's nodes, written only when they changed: the table is shared with finished
    // trees, and a write copies it.
    const auto kept_nodes = [&] {
      return ctx.content.nodes == fresh.nodes && std::all_of(fresh.nodes.begin(), fresh.nodes.end(), [&](NodeId node) {
               const std::size_t* v = base.tree.text_box_of.get(node);
               return v && *v == *ctx.text_box;
             });
    };
    if (ctx.text_box && !kept_nodes()) {
      for (NodeId node : ctx.content.nodes)
        if (auto it = base.tree.text_box_of.find(node); it != base.tree.text_box_of.end() && it->second == *ctx.text_box)
          base.tree.text_box_of.edit().erase(it);
      for (NodeId node : fresh.nodes) base.tree.text_box_of.edit()[node] = *ctx.text_box;
    }
    ctx.content.release(text);
    ctx.content = std::move(fresh);
    pass::paint_content(ctx.content, base.infos, base.tree.boxes);
    b.tree.clear_cache(b.run_leaves.at(k));
    refinish[k] = true;
  }

  // The settle loop starts where the builder left it: bars not forced, ratio boxes at their
  // built sizes. The engine caches keep what did not change.
  for (Scroller& sc : b.scrollers) {
    if (!sc.forced_horizontal && !sc.forced_vertical) continue;
    sc.forced_horizontal = sc.forced_vertical = false;
    bl::Style es = b.tree.node(sc.node).style();
    es.overflow = {overflow_of(sc.overflow_x), overflow_of(sc.overflow_y)};
    b.tree.set_style(sc.node, es);
  }
  for (const RatioBox& r : kept->ratio_boxes) {
    const std::size_t node = b.entries[r.entry].pos.node;
    const bl::Style& now = b.tree.node(node).style();
    if (now.size.width == r.width && now.size.height == r.height) continue;
    bl::Style es = now;
    es.size = {r.width, r.height};
    b.tree.set_style(node, es);
  }
  // The contents by index, as the engine reads them (the contexts stay where they are).
  if (kept->contents.size() != contents || (contents && kept->contents[0] != &base.contexts[kept->context_of[0]].content)) {
    kept->contents.resize(contents);
    for (std::size_t k = 0; k < contents; ++k) kept->contents[k] = &base.contexts[kept->context_of[k]].content;
  }
  std::vector<bool> resized(contents, false);
  base.width = width;
  base.height = height;
  // The engine marks what it lays out anew; an atomic box laid out anew marks the line that
  // holds it.
  b.tree.begin_marks();
  pass::settle(b, doc, styles, text, kept->contents, width, height, kept->ratio_boxes, kept->bound, resized);
  for (bool more = true; more;) {
    more = false;
    for (const Atomic& a : b.atomics) {
      const std::size_t leaf = b.run_leaves.at(a.content);
      if (b.tree.marked(a.node) && !b.tree.marked(leaf)) {
        b.tree.mark(leaf);
        more = true;
      }
    }
  }
  b.tree.end_marks();

  // The boxes at their new places. A box that kept its place, whose subtree the engine did not
  // lay out anew, keeps its subtree as it was (boxes, texts and markers). A content is finished
  // again when it was made again, its atomic boxes changed or its size did; when it only moved,
  // its text moves with it. Markers follow their items.
  LayoutTree& tree = base.tree;
  std::vector<std::size_t> items;
  pass::place(
      b, base.infos, tree, base.paddings, kept->placements, kept->owned_at, kept->owned, kept->scroller_of,
      [&](std::size_t k, const Rect& rect) {
        Context& ctx = base.contexts[kept->context_of[k]];
        // A content whose width alone changed keeps its lines when they do not depend on it.
        if (refinish[k] || resized[k] || rect.height != ctx.rect.height ||
            (rect.width != ctx.rect.width &&
             !keeps_lines(ctx.content, text, ctx.rect, rect, ctx.text_box ? &tree.text_boxes[*ctx.text_box] : nullptr))) {
          text::inline_::Finished f = text::inline_::finish(ctx.content, text, rect);
          kept->placements[k] = std::move(f.placement);
          if (ctx.text_box && f.box) tree.text_boxes.edit(*ctx.text_box) = std::move(*f.box);
        } else {
          if (rect.x != ctx.rect.x || rect.y != ctx.rect.y) {
            const float dx = rect.x - ctx.rect.x, dy = rect.y - ctx.rect.y;
            if (ctx.text_box) tree.text_boxes.edit(*ctx.text_box).translate(dx, dy);
            translate(kept->placements[k], dx, dy);
          }
          if (ctx.text_box && tree.text_boxes[*ctx.text_box].rect != rect) tree.text_boxes.edit(*ctx.text_box).rect = rect;
        }
        ctx.rect = rect;
      },
      [&](std::size_t i, const Rect& rect, const std::array<float, 4>& border, const std::array<float, 4>& padding) {
        const LayoutBox& box = tree.boxes[i];
        if (!kept->escapes[i] && !b.tree.marked(b.entries[i].pos.node) && box.rect == rect && box.border == border &&
            base.paddings[i] == padding)
          return true;
        if (kept->marker_of[i] >= 0) items.push_back(i);
        return false;
      },
      // A box that kept its place, whose engine node placed only some of its children anew:
      // the others keep their places and subtrees.
      [&](std::size_t i, bool unmoved) -> std::optional<std::pair<std::size_t, std::size_t>> {
        if (!unmoved || !kept->plain_children[i]) return std::nullopt;
        const std::size_t node = b.entries[i].pos.node;
        const std::optional<std::pair<std::size_t, std::size_t>> changed = b.tree.changed_children(node);
        if (!changed) return std::nullopt;
        const std::vector<std::size_t>& children = b.tree.node(node).children;
        std::size_t from = 0, to = 0;
        for (std::size_t k = changed->first; k < changed->second; ++k)
          if (const std::uint32_t j = kept->entry_of_node[children[k]]) {
            from = j - 1;
            break;
          }
        for (std::size_t k = changed->second; k-- > changed->first;)
          if (const std::uint32_t j = kept->entry_of_node[children[k]]) {
            to = b.entries[j - 1].end;
            break;
          }
        return std::pair{from, to};
      });
  pass::place_images(b, base.paddings, tree);
  for (std::size_t i : items) {
    lists::Marker& m = kept->markers[static_cast<std::size_t>(kept->marker_of[i])];
    lists::relayout(tree, base.paddings[i], first_baseline(base, *kept, i), text, m);
  }

  if (text) text->shape_cache().sweep();
  base.doc_revision = doc.revision().value;
  return true;
}

}  // namespace ulvo::layout::base
