#pragma once
// What the input subsystem hands layout every frame: text ranges and marks, the live edits of
// text fields and the rest of the interaction state. Layout only reads it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/support/wiping.hpp"
#include "ulvo/document/ids.hpp"
#include "ulvo/range.hpp"

namespace ulvo::layout {

template <class V>
using StateMap = std::unordered_map<document::NodeId, V, document::IdHasher>;

struct TextMarks {
  std::optional<range::TextRange> selection;  // present only when not collapsed
  std::optional<std::size_t> current;         // the current highlight
  std::vector<range::TextRange> highlights;
  std::vector<range::TextRange> edit_ranges;  // the focused editing host's ranges
  bool empty() const { return !selection && highlights.empty() && edit_ranges.empty(); }
  friend bool operator==(const TextMarks&, const TextMarks&) = default;
};

// The live text of an edited field; offsets are bytes. The text may be a secret.
struct TextEdit {
  platform::WipingString text;
  std::size_t caret = 0;
  std::size_t anchor = 0;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// The open drop-down select and its highlighted option.
struct OpenSelect {
  document::NodeId node;
  std::uint64_t highlight = 0;
  friend bool operator==(const OpenSelect&, const OpenSelect&) = default;
};

struct ControlState {
  std::optional<document::NodeId> focus;
  std::optional<OpenSelect> open_select;
  std::optional<float> popup_scroll;  // the open drop-down's scroll offset
  TextMarks marks;
  StateMap<TextEdit> edits;
  StateMap<bool> checked;  // checked overrides
  StateMap<bool> open;     // details open overrides
  StateMap<std::string> values;
  StateMap<document::NodeId> highlighted;  // highlighted option of a multiple list, by select
  StateMap<std::set<document::NodeId>> selected;
  StateMap<std::size_t> selected_index;  // single selection override, by select
  StateMap<std::pair<float, float>> scroll;    // requested scroll offsets
  StateMap<float> list_scroll;
  std::set<document::NodeId> bars_shown;
  StateMap<std::uint32_t> pseudo;  // pseudo-class state bits per node
};

}  // namespace ulvo::layout
