#pragma once
// Shaping: one paragraph cut into bidirectional level runs (spans), the spans into words at line
// break opportunities, the words into runs of font-compatible attributes, and those runs into
// positioned glyphs by the OpenType shaper with font fallback (or by the character map alone).
// Every measure is in em, so a shaped paragraph can be laid out at any font size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/font/database.hpp"
#include "lumbra_text/glyph_cache.hpp"
#include "lumbra_text/layout.hpp"
#include "lumbra_text/wrap.hpp"

namespace lumbra_text::font {
class Font;
}
namespace lumbra_text::font::system {
class FontSystem;
}

namespace lumbra_text::shape {

class ShapeBuffer;

enum class Shaping : std::uint8_t {
  Basic = 0,     // one glyph per character, from the character map
  Advanced = 1,  // OpenType shaping
};

// One shaped glyph; lengths in em. A paragraph has fewer than 2^32 bytes (shaping checks), so
// cluster offsets fit 32 bits; the record stays at 72 bytes, a character's largest cost.
struct ShapeGlyph {
  std::optional<attrs::Color> color_opt;
  font::FaceId font_id;
  std::uint32_t start = 0;  // the cluster's bytes in the paragraph text
  std::uint32_t end = 0;
  std::uint32_t metadata = 0;
  std::optional<buffer::Metrics> metrics_opt;  // per-span font size and line height
  float x_advance = 0;                         // letter spacing included
  float y_advance = 0;
  float x_offset = 0;
  float y_offset = 0;
  float ascent = 0;   // above the baseline, positive
  float descent = 0;  // below the baseline, positive
  glyph_cache::CacheKeyFlags cache_key_flags;
  std::uint16_t font_weight = 400;
  std::uint16_t glyph_id = 0;  // 0: the font has no glyph

  // Its font size: its own, else the given one.
  float font_size(float fallback) const { return metrics_opt ? metrics_opt->font_size : fallback; }
  float width(float font_size) const { return this->font_size(font_size) * x_advance; }
  friend bool operator==(const ShapeGlyph&, const ShapeGlyph&) = default;
};

// A word's glyphs are a run of its span's `glyphs` (one list for the span, not one per word).
struct ShapeWord {
  std::uint32_t first = 0;  // index of its first glyph in the span's list
  std::uint32_t count = 0;
  bool blank = false;  // the word is one whitespace character

  // Appends the shaped bytes [start, end) of the paragraph to `glyphs` and makes the word over
  // the glyphs appended.
  static ShapeWord build(std::vector<ShapeGlyph>& glyphs, font::system::FontSystem& fonts, std::string_view line,
                         const attrs::AttrsList& attrs_list, std::size_t start, std::size_t end, std::uint8_t level,
                         bool blank, Shaping shaping);
  friend bool operator==(const ShapeWord&, const ShapeWord&) = default;
};

// A decorated byte range of a span.
struct SpanDecoration {
  std::size_t start = 0;
  std::size_t end = 0;
  attrs::GlyphDecorationData data;
  friend bool operator==(const SpanDecoration&, const SpanDecoration&) = default;
};

struct ShapeSpan {
  std::vector<ShapeWord> words;
  std::vector<ShapeGlyph> glyphs;  // every word's glyphs, a run each
  std::vector<SpanDecoration> decorations;  // sorted, not overlapping
  std::uint8_t level = 0;                   // odd: right to left

  // Refills the span with the bytes [start, end) of the paragraph, one level run.
  static void build(ShapeSpan& span, font::system::FontSystem& fonts, std::string_view line,
                    const attrs::AttrsList& attrs_list, std::size_t start, std::size_t end, bool line_rtl,
                    std::uint8_t level, Shaping shaping);
  std::span<const ShapeGlyph> glyphs_of(const ShapeWord& w) const { return {glyphs.data() + w.first, w.count}; }
  std::span<ShapeGlyph> glyphs_of(const ShapeWord& w) { return {glyphs.data() + w.first, w.count}; }
  // A word's width: its glyphs' widths summed.
  float width(const ShapeWord& w, float font_size) const;
  friend bool operator==(const ShapeSpan&, const ShapeSpan&) = default;
};

struct ShapeLine {
  std::vector<ShapeSpan> spans;  // in logical order
  std::optional<buffer::Metrics> metrics_opt;
  bool rtl = false;  // the paragraph's base direction

  // Rebuilds the line in place from a paragraph's text and attributes.
  static void build(ShapeLine& line, font::system::FontSystem& fonts, std::string_view text,
                    const attrs::AttrsList& attrs_list, Shaping shaping, std::uint16_t tab_width);

  // Replaces the contents of `out` by the paragraph's visual lines at a font size and wrap width;
  // the first line is narrowed by `indent`.
  void layout_to_buffer_indented(ShapeBuffer& scratch, float font_size, std::optional<float> width_opt,
                                 buffer::Wrap wrap, std::optional<buffer::Align> align,
                                 layout::Lines& out, float indent, bool snap_to_pixels) const;
  // The whole paragraph as one visual line, one range per span.
  void layout_line(layout::VisualLine& line, float font_size) const;

  friend bool operator==(const ShapeLine&, const ShapeLine&) = default;
};

// Reused storage for shaping and layout. One lives in the font system; a caller may keep its own.
class ShapeBuffer {
 public:
  ShapeBuffer();
  ~ShapeBuffer();
  ShapeBuffer(ShapeBuffer&&) noexcept;
  ShapeBuffer& operator=(ShapeBuffer&&) noexcept;

  std::vector<std::int32_t> scripts;  // script values of a run
  std::vector<ShapeSpan> spans;       // spares
  std::vector<layout::VisualLine> visual_lines;
  std::vector<layout::VisualLine> cached_visual_lines;  // spares

  // The shaper's and the Unicode library's objects: the shaper's input buffer, the cache of shape
  // plans, break iterators and text in UTF-16.
  struct Native;
  Native& native();

  static constexpr std::size_t SHAPE_PLANS_MAX = 6;
  std::size_t shape_plan_count() const;
  // Drops what the scratch remembers of the font database (its last font choice).
  void forget_fonts();
  // Drops the runs it keeps shaped (a first layout of a page then shapes every word anew).
  void forget_shaped_runs();
  std::size_t shaped_run_count() const;

 private:
  std::unique_ptr<Native> native_;
};

// Shapes the bytes [start, end) of the paragraph and appends the glyphs.
void run(Shaping mode, std::vector<ShapeGlyph>& glyphs, font::system::FontSystem& fonts, std::string_view line,
         const attrs::AttrsList& attrs_list, std::size_t start, std::size_t end, bool span_rtl);

// Shapes [start, end) with one font and appends the glyphs; returns the starts of the clusters
// whose glyph is missing from the font.
std::vector<std::size_t> shape_fallback(ShapeBuffer& scratch, std::vector<ShapeGlyph>& glyphs,
                                        const font::Font& font, std::string_view line,
                                        const attrs::AttrsList& attrs_list, std::size_t start, std::size_t end,
                                        bool span_rtl);

// One glyph per character from the character map (the `Basic` mode).
void shape_skip_glyphs(std::vector<ShapeGlyph>& glyphs, const font::Font& font, std::string_view line,
                       const attrs::AttrsList& attrs_list, std::size_t start, std::size_t end);

}  // namespace lumbra_text::shape
