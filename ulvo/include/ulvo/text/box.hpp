#pragma once
// Finished, positioned text: the lines of one block or form control with their rectangles and
// baselines, the glyphs ready to paint, glyph spans (byte ranges to x positions) for hit
// testing and selection, underline runs, and for controls caret stops and selection
// rectangles. Glyph and span lists are shared and never rewritten: cloning shares them and
// translating moves one offset per line.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumbra_text/glyph_cache.hpp"
#include "ulvo/document/ids.hpp"
#include "ulvo/text/inline.hpp"

namespace lumbra_text::font {
class Font;
}

namespace ulvo::text {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A coloured rectangle over the text (selection, highlights), filled by the layout.
struct Mark {
  Rect rect;
  unsigned owner = 0;  // the box that owns it
  document::NodeId node;
  Rgba colour{0, 0, 0, 0};
  friend bool operator==(const Mark&, const Mark&) = default;
};

// Caret stops and selection rectangles of an editable control.
struct ControlGeometry {
  std::vector<std::vector<std::pair<std::size_t, float>>> caret_stops;  // per line: (source offset, x)
  std::vector<Rect> selection_rects;
  Rgba selection_colour{0, 0, 0, 0};
  bool editable = false;
  friend bool operator==(const ControlGeometry&, const ControlGeometry&) = default;
};

struct PlacedGlyph {
  std::shared_ptr<const lumbra_text::font::Font> font;  // the sized instance; none without a text system
  std::pair<float, float> position;                     // relative to the origin
  std::pair<float, float> origin;                       // (content x, baseline)
  document::NodeId node;
  unsigned entry = 0;
  lumbra_text::glyph_cache::CacheKey key;  // at scale 1
  std::int32_t pixel_x = 0, pixel_y = 0;
  Rgba colour{0, 0, 0, 255};
  float font_size = 0;
  friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

// A laid-out glyph placed at an origin (content x, baseline), with its sized font when a text
// system is given.
PlacedGlyph place_glyph(TextSystem* system, const lumbra_text::layout::LayoutGlyph& g, float origin_x, float baseline,
                        document::NodeId node, unsigned entry, Rgba colour);

struct GlyphSpan {
  std::uint32_t start = 0, end = 0;  // bytes of the text box's text
  float x = 0;                       // absolute left edge
  float width = 0;
  std::uint8_t rtl = 0;
  friend bool operator==(const GlyphSpan&, const GlyphSpan&) = default;
};

struct UnderlineRun {
  float x = 0, y = 0, width = 0, thickness = 0;
  Rgba colour{0, 0, 0, 255};
  unsigned entry = 0;
  friend bool operator==(const UnderlineRun&, const UnderlineRun&) = default;
};

struct LineBox {
  std::vector<UnderlineRun> underlines;
  std::shared_ptr<const std::vector<PlacedGlyph>> glyphs;
  std::shared_ptr<const std::vector<GlyphSpan>> spans;  // sorted by (start, end)
  float x = 0, y = 0, width = 0, height = 0;
  std::size_t start = 0, end = 0;
  std::pair<float, float> glyph_offset{0, 0};  // added to glyph and span positions
  float baseline = 0;
  // The largest font size among the glyphs, counted when they are placed (`glyph_size` counts
  // it where it was not).
  float largest_glyph = 0;
  bool largest_known = false;
  // The boxes that own the glyphs (`PlacedGlyph::entry`), each once, in the order they first
  // appear, counted when the glyphs are placed. An `owner_count` above OWNERS_HELD says they were
  // not counted or did not fit: read them from the glyphs.
  static constexpr std::uint8_t OWNERS_HELD = 3;
  std::uint8_t owner_count = UINT8_MAX;
  std::array<unsigned, OWNERS_HELD> owners{};
  friend bool operator==(const LineBox& a, const LineBox& b);
};

// The largest font size among the line's glyphs, sizes that are not numbers passed over; not a
// number when there is none.
float glyph_size(const LineBox& line);
// The same counted from the glyphs, for `largest_glyph` when they are placed.
float count_glyph_size(const std::vector<PlacedGlyph>& glyphs);
// Sets the line's `largest_glyph` and `owners` from its glyphs, once they are placed.
void count_glyphs(LineBox& line);

// What a line can paint: its rectangle grown by the larger of its height and its largest font
// size, with its underlines.
Rect line_ink(const LineBox& line);

// Where a text box's lines can paint, gathered when they are made so that a frame's paint index
// reads one record a text instead of every line: the edges (left, top, right, bottom) of the
// union of every line's ink and underline (and a control's selection rectangles), and of the part
// of the lines' ink that each box other than the text's own (`TextBox::entry`) owns glyphs or
// underlines on. A coordinate that is not a number never wins a union; all four not a number:
// nothing.
struct LinesInk {
  struct Edges {
    float x0, y0, x1, y1;
  };
  static constexpr std::uint8_t HELD = 2;
  // The boxes held in `owners`; NOT_GATHERED when the lines were not gathered (or are owned by
  // more boxes than it holds): read the lines.
  static constexpr std::uint8_t NOT_GATHERED = UINT8_MAX;
  std::uint8_t count = NOT_GATHERED;
  bool lines = false;  // the text box has lines
  Edges all{};
  std::array<unsigned, HELD> owners{};
  std::array<Edges, HELD> of{};
  bool gathered() const { return count <= HELD; }
};

struct TextBox {
  // The first 64 bytes hold what the second pass and the frame's index read from every text box:
  // its marks, entry, rectangle and the start of its gathered ink.
  std::vector<Mark> marks;
  unsigned entry = 0;
  Rect rect;
  LinesInk ink;  // gather_ink: kept by whatever makes or moves the lines
  unsigned entry_end = 0;
  std::vector<LineBox> lines;
  std::string text;
  std::optional<ControlGeometry> control;
  std::shared_ptr<const std::vector<NodeText>> node_texts;
  document::NodeId node;
  std::optional<Rect> clip;
  Rgba colour{0, 0, 0, 255};
  bool is_control = false;

  // Moves the text (and its gathered ink, gathered again from the moved lines).
  void translate(float dx, float dy);
  // Shares the glyph and span lists and the node texts; copies the rest.
  TextBox clone() const { return *this; }
  friend bool operator==(const TextBox& a, const TextBox& b);
};

// The lines' ink gathered from the lines as they are now (`TextBox::ink`), for whatever made or
// changed them; and the same without storing it.
void gather_ink(TextBox& box);
LinesInk lines_ink(const TextBox& box);

}  // namespace ulvo::text

namespace ulvo::text::inline_ {

// Where the atomic boxes and inline elements of a content ended up.
struct Placement {
  std::vector<std::pair<Rect, std::vector<Rect>>> boxes;  // per element: bounds, fragments
  std::vector<std::pair<float, float>> atomics;           // border-box origins
};

struct Finished {
  std::optional<TextBox> box;
  Placement placement;
};

// Lays the content out in its content rectangle and turns it into a text box.
Finished finish(InlineContent& content, TextSystem* system, Rect rect);

}  // namespace ulvo::text::inline_
