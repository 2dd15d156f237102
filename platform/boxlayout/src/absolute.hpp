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

// Lays out the absolutely positioned `node` in `cb`, its static position relative to `cb`'s
// origin.
Placed place_absolute(LayoutTree& tree, NodeId node, const Container& cb, const StaticPosition& static_pos);

}  // namespace platform::boxlayout::detail
