// The settle loop and the box geometry of the first pass.
#include "pass.hpp"

#include <algorithm>
#include <cmath>

#include "ulvo/layout/anchored.hpp"
#include "ulvo/text/box.hpp"

namespace ulvo::layout::base::pass {

using document::NodeId;

namespace {

bool content_box(const style::ComputedStyle& s) { return s.box_sizing == style::BoxSizing::ContentBox; }


// The state of one settle run. Each round lays out the atomic boxes, the root and the top layer,
// then ratios(), widths() and scrollers() compare the result with what the round assumed, and a
// change made by one of them starts another round. The rounds come to an end because the first two
// stop after `bound` passes and a scroller can force each of its bars only once.
struct Settle {
  Built& b;
  const document::Document& doc;
  const style::StyleMap& styles;
  text::TextSystem* text;
  const std::vector<text::inline_::InlineContent*>& contents;
  engine::View& view;
  float width;
  float height;
  std::size_t root;
  const std::vector<RatioBox>& ratio_boxes;
  std::size_t bound;
  std::vector<bool>& resized;
  // Per atomic box, the width of the run leaf that holds it, as widths() last stored it; empty in
  // the first round, when atomics() has only the min-content and max-content sizes to go by.
  std::vector<std::optional<float>> recorded;
  std::size_t ratio_passes = 0;
  std::size_t width_passes = 0;

  bl::Layout& layout(std::size_t node) { return b.tree.layout(node); }

  const style::ComputedStyle& entry_style(const Entry& e) const { return generated_style(styles, e.node, e.pseudo); }

  // Measures every atomic box at min-content, at max-content and, once a run width is recorded, at
  // that width, and hands the three sizes to its inline item. The layout at the recorded width has
  // to come last, because the engine keeps the latest one and that is what `laid` reads.
  void atomics() {
    for (std::size_t k = 0; k < b.atomics.size(); ++k) {
      const Atomic& a = b.atomics[k];
      view.layout_root(a.node, {bl::AvailableSpace::min_content(), bl::AvailableSpace::max_content()});
      // Copied rather than referenced, as the next layout of the same node replaces it.
      const bl::Size<float> min = layout(a.node).size;
      view.layout_root(a.node, {bl::AvailableSpace::max_content(), bl::AvailableSpace::max_content()});
      const bl::Size<float> max = layout(a.node).size;
      text::inline_::AtomicItem& item = contents[a.content]->atomics[a.atomic];
      if (recorded[k]) {
        const float rec = *recorded[k];
        view.layout_root(a.node, {bl::AvailableSpace::definite(rec), bl::AvailableSpace::max_content()});
        const bl::Style kept = b.tree.node(a.node).style();
        if (kept.size.width.is_auto()) {
          // Shrink to fit: the run width less the item's margins, but not under min-content nor
          // over max-content. With 200 recorded, margins of 10 on both sides, min 50 and max 120,
          // 180 is cut to 120.
          float w = std::fmax(rec - item.margin_left - item.margin_right, 0.0f);
          w = std::fmax(w, min.width);
          w = std::fmin(w, std::fmax(max.width, min.width));
          // The measured sizes include padding and border, while a content-box width leaves them
          // out: 120 with 8 of padding and 1 of border on each side becomes 102.
          if (kept.box_sizing == bl::BoxSizing::ContentBox) {
            const bl::Layout& l = layout(a.node);
            w -= l.padding.left + l.padding.right + l.border.left + l.border.right;
          }
          w = std::fmax(w, 0.0f);
          bl::Style sized = kept;
          sized.size.width = bl::Dimension::length(w);
          b.tree.set_style(a.node, sized);
          view.layout_root(a.node, {bl::AvailableSpace::definite(rec), bl::AvailableSpace::max_content()});
          // The auto width goes back as soon as the box is laid out; left fixed, it would distort
          // the next round's min-content and max-content measurements and fail the auto test
          // above.
          b.tree.set_style(a.node, kept);
        }
      }
      const bl::Size<float> laid = layout(a.node).size;
      const std::array<std::pair<float, float>, 3> sizes{
          {{laid.width, laid.height}, {min.width, min.height}, {max.width, max.height}}};
      // Only a changed size drops the run leaf's cached layout, so that the text is broken again
      // around the new size, and reports the content to the caller through `resized`.
      if (sizes != item.sizes) {
        item.sizes = sizes;
        b.tree.clear_cache(b.run_leaves.at(a.content));
        resized.at(a.content) = true;
      }
    }
  }

  // Sets the auto side of each ratio box from the other side's laid-out size. A fixed height gives
  // the width; otherwise the width gives the height, also when both are auto; two fixed sides
  // leave the ratio unused. At ratio 2, a content-box element laid out 220 wide with 20 of padding
  // and border gets a height of 100.
  bool ratios(bool changed) {
    for (const RatioBox& box : ratio_boxes) {
      const Entry& e = b.entries[box.entry];
      const style::ComputedStyle& s = entry_style(e);
      // Read without a test because ratio_boxes() lists only entries that have an aspect ratio.
      const float r = *s.aspect_ratio;
      const bl::Layout& l = layout(e.pos.node);
      bl::Style es = b.tree.node(e.pos.node).style();
      if (!s.width.is_auto() && !s.height.is_auto()) continue;
      if (!s.height.is_auto()) {
        const float pb = content_box(s) ? l.padding.top + l.padding.bottom + l.border.top + l.border.bottom : 0.0f;
        const bl::Dimension w = bl::Dimension::length(r * std::fmax(l.size.height - pb, 0.0f));
        // An unchanged size must not count as a change, or the loop would use up all its ratio
        // passes.
        if (es.size.width == w) continue;
        es.size.width = w;
      } else {
        const float pb = content_box(s) ? l.padding.left + l.padding.right + l.border.left + l.border.right : 0.0f;
        const bl::Dimension h = bl::Dimension::length(std::fmax(l.size.width - pb, 0.0f) / r);
        if (es.size.height == h) continue;
        es.size.height = h;
      }
      b.tree.set_style(e.pos.node, es);
      changed = true;
    }
    return changed;
  }

  // Stores the run leaf width that atomics() uses in the next round. The first width always counts
  // as a change; after that, differences up to half a pixel are ignored, so 100 against 100.4 is
  // settled and 100 against 100.6 is not.
  bool widths(bool changed) {
    for (std::size_t k = 0; k < b.atomics.size(); ++k) {
      const float w = layout(b.run_leaves.at(b.atomics[k].content)).size.width;
      if (!recorded[k] || std::fabs(*recorded[k] - w) > 0.5f) {
        recorded[k] = w;
        changed = true;
      }
    }
    return changed;
  }

  // Forces a bar on an auto axis whose content exceeds the room inside borders and bar by more
  // than half a pixel: with 98 of room, 98.4 passes and 98.6 gets a bar. The forced flags are not
  // cleared here, since a bar whose content then happens to fit would otherwise switch on and off
  // without end.
  bool scrollers(bool changed) {
    for (Scroller& sc : b.scrollers) {
      const bl::Layout& l = layout(sc.node);
      bool fresh = false;
      if (sc.overflow_y == style::Overflow::Auto && !sc.forced_vertical &&
          l.content_size.height > (l.size.height - l.border.top - l.border.bottom - l.scrollbar_size.height) + 0.5f) {
        sc.forced_vertical = true;
        fresh = true;
      }
      if (sc.overflow_x == style::Overflow::Auto && !sc.forced_horizontal &&
          l.content_size.width > (l.size.width - l.border.left - l.border.right - l.scrollbar_size.width) + 0.5f) {
        sc.forced_horizontal = true;
        fresh = true;
      }
      if (!fresh) continue;
      bl::Style es = b.tree.node(sc.node).style();
      // Both axes are written whichever one is fresh, so a bar forced in an earlier round stays
      // forced.
      es.overflow.x = sc.forced_horizontal ? bl::Overflow::Scroll : overflow_of(sc.overflow_x);
      es.overflow.y = sc.forced_vertical ? bl::Overflow::Scroll : overflow_of(sc.overflow_y);
      b.tree.set_style(sc.node, es);
      changed = true;
    }
    return changed;
  }

  // Anchors of popups as wide as their anchor, with the entry that gives the width: the
  // element's ::after box, else its ::before box, else its own.
  IdMap<Pos> anchor_pos;

  // Runs once before the rounds, as it stores where the anchors are and not their widths, which
  // may still change.
  void collect_anchor_widths() {
    IdMap<bool> wanted;
    for (const auto& [entry, node] : b.top_layer) {
      const NodeId popup = b.entries[entry].node;
      const auto anchor = b.anchors.find(popup);
      const auto w = doc.attribute(popup, "popup-width");
      if (anchor != b.anchors.end() && w && *w == "anchor") wanted[anchor->second] = true;
    }
    if (wanted.empty()) return;
    // A later entry of the same element overwrites an earlier one, so the last in entry order
    // gives the width.
    for (const Entry& e : b.entries)
      if (wanted.count(e.node)) anchor_pos[e.node] = e.pos;
  }

  // Reads the width from the current round's layout, so the anchor has to be laid out before the
  // popup that asks.
  float anchor_width(const Pos& pos) {
    switch (pos.kind) {
      case Pos::Kind::Box:
      case Pos::Kind::TopLayer:
      case Pos::Kind::Atomic: return layout(pos.node).size.width;
      case Pos::Kind::Inline: {
        // An inline box has no engine node of its own. Its content is finished at the origin in
        // the leaf's present size just to read the box's width; an item without a placement counts
        // as 0.
        const bl::Layout& leaf = layout(b.run_leaves.at(pos.content));
        const text::inline_::Finished f =
            text::inline_::finish(*contents.at(pos.content), text, Rect{0, 0, leaf.size.width, leaf.size.height});
        return pos.item < f.placement.boxes.size() ? f.placement.boxes[pos.item].first.width : 0.0f;
      }
    }
    return 0;
  }

  // A length against a basis, held within 0 … basis; auto is `automatic`.
  static float bounded(const style::Length& l, float basis, float automatic) {
    // The upper limit is applied last: against a basis of 300, a length of 500 gives 300 and a
    // negative one gives 0.
    return std::fmin(std::fmax(resolve_length(l, basis).value_or(automatic), 0.0f), basis);
  }

  // An anchored popup's limits: its minimum and maximum sizes within the viewport, and the
  // anchor's width when the popup asks for it.
  void popup_style(std::size_t entry, std::size_t node) {
    const NodeId popup = b.entries[entry].node;
    const style::ComputedStyle& s = generated_style(styles, popup, 2);
    bl::Style es = b.tree.node(node).style();
    es.max_size = {bl::Dimension::length(bounded(s.max_width, width, width)),
                   bl::Dimension::length(bounded(s.max_height, height, height))};
    es.min_size = {bl::Dimension::length(bounded(s.min_width, width, 0)),
                   bl::Dimension::length(bounded(s.min_height, height, 0))};
    if (const auto w = doc.attribute(popup, "popup-width"); w && *w == "anchor")
      if (const auto anchor = b.anchors.find(popup); anchor != b.anchors.end())
        if (const auto pos = anchor_pos.find(anchor->second); pos != anchor_pos.end()) {
          // The anchor's width is measured with padding and border, so the popup's has to be
          // understood the same way to match it.
          es.box_sizing = bl::BoxSizing::BorderBox;
          es.size.width = bl::Dimension::length(std::fmin(anchor_width(pos->second), width));
        }
    b.tree.set_style(node, es);
  }

  void run() {
    const bl::Size<bl::AvailableSpace> room{bl::AvailableSpace::definite(width), bl::AvailableSpace::definite(height)};
    // Dialogs and popups of no known kind first: an anchored popup may take its width from them.
    std::vector<std::pair<std::size_t, std::size_t>> roots, popups;
    for (const auto& root_entry : b.top_layer)
      (anchored::kind(doc, b.entries[root_entry.first].node) == anchored::NO_POPUP ? roots : popups)
          .push_back(root_entry);
    collect_anchor_widths();
    bool changed = false;
    do {
      atomics();
      view.layout_root(root, room);
      for (const auto& [entry, node] : roots) view.layout_root(node, room);
      // Limits and width are set anew in every round, after the root and the other top-layer
      // boxes, because the anchor may have changed size with them.
      for (const auto& [entry, node] : popups) {
        popup_style(entry, node);
        view.layout_root(node, room);
      }
      changed = false;
      // Ratio passes count every round, whereas width passes count only rounds in which a ratio or
      // a run width changed. Once a counter reaches `bound`, its step is left out and can no
      // longer keep the loop going.
      if (ratio_passes < bound) {
        changed = ratios(changed);
        ++ratio_passes;
      }
      if (width_passes < bound) {
        changed = widths(changed);
        if (changed) ++width_passes;
      }
      changed = scrollers(changed);
    } while (changed);
  }
};

}  // namespace

// Leaves out inline boxes, svg elements, img and canvas, and entries whose node is not an element.
std::vector<RatioBox> ratio_boxes(const Built& b, const document::Document& doc, const style::StyleMap& styles) {
  std::vector<RatioBox> out;
  for (std::size_t i = 0; i < b.entries.size(); ++i) {
    const Entry& e = b.entries[i];
    if (e.pos.kind == Pos::Kind::Inline || !generated_style(styles, e.node, e.pseudo).aspect_ratio) continue;
    const document::Node* n = doc.node(e.node);
    const document::Element* el = n ? n->element() : nullptr;
    if (!el || el->svg || el->name == "img" || el->name == "canvas") continue;
    const bl::Style& es = b.tree.node(e.pos.node).style();
    // Keeps the engine sizes as they are now. ratios() overwrites them, so the list has to be made
    // before settle() runs if a later relayout is to start from the builder's sizes.
    out.push_back(RatioBox{i, es.size.width, es.size.height});
  }
  return out;
}

std::size_t bound(const std::vector<Entry>& entries) {
  std::vector<std::size_t> depth(entries.size(), 1);
  std::size_t deepest = 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Relies on a parent standing before its children, so that its depth is already known. A root,
    // a child and a grandchild have depths 1, 2 and 3, which gives a bound of 4.
    if (entries[i].parent) depth[i] = depth[*entries[i].parent] + 1;
    deepest = std::max(deepest, depth[i]);
  }
  return deepest + 1;
}

// Needs at least one entry, since the first one supplies the root node.
void settle(Built& b, const document::Document& doc, const style::StyleMap& styles, text::TextSystem* text,
            const std::vector<text::inline_::InlineContent*>& contents, float width, float height,
            const std::vector<RatioBox>& ratios, std::size_t bound, std::vector<bool>& resized) {
  engine::View view(b.tree, contents, text);
  // The initialisers follow the order of the fields; the empty ones give each call a fresh start,
  // with no recorded widths and both pass counters at 0.
  Settle s{b,      doc,    styles, text, contents, view, width, height, b.entries.front().pos.node,
           ratios, bound, resized, {},   0,        0,    {}};
  // One slot per atomic box, needed before run(), as atomics() indexes the list in its first
  // round.
  s.recorded.resize(b.atomics.size());
  s.run();
}

void paint_content(text::inline_::InlineContent& c, const std::vector<BoxInfo>& infos,
                   const SharedList<LayoutBox>& boxes) {
  const style::Color own = boxes.at(c.entry).style().color;
  c.colour = {own.r, own.g, own.b, own.a};
  const auto style_of = [&](std::size_t i) -> const style::ComputedStyle& { return boxes.at(i).style(); };
  for (text::inline_::Piece& p : c.pieces) {
    if (p.kind != text::inline_::Piece::Kind::Text) continue;
    const auto [w, underline] = entry_paint(infos, p.entry, style_of);
    // Unpacks the word from entry_paint(), red in the lowest byte: 0xFF0000FF is opaque red.
    const text::Rgba colour{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                            static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    if (p.colour != colour) p.colour = colour;
    if (p.underline != underline) p.underline = underline;
  }
}

// Expects `paddings` to hold the placed boxes' values, in the order top, right, bottom, left.
void place_images(const Built& b, const std::vector<std::array<float, 4>>& paddings, LayoutTree& tree) {
  for (const auto& [entry, image] : b.images) {
    const auto& p = paddings[entry];
    tree.image_boxes[entry] = assets::ImageBox{image, p[0], p[1], p[2], p[3]};
  }
}

// Turns the scroller list round so that place() finds an entry's scroller by index; entries that
// do not scroll stay empty.
std::vector<std::optional<std::size_t>> scroller_of(const Built& b) {
  std::vector<std::optional<std::size_t>> out(b.entries.size());
  for (std::size_t k = 0; k < b.scrollers.size(); ++k) out[b.scrollers[k].entry] = k;
  return out;
}

// Works from the box's rectangle and border, so both must already hold their new values.
void place_scroller(const Scroller& sc, const bl::Layout& l, std::size_t index, LayoutTree& tree) {
  const LayoutBox& made = tree.boxes[index];
  const style::ComputedStyle& s = made.style();
  ScrollInfo info;
  const bool bars = s.scrollbar.width > 0 && s.scrollbar.visibility != style::scrollbar::ScrollbarVisibility::Never;
  // An auto axis shows a bar only if settle() forced it, while a scroll axis shows one even when
  // its content fits.
  info.vertical = bars && (s.overflow_y == style::Overflow::Scroll || sc.forced_vertical);
  info.horizontal = bars && (s.overflow_x == style::Overflow::Scroll || sc.forced_horizontal);
  // Overlay bars lie on top of the content and take no room from the viewport.
  const float reserve_w = info.vertical && !s.scrollbar.overlay ? s.scrollbar.width : 0.0f;
  const float reserve_h = info.horizontal && !s.scrollbar.overlay ? s.scrollbar.width : 0.0f;
  const float left = made.border[3], top = made.border[0];
  // Borders come off first, then the bars: a box 200 wide with borders of 1 and a bar of 10 has a
  // viewport 188 wide. Each step stops at 0, so a box smaller than its borders gets an empty
  // viewport, not a negative one.
  info.viewport = Rect{made.rect.x + left, made.rect.y + top,
                       std::fmax(std::fmax(made.rect.width - left - made.border[1], 0.0f) - reserve_w, 0.0f),
                       std::fmax(std::fmax(made.rect.height - top - made.border[2], 0.0f) - reserve_h, 0.0f)};
  // Never smaller than the viewport, so content less viewport, the scroll range, is never
  // negative.
  info.content = {std::fmax(l.content_size.width, info.viewport.width),
                  std::fmax(l.content_size.height, info.viewport.height)};
  info.box_index = index;
  info.bar_width = s.scrollbar.width;
  info.hit_width = s.scrollbar.hit_width;
  info.overlay = s.scrollbar.overlay;
  info.bars_shown = true;
  // Depends on the overflow style alone, so a box stays scrollable when its bars are hidden.
  info.scroll_x = s.overflow_x == style::Overflow::Auto || s.overflow_x == style::Overflow::Scroll;
  info.scroll_y = s.overflow_y == style::Overflow::Auto || s.overflow_y == style::Overflow::Scroll;
  tree.scroll_infos[made.node] = info;
}

// Works in two passes: text boxes first offer their first line to their own entry, then a backward
// walk hands each entry's result to its parent.
std::vector<std::optional<std::pair<float, float>>> first_baselines(const Built& b, const LayoutTree& tree,
                                                                    std::size_t text_boxes) {
  const std::size_t count = b.entries.size();
  std::vector<std::optional<std::pair<float, float>>> baselines(count);
  auto offer = [&](std::size_t box, std::pair<float, float> pair) {
    // The line with the smallest top wins, and the one offered first on a tie: of lines at 40 and
    // 12, the one at 12 stays.
    if (!baselines[box] || pair.first < baselines[box]->first) baselines[box] = pair;
  };
  for (std::size_t k = 0; k < text_boxes; ++k) {
    const text::TextBox& t = tree.text_boxes[k];
    if (t.is_control || t.lines.empty() || t.entry >= count) continue;
    offer(t.entry, {t.lines[0].y, t.lines[0].baseline});
  }
  // Going backwards reaches children before their parents, so an entry's value is final by the
  // time it is passed on.
  for (std::size_t i = count; i-- > 0;) {
    if (!baselines[i] || !b.entries[i].parent) continue;
    const Entry& e = b.entries[i];
    // An absolutely positioned box keeps its own baseline but does not offer it to its parent.
    if (e.pos.kind == Pos::Kind::Box && tree.boxes[i].style().position == style::Position::Absolute) continue;
    offer(*e.parent, *baselines[i]);
  }
  return baselines;
}

}  // namespace ulvo::layout::base::pass
