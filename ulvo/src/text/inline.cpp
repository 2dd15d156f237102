/*
 * Lays out inline content: text, breaks, spacers and atomic boxes, held as pieces over one shared
 * string. Once the pieces are in place, `finish_building` settles the wrap mode and the offset
 * maps. `each_line` then gets a shaped buffer, from the shape cache or newly built, and passes its
 * lines to `measure`, `widest_line` and `each_vline`. Without fonts, `lines_without_fonts` makes
 * the lines from the pieces alone. `release` returns the buffer to the cache with the key it was
 * shaped under.
 */
#include "ulvo/text/inline.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "lumbra_text/attrs.hpp"
#include "lumbra_text/line_ending.hpp"
#include "lumbra_text/shape.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/style/math.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::text {

// Adds up text and line ending of each buffer line: a line of 5 bytes with a 1-byte ending puts
// the next start at 6.
std::vector<std::size_t> paragraph_starts(const std::vector<lumbra_text::buffer_line::BufferLine>& lines) {
  std::vector<std::size_t> starts;
  starts.reserve(lines.size());
  std::size_t at = 0;
  for (const auto& line : lines) {
    starts.push_back(at);
    at += line.text().size() + lumbra_text::line_ending::len(line.ending());
  }
  return starts;
}

}  // namespace ulvo::text

namespace ulvo::text::inline_ {

namespace {

using lumbra_text::buffer::Align;
using lumbra_text::buffer::Wrap;
namespace attrs = lumbra_text::attrs;

// A power of two, so that the factor of 256 applied to placeholder widths cancels it exactly.
constexpr float PLACEHOLDER_SIZE = 1.0f / 256.0f;

std::uint32_t saturate_u32(std::size_t v) {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// NaN becomes 0, and values beyond the float range are held at its largest finite value, so the
// cast is always defined.
float clamp_f32(double v) {
  constexpr double max = 3.4028234663852886e38;
  if (std::isnan(v)) return 0;
  return static_cast<float>(std::clamp(v, -max, max));
}

// Compares like the float fields of the cache's `FontKey`, so fonts told apart here are told apart
// there as well.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Drops the modes that may break inside a word, since the minimum width is that of the widest
// word, and keeps the treatment of blanks.
Wrap min_content_wrap(Wrap wrap) {
  if (wrap == Wrap::WordKeepBlanks || wrap == Wrap::WordOrGlyphKeepBlanks) return Wrap::WordKeepBlanks;
  return Wrap::Word;
}

}  // namespace

// One shared empty list, so contents without node texts need no allocation of their own.
std::shared_ptr<const std::vector<NodeText>> no_node_texts() {
  static const auto empty = std::make_shared<const std::vector<NodeText>>();
  return empty;
}

// An atomic has a size for each kind of available space. Negative margins can take the sum below
// zero, so callers clamp it to 0.
float AtomicItem::margin_width(Kind kind) const {
  return margin_left + margin_right + sizes[static_cast<std::size_t>(kind)].first;
}
float AtomicItem::margin_height(Kind kind) const {
  return margin_top + margin_bottom + sizes[static_cast<std::size_t>(kind)].second;
}

// Rounds to the nearest 1/64: 19.2 becomes 1229 / 64 = 19.203125.
float round_line_height(float ascent_plus_descent) { return std::round(ascent_plus_descent * 64.0f) / 64.0f; }

std::optional<StyleFont> style_font(const style::ComputedStyle& style, TextSystem& system) {
  const float size = style.font_size;
  // Written so that NaN is turned away along with zero and negative sizes.
  if (!(size > 0) || !std::isfinite(size)) return std::nullopt;
  const FontInfo* face = system.font_bindings().face_for(style.font_family, system.fonts());
  if (!face) return std::nullopt;

  const std::uint8_t font_style = style.font_style == style::FontStyle::Normal ? attrs::style::NORMAL : attrs::style::ITALIC;
  const EmMetrics em = system.metrics_em(face->family, style.font_weight, font_style, size);
  float line_height = 0;
  switch (style.line_height.kind) {
    case style::LineHeight::Kind::Normal: line_height = size * (em.ascent + em.descent + em.line_gap); break;
    case style::LineHeight::Kind::Px: line_height = style.line_height.value; break;
    case style::LineHeight::Kind::Number: line_height = style.line_height.value * size; break;
  }
  // Half of the space left over in the line height goes above the text and half below. With size
  // 16, ascent 0.75, descent 0.25 and line height 24, the spare 8 gives 12 + 4 = 16 above and 8
  // below. A line height smaller than the font makes the spare part negative and draws both in.
  const float ascent = size * em.ascent + (line_height - size * (em.ascent + em.descent)) * 0.5f;
  const float descent = line_height - ascent;
  return StyleFont{FontSpec{face->family, size, line_height, style.letter_spacing, style.font_weight, font_style},
                   ascent, descent};
}

std::optional<FontFor> InlineContent::font_for(const style::ComputedStyle& style, TextSystem& system) {
  const std::optional<StyleFont> font = style_font(style, system);
  if (!font) return std::nullopt;
  return font_for(*font);
}

// Returns the index of an equal font, or appends this one. Pieces refer to fonts by index, so the
// list may grow but must not be reordered. Ascent and descent come from the argument and are not
// stored in the list.
FontFor InlineContent::font_for(const StyleFont& font) {
  const FontSpec& spec = font.spec;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const FontSpec& f = fonts[i];
    if (f.weight == spec.weight && f.style == spec.style && same_bits(f.size, spec.size) &&
        same_bits(f.line_height, spec.line_height) && same_bits(f.letter_spacing, spec.letter_spacing) &&
        f.family == spec.family)
      return FontFor{i, font.ascent, font.descent};
  }
  fonts.push_back(spec);
  return FontFor{fonts.size() - 1, font.ascent, font.descent};
}

void InlineContent::drop_trailing_space() {
  if (pending_space && !pieces.empty()) {
    Piece& last = pieces.back();
    // The space may go only if the last piece is text that reaches the end of the string;
    // otherwise removing the final byte would upset another piece's range.
    if (last.kind == Piece::Kind::Text && last.end == text.size() && last.end > last.start && text.back() == ' ') {
      text.pop_back();
      --last.end;
      // Pulls back offsets that pointed past the dropped space: in a piece cut from 3 bytes to 2,
      // an offset of 3 becomes 2.
      for (auto& entry : last.offset_map) entry.second = std::min<std::uint32_t>(entry.second, saturate_u32(last.end - last.start));
      // A piece that held nothing but the space disappears.
      if (last.end == last.start) pieces.pop_back();
    }
  }
  pending_space = false;
}

// Runs once, after the last piece is added and before any layout. It rewrites the text and moves
// the offset maps out of the pieces, so a second run would leave the node texts with empty maps.
void InlineContent::finish_building() {
  drop_trailing_space();

  bool any_wrap = false, any_nowrap = false, wrap_keeps_blanks = false;
  for (const Piece& p : pieces) {
    if (p.kind != Piece::Kind::Text) continue;
    if (p.may_wrap) {
      any_wrap = true;
      // Text that wraps but keeps its line feeds also keeps the blanks at line ends.
      if (!p.collapses_line_feeds) wrap_keeps_blanks = true;
    } else {
      any_nowrap = true;
    }
  }
  // Unwrapped text alone turns wrapping off. If no text forbids wrapping, long words may be split.
  // A mix allows breaks between words only, because the mode holds for the whole buffer and would
  // otherwise split words of the no-wrap text too.
  if (!any_wrap && any_nowrap) wrap = Wrap::None;
  else if (!any_nowrap) wrap = wrap_keeps_blanks ? Wrap::WordOrGlyphKeepBlanks : Wrap::WordOrGlyph;
  else wrap = wrap_keeps_blanks ? Wrap::WordKeepBlanks : Wrap::Word;

  if (any_wrap && any_nowrap) {
    // No-wrap text among wrapping text: its spaces become no-break spaces (one byte longer each).
    std::string rebuilt;
    rebuilt.reserve(text.size());
    // Copies piece by piece and gives each its new range. The old string must live until the loop
    // ends, since `piece_text` looks into it.
    for (Piece& p : pieces) {
      const std::string_view piece_text = std::string_view(text).substr(p.start, p.end - p.start);
      const std::size_t start = rebuilt.size();
      if (p.kind == Piece::Kind::Text && !p.may_wrap) {
        // Holds the number of spaces before each byte, with one more slot for the end of the
        // piece. Each space grows by one byte, so an offset moves on by the spaces before it: in
        // "a b c", offset 4 has two before it and becomes 6.
        std::vector<std::size_t> spaces_before(piece_text.size() + 1, 0);
        std::size_t count = 0;
        for (std::size_t i = 0; i < piece_text.size(); ++i) {
          spaces_before[i] = count;
          if (piece_text[i] == ' ') {
            rebuilt += "\xC2\xA0";
            ++count;
          } else {
            rebuilt += piece_text[i];
          }
        }
        spaces_before[piece_text.size()] = count;
        for (auto& entry : p.offset_map) {
          const std::size_t rel = std::min<std::size_t>(entry.second, piece_text.size());
          entry.second = saturate_u32(rel + spaces_before[rel]);
        }
      } else {
        rebuilt += piece_text;
      }
      p.start = start;
      p.end = rebuilt.size();
    }
    text = std::move(rebuilt);
  }

  // Gives each text piece a node text, whose map changes from offsets within the piece to offsets
  // in the whole text, held at the piece's end. For a piece at 10 to 15, offset 3 becomes 13 and
  // offset 9 becomes 15.
  auto texts = std::make_shared<std::vector<NodeText>>();
  texts->reserve(pieces.size());
  for (Piece& p : pieces) {
    if (p.kind != Piece::Kind::Text) continue;
    NodeText nt;
    nt.node = p.node;
    nt.entry = p.entry;
    nt.start = p.start;
    nt.end = p.end;
    // The piece's map is made over into the node text's: nothing reads it once the content is built.
    for (auto& entry : p.offset_map) entry.second = saturate_u32(std::min(p.start + entry.second, p.end));
    nt.offset_map = std::move(p.offset_map);
    p.offset_map.clear();
    texts->push_back(std::move(nt));
  }
  node_texts = std::move(texts);
}

// A percentage is taken of `basis`: 10 percent of 200 is 20. The layout methods pass 0 as the
// basis when the width is not definite, so a percentage then gives no indent.
float InlineContent::indent(float basis) const {
  switch (text_indent.kind) {
    case style::Length::Kind::Auto: return 0;
    case style::Length::Kind::Px: return text_indent.value;
    case style::Length::Kind::Percent: return clamp_f32(double(basis) * text_indent.value / 100.0);
    case style::Length::Kind::Calc: return clamp_f32(text_indent.calc->evaluate(basis));
  }
  return 0;
}

std::optional<Align> InlineContent::buffer_alignment() const {
  switch (text_align) {
    case 1: return Align::End;
    case 2: return Align::Left;
    case 3: return Align::Right;
    case 4: return Align::Center;
    case 5: return Align::Justified;
    // Value 0 sets no alignment and leaves the choice to the buffer.
    default: return std::nullopt;
  }
}

// Must hold whatever `ensure_buffer` shapes from, or the cache would return a buffer made for
// other content. The wrap mode and width are left out because `each_line` sets both before each
// layout. An atomic's width depends on `kind`, so the same content can have different keys for
// different kinds.
cache::ShapeKey InlineContent::shape_key(Kind kind) const {
  cache::ShapeKey key;
  key.text = text;
  key.fonts.reserve(fonts.size());
  key.spans.reserve(pieces.size());
  for (const FontSpec& f : fonts)
    key.fonts.push_back(cache::FontKey{f.family, f.size, f.line_height, f.letter_spacing, f.weight, f.style});
  for (const Piece& p : pieces) {
    cache::SpanKey span;
    span.start = saturate_u32(p.start);
    span.end = saturate_u32(p.end);
    span.font = saturate_u32(p.font);
    switch (p.kind) {
      case Piece::Kind::Text: span.kind = cache::SpanKind::Text; break;
      case Piece::Kind::Break: span.kind = cache::SpanKind::Break; break;
      case Piece::Kind::Spacer:
        span.kind = cache::SpanKind::Spacer;
        span.width = p.width;
        break;
      case Piece::Kind::BreakOpportunity: span.kind = cache::SpanKind::BreakOpportunity; break;
      case Piece::Kind::Atomic:
        span.kind = cache::SpanKind::Atomic;
        span.width = std::fmax(atomics[p.atomic].margin_width(kind), 0.0f);
        break;
    }
    key.spans.push_back(span);
  }
  if (auto a = buffer_alignment()) key.alignment = static_cast<std::uint8_t>(*a);
  return key;
}

// Needs at least one font, as the first one serves as the base; the callers of `each_line` check
// for that.
void InlineContent::ensure_buffer(Kind kind) {
  const FontSpec& base = fonts.front();
  buffer = lumbra_text::buffer::Buffer::new_empty({base.size, std::fmax(base.line_height, 0.001f)});
  buffer->set_wrap(wrap);

  auto font_attrs = [&](const FontSpec& spec) {
    attrs::Attrs a;
    a.family = attrs::Family::Name(spec.family);
    a.weight = spec.weight;
    a.style = spec.style;
    return a;
  };
  // The span list only lives through `set_rich_text`: one list a thread, kept from content to content.
  thread_local std::vector<std::pair<std::string_view, attrs::Attrs>> spans;
  spans.clear();
  spans.reserve(pieces.size());
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    // A font index out of range falls back to the first font.
    const FontSpec& spec = fonts[p.font < fonts.size() ? p.font : 0];
    attrs::Attrs a = font_attrs(spec);
    // Shaping carries the piece's index along in its glyphs, which is how `measure` gets from a
    // glyph back to its piece.
    a.metadata = k;
    auto placeholder = [&](float width) {
      // Spacing counts in font sizes, and the placeholder font measures 1/256, so a width of 30 is
      // written as 7680 and comes out as 30 again. The advance is made of the spacing alone, so
      // the placeholder character's own width does not add to it.
      a.letter_spacing_opt = attrs::LetterSpacing{width * 256.0f};
      a.advance_is_spacing = true;
      a.metrics_opt = attrs::CacheMetrics::from(PLACEHOLDER_SIZE, PLACEHOLDER_SIZE);
      a.stretch = 0;
    };
    switch (p.kind) {
      case Piece::Kind::Text:
      case Piece::Kind::Break:
        a.letter_spacing_opt = attrs::LetterSpacing{spec.letter_spacing / spec.size};
        a.metrics_opt = attrs::CacheMetrics::from(spec.size, std::fmax(spec.line_height, 0.001f));
        break;
      case Piece::Kind::Spacer: placeholder(p.width); break;
      case Piece::Kind::Atomic: placeholder(std::fmax(atomics[p.atomic].margin_width(kind), 0.0f)); break;
      case Piece::Kind::BreakOpportunity: placeholder(0); break;
    }
    spans.emplace_back(std::string_view(text).substr(p.start, p.end - p.start), a);
  }
  attrs::Attrs defaults = font_attrs(base);
  defaults.letter_spacing_opt = attrs::LetterSpacing{base.letter_spacing / base.size};
  buffer->set_rich_text(spans, defaults, lumbra_text::shape::Shaping::Advanced, buffer_alignment());
  // Drops the views into this content's text, which may change or go away, but keeps the list's
  // memory for the next content.
  spans.clear();
}

// Passes each laid-out line to `on_line` as its glyphs, a shift to add to their x, the paragraph
// index, the line's width and an anchor x. The buffer is in place before the first call, so
// callbacks may read its lines. Callers must have made sure that there is a font.
template <class OnLine>
void InlineContent::each_line(TextSystem& system, Available available, OnLine&& on_line) {
  const Kind kind = available.kind();
  const float basis = kind == Kind::Definite ? available.width : 0.0f;
  const float ind = indent(basis);

  // Atomic widths depend on the kind of space, so a buffer shaped for another kind is returned to
  // the cache and the right one fetched. Without atomics the key does not vary with the kind, and
  // the check is skipped.
  if (buffer && !atomics.empty()) {
    cache::ShapeKey key = shape_key(kind);
    if (!shape_key_opt || !(*shape_key_opt == key)) release(&system);
  }
  if (!buffer) {
    cache::ShapeKey key = shape_key(kind);
    if (auto taken = system.shape_cache().take(key)) {
      buffer = std::move(*taken);
      // The key is kept beside the buffer in both branches, because `release` needs it to put the
      // buffer back.
      shape_key_opt = std::move(key);
    } else {
      shape_key_opt = std::move(key);
      ensure_buffer(kind);
    }
  }

  Wrap used_wrap = wrap;
  std::optional<float> width_opt;
  // A width of 0 makes a line end at every chance to break, so the widest line is the widest
  // unbreakable part.
  if (kind == Kind::MinContent && wrap != Wrap::None) {
    used_wrap = min_content_wrap(wrap);
    width_opt = 0.0f;
  } else if (available.has_width) {
    width_opt = std::fmax(available.width, 0.0f);
  }
  buffer->set_wrap(used_wrap);
  buffer->set_size(width_opt, std::nullopt);
  auto& font_system = system.font_system();
  buffer->shape_until_scroll(font_system, false);

  // Without an indent the buffer's own layout is used as it is. An indent changes where the first
  // line breaks, which calls for the separate layout below.
  if (ind == 0) {
    auto runs = buffer->layout_runs();
    while (auto run = runs.next()) on_line(run->glyphs, 0.0f, run->line_i, run->line_w, 0.0f);
    return;
  }

  // Start and end, values 0 and 1, turn into a side according to the text direction.
  Align align = Align::Left;
  switch (text_align) {
    case 0: align = rtl ? Align::Right : Align::Left; break;
    case 1: align = rtl ? Align::Left : Align::Right; break;
    case 2: align = Align::Left; break;
    case 3: align = Align::Right; break;
    case 4: align = Align::Center; break;
    default: align = Align::Justified; break;
  }
  // Gives the x from which a line with this much room is aligned: its right edge, its middle or 0.
  // Justified text starts at the side where reading begins.
  auto anchor_of = [&](float room) {
    switch (align) {
      case Align::Right: return room;
      case Align::Center: return room / 2;
      case Align::Justified: return rtl ? room : 0.0f;
      default: return 0.0f;
    }
  };
  const float avail = std::fmax(basis, 0.0f);
  // The first line has less room: a width of 200 with an indent of 30 leaves 170. A negative
  // indent gives it more.
  const float first = std::fmax(basis - ind, 0.0f);
  lumbra_text::shape::ShapeBuffer scratch;
  const std::optional<float> indented_width = kind == Kind::MaxContent ? std::nullopt : width_opt;
  indented_.resize(buffer->lines().size());
  for (std::size_t i = 0; i < buffer->lines().size(); ++i) {
    const lumbra_text::shape::ShapeLine* shape = buffer->line_shape(font_system, i);
    if (!shape) break;
    lumbra_text::layout::Lines& laid = indented_[i];
    // The indent goes to the first paragraph alone; later ones are laid out with 0.
    shape->layout_to_buffer_indented(scratch, buffer->metrics().font_size, indented_width, used_wrap, align, laid,
                                     i == 0 ? ind : 0.0f, buffer->snap_to_pixels());
    for (std::size_t j = 0; j < laid.size(); ++j) {
      const std::span<const lumbra_text::layout::LayoutGlyph> glyphs(laid[j].glyphs);
      if (i == 0 && j == 0) {
        // Left-to-right text moves over by the indent. Right-to-left text is indented from the
        // right, so it shifts only when the indent exceeds the width: 130 in a width of 100 moves
        // the line by -30.
        const float shift = rtl ? std::fmin(basis - ind, 0.0f) : ind;
        on_line(glyphs, shift, i, laid[j].w, shift + anchor_of(first));
      } else {
        on_line(glyphs, 0.0f, i, laid[j].w, anchor_of(avail));
      }
    }
  }
}

void InlineContent::each_vline(TextSystem* system, Available available,
                               const std::function<void(const LineItems&)>& on_line) {
  if (!system || !has_fonts || fonts.empty()) {
    const std::vector<VLine> ls = lines_without_fonts(available.has_width, available.kind(), available.width);
    for (const VLine& l : ls) on_line(LineItems{{}, &l.items, 0, l.paragraph_start, l.width, l.anchor});
    return;
  }
  std::vector<std::size_t> starts;
  each_line(*system, available,
            [&](std::span<const lumbra_text::layout::LayoutGlyph> glyphs, float shift, std::size_t paragraph,
                float width, float anchor) {
              // The starts are worked out when the first line beyond paragraph 0 turns up, so text
              // of a single paragraph does without them.
              if (paragraph > 0 && starts.empty()) starts = paragraph_starts(buffer->lines());
              const std::size_t start = paragraph > 0 && paragraph < starts.size() ? starts[paragraph] : 0;
              on_line(LineItems{glyphs, nullptr, shift, start, width, anchor});
            });
}

std::vector<VLine> InlineContent::lines(TextSystem* system, Available available) {
  std::vector<VLine> out;
  each_vline(system, available, [&](const LineItems& items) {
    VLine& line = out.emplace_back();
    line.items.reserve(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) line.items.push_back(items[k]);
    line.paragraph_start = items.paragraph_start;
    line.width = items.width;
    line.anchor = items.anchor;
  });
  return out;
}

// Text has no width here; spacers and atomics alone take up room. There is at least one line in
// the result, even with no pieces.
std::vector<VLine> InlineContent::lines_without_fonts(bool has_width, Kind kind, float w) const {
  const float basis = kind == Kind::Definite ? w : 0.0f;
  const float ind = indent(basis);
  const float limit = has_width && wrap != Wrap::None ? w : std::numeric_limits<float>::infinity();
  const float first_limit = std::fmax(limit - ind, 0.0f);
  std::vector<VLine> out(1);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    float width = 0;
    switch (p.kind) {
      // A break opens a new line and adds no item of its own.
      case Piece::Kind::Break: out.emplace_back().paragraph_start = p.end; continue;
      case Piece::Kind::Spacer: width = p.width; break;
      case Piece::Kind::Atomic: {
        width = std::fmax(atomics[p.atomic].margin_width(kind), 0.0f);
        const float lim = out.size() == 1 ? first_limit : limit;
        // An atomic that does not fit goes to a new line, but not if the line is still empty,
        // since a new one would have no more room. With a limit of 100, widths of 60 and 50 take
        // two lines.
        if (!out.back().items.empty() && out.back().width + width > lim) out.emplace_back();
        break;
      }
      default: break;
    }
    VLine& line = out.back();
    line.items.push_back(VItem{nullptr, k, line.width, width});
    line.width += width;
    if (p.kind == Piece::Kind::Text && !p.collapses_line_feeds &&
        std::string_view(text).substr(p.start, p.end - p.start).find('\n') != std::string_view::npos)
      out.emplace_back().paragraph_start = p.end;
  }
  if (has_width) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      // With width 200, indent 20 and a first line of 80, there are 100 free. Centred
      // left-to-right text starts at 20 + 50 = 70, right-to-left text at 50 because its indent
      // lies on the right.
      const float lead = i == 0 ? ind : 0.0f;
      const float room = w - lead;
      const float free = std::fmax(room - out[i].width, 0.0f);
      float offset = 0;
      const std::uint8_t a = text_align;
      if (!rtl) {
        offset = lead + (a == 1 || a == 3 ? free : a == 4 ? free / 2 : 0.0f);
      } else {
        offset = std::fmin(room, 0.0f) + (a == 0 || a == 3 ? free : a == 4 ? free / 2 : 0.0f);
      }
      for (VItem& item : out[i].items) item.x += offset;
    }
  }
  return out;
}

// Starts from the strut, so an empty line keeps its height. Text can raise both values, while an
// atomic stands on the baseline with its full margin height and raises the ascent only.
std::pair<float, float> InlineContent::extent(const LineItems& line, Kind kind) const {
  float ascent = strut_ascent, descent = strut_descent;
  std::size_t last = SIZE_MAX;  // glyphs of one piece in a row count once
  for (std::size_t k = 0; k < line.size(); ++k) {
    const VItem item = line[k];
    if (item.glyph && item.piece == last) continue;
    if (item.glyph) last = item.piece;
    const Piece& p = pieces[item.piece];
    if (p.kind == Piece::Kind::Text && item.glyph) {
      ascent = std::fmax(ascent, p.ascent);
      descent = std::fmax(descent, p.descent);
    } else if (p.kind == Piece::Kind::Atomic) {
      ascent = std::fmax(ascent, std::fmax(atomics[p.atomic].margin_height(kind), 0.0f));
    }
  }
  return {ascent, descent};
}

std::pair<float, float> InlineContent::extent(const std::vector<VItem>& items, Kind kind) const {
  return extent(LineItems{{}, &items}, kind);
}

std::pair<float, float> InlineContent::measure(TextSystem* system, Available available) {
  const Kind kind = available.kind();
  const float ind = indent(kind == Kind::Definite ? available.width : 0.0f);
  if (!system || !has_fonts || fonts.empty()) {
    const std::vector<VLine> ls = lines_without_fonts(available.has_width, kind, available.width);
    if (ls.empty()) return {0, 0};
    // The indent belongs to the first line alone. The floor of 0 covers a negative indent: a line
    // of 50 with an indent of -80 counts as 0.
    float width = std::fmax(ls[0].width + ind, 0.0f);
    float height = 0;
    for (std::size_t i = 0; i < ls.size(); ++i) {
      if (i > 0) width = std::fmax(width, ls[i].width);
      auto [a, d] = extent(ls[i].items, kind);
      height += round_line_height(a + d);
    }
    return {std::ceil(width), std::ceil(height)};
  }
  // The same sums over the laid-out glyphs, without making the lines (every item of a shaped
  // line is a glyph).
  bool any = false;
  float width = 0, height = 0;
  each_line(*system, available,
            [&](std::span<const lumbra_text::layout::LayoutGlyph> glyphs, float, std::size_t, float line_width,
                float) {
              // `any` is still false on the first line, which therefore adds the indent.
              width = any ? std::fmax(width, line_width) : std::fmax(line_width + ind, 0.0f);
              any = true;
              float ascent = strut_ascent, descent = strut_descent;
              std::size_t last = SIZE_MAX;  // glyphs of one piece in a row count once
              for (const auto& g : glyphs) {
                if (g.metadata == last) continue;
                last = g.metadata;
                const Piece& p = pieces[g.metadata];
                if (p.kind == Piece::Kind::Text) {
                  ascent = std::fmax(ascent, p.ascent);
                  descent = std::fmax(descent, p.descent);
                } else if (p.kind == Piece::Kind::Atomic) {
                  ascent = std::fmax(ascent, std::fmax(atomics[p.atomic].margin_height(kind), 0.0f));
                }
              }
              // Each line is rounded before it is added, as in the branch without fonts.
              height += round_line_height(ascent + descent);
            });
  if (!any) return {0, 0};
  return {std::ceil(width), std::ceil(height)};
}

// Returns the widest line at width `w`, not rounded up as in `measure`. The indent counts toward
// the first line.
float InlineContent::widest_line(TextSystem* system, float w) {
  const float ind = indent(w);
  float widest = 0;
  bool first = true;
  if (!system || !has_fonts || fonts.empty()) {
    for (const VLine& l : lines_without_fonts(true, Kind::Definite, w)) {
      widest = std::fmax(widest, first ? l.width + ind : l.width);
      first = false;
    }
    return widest;
  }
  // Spaces kept at the end of a wrapped line (white-space: pre-wrap) hang: they may reach past
  // the line's end, and what hangs past the width is no overflow, so nothing scrolls for it.
  const bool hangs = wrap == Wrap::WordKeepBlanks || wrap == Wrap::WordOrGlyphKeepBlanks;
  each_line(*system, Available::definite(w),
            [&](std::span<const lumbra_text::layout::LayoutGlyph> glyphs, float, std::size_t paragraph,
                float line_width, float) {
              float reach = first ? line_width + ind : line_width;
              if (hangs && reach > w && paragraph < buffer->lines().size()) {
                const std::string& line = buffer->lines()[paragraph].text();
                float blanks = 0;
                // Goes back from the last glyph and adds up the blanks, stopping at the first
                // cluster with anything else in it. The range checks come first, so the view stays
                // inside the line's text.
                for (auto g = glyphs.rbegin(); g != glyphs.rend() && g->start < g->end && g->end <= line.size(); ++g) {
                  const std::string_view cluster(line.data() + g->start, g->end - g->start);
                  if (cluster.find_first_not_of(" \t") != std::string_view::npos) break;
                  blanks += g->w;
                }
                // The result does not drop below the width: a reach of 112 with 15 of blanks would
                // give 97 and is held at 100 when `w` is 100.
                reach = std::fmax(reach - blanks, w);
              }
              widest = std::fmax(widest, reach);
              first = false;
            });
  return widest;
}

// True when a new width can change nothing but the line breaks. Atomics, right-to-left text, an
// ellipsis, an indent at either width or an alignment other than start or left could also move or
// alter the content, so each gives false.
bool InlineContent::breaks_alone_depend_on_width(float from, float to) const {
  if (!has_fonts || fonts.empty() || !atomics.empty() || rtl || ellipsis) return false;
  if (text_align != 0 && text_align != 2) return false;
  return indent(from) == 0 && indent(to) == 0;
}

// Without a system or a buffer the answer is false, which then does not mean that the text is too
// wide.
bool InlineContent::fits_unwrapped(TextSystem* system, float width) {
  return system && buffer && buffer->fits_unwrapped(system->font_system(), width);
}

void InlineContent::release(TextSystem* system) {
  std::optional<lumbra_text::buffer::Buffer> b = std::move(buffer);
  std::optional<cache::ShapeKey> k = std::move(shape_key_opt);
  // A moved-from optional still counts as filled, so both are reset; otherwise `each_line` would
  // take the emptied buffer for a shaped one.
  buffer.reset();
  shape_key_opt.reset();
  indented_.clear();
  // Without a system or a key the buffer is simply destroyed.
  if (b && k && system) system->shape_cache().put(std::move(*k), std::move(*b));
}

// Updates colours and underlines in place and leaves the buffer alone, since neither is part of
// what was shaped. The result tells whether anything differs from before, so each value is
// compared before it is overwritten.
bool InlineContent::restyle(Rgba new_colour, const std::function<TextPaint(unsigned entry)>& paint_of) {
  bool changed = colour != new_colour;
  colour = new_colour;
  for (Piece& p : pieces) {
    if (p.kind != Piece::Kind::Text) continue;
    const TextPaint paint = paint_of(p.entry);
    if (paint.colour != p.colour || paint.underline != p.underline) changed = true;
    p.colour = paint.colour;
    p.underline = paint.underline;
  }
  return changed;
}

}  // namespace ulvo::text::inline_
