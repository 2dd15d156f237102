#pragma once
// What one first pass keeps for the next: the builder's records and engine nodes (their caches
// filled), where every content's boxes ended up, and what the settle loop changed, so that after
// texts changed the same boxes can be laid out again in place.
#include <cstddef>
#include <cstdint>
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
};

}  // namespace ulvo::layout::base
