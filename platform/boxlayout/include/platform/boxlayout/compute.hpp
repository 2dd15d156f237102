#pragma once
// The layout algorithms. A tree's `compute_child_layout` calls one of the node algorithms
// (block, leaf or hidden) and, after a full layout, the out-of-flow pass; a layout run starts
// with `compute_root_layout`.
#include "platform/boxlayout/geometry.hpp"
#include "platform/boxlayout/style.hpp"
#include "platform/boxlayout/tree.hpp"

namespace platform::boxlayout {

// Lays the node out as the root of a layout run with the given room per axis, and stores its
// layout. The root's margins offset it from the origin; an absolutely positioned root with
// definite room is placed in that room as in a containing block of that size. An auto width
// fills definite room (less the margins); with min-content or max-content room it becomes the
// content's min-content or max-content width.
LayoutOutput compute_root_layout(LayoutTree& tree, NodeId root, Size<AvailableSpace> available);

// Block layout: in-flow children stacked top to bottom, auto widths filling the content box,
// auto margins centring, margins collapsing, relative offsets; absolutely positioned children
// are recorded in the node's out-of-flow list with their static position. An auto width
// without a known size fits the content into the available room (shrink-to-fit).
LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

// Flexbox layout (any direction, wrap mode and writing direction): flex base sizes from
// flex-basis, the main size or the content; automatic minimum sizes; growing and shrinking
// within the items' limits; lines stretched over the cross size; justify-content, auto
// margins and align-items/align-self (baseline and stretch included); gaps. Absolutely
// positioned children are recorded in the node's out-of-flow list with the static position
// they would have as the only item. Without a known width the content decides, as for blocks.
LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

// Grid layout: the explicit grid from the templates (counted, auto-fill and auto-fit
// repetitions), line placement and sparse row auto-placement into implicit auto tracks, the
// track sizing algorithm (columns, then rows at the columns' widths) with fr tracks and
// stretched auto tracks, justify-content over the columns, items stretched or aligned in
// their areas, gaps. Percentage tracks over an indefinite size behave as auto. Absolutely
// positioned children of a grid that contains them are placed in the area their lines
// give; otherwise they go to the out-of-flow list from the content box's start corner.
LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

// A node without children: its content box comes from `measure` unless both sizes are known.
LayoutOutput compute_leaf_layout(LayoutTree& tree, const LayoutInput& input, const Style& style,
                                 MeasureFn measure);

// A node that is not displayed: it and its whole subtree get an empty layout, caches and
// out-of-flow lists are cleared.
LayoutOutput compute_hidden_layout(LayoutTree& tree, NodeId node);

// After a full layout of `node`: when the node is a containing block (positioned, or without
// a parent), places every absolutely positioned descendant it contains against its padding
// box and stores their layouts relative to its border box; their extents join the node's
// content size in `output`. Does nothing for other nodes.
void compute_out_of_flow_layout(LayoutTree& tree, NodeId node, const LayoutInput& input,
                                LayoutOutput& output);

}  // namespace platform::boxlayout
