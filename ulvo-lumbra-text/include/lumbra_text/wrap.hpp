#pragma once
// The sizes a buffer is laid out with, and its wrapping modes and alignments.
#include <cstdint>

namespace lumbra_text::buffer {

struct Metrics {
  float font_size = 0;    // px
  float line_height = 0;  // px, never 0
  friend bool operator==(const Metrics&, const Metrics&) = default;
};

enum class Wrap : std::uint8_t {
  None = 0,
  Glyph = 1,
  Word = 2,
  WordOrGlyph = 3,
  WordKeepBlanks = 4,
  WordOrGlyphKeepBlanks = 5,
};

enum class Align : std::uint8_t { Left = 0, Right = 1, Center = 2, Justified = 3, End = 4 };

}  // namespace lumbra_text::buffer
