#pragma once
// Where the frame pipeline meets pieces that are still growing: each is one function, and its
// body is what changes when the piece behind it lands.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ulvo/document/document.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/layout/state.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/paint/rect.hpp"
#include "ulvo/surfaces/canvas.hpp"

namespace ulvo::frame_seams {

// What styling and layout show instead of the document's own state.
layout::ControlState control_state(const input::InputState& input, const document::Document& document);

// The end of a frame for input: the new snapshot over the frame's layout, the element table
// carried in `slot` (the previous one) when the document is unchanged.
void after_render(input::InputState& input, const document::Document& document,
                  std::shared_ptr<const layout::LayoutTree> layout, std::uint64_t serial);

// The device rectangles that differ between two frames; none repaints everything.
std::optional<std::vector<paint::IntRect>> damage(float scale, const layout::LayoutTree& before,
                                                  const layout::LayoutTree& after, std::uint32_t width,
                                                  std::uint32_t height);

// Where text lies in a laid-out frame, for presses and drags that select text.
std::shared_ptr<const input::TextPositions> text_positions();

// The canvas boxes of a frame's layout.
std::vector<surfaces::canvas::CanvasSlot> canvas_slots(const layout::LayoutTree& layout);

}  // namespace ulvo::frame_seams
