#pragma once
// Whether an element may take focus in the frame of a snapshot.
#include "ulvo/input/snapshot.hpp"

namespace ulvo::input::focus {

using document::NodeId;

// The element is rendered, enabled, displayed and outside every inert subtree; for Tab it must
// also be focusable, carry a tabindex or be editable.
bool eligible_unscoped(const snapshot::Snapshot& snapshot, NodeId node, bool for_tab);
// As eligible_unscoped and, while a modal is open, inside the innermost one.
bool eligible(const snapshot::Snapshot& snapshot, NodeId node, bool for_tab);

// An element that may hold focus: rendered, enabled and focusable, with a tabindex or editable.
bool candidate(const snapshot::ElementInfo* info);
// Neither the node nor an ancestor in the snapshot is inert.
bool outside_inert(const snapshot::Snapshot& snapshot, NodeId node);
// No modal is open, or the node lies within the innermost one.
bool inside_modal(const snapshot::Snapshot& snapshot, NodeId node);

}  // namespace ulvo::input::focus
