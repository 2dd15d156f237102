#pragma once
// Painting one laid-out frame: the damaged rectangles (or the whole target) in a fixed order —
// backdrop, normal flow, top layer — with the caches swept and the glyph cache warmed on cheap
// frames; and the ink rectangles that say what a box or a line can touch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ulvo/layout/base.hpp"
#include "ulvo/paint/painter.hpp"
#include "ulvo/paint/sink.hpp"

namespace ulvo::paint {

struct PaintIndex;

// The base layout and the paint geometry beside the frame's tree, and optionally the index built
// from the three (index_frame) at the scale the frame is painted at.
struct FrameSource {
  const layout::base::BaseLayout& base;
  const layout::base::PaintGeom& geom;
  const PaintIndex* index = nullptr;
};

// What painting a finished tree reads beside it, gathered once for the tree so that a frame
// costs what it draws: the texts and inline opacity group of each box, where each box and its
// descendants can paint on the target (a subtree that misses the repainted region is passed over
// whole, and a box with many children finds those that meet the region in a tree of their
// reaches), the boxes lifted out of their parents and device offsets. (A list marker's item is
// found when its text is painted, from the tree's list items, so that the index does not walk them.)
struct PaintIndex {
  // A box's children in order, in a binary tree of the unions of their reaches.
  struct Kids {
    struct Bounds {
      float x0, y0, x1, y1;
      friend bool operator==(const Bounds&, const Bounds&) = default;
    };
    std::vector<std::uint32_t> boxes;
    std::vector<Bounds> nodes;  // 1-based heap: node k holds 2k and 2k + 1; child j is leaf `leaves` + j
    std::vector<bool> always;   // a node under which a child is visited whatever the region
    std::size_t leaves = 0;
  };
  float scale = 1;
  std::size_t boxes = 0;
  std::size_t texts = 0;
  std::vector<DeviceOffset> offsets;  // per box; empty when no box is offset
  // Per box, its texts that have lines: box b's are text_list[text_start[b] … text_start[b + 1]).
  std::vector<std::uint32_t> text_start;
  std::vector<std::size_t> text_list;
  // Per box, the inline opacity group it paints in; empty when no box opens one (group_of).
  std::vector<std::optional<std::size_t>> box_groups;
  bool any_group = false;  // some box opens an opacity group (box_groups holds a value)
  // Per box that opens a group inside inline content, the text that holds the group; empty
  // when no box opens one.
  std::vector<std::optional<std::size_t>> group_texts;
  std::vector<CssRect> ink;    // per box, when some box is translucent
  std::vector<Kids::Bounds> reach;  // per box, with its descendants but the lifted ones: edges
  std::vector<bool> lifted;    // top-layer roots and anchored popups
  std::vector<std::uint32_t> kids_of;  // per box, its entry in kids, or NO_KIDS
  std::vector<Kids> kids;
  static constexpr std::uint32_t NO_KIDS = UINT32_MAX;

  // What each box and text box of the base layout gives the index, summarised from them in
  // chunks of the tree's lists (`SharedList`) and kept, by the chunks' stamps, from one build into
  // this index to the next: a frame whose first pass did not change reads these few bytes a box,
  // in order, instead of the boxes, their styles and the text boxes.
  struct BoxRecord {
    layout::Rect ink;  // ink_rect
    std::uint8_t flags = 0;
    static constexpr std::uint32_t NONE = UINT32_MAX;  // no parent (Records::ups)
    static constexpr std::uint8_t FRAGMENTS = 1;    // an inline box
    static constexpr std::uint8_t BELOW_ONE = 2;    // opacity below 1
    static constexpr std::uint8_t TRANSLUCENT = 4;  // opacity above 0 and below 1
  };
  // A text box whose lines' ink was gathered and that has no marks of its own; any other is read
  // whole (count READ). `own`: the union of its rectangle's and its lines' edges, what it adds to
  // its box where it did not move; `TextPlace` the two apart, for one that moved.
  struct TextRecord {
    Kids::Bounds own;
    std::uint32_t entry = 0;
    std::uint8_t count = READ;  // the boxes in `owned`
    bool lines = false;
    static constexpr std::uint8_t READ = UINT8_MAX;
  };
  struct TextPlace {
    layout::Rect rect;
    text::LinesInk::Edges all;
  };
  struct OwnedInk {
    std::uint32_t owner;
    text::LinesInk::Edges edges;
  };
  struct Records {
    std::vector<std::uint64_t> box_stamps, text_stamps;  // per chunk: the stamp summarised, 0 none
    std::vector<BoxRecord> boxes;
    std::vector<std::uint32_t> ups, ends;  // per box: its parent (NONE) and the end of its subtree
    std::vector<TextRecord> texts;
    std::vector<TextPlace> places;
    std::vector<std::array<OwnedInk, text::LinesInk::HELD>> owned;  // per text, read when count > 0
  };
  Records records;
  // Working lists of a build, kept with their storage for the next.
  struct Scratch {
    std::vector<std::uint32_t> ups, ends, owner_of, kids;
  };
  Scratch scratch;

  std::span<const std::size_t> texts_of(std::size_t box) const {
    return box + 1 < text_start.size()
               ? std::span<const std::size_t>(text_list.data() + text_start[box], text_start[box + 1] - text_start[box])
               : std::span<const std::size_t>();
  }
  std::optional<std::size_t> group_of(std::size_t box) const {
    return box < box_groups.size() ? box_groups[box] : std::nullopt;
  }
  std::optional<std::size_t> group_text(std::size_t box) const {
    return box < group_texts.size() ? group_texts[box] : std::nullopt;
  }
};

// The index of the frame (source none: the tree is its own base, with no offsets) at a scale.
// Linear in the tree; a frame painted from it costs the boxes that meet the repainted region.
PaintIndex index_frame(const layout::LayoutTree& layout, const FrameSource* source, float scale);
// The same built into an index of an earlier frame (of any tree), reusing its storage and the
// records of every chunk of the base layout that did not change since (the renderer's road).
void index_frame(PaintIndex& into, const layout::LayoutTree& layout, const FrameSource* source, float scale);

// The most the saved pixels of the software opacity groups open at one time may take; a group
// that would pass it is painted without one, its colours faded one by one.
inline constexpr std::uint64_t GROUP_BYTE_CAP = 64ull << 20;

// Paints the frame into target (width × height pixels), or, with a composition builder, into the
// builder's plan (target then empty: only the size counts). The source's index must come from
// this tree and source (index_frame); one of another scale or size is built anew for the call.
// damage: the rectangles to repaint,
// none for the whole target. A scale that is not finite or not above 0 paints as 1. prewarm: how
// many glyphs the warm-up may rasterise.
PaintStats paint_target(const layout::LayoutTree& layout, const FrameSource* source, text::TextSystem* text,
                        std::span<raster::Pixel> target, std::uint32_t width, std::uint32_t height,
                        clip::MaskCache& masks, const std::vector<IntRect>* damage, float scale, std::size_t prewarm,
                        CompositionSink* builder = nullptr, std::uint64_t group_byte_cap = GROUP_BYTE_CAP);

// What a box can paint outside its text: the border box, its outline and outer shadows (and a
// range thumb's shadows), in CSS pixels. (What a line of text can paint is `text::line_ink`.)
layout::Rect ink_rect(const layout::LayoutBox& box);

}  // namespace ulvo::paint
