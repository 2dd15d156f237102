#include "seams.hpp"

#include "ulvo/paint/damage.hpp"

#include <utility>

namespace ulvo::frame_seams {

// Focus, edits, overrides, the open drop-down and scroll offsets as input holds them.
layout::ControlState control_state(const input::InputState& input, const document::Document& document) {
  return input.control_state(document);
}

// Input takes the frame just laid out as its reference: the new snapshot, its revalidation and
// the events that follow from it.
void after_render(input::InputState& input, const document::Document& document,
                  std::shared_ptr<const layout::LayoutTree> layout, std::uint64_t serial) {
  input.after_render(document, std::move(layout), serial);
}

// The two layout trees compared; none repaints everything.
std::optional<std::vector<paint::IntRect>> damage(float scale, const layout::LayoutTree& before,
                                                  const layout::LayoutTree& after, std::uint32_t width,
                                                  std::uint32_t height) {
  return paint::damage::damage(before, after, width, height, scale);
}

// The layout lays out no canvas boxes yet.
std::vector<surfaces::canvas::CanvasSlot> canvas_slots(const layout::LayoutTree&) { return {}; }

}  // namespace ulvo::frame_seams
