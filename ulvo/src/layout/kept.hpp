#pragma once
// What one first pass keeps for the next: the builder's records and engine nodes (their caches
// filled), where every content's boxes ended up, and what the settle loop changed, so that after
// texts changed the same boxes can be laid out again in place.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "builder.hpp"
#include "lists.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/text/box.hpp"

namespace ulvo::layout::base {

// A box the settle loop sizes by its aspect ratio, with the engine size the builder gave it.
struct RatioBox {
  std::size_t entry = 0;
  bl::Dimension width;
  bl::Dimension height;
};

struct Kept {
  Built built;  // its contents moved into the base layout's contexts
  std::vector<std::size_t> context_of;  // per content: its context
  std::vector<text::inline_::Placement> placements;  // per content, absolute
  // The contents each entry owns, in content order: `owned[owned_at[i], owned_at[i + 1])`.
  std::vector<std::uint32_t> owned_at;
  std::vector<std::uint32_t> owned;
  std::vector<RatioBox> ratio_boxes;
  std::vector<lists::Marker> markers;  // their text boxes come after those of the contents
  std::size_t bound = 1;               // the settle loop's bound
  std::vector<std::optional<std::size_t>> scroller_of;  // per entry: the scroller it is
  // Per entry: whether its subtree holds a box placed against a box outside it (an absolutely
  // positioned box whose containing block is further up, or a top-layer root), so that the
  // subtree cannot be kept as it was when its own box kept its place.
  std::vector<bool> escapes;
  // Per entry: whether every child entry is a block-level box in flow laid out by the entry's
  // own engine node, none of whose subtrees holds a box placed against a box outside it; then,
  // while the box keeps its place, a child the engine left alone keeps its place and subtree.
  std::vector<bool> plain_children;
  std::vector<std::uint32_t> entry_of_node;  // per engine node: 1 + the entry it lays out, or 0
  std::vector<std::int32_t> marker_of;  // per entry: the index of its marker, or -1
  std::vector<text::inline_::InlineContent*> contents;  // per content: the one in its context
};

}  // namespace ulvo::layout::base
