#include "seams.hpp"

#include <any>
#include <utility>

namespace ulvo::frame_seams {
namespace {

// The snapshot's view of a laid-out frame.
class TreeFrame final : public input::snapshot::Frame {
 public:
  TreeFrame(std::shared_ptr<const layout::LayoutTree> tree, std::any slot)
      : tree_(std::move(tree)), slot_(std::move(slot)) {}

  bool has_box(document::NodeId node) const override { return tree_->get(node) != nullptr; }
  std::optional<document::NodeId> modal() const override {
    if (tree_->top_layer.empty() || tree_->top_layer.back() >= tree_->boxes.size()) return std::nullopt;
    return tree_->boxes[tree_->top_layer.back()].node;
  }
  // The layout has no canvas boxes yet.
  std::optional<bool> canvas_captures(document::NodeId) const override { return std::nullopt; }
  std::optional<input::snapshot::RangeTrack> range_track(document::NodeId node) const override {
    const layout::LayoutBox* box = tree_->get(node);
    if (box == nullptr) return std::nullopt;
    const layout::Rect r = box->range_rect();
    return input::snapshot::RangeTrack{r.x, r.y, r.width, r.height, box->style.range_thumb_width,
                                       box->style.range_thumb_height};
  }
  std::any& table_slot() override { return slot_; }

 private:
  std::shared_ptr<const layout::LayoutTree> tree_;
  std::any slot_;
};

}  // namespace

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
  std::any slot;
  if (input.snapshot) slot = input.snapshot->info();
  input.snapshot = input::snapshot::Snapshot::build(document, std::make_unique<TreeFrame>(std::move(layout),
                                                                                          std::move(slot)));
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
