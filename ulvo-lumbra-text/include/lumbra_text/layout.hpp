#pragma once
// Laid-out text: visual lines of placed glyphs with their decoration runs, and the pieces of
// shaped spans that a visual line is made of while it is built.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/font/database.hpp"
#include "lumbra_text/glyph_cache.hpp"

namespace lumbra_text::shape {
struct ShapeLine;
}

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
  // right-to-left one. The line's part of its layout's glyph list (`Lines`).
  std::span<const LayoutGlyph> glyphs;
  std::vector<DecorationSpan> decorations;
  std::optional<float> line_height_opt;
  float w = 0;
  float max_ascent = 0;
  float max_descent = 0;
  // Equal glyphs, not the same list.
  friend bool operator==(const LayoutLine& a, const LayoutLine& b) {
    return std::ranges::equal(a.glyphs, b.glyphs) && a.decorations == b.decorations &&
           a.line_height_opt == b.line_height_opt && a.w == b.w && a.max_ascent == b.max_ascent &&
           a.max_descent == b.max_descent;
  }
};

// The visual lines of one layout of a paragraph. The glyphs of all its lines are one list (a
// min-content layout has a line a word), which each line views its part of; a copy views its
// own list.
class Lines {
 public:
  Lines() = default;
  Lines(const Lines& other) : glyphs_(other.glyphs_), lines_(other.lines_) { rebase(other); }
  Lines& operator=(const Lines& other) {
    if (this != &other) {
      glyphs_ = other.glyphs_;
      lines_ = other.lines_;
      rebase(other);
    }
    return *this;
  }
  // A moved list keeps its storage, so the lines' views stay right.
  Lines(Lines&&) noexcept = default;
  Lines& operator=(Lines&&) noexcept = default;

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const LayoutLine& operator[](std::size_t i) const { return lines_[i]; }
  const LayoutLine& front() const { return lines_.front(); }
  const LayoutLine& back() const { return lines_.back(); }
  std::vector<LayoutLine>::const_iterator begin() const { return lines_.begin(); }
  std::vector<LayoutLine>::const_iterator end() const { return lines_.end(); }
  const std::vector<LayoutLine>& lines() const { return lines_; }
  // All the lines' glyphs, line after line.
  const std::vector<LayoutGlyph>& glyphs() const { return glyphs_; }

  friend bool operator==(const Lines& a, const Lines& b) { return a.lines_ == b.lines_; }

 private:
  friend struct shape::ShapeLine;
  void rebase(const Lines& from) {
    for (LayoutLine& l : lines_)
      l.glyphs = {glyphs_.data() + (l.glyphs.data() - from.glyphs_.data()), l.glyphs.size()};
  }
  std::vector<LayoutGlyph> glyphs_;
  std::vector<LayoutLine> lines_;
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
