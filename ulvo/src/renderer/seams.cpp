/*
 * Adapts the layout tree, the input state and the paint damage comparison to the calls the frame
 * pipeline makes. Most functions only forward, with a scope fixed or the arguments reordered. The
 * canvas function does more: it turns the tree's canvas records into a list ordered by box index,
 * each with geometry, visibility and the clip its ancestors impose. Those entries borrow pointers
 * from the tree, so the tree must outlive them.
 */
#include "seams.hpp"

#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/damage.hpp"

#include <algorithm>
#include <utility>

namespace ulvo::frame_seams {
namespace {

using layout::geometry::Scope;

// Document selections take only text the user may select.
class TreePositions final : public input::TextPositions {
 public:
  std::optional<std::size_t> caret_offset_at(const layout::LayoutTree& tree, document::NodeId control, float x,
                                             float y) const override {
    // The one lookup here that passes no scope, so the Selectable restriction is not requested for
    // text inside a control.
    return tree.caret_offset_at(control, x, y);
  }
  std::optional<input::TextPosition> pos_at(const layout::LayoutTree& tree, document::NodeId root, float x,
                                            float y) const override {
    const auto at = tree.pos_at(root, Scope::Selectable, x, y);
    if (!at) return std::nullopt;
    return input::TextPosition{at->node, at->offset};
  }
  std::optional<range::TextRange> word_at(const layout::LayoutTree& tree, input::TextPosition at) const override {
    return tree.word_at(at.first, at.second, Scope::Selectable);
  }
  std::optional<range::TextRange> block_at(const layout::LayoutTree& tree, input::TextPosition at) const override {
    return tree.block_at(at.first, Scope::Selectable);
  }
  std::optional<range::TextRange> all_text(const layout::LayoutTree& tree, document::NodeId root) const override {
    // The tree's query takes a box index, so the node is translated first; a root without a box
    // has no text range.
    const auto box = tree.index_of(root);
    if (!box) return std::nullopt;
    return tree.all_text(*box, Scope::Selectable);
  }
};

}  // namespace

std::shared_ptr<const input::TextPositions> text_positions() {
  // Built on the first call and then shared by all callers. The class has no fields, so one
  // instance serves whatever tree is passed in.
  static const auto positions = std::make_shared<const TreePositions>();
  return positions;
}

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
  // The scale comes first in this signature but last in the call.
  return paint::damage::damage(before, after, width, height, scale);
}

// The slots point into the tree's canvas records. Only the latch writes through them, and it
// runs on a tree that nobody else holds yet.
std::vector<surfaces::canvas::CanvasSlot> canvas_slots(const layout::LayoutTree& tree) {
  std::vector<std::pair<layout::BoxIndex, const surfaces::canvas::CanvasBox*>> found;
  for (const auto& [index, canvas] : tree.canvases) {
    // An index past the end of the boxes is dropped here because the lookup in the loop below is
    // unchecked.
    if (index < tree.boxes.size()) found.emplace_back(index, &canvas);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<surfaces::canvas::CanvasSlot> slots;
  slots.reserve(found.size());
  for (const auto& [index, canvas] : found) {
    const layout::LayoutBox& box = tree.boxes[index];
    surfaces::canvas::CanvasSlot slot;
    slot.box_index = static_cast<std::uint32_t>(index);
    slot.node = box.node;
    slot.canvas = const_cast<surfaces::canvas::CanvasBox*>(canvas);
    slot.box = {{box.rect.x, box.rect.y, box.rect.width, box.rect.height},
                box.border[0], box.border[1], box.border[2], box.border[3]};
    // A hidden canvas still gets a slot, only marked as not shown.
    slot.shown = box.style().visibility != style::Visibility::Hidden;
    std::optional<layout::Rect> clip;
    // The walk starts at the parent, so the box's own child clip is not applied to itself.
    // Ancestors without a clip are passed over.
    for (std::optional<layout::BoxIndex> at = box.parent; at; at = tree.boxes.at(*at).parent) {
      const std::optional<layout::Rect> c = layout::child_clip(tree, *at);
      if (!c) continue;
      if (!clip) {
        clip = c;
        continue;
      }
      // Intersects the two rectangles. With x 10, width 50 and x 40, width 100, the result is x
      // 40, width 20. If the second starts at 80, the edges cross (80 and 60) and the width is
      // held at 0 instead of going negative.
      const float x0 = std::max(clip->x, c->x), y0 = std::max(clip->y, c->y);
      const float x1 = std::min(clip->x + clip->width, c->x + c->width);
      const float y1 = std::min(clip->y + clip->height, c->y + c->height);
      clip = layout::Rect{x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
    }
    // No clip at all stays distinct from an empty one: the first leaves the field unset, the
    // second stores a zero-sized rectangle.
    if (clip) slot.clip = surfaces::canvas::Rect{clip->x, clip->y, clip->width, clip->height};
    slots.push_back(slot);
  }
  return slots;
}

}  // namespace ulvo::frame_seams
