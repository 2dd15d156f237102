#pragma once
// Reuse keys: what each layout stage depends on, in plain comparable form. Per-node maps are
// captured as sorted lists, floats by their bit patterns (0.0 and -0.0 differ).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ulvo/layout/state.hpp"

namespace ulvo::layout::reuse {

using document::NodeId;

// What the first pass depends on besides the document's content.
struct LayoutKey {
  std::vector<std::pair<NodeId, bool>> open;
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  std::uint32_t width_bits = 0, height_bits = 0;  // viewport in CSS pixels
  std::uint64_t resources = 0;                    // grows with every sheet, font or image added

  static LayoutKey of(const ControlState& state, std::uint64_t document, std::uint64_t revision, float width,
                      float height, std::uint64_t resources);
  friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};

struct EditEntry {
  NodeId node;
  platform::WipingString text;  // may be a secret
  std::size_t caret = 0, anchor = 0;
  friend bool operator==(const EditEntry&, const EditEntry&) = default;
};

// The whole interaction state the second pass reads.
struct ControlKey {
  std::vector<EditEntry> edits;
  std::optional<NodeId> focus;
  std::vector<std::pair<NodeId, bool>> checked;
  std::vector<std::pair<NodeId, std::string>> values;
  std::vector<std::tuple<NodeId, std::uint32_t, std::uint32_t>> scroll;
  std::vector<std::pair<NodeId, NodeId>> highlighted;
  std::vector<std::pair<NodeId, std::set<NodeId>>> selected;
  std::vector<std::pair<NodeId, std::uint64_t>> selected_index;
  std::optional<OpenSelect> open_select;
  std::optional<std::uint32_t> popup_scroll;
  std::vector<std::pair<NodeId, std::uint32_t>> list_scroll;
  TextMarks marks;
  std::vector<NodeId> bars_shown;

  static ControlKey of(const ControlState& state);
  friend bool operator==(const ControlKey&, const ControlKey&) = default;
};

// A whole frame: when it equals the previous one (at the same device size and scale, no
// canvas changed), the previous tree is kept without running layout.
struct FrameKey {
  ControlKey control;
  std::vector<std::pair<NodeId, bool>> open;
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  std::uint32_t width_bits = 0, height_bits = 0;
  std::vector<std::pair<NodeId, std::uint32_t>> pseudo;

  static FrameKey of(const ControlState& state, std::uint64_t document, std::uint64_t revision, float width,
                     float height);
  friend bool operator==(const FrameKey&, const FrameKey&) = default;
};

}  // namespace ulvo::layout::reuse
