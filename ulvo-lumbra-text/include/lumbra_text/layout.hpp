#pragma once
// Laid-out text: visual lines of placed glyphs with their decoration runs, and the pieces of
// shaped spans that a visual line is made of while it is built.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/font/database.hpp"
#include "lumbra_text/glyph_cache.hpp"

namespace lumbra_text::layout {

// One placed glyph. Lengths in px unless noted. The line's height is taken while the line is
// made, so the glyph keeps none of its own (64 bytes a glyph).
struct LayoutGlyph {
  std::optional<attrs::Color> color_opt;
  font::FaceId font_id;
  std::uint32_t start = 0;  // cluster bytes in the paragraph
  std::uint32_t end = 0;
  std::uint32_t metadata = 0;
  float font_size = 0;
  float x = 0;  // left edge of the advance box, from the left edge of the line's box
  float y = 0;  // sum of the vertical advances before it on the line
  float w = 0;  // advance width, after justification and snapping
  float x_offset = 0;  // the shaper's offsets, in em
  float y_offset = 0;
  glyph_cache::CacheKeyFlags cache_key_flags;
  std::uint16_t font_weight = 0;
  std::uint16_t glyph_id = 0;
  std::uint8_t level = 0;  // bidirectional level of the glyph's run

  // The glyph key and whole-pixel position of the glyph drawn at an offset and scale: x in
  // quarter pixels, y truncated to a whole pixel (its phase is always zero). The font instance
  // keeps the unscaled size.
  glyph_cache::CacheKey::Placed physical(float offset_x, float offset_y, float scale) const;

  friend bool operator==(const LayoutGlyph&, const LayoutGlyph&) = default;
};

// One run of decorated glyphs on a line.
struct DecorationSpan {
  attrs::GlyphDecorationData data;
  std::optional<attrs::Color> color_opt;  // of the run's first glyph
  std::size_t glyph_start = 0;            // indices into the line's glyphs
  std::size_t glyph_end = 0;
  float font_size = 0;  // of the run's first glyph
  friend bool operator==(const DecorationSpan&, const DecorationSpan&) = default;
};

struct LayoutLine {
  // In placing order: left to right in a left-to-right paragraph, right to left in a
  // right-to-left one.
  std::vector<LayoutGlyph> glyphs;
  std::vector<DecorationSpan> decorations;
  std::optional<float> line_height_opt;
  float w = 0;
  float max_ascent = 0;
  float max_descent = 0;
  friend bool operator==(const LayoutLine&, const LayoutLine&) = default;
};

// A position in a span: (word index, glyph index within that word).
using WordGlyph = std::pair<std::size_t, std::size_t>;

// A piece of one span on one visual line. `end` is exclusive: (w, 0) ends with the word before
// w; (w, g > 0) also covers word w up to, not including, glyph g.
struct VlRange {
  WordGlyph start{0, 0};
  WordGlyph end{0, 0};
  std::size_t span = 0;
  std::uint8_t level = 0;
  friend bool operator==(const VlRange&, const VlRange&) = default;
};

// A visual line while it is built.
struct VisualLine {
  std::vector<VlRange> ranges;  // in logical order
  std::uint32_t spaces = 0;     // blank words counted on the line
  float w = 0;                  // px, the indent not included
  void clear() {
    ranges.clear();
    spaces = 0;
    w = 0;
  }
};

}  // namespace lumbra_text::layout
