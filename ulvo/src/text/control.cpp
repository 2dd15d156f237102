/*
 * Builds, measures and places the text of a control. `TextItem::control` prepares the displayed
 * text and its buffer, `natural_width` measures it unwrapped, and `finish_control` lays it out in
 * a rectangle and yields lines, caret, scroll offset and selection geometry.
 * `finish_control_cached` puts a per-node cache in front of that, which `ControlCache::sweep`
 * clears of entries unused since the sweep before. An item without a buffer still gives a box, but
 * one without lines.
 */
#include "ulvo/text/control.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/font/font.hpp"
#include "ulvo/style/text_transform.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::text {

namespace {

namespace attrs = lumbra_text::attrs;
using lumbra_text::buffer::Align;
using lumbra_text::buffer::Wrap;
using lumbra_text::layout::LayoutGlyph;

std::optional<Align> alignment(style::TextAlign align) {
  switch (align) {
    case style::TextAlign::End: return Align::End;
    case style::TextAlign::Left: return Align::Left;
    case style::TextAlign::Right: return Align::Right;
    case style::TextAlign::Center: return Align::Center;
    case style::TextAlign::Justify: return Align::Justified;
    default: return std::nullopt;
  }
}

Rgba rgba(style::Color c) { return {c.r, c.g, c.b, c.a}; }

// x of a byte offset inside a glyph, interpolated over its cluster.
float inside(const LayoutGlyph& g, std::size_t rel) {
  // For a cluster at bytes 4 to 7, offset 5 lies a third of the way in. An odd level runs right to
  // left, so the fraction is then counted from the right edge: two thirds of the width from the
  // left. An empty cluster gives 0 rather than a division by zero. `rel` must not be below
  // `g.start`, as the subtraction is unsigned.
  float f = g.end > g.start ? float(rel - g.start) / float(g.end - g.start) : 0.0f;
  if (g.level & 1) f = 1 - f;
  return g.x + g.w * f;
}
// The edge where reading leaves the glyph: its left side at an odd level, its right side
// otherwise.
float trailing(const LayoutGlyph& g) { return (g.level & 1) ? g.x : g.x + g.w; }

}  // namespace

TextItem TextItem::control(document::NodeId node, unsigned entry, std::string_view text, const style::ComputedStyle& style,
                           style::Color colour, bool multi_line, bool underline, TextSystem* system) {
  TextItem item;
  item.node = node;
  item.entry = entry;
  item.entry_end = entry + 1;
  item.underline = underline;
  item.style = style;
  item.style.color = colour;
  item.style.white_space = style::WhiteSpace::Pre;
  item.wrap = multi_line ? Wrap::WordOrGlyph : Wrap::None;
  // A transform can change the byte length of the text, so its map is kept to turn source offsets
  // into displayed ones later on.
  if (style.text_transform != style::visual::TextTransform::None) {
    auto t = style::visual::apply(style.text_transform, text, std::nullopt);
    item.text = std::move(t.text);
    item.offset_map = std::move(t.map);
  } else {
    item.text = std::string(text);
  }
  const float size = style.font_size;
  const style::LineHeight& lh = style.line_height;
  using Kind = style::LineHeight::Kind;
  // With no fonts to ask, a normal line height is taken as 1.2 times the size: 19.2 for a size of
  // 16.
  if (!system) {
    item.line_height = lh.kind == Kind::Px ? lh.value : lh.kind == Kind::Number ? lh.value * size : 1.2f * size;
    return item;
  }
  const FontInfo* face = system->font_bindings().face_for(style.font_family, system->fonts());
  item.line_height = system->used_line_height(item.style);
  // `!(size > 0)` also catches NaN. The item goes back without a buffer, which `natural_width` and
  // `finish_control` both check for.
  if (!face || !(size > 0) || !std::isfinite(size)) return item;

  const std::uint8_t font_style = style.font_style == style::FontStyle::Normal ? attrs::style::NORMAL : attrs::style::ITALIC;
  const EmMetrics em = system->metrics_em(face->family, style.font_weight, font_style, size);
  const float buffer_lh = lh.kind == Kind::Px       ? lh.value
                          : lh.kind == Kind::Number ? lh.value * size
                                                    : size * (em.ascent + em.descent + em.line_gap);
  // Keeps the buffer's line height above zero when the style asks for 0 or less.
  const float used_lh = std::fmax(buffer_lh, 0.001f);
  item.buffer = lumbra_text::buffer::Buffer::new_empty({size, used_lh});
  item.buffer->set_wrap(Wrap::None);
  attrs::Attrs a;
  a.family = attrs::Family::Name(face->family);
  a.weight = style.font_weight;
  a.style = font_style;
  // The buffer takes letter spacing as a share of the font size: 2 at size 16 becomes 0.125.
  a.letter_spacing_opt = attrs::LetterSpacing{style.letter_spacing / size};
  a.metrics_opt = attrs::CacheMetrics::from(size, used_lh);
  item.buffer->set_text(item.text, a, lumbra_text::shape::Shaping::Advanced, alignment(style.text_align));
  item.buffer->set_wrap(item.wrap);
  return item;
}

// Lays the text out with no wrapping and no width limit, takes the widest line and rounds it up,
// so 80.2 gives 81. The item's own wrap mode is put back afterwards. Without a system or buffer
// the width is 0.
float TextItem::natural_width(TextSystem* system) {
  if (!system || !buffer) return 0;
  buffer->set_wrap(Wrap::None);
  buffer->set_size(std::nullopt, std::nullopt);
  buffer->shape_until_scroll(system->font_system(), false);
  float widest = 0;
  auto runs = buffer->layout_runs();
  while (auto run = runs.next()) widest = std::fmax(widest, run->line_w);
  buffer->set_wrap(wrap);
  return std::ceil(widest);
}

// The order matters: the lines are laid out at the rectangle's width, the caret is found among
// them, the scroll offset follows from the caret, and glyphs are placed last because their origin
// includes the scroll. `caret` and `selection` are offsets into the source text, not the displayed
// text.
ControlFinished TextItem::finish_control(TextSystem* system, Rect rect, Rect clip, std::optional<std::size_t> caret,
                                         std::optional<std::pair<std::size_t, std::size_t>> selection) {
  // Source offset → displayed offset.
  auto displayed = [&](std::size_t source) -> std::size_t {
    if (!offset_map) return source;
    std::optional<std::size_t> below;
    // A source offset with no entry of its own takes the displayed offset of the last entry below
    // it: with entries 0 to 0 and 3 to 4, source 2 gives 0. Before the first entry the result is
    // 0.
    for (const auto& [s, d] : *offset_map) {
      if (s == source) return d;
      if (s < source) below = d;
    }
    return below.value_or(0);
  };

  ControlFinished out;
  TextBox& box = out.box;
  box.text = text;
  box.node = node;
  box.entry = entry;
  box.entry_end = entry_end;
  box.rect = rect;
  box.clip = clip;
  box.colour = rgba(style.color);
  box.is_control = true;
  box.node_texts = std::make_shared<const std::vector<NodeText>>();
  if (!system || !buffer) {
    if (caret) out.caret = CaretPos{rect.x, rect.y, line_height};
    return out;
  }

  auto& font_system = system->font_system();
  buffer->set_wrap(wrap);
  buffer->set_size(std::fmax(rect.width, 0.0f), std::nullopt);
  buffer->shape_until_scroll(font_system, false);
  // Glyph offsets count from the start of their paragraph, so these starts are needed to convert
  // to and from offsets in the whole text.
  const std::vector<std::size_t> starts = paragraph_starts(buffer->lines());

  std::vector<lumbra_text::buffer::LayoutRun> runs;
  {
    auto it = buffer->layout_runs();
    while (auto run = it.next()) runs.push_back(*run);
  }

  float caret_x = 0, caret_top = 0, caret_height = line_height;
  if (caret) {
    const std::size_t offset = std::min(displayed(*caret), text.size());
    std::size_t para = 0;
    // Ends on the last paragraph that starts at or before the caret.
    for (std::size_t i = 0; i < starts.size(); ++i)
      if (starts[i] <= offset) para = i;
    const std::size_t rel = offset - (starts.empty() ? 0 : starts[para]);
    bool found = false;
    const lumbra_text::buffer::LayoutRun* last = nullptr;
    // First choice: the glyph whose cluster covers the offset. `last` remembers the paragraph's
    // final line for the fallback below.
    for (const auto& run : runs) {
      if (run.line_i != para) continue;
      last = &run;
      for (const auto& g : run.glyphs)
        if (g.start <= rel && rel < g.end) {
          caret_x = inside(g, rel), caret_top = run.line_top, caret_height = run.line_height, found = true;
          break;
        }
      if (found) break;
    }
    // At the end of a paragraph no cluster covers the offset, so the caret goes to the trailing
    // edge of a glyph that ends there.
    if (!found)
      for (const auto& run : runs) {
        if (run.line_i != para) continue;
        for (const auto& g : run.glyphs)
          if (g.end == rel) {
            caret_x = trailing(g), caret_top = run.line_top, caret_height = run.line_height, found = true;
            break;
          }
        if (found) break;
      }
    // No glyph matched, as in an empty paragraph: the caret stands at the left of the paragraph's
    // last line, or of the last line overall if the paragraph has none.
    if (!found && last) caret_x = 0, caret_top = last->line_top, caret_height = last->line_height;
    if (!found && !last && !runs.empty()) caret_x = 0, caret_top = runs.back().line_top, caret_height = runs.back().line_height;
  }
  float scroll_x = 0, scroll_y = 0;
  // Scrolls just far enough to show the caret, down for wrapping text and sideways otherwise. A
  // caret at x 120 in a width of 100 scrolls by 21, the extra 1 leaving room beside it; a caret
  // that already fits scrolls by 0.
  if (caret) {
    if (wrap != Wrap::None) scroll_y = std::fmax(caret_top + caret_height - rect.height - bottom_room, 0.0f);
    else scroll_x = std::fmax(caret_x + 1 - rect.width, 0.0f);
    out.caret = CaretPos{rect.x + caret_x - scroll_x, rect.y + caret_top - scroll_y, caret_height};
  }

  const float origin_x = rect.x - scroll_x, top = rect.y - scroll_y;
  const Rgba colour = rgba(style.color);
  std::optional<ControlGeometry> geometry;
  if (editable) {
    geometry.emplace();
    geometry->editable = *editable;
    geometry->selection_colour = style.selection_color ? rgba(*style.selection_color) : Rgba{76, 141, 255, 89};
  }
  for (const auto& run : runs) {
    const std::size_t pstart = run.line_i < starts.size() ? starts[run.line_i] : 0;
    std::size_t lo = 0, hi = 0;
    float left = 0;
    if (!run.glyphs.empty()) {
      // Glyphs come in visual order, which for right-to-left text is not byte order, so the byte
      // range and left edge are found by looking at every glyph.
      lo = run.glyphs[0].start, hi = run.glyphs[0].end, left = run.glyphs[0].x;
      for (const auto& g : run.glyphs) lo = std::min<std::size_t>(lo, g.start), hi = std::max<std::size_t>(hi, g.end), left = std::fmin(left, g.x);
    }
    const float baseline = top + run.line_y + text_offset;
    auto glyphs = std::make_shared<std::vector<PlacedGlyph>>();
    for (const auto& g : run.glyphs) glyphs->push_back(place_glyph(system, g, origin_x, baseline, node, entry, colour));
    LineBox lb;
    if (underline && run.line_w > 0 && !run.glyphs.empty()) {
      const auto& g = run.glyphs[0];
      // The first glyph's font sets the underline for the whole line.
      const Underline u = underline_metrics(font_system, g.font_id, g.font_weight, g.font_size);
      lb.underlines.push_back({origin_x + left, std::round(baseline + u.offset), run.line_w, u.thickness, colour, entry});
    }
    lb.glyphs = std::move(glyphs);
    count_glyphs(lb);
    lb.spans = std::make_shared<const std::vector<GlyphSpan>>();
    lb.x = origin_x + left;
    lb.y = top + run.line_top;
    lb.width = run.line_w;
    lb.height = run.line_height;
    lb.start = lo + pstart;
    lb.end = hi + pstart;
    lb.baseline = baseline;

    if (geometry) {
      // `stop_x` searches by byte offset, so it needs a copy in byte order; the visual order of
      // the run must stay as it is.
      std::vector<LayoutGlyph> sorted(run.glyphs.begin(), run.glyphs.end());
      std::stable_sort(sorted.begin(), sorted.end(), [](const LayoutGlyph& a, const LayoutGlyph& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
      });
      // Finds the first glyph that ends after the offset. If that glyph covers it, x is
      // interpolated inside; otherwise the glyph before supplies its trailing edge, which is the
      // case at the end of the line. A line without glyphs gives the origin. `o` must not lie
      // before the paragraph's start.
      auto stop_x = [&](std::size_t o) {
        const std::size_t rel = o - pstart;
        auto it = std::upper_bound(sorted.begin(), sorted.end(), rel,
                                   [](std::size_t r, const LayoutGlyph& g) { return r < g.end; });
        if (it != sorted.end() && it->start <= rel) return origin_x + inside(*it, rel);
        if (it != sorted.begin()) return origin_x + trailing(*(it - 1));
        return origin_x;
      };
      std::vector<std::pair<std::size_t, float>> stops;
      if (offset_map) {
        // Stops carry source offsets, so they can be compared with the selection directly.
        for (const auto& [s, d] : *offset_map)
          if (d >= lb.start && d <= lb.end) stops.emplace_back(s, stop_x(d));
      } else {
        // One stop for each UTF-8 character: a byte of the form 10xxxxxx continues a character and
        // gets none. A two-byte character at 3 gives stops at 3 and 5. The line's end is included
        // so the caret can stand after the last character.
        for (std::size_t o = lb.start; o <= lb.end; ++o)
          if (o == lb.end || o >= text.size() || (static_cast<unsigned char>(text[o]) & 0xC0) != 0x80)
            stops.emplace_back(o, stop_x(o));
      }
      if (selection && selection->first < selection->second) {
        std::optional<float> lo_x, hi_x;
        // The rectangle spans the leftmost to the rightmost stop within the selection, one for
        // each line. A line with a single selected stop has no width and gets none.
        for (const auto& [o, x] : stops)
          if (o >= selection->first && o <= selection->second)
            lo_x = std::fmin(lo_x.value_or(x), x), hi_x = std::fmax(hi_x.value_or(x), x);
        if (lo_x && *hi_x > *lo_x) geometry->selection_rects.push_back(Rect{*lo_x, lb.y, *hi_x - *lo_x, lb.height});
      }
      geometry->caret_stops.push_back(std::move(stops));
    }
    box.lines.push_back(std::move(lb));
  }
  box.control = std::move(geometry);
  gather_ink(box);
  return out;
}

// Created on first use; the text system keeps the owning pointer.
ControlCache& TextSystem::control_cache() {
  if (!control_cache_) control_cache_ = std::make_shared<ControlCache>();
  return *control_cache_;
}

// Drops entries not used since the last sweep, then clears the marks so that the survivors must be
// used again to outlive the next one.
void ControlCache::sweep() {
  std::erase_if(entries, [](const auto& e) { return !e.second.used; });
  for (auto& [node, entry] : entries) entry.used = false;
}

ControlFinished TextItem::finish_control_cached(TextSystem* system, Rect rect, Rect clip, std::optional<std::size_t> caret,
                                                std::optional<std::pair<std::size_t, std::size_t>> selection) {
  if (!system) return finish_control(system, rect, clip, caret, selection);
  auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  // Any input that changes the result of `finish_control` has to be part of this key, or a stale
  // box comes back. Floats go in as bits, so a NaN still matches itself. The wrap mode shrinks to
  // a yes or no because `control` sets just two modes.
  ControlKey key{node,  entry, entry_end, text, offset_map, style, bits(line_height), bits(text_offset),
                 bits(bottom_room), wrap != Wrap::None, underline, buffer.has_value(), editable, rect, clip, caret,
                 selection};
  ControlCache& cache = system->control_cache();
  auto it = cache.entries.find(node.value);
  if (it != cache.entries.end() && it->second.key == key) {
    it->second.used = true;
    ++cache.hits;
    // Hands out a clone, so the caller may change its box without touching the cached one.
    return ControlFinished{it->second.box.clone(), it->second.caret};
  }
  ++cache.misses;
  ControlFinished out = finish_control(system, rect, clip, caret, selection);
  // A node has one entry, so a changed key replaces the old result.
  cache.entries[node.value] = ControlCache::Entry{true, std::move(key), out.box.clone(), out.caret};
  return out;
}

}  // namespace ulvo::text
