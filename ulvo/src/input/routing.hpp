#pragma once
// Helpers shared by key, pointer and end-of-frame routing.
#include <string_view>

#include "ulvo/input/focus.hpp"
#include "ulvo/input/frame.hpp"
#include "ulvo/input/state.hpp"
#include "ulvo/layout/tree.hpp"

namespace ulvo::input::routing {

using snapshot::Control;
using snapshot::ElementInfo;

inline bool is_text(const ElementInfo& info) {
  return info.control == Control::Text || info.control == Control::TextArea;
}

// Left and top edges inclusive, right and bottom exclusive.
inline bool contains(const layout::Rect& r, float x, float y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

inline bool primary_modifier(const document::event::Modifiers& m) { return m.control || m.meta; }

// The element of a layout box, none for an index outside the tree.
inline std::optional<NodeId> box_node(const layout::LayoutTree& tree, layout::BoxIndex index) {
  if (index >= tree.boxes.size()) return std::nullopt;
  return tree.boxes[index].node;
}

// Within one of the frame's open anchored popups (the popup element included).
inline bool in_anchored_popup(const snapshot::Snapshot& snap, NodeId node) {
  for (const auto& popup : snap.tree().anchored) {
    if (auto element = box_node(snap.tree(), popup.box_index); element && snap.is_within(node, *element)) return true;
  }
  return false;
}

// Erases the entries of a map for which keep(key, value) is false.
template <class Map, class Keep>
void keep_if(Map& map, Keep keep) {
  for (auto it = map.begin(); it != map.end();) {
    if (keep(it->first, it->second)) ++it;
    else it = map.erase(it);
  }
}

}  // namespace ulvo::input::routing
