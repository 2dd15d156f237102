/*
 * Answers input's questions about a laid-out frame: the modal node on top, whether a canvas
 * captures, the track of a range control and whether a node is displayed. Lookups go through the
 * layout tree, and a node without a box gives an empty, null or false result.
 */
#include "ulvo/input/frame.hpp"

namespace ulvo::input::snapshot {

std::optional<NodeId> LayoutFrame::modal() const {
  if (tree_->top_layer.empty()) return std::nullopt;
  // The last entry of the top layer is the one in front.
  const layout::BoxIndex top = tree_->top_layer.back();
  if (top >= tree_->boxes.size()) return std::nullopt;
  return tree_->boxes[top].node;
}

const surfaces::canvas::CanvasBox* canvas_of(const layout::LayoutTree& tree, NodeId node) {
  const auto index = tree.index_of(node);
  if (!index) return nullptr;
  const auto it = tree.canvases.find(*index);
  return it == tree.canvases.end() ? nullptr : &it->second;
}

// Empty means the node has no canvas box, false that it has one that cannot capture at present.
std::optional<bool> LayoutFrame::canvas_captures(NodeId node) const {
  const surfaces::canvas::CanvasBox* canvas = canvas_of(*tree_, node);
  if (canvas == nullptr) return std::nullopt;
  // A latched frame, a view that resolved, and surface content mapped onto a non-empty area.
  const auto& r = canvas->resolved;
  return canvas->frame.has_value() && r && r->draws() && r->dw > 0 && r->dh > 0;
}

std::optional<RangeTrack> LayoutFrame::range_track(NodeId node) const {
  const layout::LayoutBox* box = tree_->get(node);
  if (box == nullptr) return std::nullopt;
  const layout::Rect r = box->range_rect();
  return RangeTrack{r.x, r.y, r.width, r.height, box->style().range_thumb_width, box->style().range_thumb_height};
}

bool displayed(const layout::LayoutTree& tree, NodeId node) {
  const layout::LayoutBox* box = tree.get(node);
  return box != nullptr && box->style().visibility != style::Visibility::Hidden;
}

const layout::LayoutTree& Snapshot::tree() const noexcept {
  // Being static, the empty tree outlives the call, so a reference to it can be returned.
  static const layout::LayoutTree empty;
  const layout::LayoutTree* tree = layout_->tree();
  return tree != nullptr ? *tree : empty;
}

}  // namespace ulvo::input::snapshot
