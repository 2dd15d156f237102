#pragma once
// The frame the input snapshot reads: the layout tree of the frame just laid out, shared with the
// renderer, and the element-table slot carried from one frame to the next.
#include <any>
#include <memory>
#include <optional>

#include "ulvo/input/snapshot.hpp"
#include "ulvo/layout/tree.hpp"

namespace ulvo::input::snapshot {

class LayoutFrame final : public Frame {
 public:
  explicit LayoutFrame(std::shared_ptr<const layout::LayoutTree> tree) : tree_(std::move(tree)) {}

  bool has_box(NodeId node) const override { return tree_->get(node) != nullptr; }
  std::optional<NodeId> modal() const override;
  std::optional<bool> canvas_captures(NodeId node) const override;
  std::optional<RangeTrack> range_track(NodeId node) const override;
  std::any& table_slot() override { return slot_; }
  const layout::LayoutTree* tree() const override { return tree_.get(); }

 private:
  std::shared_ptr<const layout::LayoutTree> tree_;
  std::any slot_;
};

// The canvas box of the element's box; none when the element has no box or its box is no canvas.
const surfaces::canvas::CanvasBox* canvas_of(const layout::LayoutTree& tree, NodeId node);

// The box of the element exists and its computed visibility is not hidden.
bool displayed(const layout::LayoutTree& tree, NodeId node);

}  // namespace ulvo::input::snapshot
