// Box subtree painting: opacity groups, inline opacity groups of text, the fixed order of a box's
// own painting, its children and text, child clips, culling by the repainted region, outlines.
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/raster2d/path.hpp"
#include "platform/support/numeric.hpp"
#include "platform/support/result.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/paint/replaced.hpp"
#include "ulvo/paint/sink.hpp"
#include "ulvo/svg/limits.hpp"
#include "ulvo/svg/scene.hpp"
#include "paint_detail.hpp"

namespace ulvo::paint {
namespace {

using namespace detail;

namespace r2 = platform::raster2d;
using layout::Rect;

// The four values come in the order top, right, bottom, left, the same as the border widths, so
// index k means the same side in both. A side without a colour of its own takes border_color. The
// top byte of each packed value is its alpha, which the callers test.
std::array<std::uint32_t, 4> side_colours(const style::ComputedStyle& s) {
  const auto side = [&](const std::optional<style::Color>& c) { return pack(c ? *c : s.border_color); };
  return {side(s.border_colors.top), side(s.border_colors.right), side(s.border_colors.bottom),
          side(s.border_colors.left)};
}

// A scene of the layout drawn through the replaced-content tiles.
class LayoutScene final : public SceneTiles {
 public:
  // Only a reference is kept, so the scene has to outlive this object.
  explicit LayoutScene(const svg::scene::Scene& scene) : scene_(scene) {}
  std::optional<r2::Pixmap> rasterize(std::uint32_t width, std::uint32_t height, float scale, double origin_x,
                                      double origin_y, float opacity) const override {
    auto pixmap = svg::scene::Scene::rasterize(scene_, width, height, svg::SvgLimits{}, scale, origin_x, origin_y,
                                               opacity);
    // A failed rasterization becomes an empty result; its error is dropped here.
    if (!pixmap) return std::nullopt;
    return std::move(*pixmap);
  }

 private:
  const svg::scene::Scene& scene_;
};

// Visits, in order, the children in the tree whose reach may meet the region (grown by the
// tolerance and, for the unions above them, by what float rounding of the box test can move),
// and those under an `always` mark.
template <typename Visit>
void visit_kids_in(const PaintIndex::Kids& kids, const CssRect& region, float tol, const Visit& visit) {
  // The region is widened to double before its far edges are summed, so the sums don't add float
  // rounding of their own.
  const double rx0 = region.x, ry0 = region.y;
  const double rx1 = rx0 + double{region.width}, ry1 = ry0 + double{region.height};
  const double region_size =
      std::fmax(std::fmax(std::fabs(rx0), std::fabs(rx1)), std::fmax(std::fabs(ry0), std::fabs(ry1)));
  const auto meets = [&](const PaintIndex::Kids::Bounds& b) {
    const double m = std::fmax(std::fmax(std::fmax(std::fabs(double{b.x0}), std::fabs(double{b.x1})),
                                         std::fmax(std::fabs(double{b.y0}), std::fabs(double{b.y1}))),
                               region_size);
    // The slack may only err towards visiting too much, since a child wrongly skipped would leave
    // a hole. It grows with the largest coordinate because float steps do: with tol 2 and m 1000
    // it is 5.001, with m 1000000 it is 6.
    const double slack = 2.0 * tol + 1.0 + 1e-6 * m;
    return b.x0 - slack < rx1 && b.x1 + slack > rx0 && b.y0 - slack < ry1 && b.y1 + slack > ry0;
  };
  // Each step pops one node and pushes at most two, so the stack grows by at most one entry per
  // level and 64 entries are enough for a tree 63 levels below its root.
  std::size_t stack[64];
  std::size_t top = 0;
  // The tree is stored as an implicit heap: node 1 is the root and node k has the children 2k and
  // 2k + 1. With leaves at 4, nodes 4 to 7 stand for boxes 0 to 3.
  stack[top++] = 1;
  while (top > 0) {
    const std::size_t k = stack[--top];
    if (!kids.always[k] && !meets(kids.nodes[k])) continue;
    if (k >= kids.leaves) {
      // Leaves past the last box are padding. With 3 boxes and 4 leaves, node 7 gives index 3 and
      // is skipped.
      if (k - kids.leaves < kids.boxes.size()) visit(kids.boxes[k - kids.leaves]);
      continue;
    }
    // The right child goes on the stack first so that the left one is popped first. This keeps the
    // children in order, which the text cursor of paint_subtree_contents depends on.
    stack[top++] = 2 * k + 1;
    stack[top++] = 2 * k;
  }
}

}  // namespace

// The rectangle is rounded to device pixels first and moved by whole pixels afterwards, so a box
// keeps its exact pixel size at every offset. The offset is subtracted: edges 10 and 20 with an
// offset of 30 land at -20 and -10.
IntRect Painter::box_dev(std::size_t i, const CssRect& rect) const {
  const IntRect d = paint::dev(rect, scale);
  const DeviceOffset o = offset_of(i);
  using platform::saturating_add;
  return {saturating_add(d.x0, -o.x), saturating_add(d.y0, -o.y), saturating_add(d.x1, -o.x),
          saturating_add(d.y1, -o.y)};
}

// Gives the content box in the base layout's coordinates, not yet moved by the device offset;
// callers pass it on with offset_of or through box_dev.
CssRect Painter::content_rect(std::size_t i) const {
  const auto& b = base->boxes.at(i);
  std::array<float, 4> pad{};
  if (paddings) {
    pad = paddings->at(i);
  } else {
    // Without a padding table, percentages on all four sides are taken of this width: a box 200
    // wide with side borders of 5 has a basis of 190, so 10% gives 19. Lengths that are neither
    // pixels nor percentages count as 0.
    const float basis = std::fmax(b.rect.width - b.border[1] - b.border[3], 0.0f);
    const auto one = [&](const style::Length& l) {
      if (l.is_px()) return l.value;
      if (l.is_percent()) return l.value / 100.0f * basis;
      return 0.0f;
    };
    const auto& p = b.style().padding;
    pad = {one(p.top), one(p.right), one(p.bottom), one(p.left)};
  }
  const CssRect pb = padding_box(b);
  // Padding wider than the box leaves an empty size, never a negative one.
  return {pb.x + pad[3], pb.y + pad[0], std::fmax(pb.width - pad[1] - pad[3], 0.0f),
          std::fmax(pb.height - pad[0] - pad[2], 0.0f)};
}

// The scroll state comes from the frame's layout, but its viewport is given in the base layout's
// coordinates, because the caller sends it through box_dev, which subtracts the device offset.
std::optional<layout::ScrollInfo> Painter::unscrolled_scroll(std::size_t i) const {
  const auto& node = layout->boxes.at(i).node;
  const auto it = layout->scroll_infos.find(node);
  if (it == layout->scroll_infos.end()) return std::nullopt;
  layout::ScrollInfo info = it->second;
  if (base != layout) {
    const auto b = base->scroll_infos.find(node);
    if (b != base->scroll_infos.end()) {
      info.viewport = b->second.viewport;
      return info;
    }
  }
  // With no base record to take the viewport from, the offset is added back here so that box_dev
  // can cancel it. An offset of 30 device pixels at scale 2 adds 15 CSS pixels.
  const DeviceOffset o = offset_of(i);
  info.viewport.x += static_cast<float>(o.x) / scale;
  info.viewport.y += static_cast<float>(o.y) / scale;
  return info;
}

// Returns the index just past the box's subtree, on every path. The opacity passed in is what the
// ancestors have left to apply to individual colours; inside a group it starts again at 1.
std::size_t Painter::paint_subtree(std::size_t i, const clip::Clip& clip, float opacity) {
  const auto& box = layout->boxes.at(i);
  // A box that opens an inline group first has the enclosing group's text painted up to its own
  // place in document order, so that text lies beneath it. inline_mark carries that place to
  // paint_text as the end of the range. This comes before the opacity test because the earlier
  // text isn't part of this box and must appear even if the box is fully transparent.
  if (index->group_of(i) == i) {
    const auto saved = group;
    group = box.parent ? index->group_of(*box.parent) : std::nullopt;
    const auto it = layout->order->find(box.node);
    inline_mark = it == layout->order->end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
    if (const auto t = index->group_text(i)) paint_text(*t, clip, 1.0f);
    inline_mark.reset();
    group = saved;
  }
  const float o = opacity * box.style().opacity;
  // Written as a negation so that a NaN opacity also paints nothing.
  if (!(o > 0)) return box.end;
  if (o >= 1) return paint_subtree_contents(i, clip, o);

  // A group over the box's ink, which the ink table holds where it lies on the target.
  const CssRect& ink_css = index->ink.at(i);
  const float t = 2.0f / scale;
  // The ink is grown by two device pixels on each side to take in rounding and soft edges, then
  // cut to the clip, which also keeps the pixel copies below inside the canvas.
  const IntRect bounds =
      paint::dev(CssRect{ink_css.x - t, ink_css.y - t, ink_css.width + 2 * t, ink_css.height + 2 * t}, scale)
          .intersect(clip.rect);
  if (builder) {
    // Pending work is flushed before the group opens so that it stays outside, and again before
    // the group closes so that the contents stay inside. The contents are painted at full opacity
    // and o is applied once to the result; otherwise overlapping parts would show through one
    // another.
    builder->flush(canvas);
    builder->begin_group(bounds);
    const std::size_t next = paint_subtree_contents(i, clip, 1.0f);
    builder->flush(canvas);
    builder->end_group(bounds, o);
    return next;
  }
  PEL_ASSERT(canvas.recorder == nullptr);
  // Nothing needs blending here, but the contents are still walked, which lets paint_text advance
  // its record of painted runs.
  if (bounds.empty()) return paint_subtree_contents(i, clip, 1.0f);
  const auto w = static_cast<std::size_t>(std::int64_t{bounds.x1} - bounds.x0);
  const auto h = static_cast<std::size_t>(std::int64_t{bounds.y1} - bounds.y0);
  // Backups of nested groups are alive at the same time, so the cap is checked against
  // group_bytes, the total of those still open, and not against this group alone.
  const std::uint64_t bytes = std::uint64_t{w} * h * sizeof(raster::Pixel);
  if (group_bytes + bytes > group_byte_cap) {
    // Beyond the cap the subtree is painted without a group, its colours faded one by one.
    return paint_subtree_contents(i, clip, o);
  }
  PEL_ASSERT(bounds.x0 >= 0 && bounds.y0 >= 0 && std::uint32_t(bounds.x1) <= canvas.width &&
             std::uint32_t(bounds.y1) <= canvas.height);
  // The contents are painted straight onto the canvas, so what lies beneath is saved first and
  // mixed back in afterwards.
  std::vector<raster::Pixel> backup(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    const auto* row = canvas.pixels.data() + (bounds.y0 + y) * canvas.width + bounds.x0;
    std::copy(row, row + w, backup.data() + y * w);
  }
  group_bytes += bytes;
  const std::size_t next = paint_subtree_contents(i, clip, 1.0f);
  group_bytes -= bytes;
  // The opacity is turned into a weight from 0 to 255: 0.5 gives 127.5, which rounds to 128.
  const std::uint32_t a = std::min<std::uint32_t>(255, static_cast<std::uint32_t>(std::round(o * 255.0f)));
  for (std::size_t y = 0; y < h; ++y) {
    auto* row = canvas.pixels.data() + (bounds.y0 + y) * canvas.width + bounds.x0;
    const auto* b = backup.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const raster::Pixel pv = row[x], bv = b[x];
      raster::Pixel out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t pc = pv >> shift & 255, bc = bv >> shift & 255;
        // All four bytes, alpha included, are mixed alike: 200 painted over 100 with weight 128
        // gives (25600 + 12700 + 127) / 255 = 150. Where the subtree painted nothing both inputs
        // are equal and the result is exactly the old value, so untouched pixels don't drift.
        out |= ((pc * a + bc * (255 - a) + 127) / 255) << shift;
      }
      row[x] = out;
    }
  }
  return next;
}

std::size_t Painter::paint_subtree_contents(std::size_t i, const clip::Clip& clip, float o) {
  // The frame's box says where the box is on the target (for culling against the region) and
  // holds its state; what is drawn comes from the base layout's box, moved by its device offset.
  const auto& box = layout->boxes.at(i);
  const auto& geo = base->boxes.at(i);
  if (!(o > 0)) return box.end;
  const auto& s = box.style();
  const float tol = 2.0f / scale;
  // A box away from the region skips its own painting only. Its children are still considered, as
  // they may reach outside its ink, and a hidden box may likewise have visible children.
  const bool near = overlaps(grow(ink_rect(box), tol), region);
  const bool painted = s.visibility != style::Visibility::Hidden && near;
  const std::array<float, 4> widths = geo.border;
  const auto colours = side_colours(s);

  if (painted && !geo.fragments.empty()) {
    for (std::size_t f = 0; f < geo.fragments.size(); ++f) {
      const Rect& r = geo.fragments[f];
      const IntRect outer = box_dev(i, {r.x, r.y, r.width, r.height});
      if (s.background_color.a != 0) fill_round(outer, faded(s.background_color, o), clip, s.border_radius);
      // The box is one run broken into pieces, so the left border belongs to the first piece and
      // the right border to the last. With borders of 2 and three pieces, the middle one gets top
      // 2, right 0, bottom 2, left 0.
      const float left = f == 0 ? widths[3] : 0.0f, right = f + 1 == geo.fragments.size() ? widths[1] : 0.0f;
      const std::array<float, 4> fw{widths[0], right, widths[2], left};
      if (std::all_of(colours.begin(), colours.end(), [](std::uint32_t c) { return c >> 24 == 0; })) continue;
      const IntRect inner = box_dev(i, {r.x + left, r.y + fw[0], r.width - left - right, r.height - fw[0] - fw[2]});
      paint_borders(outer, inner, fw, colours, clip, 0.0f, o);
    }
  } else if (painted) {
    const IntRect outer = box_dev(i, {geo.rect.x, geo.rect.y, geo.rect.width, geo.rect.height});
    const IntRect inner = box_dev(i, padding_box(geo));
    // The two shadow passes enclose the background: the first lies under it, the second over it
    // but beneath the borders and the content.
    paint_box_shadows(i, clip, false, o);
    if (s.background_color.a != 0) fill_round(outer, faded(s.background_color, o), clip, s.border_radius);
    paint_box_shadows(i, clip, true, o);
    bool any = false;
    float largest = 0;
    for (int k = 0; k < 4; ++k) {
      largest = std::fmax(largest, widths[k]);
      if (widths[k] > 0 && colours[k] >> 24 != 0) any = true;
    }
    if (largest > 0 && any) paint_borders(outer, inner, widths, colours, clip, s.border_radius, o);
    paint_control(i, clip, o);
    if (const auto it = layout->image_boxes.find(i); it != layout->image_boxes.end() && it->second.image) {
      const auto& ib = it->second;
      ReplacedBox rb{{geo.rect.x, geo.rect.y, geo.rect.width, geo.rect.height},
                     geo.border,
                     {ib.padding_top, ib.padding_right, ib.padding_bottom, ib.padding_left},
                     s.border_radius,
                     offset_of(i)};
      paint_image(*this, rb, *ib.image, s.object_fit, s.image_rendering == style::visual::ImageRendering::Pixelated,
                  clip, o);
    }
    if (const auto it = layout->canvases.find(i); it != layout->canvases.end() && it->second.frame) {
      const auto& cb = it->second;
      const ReplacedBox rb{{geo.rect.x, geo.rect.y, geo.rect.width, geo.rect.height},
                           geo.border,
                           {cb.insets.top, cb.insets.right, cb.insets.bottom, cb.insets.left},
                           s.border_radius,
                           offset_of(i)};
      paint_surface(*this, rb, cb, clip, o);
    }
  }
  if (near) {
    // Scenes are found by node, while images and canvases are found by box index. A scene not
    // listed in image_scenes is drawn even if its box is hidden; one that stands for an image
    // follows the box's visibility.
    if (const auto it = layout->scenes.find(box.node); it != layout->scenes.end() && it->second) {
      const CssRect cr = content_rect(i);
      if (!layout->image_scenes.count(box.node)) {
        paint_scene(*this, LayoutScene(*it->second), cr, offset_of(i), clip, o);
      } else if (s.visibility != style::Visibility::Hidden) {
        // An SVG image: clipped like an image to its content box, the inner corners less the
        // widest padding.
        const CssRect pb = padding_box(geo);
        // The largest of the four paddings is taken off the inner radius: with a radius of 15 and
        // a widest padding of 12, the content's corners are rounded by 3, and with a padding of 15
        // or more they are square.
        const float p = std::fmax(std::fmax(cr.x - pb.x, cr.y - pb.y),
                                  std::fmax(pb.x + pb.width - cr.x - cr.width, pb.y + pb.height - cr.y - cr.height));
        const float r = std::fmax(inner_radius(geo) - p, 0.0f);
        const clip::Clip content = clip::Clip::child(clip, box_dev(i, cr), masks, r * scale);
        paint_scene(*this, LayoutScene(*it->second), cr, offset_of(i), content, o);
      }
    }
  }

  // The clip and region of the descendants.
  const CssRect saved_region = region;
  const clip::Clip* child = &clip;
  // Declared outside the branch because child may point to it until the end of the function.
  clip::Clip own;
  // Whether the box clips its descendants is the rule hit testing and damage follow; where the
  // clip lies on the target comes from the drawn geometry.
  if (layout::child_clip(*layout, i)) {
    // The padding box is the default clip; a scroll viewport replaces it where there is one,
    // except for controls of kind 3.
    CssRect cr = padding_box(geo);
    if (box.control.kind != 3)
      if (const auto scroll = unscrolled_scroll(i))
        cr = {scroll->viewport.x, scroll->viewport.y, scroll->viewport.width, scroll->viewport.height};
    const IntRect dr = box_dev(i, cr);
    // Where the clip lies on the target, in CSS pixels, to compare with the region.
    const Rect r{static_cast<float>(dr.x0) / scale, static_cast<float>(dr.y0) / scale,
                 static_cast<float>(std::int64_t{dr.x1} - dr.x0) / scale,
                 static_cast<float>(std::int64_t{dr.y1} - dr.y0) / scale};
    if (!overlaps(grow(r, tol), region)) {
      // An empty region turns the walk off, so neither children nor texts are painted under a clip
      // that misses the region.
      region = {r.x, r.y, 0, 0};
    } else {
      own = clip::Clip::child(clip, dr, masks, scale * inner_radius(geo));
      child = &own;
      const float l = static_cast<float>(own.rect.x0) / scale, t = static_cast<float>(own.rect.y0) / scale;
      const float rr = static_cast<float>(own.rect.x1) / scale, b = static_cast<float>(own.rect.y1) / scale;
      // The descendants' region is cut to the child clip, which already includes the parent's: a
      // region from 0 to 100 and a clip from 40 to 200 leave 40 to 100. Deeper boxes are then
      // culled against what can really show.
      const float x = std::fmax(region.x, l), y = std::fmax(region.y, t);
      const float right = std::fmin(region.x + region.width, rr), bottom = std::fmin(region.y + region.height, b);
      region = {x, y, std::fmax(right - x, 0.0f), std::fmax(bottom - y, 0.0f)};
    }
  }
  const bool walk = region.width > 0 && region.height > 0;
  if (walk) {
    const std::span<const std::size_t> list = text ? index->texts_of(i) : std::span<const std::size_t>();
    // Texts and child boxes are merged in tree order: before child c, every text whose entry_end
    // is at most c is painted. With texts ending at 5 and 9 and a child at 7, the first goes
    // before the child and the second waits. Skipped children do no harm, since the next visit or
    // the final loop catches up.
    std::size_t cursor = 0;
    // A child that opens an inline group paints its group's texts wherever its reach is; one
    // whose reach misses the region paints nothing; lifted ones are painted with the top layer.
    const auto visit = [&](std::size_t c) {
      while (cursor < list.size() && layout->text_boxes[list[cursor]].entry_end <= c) paint_text(list[cursor++], *child, o);
      const PaintIndex::Kids::Bounds& e = index->reach.at(c);
      const CssRect r{e.x0, e.y0, e.x1 - e.x0, e.y1 - e.y0};
      const bool away = index->group_of(c) != c && !overlaps(grow(Rect{r.x, r.y, r.width, r.height}, tol), region);
      if (!index->lifted.at(c) && !away) paint_subtree(c, *child, o);
    };
    if (const std::uint32_t k = index->kids_of.at(i); k == PaintIndex::NO_KIDS) {
      // Box i + 1 is the first child, and each child's end is the index of its next sibling: if
      // box 4 ends at 10 and box 5 at 8, the children are 5 and 8.
      for (std::size_t c = i + 1; c < box.end; c = layout->boxes.at(c).end) visit(c);
    } else {
      visit_kids_in(index->kids.at(k), region, tol, visit);
    }
    while (cursor < list.size()) paint_text(list[cursor++], *child, o);
    paint_host_carets(i, *child, o);
  }
  // The caret, scrollbars and outline belong to the box itself, so they use the full region and
  // the outer clip again, and they come after the children to lie on top.
  region = saved_region;
  if (painted) {
    paint_focused_caret(i, clip);
    paint_scrollbars(i, clip, o);
    paint_outline(i, clip, o);
  }
  if (walk && index->group_of(i) == i) {
    const auto saved = group;
    // With group set to this box, paint_text admits only the group's own runs. No inline_mark is
    // set, so this paints what remains after the last nested group's mark. It runs inside the
    // box's opacity group, so the text fades together with the box.
    group = i;
    if (const auto t = index->group_text(i)) paint_text(*t, *child, o);
    paint_host_carets(i, *child, o);
    group = saved;
  }
  return box.end;
}

void Painter::paint_outline(std::size_t i, const clip::Clip& clip, float o) {
  const auto& box = base->boxes.at(i);
  const auto& s = box.style();
  if (s.outline_style == style::OutlineStyle::None) return;
  const float w = s.outline_width;
  const style::Color colour = s.outline_color ? *s.outline_color : s.color;
  if (!(w > 0) || colour.a == 0) return;
  const float d = s.outline_offset, r = s.border_radius;
  // Rounded corners stay concentric with the border: radius 4, offset 2 and width 3 give an inner
  // radius of 6 and an outer one of 9. An offset of -6 brings the inner radius to 0 and the outer
  // to 3. A square box keeps square outline corners.
  const float ri = r > 0 ? std::fmax(d + r, 0.0f) : 0.0f, ro = r > 0 ? w + ri : 0.0f;
  const auto one = [&](const Rect& rect) {
    r2::PathBuilder pb;
    // The even-odd rule fills only the ring between the two rectangles. For a box at 10 that is
    // 100 wide, with offset 2 and width 3, the outer one starts at 5 and is 110 wide, the inner
    // one starts at 8 and is 104 wide.
    push_rounded_rect(pb, {rect.x - d - w, rect.y - d - w, rect.width + 2 * (d + w), rect.height + 2 * (d + w)}, ro);
    push_rounded_rect(pb, {rect.x - d, rect.y - d, rect.width + 2 * d, rect.height + 2 * d}, ri);
    if (auto path = std::move(pb).finish()) fill_path(*path, faded(colour, o), r2::FillRule::EvenOdd, clip, i);
  };
  if (!box.fragments.empty()) {
    // Every piece of a broken box gets a closed outline of its own, unlike its side borders.
    for (const auto& f : box.fragments) one(f);
  } else {
    one(box.rect);
  }
}

}  // namespace ulvo::paint
