// Painting scenes into pixmaps, picking and the visible owners.
#include <algorithm>
#include <cmath>

#include "builder.hpp"
#include "platform/raster2d/draw.hpp"
#include "ulvo/svg/scene_text.hpp"
#include "platform/support/numeric.hpp"

namespace ulvo::svg::scene {

namespace rs = platform::raster2d;
using platform::unexpected;

namespace {

// A layer's place on the target: [x0, x1) × [y0, y1).
struct Area {
  // Coordinates are whole device pixels with exclusive upper ends, so x from 3 to 8 is five pixels
  // wide.
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Meaningful just for a non-empty area: a negative difference would wrap to a huge unsigned
  // size, so test empty() before creating a layer from it.
  std::uint32_t width() const { return static_cast<std::uint32_t>(x1 - x0); }
  std::uint32_t height() const { return static_cast<std::uint32_t>(y1 - y0); }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Within one paint call, draws that share a resolved paint under the same transform and
// opacity share the placed shader too.
struct ShaderMemo {
  // Compared by address, not by content. It starts null while fill() looks a paint up after
  // checking that its shader is set, so the first lookup misses.
  const rs::Shader* source = nullptr;
  Affine transform;
  float opacity = -1;
  std::optional<rs::Shader> placed;
};

// Walks one scene's items and paints them into a pixmap. In every method m maps scene coordinates
// to the device, and (ox, oy) is the device pixel at the target's top left corner; layers change
// the origin and leave m alone. The budget is a reference, so painters nested for embedded scenes
// draw on the same allowance, while the memo belongs to one painter.
struct Painter {
  const Scene& scene;
  std::uint64_t& budget;
  ShaderMemo memo;

  R<void> items(const Items& list, rs::Pixmap& target, const Affine& m, std::int64_t ox, std::int64_t oy);
  R<void> draw(const Draw& d, rs::Pixmap& target, const Affine& m, std::int64_t ox, std::int64_t oy);
  R<void> fill(const Geometry& g, bool even_odd, const std::optional<resources::ResolvedPaint>& paint,
               const Items* pattern, float opacity, rs::Pixmap& target, const Affine& m,
               std::int64_t ox, std::int64_t oy);
  R<void> group(const Group& g, rs::Pixmap& target, const Affine& m, std::int64_t ox, std::int64_t oy);
  R<void> image(const Draw& d, rs::Pixmap& target, const Affine& m, std::int64_t ox, std::int64_t oy);

  // A refused request leaves the budget untouched, so a Release may be set up only after this has
  // returned true; otherwise bytes that were not taken would be credited.
  bool take(std::uint64_t bytes) {
    if (budget < bytes) return false;
    budget -= bytes;
    return true;
  }
};

// Used both when the budget is spent and when creating a pixmap or mask fails, so callers see one
// kind of error for either.
Error out_of_memory() { return limit("max_intermediate_bytes"); }

// Gives bytes taken from the budget back at the end of a scope.
struct Release {
  std::uint64_t& budget;
  std::uint64_t bytes;
  ~Release() { budget += bytes; }
};

// The clip rule of layers: (m·c + 255) / 256 on every channel.
void multiply(rs::Pixmap& layer, std::span<const std::uint8_t> mask) {
  // The rule keeps the ends exact: 255 over 255 gives 65280 / 256 = 255, and a mask of 0 gives 255
  // / 256 = 0. All four channels are scaled alike because the pixels are premultiplied. The loop
  // runs over the mask, so the layer must have at least as many pixels.
  auto px = layer.data();
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const unsigned m = mask[i];
    for (int k = 0; k < 4; ++k) px[i * 4 + k] = static_cast<std::uint8_t>((m * px[i * 4 + k] + 255) / 256);
  }
}

// Shapes are mapped to device space first and then moved by whole pixels to the mask's origin, the
// same two steps fill() uses, so clip edges and painted edges line up. A shape that yields no
// raster path is skipped.
void fill_coverage(rs::Mask& mask, const ClipPath& clip, const Affine& m, std::int64_t ox, std::int64_t oy) {
  const rs::Transform shift = rs::Transform::translate(static_cast<float>(-ox), static_cast<float>(-oy));
  for (const ClipShape& s : clip.shapes) {
    const auto path = s.geometry.transformed(m).to_raster_path();
    if (path) rs::fill_mask(mask, *path, s.even_odd ? rs::FillRule::EvenOdd : rs::FillRule::NonZero, shift);
  }
}

// Unites the device bounds of the shapes. Spans 0 to 10 and 5 to 25 give x = 0 and width 25. The
// result is empty when no shape has bounds, and group() treats that differently for a clip and for
// a mask region.
std::optional<geometry::Bounds> clip_bounds(const ClipPath& clip, const Affine& m) {
  std::optional<geometry::Bounds> out;
  for (const ClipShape& s : clip.shapes) {
    const auto b = s.geometry.transformed(m).bounds();
    if (!b) continue;
    if (!out) {
      out = b;
    } else {
      const double x0 = std::fmin(out->x, b->x), y0 = std::fmin(out->y, b->y);
      const double x1 = std::fmax(out->x + out->width, b->x + b->width);
      const double y1 = std::fmax(out->y + out->height, b->y + b->height);
      out = geometry::Bounds{x0, y0, x1 - x0, y1 - y0};
    }
  }
  return out;
}

// Clips an area to the device pixels that bounds can touch (anti-aliasing included).
Area intersect(Area a, const geometry::Bounds& b) {
  // Rounds outwards and adds one pixel: x = 2.3 with width 4.5 gives x0 = 1 and x1 = 8. The area
  // can only shrink, so it stays inside the one passed in; bounds beside it leave the ends
  // crossed, which empty() reports.
  a.x0 = std::max(a.x0, platform::saturating_floor<std::int64_t>(b.x) - 1);
  a.y0 = std::max(a.y0, platform::saturating_floor<std::int64_t>(b.y) - 1);
  a.x1 = std::min(a.x1, platform::saturating_ceil<std::int64_t>(b.x + b.width) + 1);
  a.y1 = std::min(a.y1, platform::saturating_ceil<std::int64_t>(b.y + b.height) + 1);
  return a;
}

// Whether scene bounds, mapped by m, can reach a pixel of the target at (ox, oy): with a pixel
// for anti-aliasing and room for the rasteriser's f32 rounding.
bool touches(const geometry::Bounds& b, const Affine& m, const rs::Pixmap& target, std::int64_t ox, std::int64_t oy) {
  // All four corners are mapped because a rotation or skew can make any of them the extreme one.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const platform::geom::Point p : {m * platform::geom::Point{b.x, b.y}, m * platform::geom::Point{b.x + b.width, b.y},
                                        m * platform::geom::Point{b.x, b.y + b.height},
                                        m * platform::geom::Point{b.x + b.width, b.y + b.height}}) {
    x0 = std::fmin(x0, p.x);
    y0 = std::fmin(y0, p.y);
    x1 = std::fmax(x1, p.x);
    y1 = std::fmax(y1, p.y);
  }
  const double tx0 = static_cast<double>(ox), ty0 = static_cast<double>(oy);
  const double tx1 = tx0 + target.width(), ty1 = ty0 + target.height();
  const double magnitude = std::fmax(std::fmax(std::fmax(std::fabs(x0), std::fabs(x1)), std::fmax(std::fabs(y0), std::fabs(y1))),
                                     std::fmax(std::fabs(tx0), std::fabs(ty0)));
  // The slack grows with the coordinates, as float precision falls: near 1,000,000 it is 3 pixels,
  // near 0 it is 2.
  const double slack = 2 + magnitude * 1e-6;
  // Bounds that are not finite cannot prove a miss, so the draw is kept and the rasteriser
  // decides.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return true;
  return x1 + slack >= tx0 && y1 + slack >= ty0 && x0 - slack <= tx1 && y0 - slack <= ty1;
}

// Paints in list order, so later items cover earlier ones, and stops at the first error, leaving
// what was already painted in the target.
R<void> Painter::items(const Items& list, rs::Pixmap& target, const Affine& m, std::int64_t ox, std::int64_t oy) {
  for (const Item& item : list) {
    R<void> r;
    if (const auto* g = std::get_if<Group>(&item.kind)) {
      r = group(*g, target, m, ox, oy);
    } else if (const auto* d = std::get_if<DrawRef>(&item.kind)) {
      PEL_ASSERT(d->index < scene.draws.size());
      r = draw(scene.draws[d->index], target, m, ox, oy);
    } else if (const auto* e = std::get_if<Embedded>(&item.kind)) {
      // An embedded scene has its own draws array, so its DrawRef indices need a painter bound to
      // that scene. Its transform applies before m. A null scene paints nothing and is no error.
      if (e->scene) {
        Painter inner{*e->scene, budget, {}};
        r = inner.items(e->scene->items, target, m * e->transform, ox, oy);
      }
    } else if (const auto* t = std::get_if<TextItem>(&item.kind)) {
      r = items(t->children, target, m, ox, oy);
    }
    if (!r) return r;
  }
  return {};
}

// Paints one draw by following its style's paint order. An image takes a separate route that
// ignores paint order and markers, and a hidden draw drops its markers as well.
R<void> Painter::draw(const Draw& d, rs::Pixmap& target, const Affine& m, std::int64_t ox, std::int64_t oy) {
  if (d.style->visibility == ::ulvo::style::Visibility::Hidden) return {};
  if (d.image) return image(d, target, m, ox, oy);
  const style::Style& s = style::of(*d.style);
  // Missing ink bounds mean the extent is unknown, so the draw counts as shown. The test holds
  // back fill and stroke only; markers are painted regardless, since their items are tested one by
  // one.
  const bool shown = !d.ink || touches(*d.ink, m, target, ox, oy);
  for (const std::string& entry : s.paint_order) {
    R<void> r;
    if (entry == "markers") {
      r = items(d.markers, target, m, ox, oy);
    } else if (entry == "fill" && shown && (d.fill_pattern_items || (d.fill_paint && d.fill_paint->shader))) {
      r = fill(d.fill_geometry(), s.fill_evenodd, d.fill_paint, d.fill_pattern_items.get(), s.fill_opacity, target, m, ox,
               oy);
    } else if (entry == "stroke" && shown && d.pen &&
               (d.stroke_pattern_items || (d.stroke_paint && d.stroke_paint->shader))) {
      // The stroke is painted as a filled outline. Non-zero winding is needed because an outline
      // that overlaps itself would show holes under even-odd.
      r = fill(d.stroke_geometry(), false, d.stroke_paint, d.stroke_pattern_items.get(), s.stroke_opacity, target, m, ox,
               oy);
    }
    if (!r) return r;
  }
  return {};
}

// Fills a geometry with either pattern items or a resolved shader; when both are present the
// pattern wins. A missing paint, an empty geometry or a shader that cannot be placed paints
// nothing and still succeeds.
R<void> Painter::fill(const Geometry& g, bool even_odd, const std::optional<resources::ResolvedPaint>& paint,
                      const Items* pattern, float opacity, rs::Pixmap& target, const Affine& m,
                      std::int64_t ox, std::int64_t oy) {
  if (pattern) {
    // The pattern becomes a group clipped to the geometry. Opacity then applies once to the
    // finished layer, so overlapping tiles do not show through one another, and the layer is
    // charged to the budget like any other group.
    Group tiles{ClipPath{std::nullopt, {ClipShape{g, even_odd}}}, nullptr, *pattern, opacity};
    return group(tiles, target, m, ox, oy);
  }
  if (!paint || !paint->shader || g.empty()) return {};
  if (memo.source != paint->shader.get() || !(memo.transform == m) || memo.opacity != opacity) {
    memo.source = paint->shader.get();
    memo.transform = m;
    memo.opacity = opacity;
    // Cleared before the attempt so that a failure leaves it empty: the old shader cannot be used
    // by mistake, and later draws with the same key skip at once without trying again.
    memo.placed.reset();
    if (auto t = paint->shader->transformed(geometry::to_raster(m))) memo.placed = t->with_opacity(opacity);
  }
  if (!memo.placed) return {};
  // The path in device coordinates, moved onto the target by a whole-pixel translation, so that
  // a tile paints exactly the pixels the whole picture has there.
  const auto path = g.transformed(m).to_raster_path();
  if (!path) return {};
  rs::fill_path(target, *path, *memo.placed, even_odd ? rs::FillRule::EvenOdd : rs::FillRule::NonZero,
                rs::Transform::translate(static_cast<float>(-ox), static_cast<float>(-oy)));
  return {};
}

// Paints a raster image through a coverage mask made from the draw's fill geometry. A placement
// that cannot be inverted or a missing image paints nothing and reports no error.
R<void> Painter::image(const Draw& d, rs::Pixmap& target, const Affine& m, std::int64_t ox, std::int64_t oy) {
  const Affine placed = m * d.image->placement;
  if (placed.determinant() == 0 || !placed.inverse() || !d.image->image) return {};
  const ::ulvo::assets::Image& img = *d.image->image;
  // The mask takes one byte per target pixel, so the pixel count is also the byte charge.
  const std::uint64_t pixels = std::uint64_t{target.width()} * target.height();
  if (!take(pixels)) return unexpected(out_of_memory());
  Release release{budget, pixels};
  auto mask = rs::Mask::create(target.width(), target.height());
  if (!mask) return unexpected(out_of_memory());
  const rs::Transform shift = rs::Transform::translate(static_cast<float>(-ox), static_cast<float>(-oy));
  if (const auto clip = d.fill_geometry().transformed(m).to_raster_path())
    rs::fill_mask(*mask, *clip, rs::FillRule::NonZero, shift);
  const rs::PixmapView view{img.pixels.data(), img.width, img.height};
  const auto shader = rs::Shader::pattern(view, rs::SpreadMode::Pad, rs::FilterQuality::Bilinear, 1,
                                          geometry::to_raster(placed));
  // The image's own rectangle limits the paint. Pad mode repeats the edge pixels outwards, and
  // without this rectangle they would smear over any part of the mask that the image does not
  // reach.
  const auto rect = Geometry::rectangle(0, 0, img.width, img.height, 0, 0).transformed(placed).to_raster_path();
  if (shader && rect) rs::fill_path(target, *rect, *shader, rs::FillRule::NonZero, shift, &*mask);
  return {};
}

// Paints the children into a separate layer, applies clip, then mask, then opacity, and composites
// the layer onto the target. A nested group receives this layer as its target, so its own charges
// follow the layer's size.
R<void> Painter::group(const Group& g, rs::Pixmap& target, const Affine& m, std::int64_t ox, std::int64_t oy) {
  // The target covers [ox, ox + width) × [oy, oy + height) of the device.
  Area area{ox, oy, ox + target.width(), oy + target.height()};
  const std::uint64_t full_bytes = std::uint64_t{target.width()} * target.height() * 4;
  if (g.clip) {
    // A clip without shapes hides the group, whereas no clip at all leaves it whole.
    if (g.clip->shapes.empty()) return {};
    bool touches = false;
    // A cheap rejection before any budget is taken: at least one non-empty shape must reach the
    // target, edges included.
    for (const ClipShape& s : g.clip->shapes) {
      const auto b = s.geometry.transformed(m).bounds();
      if (!s.geometry.empty() && b && b->x + b->width >= ox && b->y + b->height >= oy &&
          b->x <= ox + static_cast<double>(target.width()) && b->y <= oy + static_cast<double>(target.height()))
        touches = true;
    }
    if (!touches) return {};
  }
  // Written as a negation so that a NaN opacity also paints nothing.
  if (!(g.opacity > 0)) return {};
  // With nothing to apply to the group as a whole, the children go straight onto the target and no
  // layer is charged.
  if (!g.clip && !g.mask && g.opacity >= 1) return items(g.children, target, m, ox, oy);
  // The layer covers what the clip and the mask region can reach; its charge is the full
  // target's, as if it covered all of it.
  if (g.clip)
    if (const auto b = clip_bounds(*g.clip, m)) area = intersect(area, *b);
  if (g.mask) {
    const auto b = clip_bounds(g.mask->region, m);
    // A mask region without bounds covers nothing, so the whole group disappears.
    if (!b) return {};
    area = intersect(area, *b);
  }
  // Charged before the empty-area exit, so running out here depends on the target's size and not
  // on how small the clip is. For a 100 × 50 target the layer costs 20000 bytes, the clip mask
  // 5000 and the mask step 25000.
  if (!take(full_bytes)) return unexpected(out_of_memory());
  Release release{budget, full_bytes};
  if (area.empty()) return {};
  auto layer = rs::Pixmap::create(area.width(), area.height());
  if (!layer) return unexpected(out_of_memory());
  // The children keep m and get the layer's corner as their origin, so they land on the same
  // device pixels as they would without a layer.
  if (auto r = items(g.children, *layer, m, area.x0, area.y0); !r) return r;
  const std::uint64_t pixels = std::uint64_t{target.width()} * target.height();
  if (g.clip) {
    if (!take(pixels)) return unexpected(out_of_memory());
    // Ends with this block, so the clip's bytes are available again when the mask step asks for
    // its own.
    Release back{budget, pixels};
    auto mask = rs::Mask::create(area.width(), area.height());
    if (!mask) return unexpected(out_of_memory());
    fill_coverage(*mask, *g.clip, m, area.x0, area.y0);
    multiply(*layer, mask->data());
  }
  if (g.mask) {
    // Four bytes per pixel for the content and one for the region mask. This is held on top of the
    // layer's charge while the mask content is painted, so nested masks add up.
    const std::uint64_t bytes = full_bytes + full_bytes / 4;
    if (!take(bytes)) return unexpected(out_of_memory());
    Release back{budget, bytes};
    auto content = rs::Pixmap::create(area.width(), area.height());
    auto region = rs::Mask::create(area.width(), area.height());
    if (!content || !region) return unexpected(out_of_memory());
    if (auto r = items(g.mask->content, *content, m, area.x0, area.y0); !r) return r;
    fill_coverage(*region, g.mask->region, m, area.x0, area.y0);
    // The region must cut the content before coverage is read from it, because the loop below
    // overwrites the region bytes.
    multiply(*content, region->data());
    // Each content pixel becomes one coverage byte, written over the region mask.
    auto px = content->data();
    auto out = region->data();
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint8_t a8 = px[i * 4 + 3];
      if (!g.mask->luminance) {
        out[i] = a8;
        continue;
      }
      // Fully transparent content gives no coverage, and leaving here avoids dividing by a zero
      // alpha.
      if (a8 == 0) {
        out[i] = 0;
        continue;
      }
      const double a = a8 / 255.0;
      // Undoes the premultiplication and converts from sRGB to linear light. The cap at 1 absorbs
      // a channel that exceeds its alpha.
      auto linear = [&](std::uint8_t c8) {
        const double c = std::fmin(c8 / 255.0 / a, 1.0);
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      };
      const double l = 0.2126 * linear(px[i * 4]) + 0.7152 * linear(px[i * 4 + 1]) + 0.0722 * linear(px[i * 4 + 2]);
      // Luminance is weighted by alpha: white at alpha 128 is stored as 128 in each channel and
      // gives 128, while opaque grey 128 has a linear value near 0.216 and gives 55.
      const double v = std::round(a * l * 255);
      out[i] = static_cast<std::uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : v));
    }
    multiply(*layer, region->data());
  }
  // Where the layer starts within the target. Both offsets are zero or more and the layer ends
  // inside the target, because its area was only ever narrowed from the target's; the loops below
  // rely on this and check no bounds.
  const std::int32_t dx = static_cast<std::int32_t>(area.x0 - ox), dy = static_cast<std::int32_t>(area.y0 - oy);
  if (g.opacity >= 1) {
    const auto src = layer->data();
    auto dst = target.data();
    const std::uint32_t tw = target.width();
    for (std::uint32_t y = 0; y < area.height(); ++y) {
      for (std::uint32_t x = 0; x < area.width(); ++x) {
        const std::size_t si = (std::size_t{y} * area.width() + x) * 4;
        const std::size_t di = ((std::size_t{y} + dy) * tw + x + dx) * 4;
        const unsigned sa = src[si + 3];
        if (sa == 0) continue;
        if (sa == 255) {
          for (int k = 0; k < 4; ++k) dst[di + k] = src[si + k];
          continue;
        }
        // Premultiplied source-over. Adding 128 and folding in v >> 8 divides by 255 with rounding
        // and without a division: with sa = 128 over 255, v = 127 · 255 + 128 = 32513, the
        // quotient is 127, and a source channel of 128 brings the sum to 255.
        for (int k = 0; k < 4; ++k) {
          const unsigned v = (255 - sa) * dst[di + k] + 128;
          dst[di + k] = static_cast<std::uint8_t>(src[si + k] + ((v + (v >> 8)) >> 8));
        }
      }
    }
  } else {
    rs::draw_pixmap(target, dx, dy, layer->view(), g.opacity);
  }
  return {};
}

bool hidden(const Draw& d) { return d.style->visibility == ::ulvo::style::Visibility::Hidden; }

// Finds the topmost owner at a point by walking the list backwards, the reverse of painting order,
// and stops at the first hit. The point is in the coordinates of the stored geometry, with no
// transform applied here. Group clips are honoured; masks and opacity play no part.
std::optional<NodeId> pick(const Scene& scene, const Items& list, double x, double y) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (const auto* g = std::get_if<Group>(&it->kind)) {
      if (g->clip) {
        // Stays false for a clip without shapes, which matches painting: such a group shows
        // nothing and cannot be picked.
        bool inside = false;
        for (const ClipShape& s : g->clip->shapes) inside = inside || s.geometry.contains(s.even_odd, x, y);
        if (!inside) continue;
      }
      if (auto hit = pick(scene, g->children, x, y)) return hit;
    } else if (const auto* t = std::get_if<TextItem>(&it->kind)) {
      if (auto hit = pick(scene, t->children, x, y)) return hit;
    } else if (const auto* e = std::get_if<Embedded>(&it->kind)) {
      // An embedded scene is picked as a whole through its owner; the draws inside it are not
      // searched.
      return e->owner;
    } else if (const auto* r = std::get_if<DrawRef>(&it->kind)) {
      const Draw& d = scene.draws[r->index];
      const style::Style& s = style::of(*d.style);
      const std::string& p = s.pointer_events;
      if (p == "none") continue;
      // The prefix covers visible, visiblePainted, visibleFill and visibleStroke. The remaining
      // values can pick a hidden draw.
      if (p.rfind("visible", 0) == 0 && hidden(d)) continue;
      // Markers answer with the owner of the marker's own draw, and come before this draw's fill
      // and stroke.
      if (p == "all" || p == "visible" || p == "painted" || p == "visiblePainted")
        if (auto hit = pick(scene, d.markers, x, y)) return hit;
      // Nothing outside the ink bounds is inside the fill or the stroke outline.
      const bool near = !d.ink || (x >= d.ink->x && x <= d.ink->x + d.ink->width && y >= d.ink->y &&
                                   y <= d.ink->y + d.ink->height);
      // Evaluated on demand, so the exact outline test runs only when the cheap bounds test has
      // passed. The stroke test below also checks the pen before asking for the stroke outline.
      auto in_fill = [&] { return near && d.fill_geometry().contains(s.fill_evenodd, x, y); };
      auto in_stroke = [&] { return near && d.pen && d.stroke_geometry().contains(false, x, y); };
      bool hit = false;
      if (d.image) {
        // For an image its fill geometry is the target, whatever the fill and stroke paints are.
        hit = in_fill();
      } else if (p == "all" || p == "visible") {
        hit = in_fill() || in_stroke();
      } else if (p == "fill" || p == "visibleFill") {
        hit = in_fill();
      } else if (p == "stroke" || p == "visibleStroke") {
        hit = in_stroke();
      } else if (p == "bounding-box") {
        // Uses the bounds of the fill geometry, so the width of the stroke does not enlarge the
        // box.
        const auto b = d.fill_geometry().bounds();
        hit = b && x >= b->x && x <= b->x + b->width && y >= b->y && y <= b->y + b->height;
      } else {
        // Handles painted, visiblePainted and any value not matched above: a part counts only if
        // its paint is something other than none.
        hit = (s.fill.kind != style::Paint::Kind::None && in_fill()) ||
              (s.stroke.kind != style::Paint::Kind::None && in_stroke());
      }
      if (hit) return d.owner;
    }
  }
  return std::nullopt;
}

// Appends one owner per draw in list order, so an owner with several draws appears several times.
// Embedded scenes, markers and patterns are not entered.
void visible(const Scene& scene, const Items& list, std::vector<NodeId>& out) {
  for (const Item& item : list) {
    if (const auto* g = std::get_if<Group>(&item.kind)) {
      visible(scene, g->children, out);
    } else if (const auto* t = std::get_if<TextItem>(&item.kind)) {
      visible(scene, t->children, out);
    } else if (const auto* r = std::get_if<DrawRef>(&item.kind)) {
      const Draw& d = scene.draws[r->index];
      // A transform with determinant zero flattens the draw to a line or a point, so it does not
      // count as visible.
      if (!hidden(d) && d.transform.determinant() != 0) out.push_back(d.owner);
    }
  }
}

}  // namespace

// Paints a list with the target's corner at device (0, 0). Every charge is returned when its scope
// ends, so the caller's budget has its old value afterwards, on failure too.
R<void> Scene::paint_items(const Scene& scene, const std::vector<Item>& items, rs::Pixmap& target,
                           const Affine& transform, std::uint64_t& budget) {
  Painter painter{scene, budget, {}};
  return painter.items(items, target, transform, 0, 0);
}

// Creates a pixmap within the limits and paints the whole scene into it. The target itself is
// charged first, and layers and masks share what remains.
R<rs::Pixmap> Scene::rasterize(const Scene& scene, std::uint32_t width, std::uint32_t height,
                               const SvgLimits& limits, float scale, double offset_x, double offset_y,
                               float opacity) {
  if (!std::isfinite(scale) || !(scale > 0) || !std::isfinite(offset_x) || !std::isfinite(offset_y) ||
      !std::isfinite(opacity))
    return unexpected(invalid_geometry());
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Keeps the multiplication by 4 below within 64 bits. A size of 2^31 × 2^31 is 2^62 pixels, and
  // four times that would wrap to 0 and pass the byte limit.
  if (pixels > (std::uint64_t{1} << 62) - 1) return unexpected(out_of_memory());
  if (4 * pixels > limits.max_intermediate_bytes || width > limits.max_surface_side ||
      height > limits.max_surface_side || pixels > limits.max_surface_pixels)
    return unexpected(limit("max_surface_pixels"));
  auto target = rs::Pixmap::create(width, height);
  if (!target) return unexpected(out_of_memory());
  // Cannot go below zero, because the byte limit was checked against the same product above.
  std::uint64_t budget = limits.max_intermediate_bytes - 4 * pixels;
  // The transform [scale 0 0 scale −offset_x −offset_y], its whole-pixel part kept apart as the
  // target's place on the device.
  const double ix = std::floor(offset_x), iy = std::floor(offset_y);
  // An offset of 10.25 puts the target at device pixel 10 and leaves −0.25 in the matrix. Tiles
  // whose offsets differ by whole pixels therefore share one matrix and produce the same device
  // paths.
  const Affine m{scale, 0, 0, scale, -(offset_x - ix), -(offset_y - iy)};
  Painter painter{scene, budget, {}};
  if (auto r = painter.items(scene.items, *target, m, platform::saturating_cast<std::int64_t>(ix),
                             platform::saturating_cast<std::int64_t>(iy));
      !r)
    return unexpected(r.error());
  // Scales colour and alpha together, which keeps the pixels premultiplied: 200 at opacity 0.5
  // becomes 100. Negative opacity is raised to 0 and clears the picture; 1 or more leaves it as
  // painted.
  if (opacity < 1) {
    const double o = std::fmax(opacity, 0.0f);
    for (std::uint8_t& b : target->data()) {
      const double v = std::round(b * o);
      b = static_cast<std::uint8_t>(v >= 255 ? 255 : v);
    }
  }
  return std::move(*target);
}

std::optional<NodeId> Scene::pick_items(const Scene& scene, const std::vector<Item>& items, double x, double y) {
  return pick(scene, items, x, y);
}

std::vector<NodeId> Scene::visible_owners(const Scene& scene) {
  std::vector<NodeId> out;
  visible(scene, scene.items, out);
  return out;
}

// Records ------------------------------------------------------------------------------------

namespace {

// Heap bytes behind a string beyond the room inside it.
std::size_t heap_bytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// Counts capacity rather than size, since reserved room is held as well. The object itself is left
// to whoever contains it.
std::size_t heap_bytes(const Geometry& g) {
  return g.path.capacity() * sizeof(platform::geom::PathEl) +
         (g.command_ends ? g.command_ends->capacity() * sizeof(std::uint64_t) : 0);
}

std::size_t heap_bytes(const ClipPath& c) {
  std::size_t n = c.shapes.capacity() * sizeof(ClipShape);
  for (const ClipShape& s : c.shapes) n += heap_bytes(s.geometry);
  return n;
}

// Adds up a list and everything nested in groups and text items. A clip lies inside its group, so
// just its heap part is added, while a mask is a separate object and its own size counts too.
// Embedded scenes and text trees are not included.
std::size_t heap_bytes(const std::vector<Item>& items) {
  std::size_t n = items.capacity() * sizeof(Item);
  for (const Item& item : items) {
    if (const auto* g = std::get_if<Group>(&item.kind)) {
      if (g->clip) n += heap_bytes(*g->clip);
      if (g->mask) n += sizeof(MaskLayer) + heap_bytes(g->mask->region) + heap_bytes(g->mask->content);
      n += heap_bytes(g->children);
    } else if (const auto* t = std::get_if<TextItem>(&item.kind)) {
      n += heap_bytes(t->children);
    }
  }
  return n;
}

// What one node of a std::map or std::set costs besides its value: three links and a colour.
constexpr std::size_t tree_node = 4 * sizeof(void*);

}  // namespace

::ulvo::style::SharedStyle Draw::default_style() {
  // Owns nothing: the process-wide initial style outlives every draw.
  static const ::ulvo::style::SharedStyle initial(::ulvo::style::SharedStyle{}, &::ulvo::style::ComputedStyle::shared_default());
  return initial;
}

// An estimate built from capacities and element sizes, without allocator overhead. Pattern items
// and contexts are counted for each draw that refers to them.
std::size_t Scene::retained_bytes() const {
  std::size_t n = sizeof(Scene) + diagnostics.capacity() * sizeof(Diagnostic);
  for (const Diagnostic& d : diagnostics) n += heap_bytes(d.code) + heap_bytes(d.detail);
  n += draws.capacity() * sizeof(Draw);
  for (const Draw& d : draws) {
    n += d.geometry.heap_bytes() + heap_bytes(d.markers);
    if (d.pen) n += d.pen->stroke.dash_pattern.capacity() * sizeof(double);
    if (d.image) n += sizeof(images::ImagePaint);
    for (const auto* items : {&d.fill_pattern_items, &d.stroke_pattern_items})
      if (*items) n += sizeof(Items) + heap_bytes(**items);
    for (const auto* c : {&d.fill_pattern_context, &d.stroke_pattern_context})
      if (*c) n += sizeof(PatternContext) + heap_bytes((*c)->id);
  }
  n += heap_bytes(items);
  for (const auto& [node, g] : geometry)
    n += tree_node + sizeof(std::pair<const NodeId, NodeGeometry>) + g.draws.capacity() * sizeof(NodeGeometry::Run);
  n += (text_without_font.size() + text_missing_glyphs.size()) * (tree_node + sizeof(NodeId));
  return n;
}

bool operator==(const MaskLayer& a, const MaskLayer& b) {
  return a.region == b.region && a.content == b.content && a.mask == b.mask && a.luminance == b.luminance;
}

// Masks are compared by pointer first, which settles a shared mask and the case of two nulls.
// Contents are compared only when both exist, so a null is not dereferenced.
bool operator==(const Group& a, const Group& b) {
  if (a.clip != b.clip || a.children != b.children || a.opacity != b.opacity) return false;
  if (a.mask == b.mask) return true;
  return a.mask && b.mask && *a.mask == *b.mask;
}

// The pointer test spares a deep comparison when both items share one scene; otherwise the two
// scenes are compared in full, which can be costly.
bool operator==(const Embedded& a, const Embedded& b) {
  if (!(a.transform == b.transform) || a.owner != b.owner) return false;
  if (a.scene == b.scene) return true;
  return a.scene && b.scene && *a.scene == *b.scene;
}

bool operator==(const TextItem& a, const TextItem& b) {
  if (a.children != b.children) return false;
  if (a.tree == b.tree) return true;
  return a.tree && b.tree && *a.tree == *b.tree;
}

// Items are equal when they hold the same alternative and its values are equal.
bool operator==(const Item& a, const Item& b) { return a.kind == b.kind; }

// Styles are compared by pointer and then by value. The second step dereferences both, so each
// draw must have a style.
bool operator==(const Draw& a, const Draw& b) {
  return a.image == b.image && a.markers == b.markers && a.fill_pattern_context == b.fill_pattern_context && a.stroke_pattern_context == b.stroke_pattern_context &&
         a.geometry == b.geometry && a.pen == b.pen && a.ink == b.ink && a.transform == b.transform && (a.style == b.style || *a.style == *b.style) && a.fill_pattern_items == b.fill_pattern_items &&
         a.stroke_pattern_items == b.stroke_pattern_items && a.fill_paint == b.fill_paint &&
         a.stroke_paint == b.stroke_paint && a.owner == b.owner && a.shape == b.shape;
}

}  // namespace ulvo::svg::scene
