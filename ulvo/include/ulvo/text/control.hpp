#pragma once
// The text of one form control: one buffer with one style, laid out as a whole. `control`
// makes it, `natural_width` gives its unwrapped width, `finish_control` lays it out in the
// control's content rectangle, scrolls it so the caret stays visible and makes its text box
// with caret stops and selection rectangles.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lumbra_text/buffer.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/text/box.hpp"

namespace ulvo::text {

// Absolute top left and height of a caret.
struct CaretPos {
  float x = 0, y = 0, height = 0;
  friend bool operator==(const CaretPos&, const CaretPos&) = default;
};

struct ControlFinished {
  TextBox box;
  std::optional<CaretPos> caret;
};

struct TextItem {
  std::optional<lumbra_text::buffer::Buffer> buffer;
  std::string text;  // displayed
  style::ComputedStyle style;
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> offset_map;  // (source, displayed)
  document::NodeId node;
  unsigned entry = 0;
  unsigned entry_end = 0;
  float line_height = 0;
  float text_offset = 0;
  float bottom_room = 0;
  bool underline = false;
  std::optional<bool> editable;
  lumbra_text::buffer::Wrap wrap = lumbra_text::buffer::Wrap::None;

  static TextItem control(document::NodeId node, unsigned entry, std::string_view text, const style::ComputedStyle& style,
                          style::Color colour, bool multi_line, bool underline, TextSystem* system);
  float natural_width(TextSystem* system);
  // caret: a source offset; selection: (start, end) source offsets.
  ControlFinished finish_control(TextSystem* system, Rect rect, Rect clip, std::optional<std::size_t> caret,
                                 std::optional<std::pair<std::size_t, std::size_t>> selection);
  // The same, reusing the node's last result when nothing that decides it changed.
  ControlFinished finish_control_cached(TextSystem* system, Rect rect, Rect clip, std::optional<std::size_t> caret,
                                        std::optional<std::pair<std::size_t, std::size_t>> selection);
};

// Everything that decides a finished control; the floats compare as bits.
struct ControlKey {
  document::NodeId node;
  unsigned entry = 0;
  unsigned entry_end = 0;
  std::string text;
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> offset_map;
  style::ComputedStyle style;
  std::uint32_t line_height_bits = 0, text_offset_bits = 0, bottom_room_bits = 0;
  bool multi_line = false;
  bool underline = false;
  bool has_buffer = false;
  std::optional<bool> editable;
  Rect rect;
  Rect clip;
  std::optional<std::size_t> caret;
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  friend bool operator==(const ControlKey&, const ControlKey&) = default;
};

struct ControlCache {
  struct Entry {
    bool used = false;
    ControlKey key;
    TextBox box;
    std::optional<CaretPos> caret;
  };
  std::unordered_map<std::uint64_t, Entry> entries;  // by node id
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  // Drops entries not used since the last sweep and clears the flag of the others.
  void sweep();
};

}  // namespace ulvo::text
