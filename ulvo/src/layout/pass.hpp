#pragma once
// The steps that the first pass and its relayout after text changes share: the settle loop,
// the boxes' geometry from the engine and the finished contents, the paint of a content's text
// and the first baselines.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "builder.hpp"
#include "kept.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/text/box.hpp"

namespace ulvo::layout::base::pass {

// The boxes the settle loop sizes by their aspect ratio, in entry order.
std::vector<RatioBox> ratio_boxes(const Built& b, const document::Document& doc, const style::StyleMap& styles);
// 1 + the greatest entry depth (the root entry has depth 1).
std::size_t bound(const std::vector<Entry>& entries);

// Lays the engine nodes out until the sizes that depend on each other have settled, from the
// state the builder left: nothing recorded for atomic inline boxes, no bar forced, the builder's
// sizes for ratio boxes (the caller puts those back when the nodes were laid out before).
// `resized` (per content) is set for the contents whose atomic sizes were stored.
// The root is the first entry's node.
void settle(Built& b, const document::Document& doc, const style::StyleMap& styles, text::TextSystem* text,
            const std::vector<text::inline_::InlineContent*>& contents, float width, float height,
            const std::vector<RatioBox>& ratios, std::size_t bound, std::vector<bool>& resized);

// The colour (red in the lowest byte) and the underline flag of the text of entry `index`,
// with `style_of(i)` the style of entry i: its own colour, underlined when it or an ancestor up
// to the nearest atomic or top-layer box is.
template <class StyleOf>
std::pair<std::uint32_t, bool> entry_paint(const std::vector<BoxInfo>& infos, std::size_t index, StyleOf&& style_of) {
  bool underline = false;
  for (std::optional<std::size_t> i = index; i;) {
    if (style_of(*i).text_decoration_line == style::TextDecorationLine::Underline) {
      underline = true;
      break;
    }
    if (infos.at(*i).kind > 1) break;
    i = infos[*i].parent;
  }
  const style::Color c = style_of(index).color;
  return {static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
              (static_cast<std::uint32_t>(c.b) << 16) | (static_cast<std::uint32_t>(c.a) << 24),
          underline};
}

// The colour of a content and the paint of its text pieces, from the styles of their boxes.
void paint_content(text::inline_::InlineContent& c, const std::vector<BoxInfo>& infos, const SharedList<LayoutBox>& boxes);

// The image boxes of the builder's images, with their boxes' paddings.
void place_images(const Built& b, const std::vector<std::array<float, 4>>& paddings, LayoutTree& tree);

// Per entry, the scroller it is.
std::vector<std::optional<std::size_t>> scroller_of(const Built& b);

// The geometry of every box in entry order: block, top-layer and atomic boxes from the engine,
// inline boxes from their contents' placements; the scroll infos of scrollers; and after each
// box, `on_content(k, rect)` for every content k it owns, in content order, with the content's
// rectangle (the box's origin plus its run leaf's place, the leaf's size), which must leave the
// content's placement in `placements[k]`. The boxes exist already, with their styles.
// After a block-level, top-layer or atomic box has its new geometry, `reuse(i, rect, border,
// padding)` (given its geometry before) may take over the box's subtree: when it returns true,
// the subtree's boxes, scroll infos and contents are left to it and placing goes on after them.
// Otherwise, once the box and its contents are placed, `within(i, unmoved)` (whether its
// geometry is what it was) may give the entries [from, to) of its subtree that are to be
// placed; the others are left as they are and placing goes on after the subtree.
template <class OnContent, class Reuse, class Within>
void place(const Built& b, const std::vector<BoxInfo>& infos, LayoutTree& tree,
           std::vector<std::array<float, 4>>& paddings, const std::vector<text::inline_::Placement>& placements,
           const std::vector<std::uint32_t>& owned_at, const std::vector<std::uint32_t>& owned,
           const std::vector<std::optional<std::size_t>>& scrollers, OnContent&& on_content, Reuse&& reuse,
           Within&& within);

// (top y, baseline) of the first line of every box that has text, carried up to its ancestors
// (not past absolutely positioned boxes); from the first `text_boxes` text boxes (those of the
// contents, before the markers').
std::vector<std::optional<std::pair<float, float>>> first_baselines(const Built& b, const LayoutTree& tree,
                                                                    std::size_t text_boxes);

void place_scroller(const Scroller& sc, const bl::Layout& l, std::size_t index, LayoutTree& tree);

inline float px_or_zero(const style::Length& l) { return l.is_px() ? l.value : 0.0f; }

template <class OnContent, class Reuse, class Within>
void place(const Built& b, const std::vector<BoxInfo>& infos, LayoutTree& tree,
           std::vector<std::array<float, 4>>& paddings, const std::vector<text::inline_::Placement>& placements,
           const std::vector<std::uint32_t>& owned_at, const std::vector<std::uint32_t>& owned,
           const std::vector<std::optional<std::size_t>>& scrollers, OnContent&& on_content, Reuse&& reuse,
           Within&& within) {
  const std::size_t count = b.entries.size();
  // Subtrees placed only in part: on reaching `at`, placing goes on at `then`.
  struct Resume {
    std::size_t at;
    std::size_t then;
  };
  std::vector<Resume> resumes;
  for (std::size_t i = 0; i < count; ++i) {
    while (!resumes.empty() && i == resumes.back().at) {
      i = resumes.back().then;
      resumes.pop_back();
    }
    if (i >= count) break;
    const Entry& e = b.entries[i];
    LayoutBox& box = tree.boxes.edit(i);
    std::array<float, 4>& padding = paddings[i];
    const Rect rect_before = box.rect;
    const std::array<float, 4> border_before = box.border, padding_before = padding;
    auto from_engine = [&](std::size_t node, float x, float y) {
      const bl::Layout& l = b.tree.layout(node);
      box.rect = Rect{x, y, l.size.width, l.size.height};
      box.border = {l.border.top, l.border.right, l.border.bottom, l.border.left};
      padding = {l.padding.top, l.padding.right, l.padding.bottom, l.padding.left};
    };
    switch (e.pos.kind) {
      case Pos::Kind::Box: {
        const bl::Layout& l = b.tree.layout(e.pos.node);
        float x = l.location.x, y = l.location.y;
        if (const auto& c = infos[i].containing) {
          x += tree.boxes[*c].rect.x;
          y += tree.boxes[*c].rect.y;
        }
        from_engine(e.pos.node, x, y);
        break;
      }
      case Pos::Kind::TopLayer: {
        const bl::Layout& l = b.tree.layout(e.pos.node);
        from_engine(e.pos.node, l.location.x, l.location.y);
        break;
      }
      case Pos::Kind::Atomic: {
        const auto& atomics = placements.at(e.pos.content).atomics;
        const auto origin = e.pos.item < atomics.size() ? atomics[e.pos.item] : std::pair<float, float>{0, 0};
        from_engine(e.pos.node, origin.first, origin.second);
        break;
      }
      case Pos::Kind::Inline: {
        const auto& boxes = placements.at(e.pos.content).boxes;
        if (e.pos.item < boxes.size()) {
          box.rect = boxes[e.pos.item].first;
          box.fragments = boxes[e.pos.item].second;
        }
        const style::ComputedStyle& s = box.style();
        box.border = {s.border_width.top, s.border_width.right, s.border_width.bottom, s.border_width.left};
        padding = {px_or_zero(s.padding.top), px_or_zero(s.padding.right), px_or_zero(s.padding.bottom),
                   px_or_zero(s.padding.left)};
        break;
      }
    }
    if (e.pos.kind != Pos::Kind::Inline && reuse(i, rect_before, border_before, padding_before)) {
      i = e.end - 1;
      continue;
    }
    if (const auto& k = scrollers[i]) place_scroller(b.scrollers[*k], b.tree.layout(b.scrollers[*k].node), i, tree);
    for (std::uint32_t at = owned_at[i]; at < owned_at[i + 1]; ++at) {
      const std::size_t k = owned[at];
      const bl::Layout& leaf = b.tree.layout(b.run_leaves.at(k));
      on_content(k, Rect{box.rect.x + leaf.location.x, box.rect.y + leaf.location.y, leaf.size.width, leaf.size.height});
    }
    if (e.pos.kind == Pos::Kind::Inline) continue;
    const bool unmoved = box.rect == rect_before && box.border == border_before && padding == padding_before;
    if (const std::optional<std::pair<std::size_t, std::size_t>> part = within(i, unmoved)) {
      const auto [from, to] = *part;
      if (from >= to) {
        i = e.end - 1;
      } else {
        resumes.push_back(Resume{to, e.end});
        i = from - 1;
      }
    }
  }
}

}  // namespace ulvo::layout::base::pass
