#pragma once
// The inline formatting context of one block: the text of its inline descendants joined into one
// string and cut into pieces (text runs, edges of inline elements, atomic boxes, forced breaks,
// break opportunities), with the fonts they use. The box builder fills it, `lines` lays it out
// for an available inline size, and `measure` gives its size to the box-layout engine. The whole
// content is shaped as one buffer; element edges and atomic boxes pass through the shaper as
// placeholder characters whose advance is their width.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lumbra_text/buffer.hpp"
#include "lumbra_text/layout.hpp"
#include "ulvo/document/ids.hpp"
#include "ulvo/style/values.hpp"
#include "ulvo/text/cache.hpp"

namespace ulvo::style {
struct ComputedStyle;
}

namespace ulvo::text {

class TextSystem;

using Rgba = std::array<std::uint8_t, 4>;

// One text piece seen from its node: (offset in the node's text, byte offset in the content
// text) pairs, clamped to the piece's end.
struct NodeText {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> offset_map;
  document::NodeId node;
  unsigned entry = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const NodeText&, const NodeText&) = default;
};

// Byte offset of each buffer line's text in the text the buffer was given.
std::vector<std::size_t> paragraph_starts(const std::vector<lumbra_text::buffer_line::BufferLine>& lines);

}  // namespace ulvo::text

// `inline` is a keyword; the namespace carries a trailing underscore.
namespace ulvo::text::inline_ {

// The placeholder characters.
inline constexpr char32_t WORD_JOINER = 0x2060;
inline constexpr char32_t OBJECT_REPLACEMENT = 0xFFFC;
inline constexpr char32_t ZERO_WIDTH_SPACE = 0x200B;

struct Piece {
  enum class Kind : std::uint8_t { Text, Spacer, Atomic, Break, BreakOpportunity };
  Kind kind = Kind::Text;
  std::optional<std::size_t> owner;  // innermost inline element around the piece
  std::size_t start = 0;
  std::size_t end = 0;

  // Text: (offset in the node's text, offset relative to the piece start); `finish_building`
  // moves it into the content's node texts.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> offset_map;
  document::NodeId node;
  unsigned entry = 0;
  float ascent = 0;
  float descent = 0;
  Rgba colour{0, 0, 0, 255};
  bool underline = false;
  bool may_wrap = true;
  bool collapses_line_feeds = true;
  // Text and spacer.
  std::size_t font = 0;
  // Spacer: margin + border + padding of one edge of an inline element.
  float width = 0;
  bool opens = false;
  // Atomic: index into the atomics.
  std::size_t atomic = 0;
};

// The kind of available inline size.
enum class Kind : std::uint8_t { Definite = 0, MinContent = 1, MaxContent = 2 };

// An atomic inline-level box, measured beforehand: margins and one size per kind.
struct AtomicItem {
  float margin_top = 0, margin_right = 0, margin_bottom = 0, margin_left = 0;
  std::array<std::pair<float, float>, 3> sizes{};  // (width, height) by `Kind`
  float margin_width(Kind kind) const;
  float margin_height(Kind kind) const;
};

// One inline element.
struct InlineBox {
  std::optional<std::size_t> owner;
  float above = 0;  // font ascent + top border and padding
  float below = 0;  // font descent + bottom border and padding
  std::size_t first_piece = 0;
  float start_margin = 0;
  float end_margin = 0;
};

struct FontSpec {
  std::string family;
  float size = 0;
  float line_height = 0;
  float letter_spacing = 0;
  std::uint16_t weight = 400;
  std::uint8_t style = 0;
};

// An available inline size: definite (true, false, w), min-content (true, true, 0),
// max-content (false, false, any).
struct Available {
  bool has_width = false;
  bool min_content = false;
  float width = 0;
  static Available definite(float w) { return {true, false, w}; }
  static Available min() { return {true, true, 0}; }
  static Available max() { return {false, false, 0}; }
  Kind kind() const { return min_content ? Kind::MinContent : has_width ? Kind::Definite : Kind::MaxContent; }
};

struct VItem {
  // The laid-out glyph, none for items of content without fonts. It lives in the content's
  // layout: valid until the content is laid out again or gives its buffer back.
  const lumbra_text::layout::LayoutGlyph* glyph = nullptr;
  std::size_t piece = 0;
  float x = 0;
  float width = 0;
};

struct VLine {
  std::vector<VItem> items;
  std::size_t paragraph_start = 0;
  float width = 0;
  float anchor = 0;
};

// One laid-out line item by item, made as they are read: from its glyphs (moved by `shift`) or,
// for content without fonts, from its items.
struct LineItems {
  std::span<const lumbra_text::layout::LayoutGlyph> glyphs;
  const std::vector<VItem>* items = nullptr;
  float shift = 0;
  std::size_t paragraph_start = 0;
  float width = 0;
  float anchor = 0;

  std::size_t size() const { return items ? items->size() : glyphs.size(); }
  bool empty() const { return size() == 0; }
  VItem operator[](std::size_t k) const {
    if (items) return (*items)[k];
    const lumbra_text::layout::LayoutGlyph& g = glyphs[k];
    return VItem{&g, g.metadata, g.x + shift, g.w};
  }
};

struct FontFor {
  std::size_t font = 0;
  float ascent = 0;
  float descent = 0;
};

// The font of a computed style as the text system gives it: its spec, ascent and descent.
struct StyleFont {
  FontSpec spec;
  float ascent = 0;
  float descent = 0;
};
// None for a size that is not positive and finite, or without any registered face.
std::optional<StyleFont> style_font(const style::ComputedStyle& style, TextSystem& system);

// The paint of a layout entry: colour and underline flag.
struct TextPaint {
  Rgba colour{0, 0, 0, 255};
  bool underline = false;
};

// One shared empty list: contents start with it.
std::shared_ptr<const std::vector<NodeText>> no_node_texts();

struct InlineContent {
  std::optional<lumbra_text::buffer::Buffer> buffer;
  std::vector<document::NodeId> nodes;
  std::vector<InlineBox> elements;
  std::vector<AtomicItem> atomics;
  std::string text;
  std::vector<Piece> pieces;
  std::vector<FontSpec> fonts;
  std::optional<cache::ShapeKey> shape_key_opt;
  style::Length text_indent = style::Length::Px(0);
  std::shared_ptr<const std::vector<NodeText>> node_texts = no_node_texts();
  unsigned entry = 0;
  unsigned entry_end = 0;
  float strut_ascent = 0;
  float strut_descent = 0;
  Rgba colour{0, 0, 0, 255};
  bool rtl = false;
  bool has_fonts = false;
  bool at_line_start = true;
  bool pending_space = false;
  bool ellipsis = false;
  std::uint8_t text_align = 0;  // 0 start, 1 end, 2 left, 3 right, 4 center, 5 justify
  lumbra_text::buffer::Wrap wrap = lumbra_text::buffer::Wrap::WordOrGlyph;

  // The font spec of a computed style, added when new; none for a size that is not positive
  // and finite, or without any registered face.
  std::optional<FontFor> font_for(const style::ComputedStyle& style, TextSystem& system);
  // The same for a style's font found already.
  FontFor font_for(const StyleFont& font);
  // Ends the building: the wrap mode, no-wrap text of mixed content made unbreakable, node texts.
  void finish_building();
  // Drops a pending collapsible space at the very end of the text (before a forced break and
  // at the end of the content) and clears the pending flag.
  void drop_trailing_space();

  std::vector<VLine> lines(TextSystem* system, Available available);
  // The lines of `lines` handed over one by one, none of them copied.
  void each_vline(TextSystem* system, Available available, const std::function<void(const LineItems&)>& on_line);
  std::vector<VLine> lines_without_fonts(bool has_width, Kind kind, float w) const;
  std::pair<float, float> extent(const std::vector<VItem>& items, Kind kind) const;
  std::pair<float, float> extent(const LineItems& line, Kind kind) const;
  // (width, height) rounded up to whole pixels.
  std::pair<float, float> measure(TextSystem* system, Available available);
  // How far the widest line reaches from the start edge at a definite width (its indent
  // included), not rounded: more than the width where lines overflow.
  float widest_line(TextSystem* system, float width);
  // Whether, between the widths `from` and `to`, only where the lines break depends on the
  // width: left-aligned left-to-right text set in fonts, without an indent, atomic boxes or an
  // ellipsis. Lines that break alike are then placed alike from the content's left edge.
  bool breaks_alone_depend_on_width(float from, float to) const;
  // Whether every paragraph (shaped now if it was not) takes all its words on one line of
  // `width`.
  bool fits_unwrapped(TextSystem* system, float width);
  cache::ShapeKey shape_key(Kind kind) const;
  // Gives the buffer to the shape cache under its key.
  void release(TextSystem* system);
  // Paint-only update; true when anything changed.
  bool restyle(Rgba colour, const std::function<TextPaint(unsigned entry)>& paint_of);

  // The indent resolved against a basis.
  float indent(float basis) const;

 private:
  void ensure_buffer(Kind kind);
  // Lays the content out for an available size (the buffer from the shape cache or shaped anew)
  // and hands each line to `on_line(glyphs, shift, paragraph, width, anchor)`.
  template <class OnLine>
  void each_line(TextSystem& system, Available available, OnLine&& on_line);
  std::optional<lumbra_text::buffer::Align> buffer_alignment() const;
  // The lines of each paragraph of the last layout with an indent (the buffer keeps the others).
  std::vector<lumbra_text::layout::Lines> indented_;
};

// Rounds a line's height to 1/64 px, halves away from zero.
float round_line_height(float ascent_plus_descent);

}  // namespace ulvo::text::inline_
