// Shaping the spans of one SVG text chunk, glyph outlines and baseline offsets.
#include "ulvo/svg/text.hpp"

#include <cmath>

#include "lumbra_text/buffer.hpp"
#include "lumbra_text/font/system.hpp"
#include "lumbra_text/raster.hpp"
#include "platform/support/utf8.hpp"
#include "text_chars.hpp"
#include "ulvo/style/computed.hpp"
#include "ulvo/svg/style.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::svg::text {

using platform::unexpected;
namespace attrs = lumbra_text::attrs;

namespace {

// Tests for overflow before adding, so a huge total sticks at the maximum and still fails a limit
// check instead of wrapping round to a small number.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The span's index travels through shaping as metadata; shape_spans reads it back from each glyph
// to find the span it came from.
attrs::Attrs span_attrs(std::string_view family, const ::ulvo::style::ComputedStyle& style, std::size_t index) {
  attrs::Attrs a;
  a.family = attrs::Family::Name(family);
  a.stretch = attrs::stretch::NORMAL;
  a.weight = style.font_weight;
  a.style = style.font_style == ::ulvo::style::FontStyle::Italic ? attrs::style::ITALIC : attrs::style::NORMAL;
  a.metadata = index;
  // A zero font size is raised to a tiny positive one so that the metrics stay usable; shape_spans
  // gives such a span empty text anyway.
  const float fs = std::fmax(style.font_size, 0.001f);
  a.metrics_opt = attrs::CacheMetrics::from(fs, fs);
  // Letter spacing is passed as a fraction of the font size: 2 at size 16 becomes 0.125. The test
  // for a positive size avoids dividing by zero.
  a.letter_spacing_opt = attrs::LetterSpacing{style.font_size > 0 ? style.letter_spacing / style.font_size : 0.0f};
  return a;
}

}  // namespace

// Shapes all spans as one rich text so that bidirectional ordering works across them. The result
// is empty when there are no spans or none has a font face. Glyph start and end are byte offsets
// into the returned text.
platform::Result<Shaped, Error> shape_spans(::ulvo::text::TextSystem& system, std::span<const Span> spans,
                                            const SvgLimits& limits) {
  std::uint64_t bytes = 0;
  for (const Span& s : spans) bytes = add_saturating(bytes, s.text.size());
  if (bytes > limits.max_render_work_steps) return unexpected(limit("max_render_work_steps"));
  Shaped out;
  if (spans.empty()) return out;
  // Filled completely before views of the names are taken below, since growing the vector could
  // move the strings.
  std::vector<std::optional<std::string>> families;
  bool any = false;
  for (const Span& s : spans) {
    const auto* face = system.font_bindings().face_for(s.style->font_family, system.fonts());
    families.push_back(face ? std::optional<std::string>(face->family) : std::nullopt);
    any = any || face;
  }
  if (!any) return out;
  // A span without a face or with no positive size contributes no text, but it still gets an entry
  // in rich so that metadata keeps matching span indexes.
  auto shaped = [&](std::size_t i) { return families[i] && spans[i].style->font_size > 0; };
  const float first_size = std::fmax(spans[0].style->font_size, 0.001f);
  auto buffer = lumbra_text::buffer::Buffer::new_empty({first_size, first_size});
  const attrs::Attrs defaults = span_attrs(families[0] ? *families[0] : std::string_view{}, *spans[0].style, 0);
  std::vector<std::pair<std::string_view, attrs::Attrs>> rich;
  std::string text;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::string_view t = shaped(i) ? spans[i].text : std::string_view{};
    rich.emplace_back(t, span_attrs(families[i] ? *families[i] : std::string_view{}, *spans[i].style, i));
    text += t;
  }
  buffer.set_rich_text(rich, defaults, lumbra_text::shape::Shaping::Advanced, std::nullopt);
  buffer.shape_until_scroll(system.font_system(), false);
  // Glyph clusters count from the start of their paragraph; the paragraphs' offsets in the
  // concatenated text make them count from its start.
  std::vector<std::size_t> offsets;
  // The line's text excludes its ending, so the ending's length is added: for "ab\ncd" the offsets
  // are 0 and 3.
  std::size_t at = 0;
  for (const auto& line : buffer.lines()) {
    offsets.push_back(at);
    at += line.text().size() + lumbra_text::line_ending::len(line.ending());
  }
  // A UTF-8 continuation byte has the form 10xxxxxx and is no boundary; the end of the text is
  // one.
  auto boundary = [&](std::size_t i) {
    return i == text.size() || (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80);
  };
  auto run_iter = buffer.layout_runs();
  while (auto run = run_iter.next()) {
    // The width is that of the widest run, not a sum, and is taken before any glyph is filtered
    // out.
    out.width = std::fmax(out.width, static_cast<double>(run->line_w));
    const std::size_t base = run->line_i < offsets.size() ? offsets[run->line_i] : 0;
    for (lumbra_text::layout::LayoutGlyph g : run->glyphs) {
      g.start += base;
      g.end += base;
      if (g.metadata >= spans.size() || !shaped(g.metadata)) continue;
      // Drops ranges that would split a character or leave the text, because callers decode
      // out.text with these offsets.
      if (g.start > g.end || g.end > text.size() || !boundary(g.start) || !boundary(g.end)) continue;
      bool content = false;
      // A cluster made up of bidirectional controls has nothing to draw and is dropped, as is an
      // empty range. One other character is enough to keep the cluster.
      for (std::size_t i = g.start; i < g.end && !content;) {
        char32_t cp = 0;
        const std::size_t n = platform::utf8::decode_lossy(text, i, cp);
        content = !chars::bidi_control(cp);
        i += n;
      }
      if (!content) continue;
      out.glyphs.push_back(g);
    }
  }
  if (out.glyphs.size() > limits.max_glyphs) return unexpected(limit("max_glyphs"));
  out.text = std::move(text);
  return out;
}

std::optional<geometry::Geometry> checked_glyph_outline(lumbra_text::font::system::FontSystem& fonts,
                                                        lumbra_text::raster::RasterCache& context,
                                                        const lumbra_text::layout::LayoutGlyph& glyph) {
  auto flags = glyph.cache_key_flags;
  // Hinting is turned off and the key gets zero offsets, so the outline does not depend on where
  // the glyph lands; the transform below places it.
  flags.bits |= lumbra_text::glyph_cache::CacheKeyFlags::DISABLE_HINTING;
  const auto key = lumbra_text::glyph_cache::CacheKey::make(glyph.font_id, glyph.glyph_id, glyph.font_weight, flags,
                                                            glyph.font_size, 0, 0)
                       .key;
  const auto commands = context.get_outline_commands_uncached(fonts, key);
  if (!commands) return std::nullopt;
  using Verb = lumbra_text::raster::Command::Verb;
  geometry::BezPath path;
  path.reserve(commands->size());
  for (const auto& c : *commands) {
    switch (c.verb) {
      case Verb::MoveTo: path.move_to({c.x, c.y}); break;
      case Verb::LineTo: path.line_to({c.x, c.y}); break;
      case Verb::QuadTo: path.quad_to({c.x1, c.y1}, {c.x, c.y}); break;
      case Verb::CurveTo: path.curve_to({c.x1, c.y1}, {c.x2, c.y2}, {c.x, c.y}); break;
      case Verb::Close: path.close_path(); break;
    }
  }
  const double fs = glyph.font_size;
  // Font outlines have y pointing up and SVG has it down, hence the -1. The offsets are fractions
  // of the font size: a y_offset of 0.1 at size 20 raises the glyph by 2.
  const geometry::Affine flip{1, 0, 0, -1, glyph.x + double{glyph.x_offset} * fs, glyph.y - double{glyph.y_offset} * fs};
  return geometry::Geometry{path.transformed(flip), std::nullopt};
}

// The result is added to y, so positive moves down: at size 20, sub gives 4 and super gives -8. A
// length is written with positive meaning up and is therefore negated.
platform::Result<double, Error> baseline_shift(const ::ulvo::style::ComputedStyle& style, const SvgLimits& limits) {
  const std::string& v = style::of(style).baseline_shift;
  const double fs = style.font_size;
  if (v == "sub") return 0.2 * fs;
  if (v == "super") return -0.4 * fs;
  if (v == "baseline") return 0.0;
  auto len = geometry::length(v, limits, fs, fs);
  if (!len) return unexpected(len.error());
  return -*len;
}

platform::Result<double, Error> baseline(lumbra_text::font::system::FontSystem& fonts,
                                         const lumbra_text::layout::LayoutGlyph& glyph,
                                         const ::ulvo::style::ComputedStyle& style, const SvgLimits& limits) {
  const double fs = style.font_size;
  // Estimates that stand when the font cannot be loaded.
  double ascent = 0.8 * fs, descent = 0.2 * fs, x_height = 0.5 * fs;
  const float size = style.font_size;
  const auto font = fonts.get_font_for_size(glyph.font_id, glyph.font_weight,
                                            std::isfinite(size) && size > 0 ? std::optional<float>(size) : std::nullopt);
  if (font) {
    const auto m = font->metrics();
    const double scale = m.units_per_em == 0 ? 1.0 : fs / m.units_per_em;
    ascent = m.ascent * scale;
    // Takes the magnitude, so the formulas below hold whichever sign the font uses for descent.
    descent = std::fabs(m.descent * scale);
    x_height = m.x_height * scale > 0 ? m.x_height * scale : 0.5 * fs;
  }
  const std::string& b = style::of(style).dominant_baseline;
  // Distance from the wanted line down to the alphabetic baseline; other keywords leave it 0. With
  // ascent 16, descent 4 and x-height 10, middle gives 5, central 6, hanging 12.8 and
  // text-after-edge -4.
  double v = 0;
  if (b == "middle") {
    v = 0.5 * x_height;
  } else if (b == "central") {
    v = 0.5 * (ascent - descent);
  } else if (b == "hanging") {
    v = 0.8 * ascent;
  } else if (b == "text-after-edge") {
    v = -descent;
  } else if (b == "text-before-edge") {
    v = ascent;
  }
  auto shift = baseline_shift(style, limits);
  if (!shift) return unexpected(shift.error());
  return v + *shift;
}

}  // namespace ulvo::svg::text
