#pragma once
// One paragraph of a buffer: its text and attributes, how it ended in the source, its alignment,
// and the cached results of shaping it and laying it out. A few layouts at other sizes are kept
// beside the current one while the shaping stays, so measuring a paragraph again at a width it
// had (its min-content and max-content widths, say) does not wrap it again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/cached.hpp"
#include "lumbra_text/layout.hpp"
#include "lumbra_text/line_ending.hpp"
#include "lumbra_text/shape.hpp"
#include "lumbra_text/wrap.hpp"

namespace lumbra_text::font::system {
class FontSystem;
}

namespace lumbra_text::buffer_line {

class BufferLine {
 public:
  // Empty text, no ending, default attributes, no alignment, nothing cached, advanced shaping.
  static BufferLine empty();
  BufferLine(std::string text, line_ending::LineEnding ending, attrs::AttrsList attrs_list, shape::Shaping shaping);

  // Installs a new paragraph in this line; cached results become stale, alignment and metadata
  // are cleared.
  void reset_new(std::string text, line_ending::LineEnding ending, attrs::AttrsList attrs_list,
                 shape::Shaping shaping);
  // Hands out the attribute list, leaving a default one behind.
  attrs::AttrsList reclaim_attrs();
  // Hands out the text string (for its storage), leaving an empty one behind.
  std::string reclaim_text();
  void reset_shaping();
  // False when the alignment is the current one; otherwise stores it and makes the layout stale.
  bool set_align(std::optional<buffer::Align> align);

  const shape::ShapeLine& shape(font::system::FontSystem& fonts, std::uint16_t tab_width);
  std::span<const layout::LayoutLine> layout(font::system::FontSystem& fonts, float font_size,
                                             std::optional<float> width_opt, buffer::Wrap wrap,
                                             std::uint16_t tab_width, bool snap_to_pixels);

  const std::string& text() const { return text_; }
  const attrs::AttrsList& attrs_list() const { return attrs_list_; }
  line_ending::LineEnding ending() const { return ending_; }
  std::optional<buffer::Align> align() const { return align_; }
  // The width of the shaped paragraph on one unbounded line (see buffer.cpp), for a font size.
  std::optional<float> unwrapped_width(float font_size);
  shape::Shaping shaping() const { return shaping_; }
  std::optional<std::size_t> metadata() const { return metadata_; }
  void set_metadata(std::optional<std::size_t> m) { metadata_ = m; }

  static constexpr std::size_t KEPT_LAYOUTS_MAX = 3;
  std::size_t kept_layout_count() const { return kept_.size(); }

  const cached::Cached<shape::ShapeLine>& shape_opt() const { return shape_opt_; }
  const cached::Cached<layout::Lines>& layout_opt() const { return layout_opt_; }
  cached::Cached<shape::ShapeLine>& shape_opt() { return shape_opt_; }
  cached::Cached<layout::Lines>& layout_opt() { return layout_opt_; }

 private:
  // What a layout depends on besides the shaping and the alignment.
  struct LayoutSize {
    std::uint32_t font_size_bits = 0;
    std::optional<std::uint32_t> width_bits;
    buffer::Wrap wrap = buffer::Wrap::None;
    bool snap_to_pixels = false;
    friend bool operator==(const LayoutSize&, const LayoutSize&) = default;
  };
  // The sizes one layout answers: the one it was made for, and those it was found to equal.
  struct Sizes {
    std::array<LayoutSize, 4> at{};
    std::size_t count = 0;
    bool has(const LayoutSize& size) const;
    void add(const LayoutSize& size);
  };
  struct KeptLayout {
    Sizes sizes;
    layout::Lines lines;
  };
  void forget_layouts();

  std::optional<std::size_t> metadata_;
  cached::Cached<shape::ShapeLine> shape_opt_;
  cached::Cached<layout::Lines> layout_opt_;
  Sizes layout_sizes_;             // of the value in layout_opt_
  std::vector<KeptLayout> kept_;   // oldest first
  std::optional<std::pair<std::uint32_t, std::optional<float>>> unwrapped_;  // (font size bits, width)
  std::string text_;
  attrs::AttrsList attrs_list_;
  shape::Shaping shaping_ = shape::Shaping::Advanced;
  line_ending::LineEnding ending_ = line_ending::LineEnding::None;
  std::optional<buffer::Align> align_;
};

}  // namespace lumbra_text::buffer_line
