#include "ulvo/input/frame.hpp"

namespace ulvo::input::snapshot {

std::optional<NodeId> LayoutFrame::modal() const {
  if (tree_->top_layer.empty()) return std::nullopt;
  const layout::BoxIndex top = tree_->top_layer.back();
  if (top >= tree_->boxes.size()) return std::nullopt;
  return tree_->boxes[top].node;
}

std::optional<RangeTrack> LayoutFrame::range_track(NodeId node) const {
  const layout::LayoutBox* box = tree_->get(node);
  if (box == nullptr) return std::nullopt;
  const layout::Rect r = box->range_rect();
  return RangeTrack{r.x, r.y, r.width, r.height, box->style.range_thumb_width, box->style.range_thumb_height};
}

bool displayed(const layout::LayoutTree& tree, NodeId node) {
  const layout::LayoutBox* box = tree.get(node);
  return box != nullptr && box->style.visibility != style::Visibility::Hidden;
}

const layout::LayoutTree& Snapshot::tree() const noexcept {
  static const layout::LayoutTree empty;
  const layout::LayoutTree* tree = layout_->tree();
  return tree != nullptr ? *tree : empty;
}

}  // namespace ulvo::input::snapshot
