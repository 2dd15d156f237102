#pragma once
// Interaction state of the current frame, per node: the flags behind the state pseudo-classes.
// The input state rebuilds the map; the selector matcher only reads it.
#include "ulvo/document/document.hpp"

namespace ulvo::pseudo {

struct PseudoFlags {
  bool hover = false;          // under the pointer, or an ancestor of the element that is
  bool active = false;         // being pressed, or an ancestor of the element that is
  bool focus = false;          // the focused element
  bool focus_visible = false;  // the focused element, when focus is to be shown
  bool checked = false;        // a checked checkbox or radio button
  bool disabled = false;       // a disabled control
  bool open = false;           // open, or the owner of an open popup

  friend bool operator==(const PseudoFlags&, const PseudoFlags&) = default;
};

class PseudoMap {
 public:
  // The node's flags; all false for a node without an entry.
  PseudoFlags get(document::NodeId id) const noexcept;
  // The node's flags for writing, inserting all-false flags first when absent.
  PseudoFlags& entry(document::NodeId id) { return flags_[id]; }
  void erase(document::NodeId id) { flags_.erase(id); }

  const document::IdMap<PseudoFlags>& entries() const noexcept { return flags_; }
  bool empty() const noexcept { return flags_.empty(); }

  // The same ids with equal flags.
  friend bool operator==(const PseudoMap&, const PseudoMap&) = default;

 private:
  document::IdMap<PseudoFlags> flags_;
};

}  // namespace ulvo::pseudo
