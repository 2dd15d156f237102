#pragma once
// A piece of text held for display: paragraphs with their cached shaping and layout, the metrics,
// the box the text is laid out in, the wrapping mode and a vertical scroll position. Shaping is
// lazy: `shape_until_scroll` brings the paragraphs in view up to date, and `LayoutRunIter`
// yields their visual lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/buffer_line.hpp"
#include "lumbra_text/layout.hpp"
#include "lumbra_text/shape.hpp"
#include "lumbra_text/wrap.hpp"

namespace lumbra_text::font::system {
class FontSystem;
}

namespace lumbra_text::buffer {

struct Scroll {
  std::size_t line = 0;  // the first paragraph shown
  float vertical = 0;    // px the view starts below the top of that paragraph
  float horizontal = 0;  // carried along only
  friend bool operator==(const Scroll&, const Scroll&) = default;
};

namespace dirty {
inline constexpr std::uint8_t NEEDS_RELAYOUT = 1, NEEDS_TAB_RESHAPE = 2, TEXT_REPLACED = 4;
}

// One visual line in view.
struct LayoutRun {
  std::size_t line_i = 0;
  std::string_view text;  // the paragraph's whole text
  bool rtl = false;
  std::span<const layout::LayoutGlyph> glyphs;
  std::span<const layout::DecorationSpan> decorations;
  float line_y = 0;    // baseline, px from the top of the view
  float line_top = 0;  // px from the top of the view
  float line_height = 0;
  float line_w = 0;
};

class Buffer;

class LayoutRunIter {
 public:
  explicit LayoutRunIter(const Buffer& buffer);
  std::optional<LayoutRun> next();

 private:
  const Buffer* buffer_;
  std::optional<float> height_opt_;
  std::size_t line_i_;
  std::size_t layout_i_ = 0;
  float line_height_;
  float scroll_vertical_;
  float total_height_ = 0;
  float line_top_ = 0;
};

class Buffer {
 public:
  // A line height of exactly 0 stops the program.
  static Buffer new_empty(Metrics metrics);

  const std::vector<buffer_line::BufferLine>& lines() const { return lines_; }
  std::vector<buffer_line::BufferLine>& lines_mut() { return lines_; }
  Metrics metrics() const { return metrics_; }
  std::optional<float> width_opt() const { return width_opt_; }
  std::optional<float> height_opt() const { return height_opt_; }
  Wrap wrap() const { return wrap_; }
  std::uint16_t tab_width() const { return tab_width_; }
  bool snap_to_pixels() const { return snap_to_pixels_; }
  Scroll scroll() const { return scroll_; }
  std::uint8_t dirty() const { return dirty_; }
  bool redraw() const { return redraw_; }

  void set_redraw(bool redraw) { redraw_ = redraw; }
  void set_scroll(Scroll scroll);
  // Each stores a changed value only, and then asks for a relayout.
  void set_size(std::optional<float> width_opt, std::optional<float> height_opt);
  void set_wrap(Wrap wrap);
  // A changed tab width asks for the paragraphs with tabs to be shaped again.
  void set_tab_width(std::uint16_t tab_width);

  void set_text(std::string_view text, const attrs::Attrs& attrs, shape::Shaping shaping,
                std::optional<Align> alignment);
  // Styled text as (piece, attributes) spans; paragraphs are cut where the bidirectional
  // algorithm separates them, every one ended by `Lf`.
  void set_rich_text(std::span<const std::pair<std::string_view, attrs::Attrs>> spans,
                     const attrs::Attrs& default_attrs, shape::Shaping shaping, std::optional<Align> alignment);

  void shape_until_scroll(font::system::FontSystem& fonts, bool prune);
  // The shaped paragraph, none past the last one.
  const shape::ShapeLine* line_shape(font::system::FontSystem& fonts, std::size_t line_i);
  // Whether every paragraph, shaped, is left-aligned left-to-right text that takes all its
  // words on one line of `width`: then its lines are those of any width at least as wide.
  bool fits_unwrapped(font::system::FontSystem& fonts, float width);

  LayoutRunIter layout_runs() const { return LayoutRunIter(*this); }

 private:
  friend class LayoutRunIter;
  explicit Buffer(Metrics metrics) : metrics_(metrics) {}
  void set_rich_text_impl(std::span<const std::pair<std::string_view, attrs::Attrs>> spans,
                          const attrs::Attrs& default_attrs, shape::Shaping shaping, std::optional<Align> alignment);
  // Lays the paragraph out and returns its height.
  float layout_height(font::system::FontSystem& fonts, std::size_t line_i);

  std::vector<buffer_line::BufferLine> lines_;
  std::optional<float> width_opt_;
  std::optional<float> height_opt_;
  Metrics metrics_;
  Scroll scroll_;
  Scroll settled_scroll_;  // the scroll the last pass of shape_until_scroll left
  std::uint16_t tab_width_ = 8;
  bool redraw_ = false;
  bool snap_to_pixels_ = false;
  Wrap wrap_ = Wrap::WordOrGlyph;
  std::uint8_t dirty_ = 0;
};

}  // namespace lumbra_text::buffer
