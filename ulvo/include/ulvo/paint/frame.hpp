#pragma once
// Painting one laid-out frame: the damaged rectangles (or the whole target) in a fixed order —
// backdrop, normal flow, top layer — with the caches swept and the glyph cache warmed on cheap
// frames; and the ink rectangles that say what a box or a line can touch.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ulvo/layout/base.hpp"
#include "ulvo/paint/painter.hpp"
#include "ulvo/paint/sink.hpp"

namespace ulvo::paint {

// The base layout and the paint geometry beside the frame's tree.
struct FrameSource {
  const layout::base::BaseLayout& base;
  const layout::base::PaintGeom& geom;
};

// The most the saved pixels of the software opacity groups open at one time may take; a group
// that would pass it is painted without one, its colours faded one by one.
inline constexpr std::uint64_t GROUP_BYTE_CAP = 64ull << 20;

// Paints the frame into target (width × height pixels), or, with a composition builder, into the
// builder's plan (target then empty: only the size counts). damage: the rectangles to repaint,
// none for the whole target. A scale that is not finite or not above 0 paints as 1. prewarm: how
// many glyphs the warm-up may rasterise.
PaintStats paint_target(const layout::LayoutTree& layout, const FrameSource* source, text::TextSystem* text,
                        std::span<raster::Pixel> target, std::uint32_t width, std::uint32_t height,
                        clip::MaskCache& masks, const std::vector<IntRect>* damage, float scale, std::size_t prewarm,
                        CompositionSink* builder = nullptr, std::uint64_t group_byte_cap = GROUP_BYTE_CAP);

// What a box can paint outside its text: the border box, its outline and outer shadows (and a
// range thumb's shadows), in CSS pixels.
layout::Rect ink_rect(const layout::LayoutBox& box);
// What a line of text can paint: its rectangle grown by the larger of its height and its largest
// font size, with its decorations.
layout::Rect line_ink(const text::LineBox& line);

}  // namespace ulvo::paint
