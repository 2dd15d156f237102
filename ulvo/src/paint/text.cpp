// Text painting: list markers as shapes, marks and selections, decorations (cut to the runs of
// an inline group's range), and glyph images blended or recorded.
#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/support/numeric.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/paint/replaced.hpp"
#include "ulvo/text/system.hpp"
#include "paint_detail.hpp"

namespace ulvo::paint {
namespace {

using namespace detail;

constexpr std::uint32_t image_colour = 6;  // a colour glyph: straight RGBA bytes under a tint

using layout::Rect;


// Follows the same rule as Painter::box_dev: the rectangle is already in whole device pixels and
// the offset is subtracted, so text and boxes with equal offsets move together.
IntRect shifted(const IntRect& r, DeviceOffset o) {
  using platform::saturating_add;
  return {saturating_add(r.x0, -o.x), saturating_add(r.y0, -o.y), saturating_add(r.x1, -o.x),
          saturating_add(r.y1, -o.y)};
}

// The text index fills the upper half and the group plus one the lower, so that no group (0) and
// group 0 (1) get different keys. This holds while a group index plus one fits in 32 bits.
std::uint64_t run_key(std::size_t text, std::optional<std::size_t> group) {
  return (std::uint64_t{text} << 32) ^ (group ? std::uint64_t{*group} + 1 : 0);
}

// Infinity is treated like NaN and gives 0, not 1, because the test for finite values comes before
// the clamp.
float unit(float o) { return std::isfinite(o) ? std::clamp(o, 0.0f, 1.0f) : 0.0f; }

// The box of the list item whose marker is this text box, if it is one: a marker's text box names
// its item's element, whose record names the marker's text box. Looked up for the texts a frame
// paints, so that nothing walks every list item once a frame.
std::optional<std::size_t> marker_item(const layout::LayoutTree& layout, std::size_t text) {
  if (text >= layout.text_boxes.size()) return std::nullopt;
  const document::NodeId node = layout.text_boxes[text].node;
  const auto it = layout.list_items.find(node);
  // Other texts can share the item's node, so the record must also name this very text as its
  // marker.
  if (it == layout.list_items.end() || it->second.marker_box != text) return std::nullopt;
  return layout.index_of(node);
}

}  // namespace

// Draws simple bullets as shapes and hands everything else to paint_text_layer. With inline groups
// a text is painted in several calls, each covering one group and one stretch of document order.
void Painter::paint_text(std::size_t index, const clip::Clip& clip, float opacity) {
  const text::TextBox& box = frame_text(index);
  const DeviceOffset offset = index < geom->text_offsets.size()
                                  ? DeviceOffset{geom->text_offsets[index].first, geom->text_offsets[index].second}
                                  : DeviceOffset{};
  if (const auto m = marker_item(*layout, index)) {
    const auto& item = layout->boxes.at(*m).style();
    const auto type = item.list_style_type;
    if (type == style::ListStyleType::Disc || type == style::ListStyleType::Circle ||
        type == style::ListStyleType::Square) {
      if (item.visibility == style::Visibility::Hidden) return;
      // The bullet's size and height follow the item's font. At size 20 the side is 6 and the top
      // lies 9 above the baseline, so the shape ends 3 above it. A marker without lines uses the
      // bottom of its box as the baseline.
      const float f = item.font_size, side = 0.3f * f;
      const float x = box.rect.x + (box.rect.width - side) * 0.5f;
      const float baseline = box.lines.empty() ? box.rect.y + box.rect.height : box.lines[0].baseline;
      const float y = baseline - 0.45f * f;
      const IntRect sq = shifted(paint::dev({x, y, side, side}, scale), offset);
      const raster::Colour c{item.color.r, item.color.g, item.color.b, scaled_alpha(item.color.a, opacity)};
      if (type == style::ListStyleType::Disc) {
        fill_round(sq, c, clip, side * 0.5f);
      } else if (type == style::ListStyleType::Square) {
        raster::fill(canvas, clip, sq, raster::FillShape::plain(), c);
      } else {
        // The ring is at least one device pixel thick so that it doesn't fade at small sizes: a
        // font size of 16 gives 0.96, raised to 1 at scale 1 but kept at scale 2.
        const float t = std::fmax(0.06f * f, 1.0f / scale);
        const IntRect in = shifted(
            paint::dev({x + t, y + t, std::fmax(side - 2 * t, 0.0f), std::fmax(side - 2 * t, 0.0f)}, scale), offset);
        raster::fill(canvas, clip, sq,
                     raster::FillShape::ring(round_rect(masks, sq, scale, side * 0.5f),
                                             round_rect(masks, in, scale, std::fmax(side * 0.5f - t, 0.0f))),
                     c);
      }
      return;
    }
  }
  GroupFilter filter;
  const bool groups = any_group;
  if (groups) {
    // The range starts where the last call for this text and group stopped and ends before
    // inline_mark. With nested groups at places 10 and 20, the enclosing group's runs are painted
    // as 0 to 9, 10 to 19, and from 20 on, so none is painted twice or over a later box.
    filter.all = false;
    filter.group = group;
    if (const auto it = painted_runs.find(run_key(index, group)); it != painted_runs.end()) filter.lo = it->second;
    filter.hi = inline_mark;
  }
  // Marks held by the frame's geometry replace the text box's own ones when there are any; the two
  // lists aren't joined.
  const std::span<const text::Mark> marks =
      index < geom->marks.size() && !geom->marks[index].empty() ? std::span<const text::Mark>(geom->marks[index])
                                                                 : std::span<const text::Mark>(box.marks);
  paint_text_layer(box, marks, offset, clip, opacity, filter);
  // Stored after painting, since the filter above needs the old value. It is stored even when the
  // layer was culled, so the next stretch still starts at the right place.
  if (inline_mark) painted_runs[run_key(index, group)] = *inline_mark;
}

void Painter::paint_text_layer(const text::TextBox& box, std::span<const text::Mark> marks, DeviceOffset offset,
                               const clip::Clip& clip, float opacity, const GroupFilter& filter) {
  if (!text) return;
  // The box is drawn moved by minus its device offset: the repainted region where the box's own
  // coordinates are.
  CssRect area = region;
  area.x += static_cast<float>(offset.x) / scale;
  area.y += static_cast<float>(offset.y) / scale;
  if (box.clip) {
    const float x = std::fmax(area.x, box.clip->x), y = std::fmax(area.y, box.clip->y);
    const float r = std::fmin(area.x + area.width, box.clip->x + box.clip->width);
    const float b = std::fmin(area.y + area.height, box.clip->y + box.clip->height);
    area = {x, y, std::fmax(r - x, 0.0f), std::fmax(b - y, 0.0f)};
  }
  const float t = 2.0f / scale;
  bool any = false;
  for (const auto& m : marks) any = any || overlaps(grow(m.rect, t), area);
  if (box.control)
    for (const auto& r : box.control->selection_rects) any = any || overlaps(grow(r, t), area);
  // The lines' visibility is kept for the painting loop below, while `any` allows an early return
  // before clips are built or glyphs are looked up.
  std::vector<bool> visible(box.lines.size());
  for (std::size_t l = 0; l < box.lines.size(); ++l) {
    visible[l] = overlaps(grow(text::line_ink(box.lines[l]), t), area);
    any = any || visible[l];
  }
  if (!any) return;

  const auto order_of = [&](document::NodeId node) -> std::uint32_t {
    const auto it = layout->order->find(node);
    return it == layout->order->end() ? 0u : it->second;
  };
  // Decides whether something belongs to this call: its box must exist, be visible and lie in the
  // filter's group. With `ranged` its node must also be in the half-open range, so with lo 10 and
  // hi 20 a node at 20 waits for the next call. Nodes without a place in the order count as 0.
  const auto admitted = [&](std::size_t b, document::NodeId node, bool ranged) {
    if (b >= layout->boxes.size()) return false;
    if (layout->boxes[b].style().visibility == style::Visibility::Hidden) return false;
    if (filter.all) return true;
    if (index->group_of(b) != filter.group) return false;
    if (!ranged) return true;
    const std::uint32_t k = order_of(node);
    return k >= filter.lo && (!filter.hi || k < *filter.hi);
  };

  clip::Clip own;
  const clip::Clip* c = &clip;
  if (box.clip) {
    const auto& owner = layout->boxes.at(std::min<std::size_t>(box.entry, layout->boxes.size() - 1));
    // The inner corner radius is the border radius less the wider of the top and left borders, and
    // never below 0: radius 8 with borders of 2 and 3 gives 5.
    const float r = std::fmax(owner.style().border_radius - std::fmax(owner.border[0], owner.border[3]), 0.0f);
    own = clip::Clip::child(clip, shifted(dev(*box.clip, scale), offset), masks, scale * r);
    c = &own;
  }
  const auto fill_css = [&](const Rect& r, raster::Colour colour) {
    raster::fill(canvas, *c, shifted(dev(r, scale), offset), raster::FillShape::plain(), colour);
  };
  const auto rgba = [&](const text::Rgba& v) { return raster::Colour{v[0], v[1], v[2], scaled_alpha(v[3], opacity)}; };

  // The order here is the stacking order: marks, then selections, then for each line its
  // underlines and last its glyphs, so the letters stay readable on top.
  for (const auto& m : marks)
    if (m.owner < layout->boxes.size() && admitted(m.owner, m.node, true)) fill_css(m.rect, rgba(m.colour));
  if (box.control && !box.control->selection_rects.empty() && box.entry < layout->boxes.size() &&
      admitted(box.entry, box.node, false))
    for (const auto& r : box.control->selection_rects) fill_css(r, rgba(box.control->selection_colour));

  auto& cache = text->glyph_cache();
  std::vector<std::uint8_t> clip_row;
  for (std::size_t l = 0; l < box.lines.size(); ++l) {
    if (!visible[l]) continue;
    const text::LineBox& line = box.lines[l];
    for (const auto& u : line.underlines) {
      if (u.colour[3] == 0) continue;
      const Rect ur{u.x, u.y, u.width, u.thickness};
      // Without a range the underline is one rectangle. Under a range it has to be cut, or the
      // part beneath a later group's text would be drawn too early and again by the next call.
      if (filter.all || (filter.lo == 0 && !filter.hi)) {
        if (filter.all || admitted(u.entry, layout->boxes.at(u.entry).node, false)) fill_css(ur, rgba(u.colour));
        continue;
      }
      // Under a range: only over the glyph spans of the underline's box whose nodes are in range
      // (each span's node is the node text that holds its first byte).
      std::vector<std::pair<float, float>> spans;
      if (line.spans && box.node_texts)
        for (const auto& g : *line.spans) {
          const auto& nts = *box.node_texts;
          // Finds the last node text that starts at or before the span, which needs the list
          // sorted by start. With starts 0, 5 and 9, a span at 6 stops at 9 and steps back to 5. A
          // span before the first start, or in a gap past its node text's end, is skipped.
          const auto after = std::partition_point(nts.begin(), nts.end(),
                                                  [&](const text::NodeText& nt) { return nt.start <= g.start; });
          if (after == nts.begin()) continue;
          const text::NodeText& nt = *std::prev(after);
          if (g.start >= nt.end || nt.entry != u.entry || !admitted(nt.entry, nt.node, true)) continue;
          const float gx = g.x + line.glyph_offset.first;
          // The span is cut to the underline's own extent, so a glyph that reaches beyond it
          // doesn't lengthen the line.
          const float x0 = std::fmax(u.x, gx), x1 = std::fmin(u.x + u.width, gx + g.width);
          if (x1 > x0) spans.emplace_back(x0, x1);
        }
      std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t k = 0; k < spans.size();) {
        float x0 = spans[k].first, x1 = spans[k].second;
        // Sorted spans that touch or overlap are joined so that a translucent colour isn't laid
        // down twice: 0 to 10, 8 to 15 and 20 to 30 become 0 to 15 and 20 to 30.
        for (++k; k < spans.size() && spans[k].first <= x1; ++k) x1 = std::fmax(x1, spans[k].second);
        fill_css(Rect{x0, u.y, x1 - x0, u.thickness}, rgba(u.colour));
      }
    }
    if (!line.glyphs) continue;
    for (const auto& g : *line.glyphs) {
      if (!(static_cast<float>(g.colour[3]) * opacity > 0)) continue;
      if (!admitted(g.entry, g.node, true)) continue;
      lumbra_text::glyph_cache::CacheKey key = g.key;
      std::int32_t px = g.pixel_x, py = g.pixel_y;
      // The stored key and pixel position hold only for scale 1 with no line offset. Otherwise the
      // glyph is keyed again at its scaled font size, so it is rasterized at the size shown and
      // not stretched. The y position is cut to a whole pixel, while x keeps its fraction.
      if (!(scale == 1 && line.glyph_offset == std::pair<float, float>{0, 0})) {
        const float x = scale * (g.origin.first + g.position.first) + scale * line.glyph_offset.first;
        const float y = std::trunc(scale * (g.origin.second + g.position.second) + scale * line.glyph_offset.second);
        auto placed = lumbra_text::glyph_cache::CacheKey::make(g.key.font_id, g.key.glyph_id, g.key.font_weight,
                                                                g.key.flags, g.key.font_size() * scale, x, y);
        key = placed.key;
        px = placed.x;
        py = placed.y;
      }
      const auto* image = cache.get(text->font_system(), key, g.font.get());
      if (!image) continue;
      // Counted before the size test, so glyphs with an empty image are included.
      ++stats.glyphs;
      const auto& pl = image->placement;
      if (pl.width == 0 || pl.height == 0) continue;
      // The image's top is measured upwards from the glyph's position, so it is subtracted: a
      // position of 100 with a top of 12 starts at row 88. The sums are made in 64 bits and
      // checked against the 32-bit range before they are narrowed.
      const std::int64_t gx = std::int64_t{px} + pl.left - offset.x, gy = std::int64_t{py} - pl.top - offset.y;
      const raster::Colour colour{g.colour[0], g.colour[1], g.colour[2], 0};
      const bool mask = image->content == lumbra_text::raster::Content::Mask;
      const bool rgba_image = image->content == lumbra_text::raster::Content::Color;
      if (!mask && !rgba_image) continue;
      if (gx < INT32_MIN || gx > INT32_MAX || gy < INT32_MIN || gy > INT32_MAX) continue;
      // When recording, the whole image is handed over with its clip and no pixel is touched. A
      // colour image gets a white tint, so only the tint's alpha, the opacity, has an effect.
      if (canvas.recorder) {
        if (mask)
          canvas.recorder->image(*c, static_cast<std::int32_t>(gx), static_cast<std::int32_t>(gy), pl.width, pl.height,
                                 image->data, {colour.r, colour.g, colour.b, scaled_alpha(g.colour[3], unit(opacity))},
                                 raster::image_mask);
        else
          canvas.recorder->image(*c, static_cast<std::int32_t>(gx), static_cast<std::int32_t>(gy), pl.width, pl.height,
                                 image->data, {255, 255, 255, scaled_alpha(255, unit(opacity))}, image_colour);
        continue;
      }
      const IntRect img{static_cast<std::int32_t>(gx), static_cast<std::int32_t>(gy),
                        static_cast<std::int32_t>(std::min<std::int64_t>(gx + pl.width, INT32_MAX)),
                        static_cast<std::int32_t>(std::min<std::int64_t>(gy + pl.height, INT32_MAX))};
      // Only the part inside the clip is drawn. The pixel addresses below rely on the clip's
      // rectangle lying within the canvas.
      const IntRect on = img.intersect(c->rect);
      if (on.empty()) continue;
      const auto n = static_cast<std::size_t>(on.x1 - on.x0);
      clip_row.resize(n);
      if (mask) {
        const raster::Colour paint{colour.r, colour.g, colour.b, scaled_alpha(g.colour[3], unit(opacity))};
        for (std::int32_t y = on.y0; y < on.y1; ++y) {
          // A mask has one byte per pixel. Rows and columns cut off by the clip are skipped: an
          // image at x -3 drawn from 0 starts at the fourth byte of its row.
          const std::uint8_t* src =
              image->data.data() + static_cast<std::size_t>(y - img.y0) * pl.width + static_cast<std::size_t>(on.x0 - img.x0);
          const bool has = c->row(y, on.x0, clip_row);
          raster::blend_row(canvas, y, on.x0, on.x1, {src, n},
                            has ? std::span<const std::uint8_t>(clip_row) : std::span<const std::uint8_t>(), paint);
        }
      } else {
        const std::uint32_t o = std::min<std::uint32_t>(255, static_cast<std::uint32_t>(std::round(unit(opacity) * 255)));
        for (std::int32_t y = on.y0; y < on.y1; ++y) {
          const std::uint8_t* src = image->data.data() +
                                    (static_cast<std::size_t>(y - img.y0) * pl.width + static_cast<std::size_t>(on.x0 - img.x0)) * 4;
          // When row returns false the clip doesn't thin this row, and clip_row must not be read.
          const bool has = c->row(y, on.x0, clip_row);
          raster::Pixel* dst = canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.width + on.x0;
          for (std::size_t x = 0; x < n; ++x) {
            // The pixel's alpha is scaled by the opacity and then by the clip's coverage: alpha
            // 255 at opacity 128 gives 128, and a coverage of 128 brings that to 64.
            std::uint32_t e = (o * src[4 * x + 3] + 127) / 255;
            if (has) e = (e * clip_row[x] + 127) / 255;
            if (e == 0) continue;
            const raster::Pixel d = dst[x];
            // The source colour isn't multiplied by its alpha yet, so it is weighted by e here and
            // the old pixel by the rest: with e 128, 255 over 0 gives 128.
            const auto ch = [&](std::uint32_t s, std::uint32_t dv) { return (e * s + 127) / 255 + (dv * (255 - e) + 127) / 255; };
            const std::uint32_t r = ch(src[4 * x], d >> 16 & 255), gg = ch(src[4 * x + 1], d >> 8 & 255),
                                b = ch(src[4 * x + 2], d & 255);
            // A canvas without alpha keeps 0 in the top byte.
            const std::uint32_t a = canvas.alpha ? e + ((d >> 24) * (255 - e) + 127) / 255 : 0;
            dst[x] = std::min(a, 255u) << 24 | std::min(r, 255u) << 16 | std::min(gg, 255u) << 8 | std::min(b, 255u);
          }
        }
      }
    }
  }
}

}  // namespace ulvo::paint
