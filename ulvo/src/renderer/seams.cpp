#include "seams.hpp"

#include "ulvo/input/frame.hpp"

#include <utility>

namespace ulvo::frame_seams {

// Until input builds the whole record: focus, the details the user opened or closed and the
// scroll offsets it asks for.
layout::ControlState control_state(const input::InputState& input, const document::Document&) {
  layout::ControlState state;
  state.focus = input.focus;
  for (const auto& [node, o] : input.open_overrides) state.open[node] = o.value;
  for (const auto& [node, offset] : input.scroll_offsets) state.scroll[node] = offset;
  return state;
}

// Until input revalidates its state at the end of a frame, the frame only replaces the snapshot.
void after_render(input::InputState& input, const document::Document& document,
                  std::shared_ptr<const layout::LayoutTree> layout, std::uint64_t serial) {
  auto frame = std::make_unique<input::snapshot::LayoutFrame>(std::move(layout));
  if (input.snapshot) frame->table_slot() = input.snapshot->info();
  input.snapshot = input::snapshot::Snapshot::build(document, std::move(frame));
  input.frame_geometry_serial = serial;
}

// Until frames are compared, every frame repaints everything.
std::optional<std::vector<paint::IntRect>> damage(float, const layout::LayoutTree&, const layout::LayoutTree&,
                                                  std::uint32_t, std::uint32_t) {
  return std::nullopt;
}

// The layout lays out no canvas boxes yet.
std::vector<surfaces::canvas::CanvasSlot> canvas_slots(const layout::LayoutTree&) { return {}; }

}  // namespace ulvo::frame_seams
