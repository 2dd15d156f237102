/*
 * Turns laid-out inline content into a text box with placed lines, and keeps that box's ink
 * bounds, equality and position. finish() walks the visual lines from top to bottom, placing
 * glyphs, underlines, atomics and element fragments; it has count_glyphs() summarise each line,
 * and gather_ink() then reads those summaries for the whole box. translate() shifts a finished box
 * and gathers its ink again if it had been gathered. NaN stands for "nothing yet" in glyph sizes
 * and ink edges, because fmax and the widening helpers let a number win over it.
 */
#include "ulvo/text/box.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/buffer.hpp"
#include "lumbra_text/font/font.hpp"
#include "ulvo/text/system.hpp"
#include "text/bounds.hpp"

namespace ulvo::text {

static_assert(sizeof(PlacedGlyph) <= 88, "a placed glyph is kept for every character");

namespace {
// A null list and an empty one count as equal. Elements are compared only when two different lists
// both exist.
template <class T>
bool same_list(const std::shared_ptr<const std::vector<T>>& a, const std::shared_ptr<const std::vector<T>>& b) {
  if (a == b) return true;
  if (!a || !b) return (!a || a->empty()) && (!b || b->empty());
  return *a == *b;
}
}  // namespace

float count_glyph_size(const std::vector<PlacedGlyph>& glyphs) {
  // fmax returns the other operand when one is NaN, so sizes 12 and 16 give 16 and an empty list
  // stays NaN.
  float m = std::numeric_limits<float>::quiet_NaN();
  for (const PlacedGlyph& g : glyphs) m = std::fmax(m, g.font_size);
  return m;
}

// Stores the largest font size and the distinct entries of the glyphs, in order of first
// appearance. It has to run again if the glyphs change, because glyph_size() and lines_ink() read
// the stored results without checking them.
void count_glyphs(LineBox& line) {
  line.largest_glyph = line.glyphs ? count_glyph_size(*line.glyphs) : std::numeric_limits<float>::quiet_NaN();
  line.largest_known = true;
  line.owner_count = 0;
  if (!line.glyphs) return;
  for (const PlacedGlyph& g : *line.glyphs) {
    // Testing the last owner first makes a run of one entry cost one comparison per glyph. Entries
    // 4, 4, 7, 4 leave the owners 4 and 7.
    if (line.owner_count > 0 && line.owners[line.owner_count - 1] == g.entry) continue;
    if (std::find(line.owners.begin(), line.owners.begin() + line.owner_count, g.entry) !=
        line.owners.begin() + line.owner_count)
      continue;
    if (line.owner_count == LineBox::OWNERS_HELD) {
      // Too many distinct entries: the count becomes a marker, not a length, so readers must
      // compare it with OWNERS_HELD before they index owners.
      line.owner_count = UINT8_MAX;
      return;
    }
    line.owners[line.owner_count++] = g.entry;
  }
}

// Scans the glyphs when the size has not been counted, without storing the answer.
float glyph_size(const LineBox& line) {
  if (line.largest_known) return line.largest_glyph;
  return line.glyphs ? count_glyph_size(*line.glyphs) : std::numeric_limits<float>::quiet_NaN();
}

Rect line_ink(const LineBox& line) {
  // The margin on each side is the larger of line height and glyph size, to take in glyphs that
  // reach outside the line. A 100 by 20 line at 0, 0 with a 24 glyph gives ink from -24, -24,
  // sized 148 by 68. A NaN glyph size leaves the height as the margin.
  const float m = std::fmax(line.height, glyph_size(line));
  Rect ink{line.x - m, line.y - m, line.width + 2 * m, line.height + 2 * m};
  for (const UnderlineRun& u : line.underlines) bounds::unite(ink, Rect{u.x, u.y, u.width, u.thickness});
  return ink;
}

namespace {

using Edges = LinesInk::Edges;
constexpr float NOTHING = std::numeric_limits<float>::quiet_NaN();
constexpr auto edges = bounds::edges<Edges>;
using bounds::widen;

}  // namespace

// Collects the bounds of all the ink, and separate bounds for up to HELD entries other than the
// box's own. The result is all or nothing: with more entries than that, a default LinesInk comes
// back.
LinesInk lines_ink(const TextBox& box) {
  LinesInk k;
  k.count = 0;
  k.lines = !box.lines.empty();
  k.all = {NOTHING, NOTHING, NOTHING, NOTHING};
  bool fits = true;
  auto own = [&](unsigned owner, const Edges& e) {
    // The box's own entry takes no slot; its ink counts only in the total.
    if (owner == box.entry || !fits) return;
    std::size_t i = 0;
    while (i < k.count && k.owners[i] != owner) ++i;
    if (i == k.count) {
      if (k.count == LinesInk::HELD) {
        // From here on own() does nothing and the line loop stops, since the result will be
        // dropped.
        fits = false;
        return;
      }
      k.owners[i] = owner;
      k.of[i] = {NOTHING, NOTHING, NOTHING, NOTHING};
      ++k.count;
    }
    widen(k.of[i], e);
  };
  for (const LineBox& line : box.lines) {
    const Edges li = edges(line_ink(line));
    widen(k.all, li);
    // Each owner is credited with the whole line's ink, not just the part around its own glyphs.
    // When the owners overflowed, the glyphs are walked instead, and own() copes with the repeats.
    if (line.owner_count <= LineBox::OWNERS_HELD) {
      for (std::size_t o = 0; o < line.owner_count; ++o) own(line.owners[o], li);
    } else if (line.glyphs) {
      for (const PlacedGlyph& g : *line.glyphs) own(g.entry, li);
    }
    for (const UnderlineRun& u : line.underlines) {
      const Edges ue = edges(Rect{u.x, u.y, u.width, u.thickness});
      widen(k.all, ue);
      // The line's ink already covers this rectangle, but the underline's entry must be credited
      // as well.
      own(u.entry, ue);
    }
    if (!fits) break;
  }
  // Selection rectangles widen the total and are credited to no entry.
  if (box.control)
    for (const Rect& r : box.control->selection_rects) widen(k.all, edges(r));
  if (!fits) k = LinesInk{};
  return k;
}

void gather_ink(TextBox& box) { box.ink = lines_ink(box); }

// The counted glyph size and owners are left out, as they follow from the glyphs.
bool operator==(const LineBox& a, const LineBox& b) {
  return a.underlines == b.underlines && same_list(a.glyphs, b.glyphs) && same_list(a.spans, b.spans) &&
         a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.start == b.start &&
         a.end == b.end && a.glyph_offset == b.glyph_offset && a.baseline == b.baseline;
}

// The gathered ink is not compared, so boxes that differ only in whether it was gathered are
// equal.
bool operator==(const TextBox& a, const TextBox& b) {
  return a.text == b.text && a.lines == b.lines && a.marks == b.marks && a.control == b.control &&
         same_list(a.node_texts, b.node_texts) && a.node == b.node && a.entry == b.entry && a.rect == b.rect &&
         a.entry_end == b.entry_end && a.clip == b.clip && a.colour == b.colour && a.is_control == b.is_control;
}

namespace {

// A glyph placed with its font instance already found.
PlacedGlyph place_with_font(std::shared_ptr<const lumbra_text::font::Font> font,
                            const lumbra_text::layout::LayoutGlyph& g, float origin_x, float baseline,
                            document::NodeId node, unsigned entry, Rgba colour) {
  PlacedGlyph pg;
  pg.font = std::move(font);
  // Offsets are multiples of the font size, and a positive y_offset lifts the glyph: 0.1 at size
  // 20 moves it up by 2.
  pg.position = {g.x + g.x_offset * g.font_size, g.y - g.y_offset * g.font_size};
  pg.origin = {origin_x, baseline};
  pg.node = node;
  pg.entry = entry;
  auto placed = g.physical(origin_x, baseline, 1.0f);
  pg.key = placed.key;
  pg.pixel_x = placed.x;
  pg.pixel_y = placed.y;
  pg.colour = colour;
  pg.font_size = g.font_size;
  return pg;
}

}  // namespace

// Looks the font up on every call, and leaves it null without a system. finish() uses
// place_with_font() directly so that it can reuse the last font.
PlacedGlyph place_glyph(TextSystem* system, const lumbra_text::layout::LayoutGlyph& g, float origin_x, float baseline,
                        document::NodeId node, unsigned entry, Rgba colour) {
  std::shared_ptr<const lumbra_text::font::Font> font;
  if (system) font = system->font_system().get_font_for_size(g.font_id, g.font_weight, g.font_size);
  return place_with_font(std::move(font), g, origin_x, baseline, node, entry, colour);
}

void TextBox::translate(float dx, float dy) {
  rect.x += dx;
  rect.y += dy;
  for (LineBox& line : lines) {
    line.x += dx;
    line.y += dy;
    line.baseline += dy;
    // The glyph and span lists are not rewritten. The shift adds up in glyph_offset, so a glyph's
    // place is its stored one plus this offset.
    line.glyph_offset.first += dx;
    line.glyph_offset.second += dy;
    for (UnderlineRun& u : line.underlines) {
      u.x += dx;
      u.y += dy;
    }
  }
  if (clip) {
    clip->x += dx;
    clip->y += dy;
  }
  if (control) {
    // Only the second member of a stop is a coordinate that moves, and only horizontally.
    for (auto& stops : control->caret_stops)
      for (auto& stop : stops) stop.second += dx;
    for (Rect& r : control->selection_rects) {
      r.x += dx;
      r.y += dy;
    }
  }
  for (Mark& m : marks) {
    m.rect.x += dx;
    m.rect.y += dy;
  }
  // Must come last, since it reads the moved lines and selection rectangles. Ink that was not
  // gathered stays that way.
  if (ink.gathered()) gather_ink(*this);
}

}  // namespace ulvo::text

namespace ulvo::text::inline_ {

namespace {

namespace attrs = lumbra_text::attrs;
using lumbra_text::buffer::Buffer;

// The advance of U+2026 alone in a piece's font, as (glyphs, width).
std::optional<std::pair<std::vector<lumbra_text::layout::LayoutGlyph>, float>> shape_ellipsis(
    TextSystem& system, const FontSpec& spec) {
  // A zero, negative or NaN line height becomes 0.001, so the buffer gets a positive one.
  Buffer b = Buffer::new_empty({spec.size, std::fmax(spec.line_height, 0.001f)});
  b.set_wrap(lumbra_text::buffer::Wrap::None);
  b.set_size(std::nullopt, std::nullopt);
  attrs::Attrs a;
  a.family = attrs::Family::Name(spec.family);
  a.weight = spec.weight;
  a.style = spec.style;
  // Letter spacing is handed over as a multiple of the font size: 2 at size 16 becomes 0.125.
  a.letter_spacing_opt = attrs::LetterSpacing{spec.letter_spacing / spec.size};
  b.set_text("\u2026", a, lumbra_text::shape::Shaping::Advanced, std::nullopt);
  b.shape_until_scroll(system.font_system(), false);
  auto runs = b.layout_runs();
  auto run = runs.next();
  // With no run there is nothing to draw, and the caller then leaves the line uncut.
  if (!run) return std::nullopt;
  return std::make_pair(std::vector<lumbra_text::layout::LayoutGlyph>(run->glyphs.begin(), run->glyphs.end()),
                        run->line_w);
}

void widen(std::optional<std::pair<float, float>>& extent, float left, float right) {
  if (!extent) extent = std::make_pair(left, right);
  else extent = std::make_pair(std::fmin(extent->first, left), std::fmax(extent->second, right));
}

struct LineLists {
  std::vector<PlacedGlyph> glyphs;
  std::vector<GlyphSpan> spans;
};

}  // namespace

// Items carry x relative to the left edge of rect, and rect.x is added when they are stored.
// Vertical positions build up line by line, so lines have to be visited in order.
Finished finish(InlineContent& content, TextSystem* system, Rect rect) {
  const std::size_t n_elements = content.elements.size();
  std::vector<std::vector<Rect>> fragments(n_elements);
  Placement placement;
  // An atomic that no line places keeps the corner of rect.
  placement.atomics.assign(content.atomics.size(), {rect.x, rect.y});
  std::vector<std::optional<std::pair<float, float>>> extents(n_elements);
  // The elements with an extent on the line being placed, so that a line costs its items, not
  // every element of the content.
  std::vector<std::size_t> on_line;
  // An element joins on_line only while its extent is empty, so it is listed once per line however
  // many items it has.
  auto extend = [&](std::size_t e, float left, float right) {
    if (!extents[e]) on_line.push_back(e);
    widen(extents[e], left, right);
  };
  const float ind = content.indent(rect.width);

  // Neighbouring glyphs mostly share one font instance: the last one found is kept.
  struct LastFont {
    lumbra_text::font::FaceId id;
    std::uint16_t weight = 0;
    float size = 0;
    std::shared_ptr<const lumbra_text::font::Font> font;
  };
  std::optional<LastFont> last_font;
  auto glyph_of = [&](const lumbra_text::layout::LayoutGlyph& g, float origin_x, float baseline, const Piece& piece) {
    if (!system) return place_with_font(nullptr, g, origin_x, baseline, piece.node, piece.entry, piece.colour);
    // The size is compared bit by bit, so a NaN size matches itself and does not force a new
    // lookup for every glyph.
    if (!last_font || !(last_font->id == g.font_id) || last_font->weight != g.font_weight ||
        std::memcmp(&last_font->size, &g.font_size, sizeof(float)) != 0)
      last_font = LastFont{g.font_id, g.font_weight, g.font_size,
                           system->font_system().get_font_for_size(g.font_id, g.font_weight, g.font_size)};
    return place_with_font(last_font->font, g, origin_x, baseline, piece.node, piece.entry, piece.colour);
  };

  std::vector<LineBox> out;
  std::vector<std::size_t> paragraph_of;  // per line box: the byte its paragraph starts at
  // Only a forced break inside an element reads them.
  const bool owned_breaks = std::any_of(content.pieces.begin(), content.pieces.end(), [&](const Piece& p) {
    return p.kind == Piece::Kind::Break && p.owner && *p.owner < n_elements;
  });
  float y = rect.y;
  std::size_t i = 0;
  content.each_vline(system, Available::definite(rect.width), [&](const LineItems& line) {
    // The first line of right-to-left content gives up its indent: width 300 with indent 20 leaves
    // a limit of 280.
    const float limit = (i == 0 && content.rtl && ind != 0) ? rect.width - ind : rect.width;

    // The ellipsis, styled by the first text glyph past the limit (or the last text glyph).
    std::optional<std::size_t> cut;
    float ellipsis_x = 0, ellipsis_w = 0;
    std::vector<lumbra_text::layout::LayoutGlyph> ellipsis_glyphs;
    const Piece* ellipsis_piece = nullptr;
    // The 0.01 of slack keeps rounding error from cutting a line that really fits.
    if (content.ellipsis && system && !line.empty() && line.width > limit + 0.01f &&
        (i != 0 || ind == 0 || rect.width - ind > 0)) {
      std::optional<VItem> styled;
      for (std::size_t k = 0; k < line.size(); ++k) {
        const VItem item = line[k];
        if (!item.glyph || content.pieces[item.piece].kind != Piece::Kind::Text) continue;
        styled = item;
        if (item.x + item.width > limit) break;
      }
      if (styled) {
        const Piece& piece = content.pieces[styled->piece];
        const FontSpec& spec = content.fonts[piece.font < content.fonts.size() ? piece.font : 0];
        if (auto shaped = shape_ellipsis(*system, spec)) {
          ellipsis_piece = &piece;
          ellipsis_glyphs = std::move(shaped->first);
          ellipsis_w = shaped->second;
          // With limit 100 and an ellipsis 12 wide, it starts at 88 and the cut falls on the first
          // item that ends past 88.01. If that item began at 80, the ellipsis moves back to 80. It
          // never starts left of 0, even when it is wider than the limit.
          ellipsis_x = std::fmax(limit - ellipsis_w, 0.0f);
          cut = line.size();
          for (std::size_t k = 0; k < line.size(); ++k)
            if (const VItem item = line[k]; item.x + item.width > ellipsis_x + 0.01f) {
              cut = k;
              ellipsis_x = std::fmax(std::fmin(ellipsis_x, item.x), 0.0f);
              break;
            }
        }
      }
    }

    const auto [ascent, descent] = content.extent(line, Kind::Definite);
    const float baseline = y + ascent;
    // The line's glyph and span lists live in one block: both are made, kept and dropped together.
    const auto lists = std::make_shared<LineLists>();
    // Each pointer shares ownership of the whole block while pointing at one member, so holding
    // either list keeps both alive.
    std::shared_ptr<std::vector<PlacedGlyph>> glyphs(lists, &lists->glyphs);
    std::shared_ptr<std::vector<GlyphSpan>> spans(lists, &lists->spans);
    glyphs->reserve(line.size());
    spans->reserve(line.size());
    std::vector<UnderlineRun> underlines;
    struct OpenRun {
      float y, thickness, start_x;
      Rgba colour;
      unsigned entry;
    };
    std::optional<OpenRun> open;
    float last_right = 0;
    // Ends the underline at last_right, the right edge of the previous item. It must therefore be
    // called before last_right is updated at the bottom of the loop.
    auto close = [&] {
      if (open)
        underlines.push_back({rect.x + open->start_x, open->y, std::fmax(last_right - open->start_x, 0.0f),
                              open->thickness, open->colour, open->entry});
      open.reset();
    };
    std::optional<std::size_t> byte_start, byte_end;

    for (std::size_t k = 0; k < line.size(); ++k) {
      const VItem item = line[k];
      const Piece& piece = content.pieces[item.piece];
      // Past the cut, text yields no glyph and no span, but atomics are still placed and items of
      // all kinds still extend their elements.
      const bool emitted = !cut || k < *cut;
      float ext_left = item.x, ext_right = item.x + item.width;
      if (piece.kind == Piece::Kind::Text && item.glyph && emitted) {
        const auto& g = *item.glyph;
        // Minimum and maximum are needed because right-to-left glyphs arrive with falling byte
        // positions. The offsets count from the paragraph's start, which is added when they are
        // stored.
        byte_start = std::min<std::size_t>(byte_start.value_or(g.start), g.start);
        byte_end = std::max<std::size_t>(byte_end.value_or(g.end), g.end);
        spans->push_back(GlyphSpan{static_cast<std::uint32_t>(line.paragraph_start + g.start),
                                   static_cast<std::uint32_t>(line.paragraph_start + g.end), rect.x + item.x,
                                   item.width, static_cast<std::uint8_t>(g.level & 1)});
        glyphs->push_back(glyph_of(g, rect.x + line.shift, baseline, piece));
        // A continued run keeps the height and thickness of its first glyph, even where the font
        // changes; a new colour or entry starts a new run.
        if (piece.underline && open && open->colour == piece.colour && open->entry == piece.entry) {
          // the run goes on
        } else {
          close();
          if (piece.underline && system) {
            const Underline u = underline_metrics(system->font_system(), g.font_id, g.font_weight, g.font_size);
            // Rounding puts the underline at a whole coordinate.
            open = OpenRun{std::round(baseline + u.offset), u.thickness, item.x, piece.colour, piece.entry};
          }
        }
      } else if (piece.kind == Piece::Kind::Atomic) {
        close();
        const AtomicItem& a = content.atomics[piece.atomic];
        // The bottom margin edge sits on the baseline. Margins of 4 and 6 around a height of 20
        // make h 30, so the box starts 26 above the baseline and ends 6 above it. Negative margins
        // cannot take h below 0.
        const float h = std::fmax(a.margin_top + a.sizes[0].second + a.margin_bottom, 0.0f);
        placement.atomics[piece.atomic] = {rect.x + item.x + a.margin_left, baseline - h + a.margin_top};
      } else if (piece.kind == Piece::Kind::Spacer) {
        close();
        // The element's own margins stay outside its fragment, while its ancestors below are
        // extended by the full width of the spacer.
        if (piece.owner && *piece.owner < n_elements) {
          const InlineBox& e = content.elements[*piece.owner];
          if (piece.opens) ext_left = item.x + e.start_margin;
          else ext_right = item.x + item.width - e.end_margin;
        }
      } else {
        close();
      }
      if (piece.owner && *piece.owner < n_elements) {
        extend(*piece.owner, ext_left, ext_right);
        std::optional<std::size_t> up = content.elements[*piece.owner].owner;
        // The guard limits the climb to n_elements steps, so owner links that form a loop still
        // end.
        for (std::size_t guard = 0; up && *up < n_elements && guard < n_elements; ++guard) {
          extend(*up, item.x, item.x + item.width);
          up = content.elements[*up].owner;
        }
      }
      last_right = item.x + item.width;
    }
    close();

    if (ellipsis_piece)
      for (const auto& g : ellipsis_glyphs) glyphs->push_back(glyph_of(g, rect.x + ellipsis_x, baseline, *ellipsis_piece));

    // Each element gets one fragment per line it touches, as tall as its own above and below and
    // not as the line. Resetting the extent lets the next line start afresh.
    for (const std::size_t e : on_line) {
      const InlineBox& box = content.elements[e];
      fragments[e].push_back(Rect{rect.x + extents[e]->first, baseline - box.above,
                                  std::fmax(extents[e]->second - extents[e]->first, 0.0f), box.above + box.below});
      extents[e].reset();
    }
    on_line.clear();

    // An empty line has no items to measure, so it stands at its anchor.
    float left = line.anchor;
    if (!line.empty()) {
      left = std::numeric_limits<float>::infinity();
      for (std::size_t k = 0; k < line.size(); ++k) left = std::fmin(left, line[k].x);
    }
    // A cut line ends at the right edge of the ellipsis; line.width would still count the items
    // that were cut.
    const float width = ellipsis_piece ? (ellipsis_x + ellipsis_w) - left : line.width;
    // A line without text glyphs gets an empty byte range at the start of its paragraph.
    const std::size_t start = byte_start.value_or(0);
    const std::size_t end = std::max(start, byte_end.value_or(0));
    // Left-to-right lines come sorted already (the sort would only make its scratch buffer).
    const auto by_bytes = [](const GlyphSpan& a, const GlyphSpan& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    };
    if (!std::is_sorted(spans->begin(), spans->end(), by_bytes)) std::stable_sort(spans->begin(), spans->end(), by_bytes);
    // The same rounded height sizes the box and advances y, so lines meet without gaps or overlap.
    const float height = round_line_height(ascent + descent);

    LineBox lb;
    lb.underlines = std::move(underlines);
    lb.glyphs = std::move(glyphs);
    // The glyphs must be in the line already, as the owners counted here are what gather_ink()
    // reads later.
    count_glyphs(lb);
    lb.spans = std::move(spans);
    lb.x = rect.x + left;
    lb.y = y;
    lb.width = width;
    lb.height = height;
    lb.start = start + line.paragraph_start;
    lb.end = end + line.paragraph_start;
    lb.baseline = baseline;
    out.push_back(std::move(lb));
    if (owned_breaks) paragraph_of.push_back(line.paragraph_start);
    y += height;
    ++i;
  });

  // A forced break has no glyph: its box stands at the end of the line it ends (the left end of
  // a right-to-left line), as tall as its own font. Breaks and paragraphs both come in text order.
  std::size_t at = 0;
  // Moves on to the last line whose paragraph starts at or before the break. With paragraphs at 0,
  // 0 and 12, a break at byte 11 lands on the second line. The index never goes back, which relies
  // on the text order.
  for (const Piece& p : content.pieces) {
    if (p.kind != Piece::Kind::Break || !p.owner || *p.owner >= n_elements || out.empty()) continue;
    while (at + 1 < out.size() && paragraph_of[at + 1] <= p.start) ++at;
    const LineBox& lb = out[at];
    const InlineBox& e = content.elements[*p.owner];
    fragments[*p.owner].push_back(
        Rect{content.rtl ? lb.x : lb.x + lb.width, lb.baseline - e.above, 0, e.above + e.below});
  }

  placement.boxes.reserve(n_elements);
  for (std::size_t e = 0; e < n_elements; ++e) {
    // An element that touched no line still gets an empty box at the corner, so that boxes stays
    // indexed by element.
    if (fragments[e].empty()) {
      const Rect origin{rect.x, rect.y, 0, 0};
      placement.boxes.emplace_back(origin, std::vector<Rect>{origin});
      continue;
    }
    Rect bounds = fragments[e].front();
    for (const Rect& r : fragments[e]) {
      const float x0 = std::fmin(bounds.x, r.x), y0 = std::fmin(bounds.y, r.y);
      const float x1 = std::fmax(bounds.x + bounds.width, r.x + r.width);
      const float y1 = std::fmax(bounds.y + bounds.height, r.y + r.height);
      bounds = Rect{x0, y0, x1 - x0, y1 - y0};
    }
    placement.boxes.emplace_back(bounds, std::move(fragments[e]));
  }

  Finished result;
  result.placement = std::move(placement);
  // Without nodes there is no text box, but the placement is still returned.
  if (content.nodes.empty()) return result;
  TextBox box;
  box.text = content.text;
  if (content.has_fonts) box.lines = std::move(out);
  box.node_texts = content.node_texts;
  box.node = content.nodes.front();
  box.entry = content.entry;
  // Needs the lines and the entry set first, because lines_ink() leaves the box's own entry out of
  // the per-entry bounds.
  gather_ink(box);
  box.rect = rect;
  box.entry_end = content.entry_end;
  box.colour = content.colour;
  result.box = std::move(box);
  return result;
}

}  // namespace ulvo::text::inline_
