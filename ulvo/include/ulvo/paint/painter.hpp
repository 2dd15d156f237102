#pragma once
// The painter's shape primitives above the row rasteriser: filled rectangles with and without
// rounded corners, rectangles with fractional edges, paths and triangles, rounded-rectangle
// contours, and box borders with per-side widths and colours.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/raster2d/path.hpp"
#include "ulvo/paint/clip.hpp"
#include "ulvo/paint/raster.hpp"
#include "ulvo/paint/rect.hpp"

namespace ulvo::layout {
struct LayoutTree;
struct ScrollInfo;
struct Popup;
namespace base {
struct PaintGeom;
}
}  // namespace ulvo::layout
namespace ulvo::text {
class TextSystem;
struct TextBox;
struct Mark;
struct Rect;
}  // namespace ulvo::text
namespace ulvo::style::visual {
struct BoxShadow;
}

namespace ulvo::paint {

class CompositionSink;
struct PaintIndex;

// What one call of paint_target did.
struct PaintStats {
  std::uint64_t pixels = 0;        // device pixels of the painted rectangles
  std::uint64_t glyphs = 0;        // glyph images drawn
  std::uint64_t shadow_bands = 0;  // shadow bands computed (not found in the cache)
  std::uint64_t prewarmed = 0;     // glyphs rasterised ahead by the warm-up
  friend bool operator==(const PaintStats&, const PaintStats&) = default;
};

// Which glyphs, marks and decorations a text layer paints: everything, or those of the boxes of
// one inline opacity group (none: outside every group), optionally only boxes in [lo, hi).
struct GroupFilter {
  bool all = true;
  std::optional<std::size_t> group;
  std::uint32_t lo = 0;
  std::optional<std::uint32_t> hi;
};

// A box's device offset: device position = canvas position + offset.
struct DeviceOffset {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend constexpr bool operator==(const DeviceOffset&, const DeviceOffset&) = default;
};

// min(255, max(0, round(alpha × opacity))), halves away from zero; an opacity that is not a
// number gives 0.
std::uint32_t scaled_alpha(std::uint32_t alpha, float opacity);

class Painter {
 public:
  Painter(raster::Canvas canvas, clip::MaskCache& masks, float scale, std::span<const DeviceOffset> box_offsets = {})
      : canvas(canvas), masks(masks), scale(scale), box_offsets(box_offsets) {}

  raster::Canvas canvas;
  clip::MaskCache& masks;
  float scale;  // device pixels per CSS pixel
  std::span<const DeviceOffset> box_offsets;

  // ---- The frame: set by paint_target for one call; the primitives above work without them. ----
  const layout::LayoutTree* layout = nullptr;
  const layout::LayoutTree* base = nullptr;  // the base layout's tree (boxes by the same index)
  const layout::base::PaintGeom* geom = nullptr;
  std::size_t base_texts = 0;  // text indices below it address base->text_boxes
  const std::vector<std::array<float, 4>>* paddings = nullptr;  // per box, when the base layout gives them
  text::TextSystem* text = nullptr;
  std::optional<std::size_t> group;
  // The frame's index: texts, groups, ink and reach by box, markers and offsets (box_offsets
  // points into it while a frame is painted).
  const PaintIndex* index = nullptr;
  bool any_group = false;  // some box opens an opacity group (the index's box_groups holds a value)
  std::optional<std::uint32_t> inline_mark;
  std::unordered_map<std::uint64_t, std::uint32_t> painted_runs;
  CssRect region;
  PaintStats stats;
  // Software opacity groups: the saved pixels of the groups open now, and the most they may hold.
  std::uint64_t group_bytes = 0;
  std::uint64_t group_byte_cap = 64ull << 20;
  // Composition mode: the plan's builder, which takes the groups, surfaces and flushes.
  CompositionSink* builder = nullptr;

  // The device rectangle of a CSS rectangle (the free dev below).
  static IntRect dev(const text::Rect& rect, float scale);

  // Paints box i and its descendants at the opacity; returns the index after its subtree.
  std::size_t paint_subtree(std::size_t i, const clip::Clip& clip, float opacity);
  std::size_t paint_subtree_contents(std::size_t i, const clip::Clip& clip, float opacity);
  // The scroll information of a scroll container with its viewport in painted coordinates.
  std::optional<layout::ScrollInfo> unscrolled_scroll(std::size_t i) const;
  // The text box with the frame text index (base layout's list, then the geometry's extra ones).
  const text::TextBox& frame_text(std::size_t index) const;
  void paint_text(std::size_t index, const clip::Clip& clip, float opacity);
  void paint_text_layer(const text::TextBox& box, std::span<const text::Mark> marks, DeviceOffset offset,
                        const clip::Clip& clip, float opacity, const GroupFilter& filter);
  void paint_box_shadows(std::size_t i, const clip::Clip& clip, bool inset, float opacity);
  // One shadow of a box whose device rectangle (canvas coordinates) is (x, y, width, height).
  void paint_shadow(const style::visual::BoxShadow& shadow, std::uint32_t width, std::uint32_t height, std::int32_t x,
                    std::int32_t y, raster::Colour colour, const clip::Clip& clip, float radius);
  // The outer (inset false) or inset shadows of the open select popup.
  void paint_popup_shadows(const layout::Popup& popup, const clip::Clip& clip, bool inset);
  // The open select popup over everything else: shadows, frame, highlight, separators, check
  // marks, row texts and its scroll bar.
  void paint_select_popup(const layout::Popup& popup, const clip::Clip& root);
  void paint_control(std::size_t i, const clip::Clip& clip, float opacity);
  void paint_scrollbars(std::size_t i, const clip::Clip& clip, float opacity);
  void paint_focused_caret(std::size_t i, const clip::Clip& clip);
  void paint_host_carets(std::size_t i, const clip::Clip& clip, float opacity);
  void paint_outline(std::size_t i, const clip::Clip& clip, float opacity);
  // The box's content rectangle: the border box less the borders and paddings.
  CssRect content_rect(std::size_t i) const;
  // The device rectangle of a CSS rectangle of box i, shifted by minus its device offset.
  IntRect box_dev(std::size_t i, const CssRect& rect) const;

  // The rounded rectangle of a device rectangle with radius max(0, min(scale × radius, w / 2,
  // h / 2)) and its corner from the cache.
  static clip::RoundRect round_rect(clip::MaskCache& cache, const IntRect& rect, float scale, float radius);

  // Fills the device rectangle, with corners of radius (CSS pixels) when it is above 0.
  void fill_round(const IntRect& rect, raster::Colour colour, const clip::Clip& clip, float radius);

  // Anti-aliased fill of a CSS rectangle with fractional edges, in a packed colour (red in the low
  // byte) at an opacity; (ox, oy) is the canvas's device offset.
  void fill_rect(const CssRect& rect, std::int32_t ox, std::int32_t oy, std::uint32_t colour, const clip::Clip& clip,
                 float opacity);

  // Fills a path given in CSS pixels under the clip, in tiles of 256 device pixels; box picks the
  // device offset (none for an index past the list).
  void fill_path(const platform::raster2d::Path& path, raster::Colour colour, platform::raster2d::FillRule rule,
                 const clip::Clip& clip, std::size_t box);

  // Fills the triangle of three CSS points (x0, y0, x1, y1, x2, y2), non-zero, in a packed colour.
  void fill_triangle(const std::array<float, 6>& points, std::uint32_t colour, const clip::Clip& clip, std::size_t box,
                     float opacity);

  // The top, bottom, left and right bands of a square border of one colour. A side's thickness is
  // 0 when its width (top, right, bottom, left; CSS pixels) is not above 0, else at least one
  // device pixel; the top and bottom bands own the corners.
  static std::array<IntRect, 4> border_sides(const IntRect& outer, const IntRect& inner,
                                             const std::array<float, 4>& widths);

  // Borders whose sides differ in colour (packed, top, right, bottom, left): each pixel of the
  // ring goes to the side with the smallest distance-to-edge / thickness.
  void paint_side_borders(const IntRect& outer, const IntRect& inner, const std::array<float, 4>& widths,
                          const std::array<std::uint32_t, 4>& colours, const clip::Clip& clip, float radius,
                          float opacity);

  // A box's border between its outer (border box) and inner (padding box) device rectangles:
  // when every side with a positive width has the first such side's colour, one ring fill
  // (radius above 0) or four bands in it; otherwise paint_side_borders.
  void paint_borders(const IntRect& outer, const IntRect& inner, const std::array<float, 4>& widths,
                     const std::array<std::uint32_t, 4>& colours, const clip::Clip& clip, float radius, float opacity);

  DeviceOffset offset_of(std::size_t box) const;
};

// Appends the closed contour of the rectangle (x, y, w, h) in path units with corners of radius
// (limited to half the sides), clockwise on screen; nothing when w or h is not above 0.
void push_rounded_rect(platform::raster2d::PathBuilder& builder, const CssRect& rect, float radius);

}  // namespace ulvo::paint
