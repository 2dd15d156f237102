#pragma once
// SVG text shaping: the styled spans of one text chunk shaped as a single unwrapped line with
// the text package, and the outline of one shaped glyph as a path (flipped to y down).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumbra_text/layout.hpp"
#include "platform/support/result.hpp"
#include "ulvo/svg/geometry.hpp"
#include "ulvo/svg/limits.hpp"

namespace lumbra_text::raster {
class RasterCache;
}
namespace lumbra_text::font::system {
class FontSystem;
}
namespace ulvo::style {
struct ComputedStyle;
}
namespace ulvo::text {
class TextSystem;
}

namespace ulvo::svg::text {

struct Span {
  std::string_view text;
  const ::ulvo::style::ComputedStyle* style = nullptr;
};

struct Shaped {
  std::vector<lumbra_text::layout::LayoutGlyph> glyphs;  // clusters index the concatenated span texts
  double width = 0;                                      // the widest line
  std::string text;  // the texts of the shaped spans, concatenated
};

// Spans without a font or with a font size of 0 or below take no room and give no glyph;
// glyphs whose cluster is only bidirectional controls are dropped.
platform::Result<Shaped, Error> shape_spans(::ulvo::text::TextSystem& system, std::span<const Span> spans,
                                            const SvgLimits& limits);

// The unhinted outline of a glyph at its place in its shaped line, y down; none without one.
std::optional<geometry::Geometry> checked_glyph_outline(lumbra_text::font::system::FontSystem& fonts,
                                                        lumbra_text::raster::RasterCache& context,
                                                        const lumbra_text::layout::LayoutGlyph& glyph);

// The vertical offset of a glyph's baseline for the element's dominant-baseline and its own
// baseline-shift, positive downwards.
platform::Result<double, Error> baseline(lumbra_text::font::system::FontSystem& fonts,
                                         const lumbra_text::layout::LayoutGlyph& glyph,
                                         const ::ulvo::style::ComputedStyle& style, const SvgLimits& limits);
// The element's own baseline-shift: sub, super, baseline or a length (positive raises).
platform::Result<double, Error> baseline_shift(const ::ulvo::style::ComputedStyle& style, const SvgLimits& limits);

}  // namespace ulvo::svg::text
