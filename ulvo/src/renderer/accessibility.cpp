// The accessibility forwards: the tree and the actions of the input state, with the frame serial.
#include "state.hpp"

namespace ulvo {

std::optional<accessibility::AccessibilitySnapshot> Renderer::accessibility_snapshot(
    const document::Document& document) const {
  return s_->input.accessibility_snapshot(document, s_->snapshot_serial);
}

bool Renderer::accessibility_action(const document::Document& document,
                                    const accessibility::AccessibilityRequest& request) {
  return s_->input.accessibility_action(document, request, s_->snapshot_serial);
}

}  // namespace ulvo
