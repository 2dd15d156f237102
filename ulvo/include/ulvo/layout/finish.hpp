#pragma once
// The second layout pass and the pieces it places: select popups and hit testing.
#include <optional>
#include <utility>

#include "ulvo/layout/base.hpp"
#include "ulvo/layout/fields.hpp"
#include "ulvo/layout/state.hpp"

namespace ulvo::layout {

// Lays out the rows of one select within the viewport.
Popup finish_popup(const LayoutTree& tree, PopupRows& rows, text::TextSystem* text, float viewport_width,
                   float viewport_height);

// Rounds half away from zero, then holds the device offset within 0 … floor(maximum × scale).
float snap_offset(float offset, float maximum, float scale, std::int32_t* device);

// The node under a point of the finished tree: anchored popups first, then the topmost
// top-layer root, then every box.
std::optional<document::NodeId> hit_test(const LayoutTree& tree, float x, float y);
std::optional<document::NodeId> hit_range(const LayoutTree& tree, BoxIndex first, BoxIndex end, float x, float y);
// The clip a box imposes on its descendants.
std::optional<Rect> child_clip(const LayoutTree& tree, BoxIndex index);

}  // namespace ulvo::layout

namespace ulvo::layout::base {

// The second pass, on a copy of the base tree. recycled: a finished tree no longer in use, whose
// storage the copy takes over (copied into rather than allocated anew); it is left empty.
std::pair<LayoutTree, PaintGeom> finish_layout(const BaseLayout& base, const document::Document& doc,
                                               const style::StyleMap& styles, text::TextSystem* text,
                                               const ControlState& state, bool snap, float scale,
                                               LayoutTree* recycled = nullptr);

}  // namespace ulvo::layout::base
