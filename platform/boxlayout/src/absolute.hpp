#pragma once
// Placement of one absolutely positioned box in a containing block.
#include "platform/boxlayout/tree.hpp"

namespace platform::boxlayout::detail {

// The containing block of an absolutely positioned box: a padding box, or a grid area.
struct Container {
  Point<float> origin;  // from the container's border box
  Size<float> size;
  Direction direction = Direction::Ltr;
};

struct Placed {
  Layout layout;  // located from the container's border box
  LayoutOutput output;
};

// Lays out the absolutely positioned `node` in `cb`. `static_pos` is relative to `cb`'s
// origin; with `static_rtl` its x is the end (right edge) of the static margin box.
Placed place_absolute(LayoutTree& tree, NodeId node, const Container& cb, Point<float> static_pos, bool static_rtl);

}  // namespace platform::boxlayout::detail
