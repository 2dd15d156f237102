/*
 * Answers by linear search which actions a node accepts and which snapshot node has an id.
 */
#include "ulvo/accessibility/tree.hpp"

#include <algorithm>

namespace ulvo::accessibility {

bool AccessibilityNode::accepts(AccessibilityActionKind kind) const noexcept {
  return std::find(actions.begin(), actions.end(), kind) != actions.end();
}

const AccessibilityNode* AccessibilitySnapshot::find(NodeId node) const noexcept {
  const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const AccessibilityNode& n) { return n.node == node; });
  // Points into `nodes` itself, so it must not outlive the snapshot; null when no id matches.
  return it != nodes.end() ? &*it : nullptr;
}

}  // namespace ulvo::accessibility
