/*
 * Paints replaced content, namely images, canvas surfaces and vector scenes, into a box's content
 * area. Each kind is placed in device pixels before the box's offset is applied, and the offset is
 * subtracted when drawing to the canvas or added to bring the clip back into that space. Images
 * and scenes are rendered tile by tile into temporary pixmaps and composited as premultiplied
 * layers. Surfaces are instead either given to the painter's builder or sampled pixel by pixel.
 */
#include "ulvo/paint/replaced.hpp"

#include <algorithm>
#include <cmath>

#include "platform/raster2d/draw.hpp"
#include "platform/raster2d/shader.hpp"
#include "platform/support/numeric.hpp"
#include "ulvo/paint/sink.hpp"

namespace ulvo::paint {
namespace {

namespace r2d = platform::raster2d;

IntRect shifted(const IntRect& r, std::int32_t dx, std::int32_t dy) {
  return {platform::saturating_add(r.x0, dx), platform::saturating_add(r.y0, dy), platform::saturating_add(r.x1, dx),
          platform::saturating_add(r.y1, dy)};
}

// floor of the near edges, ceiling of the far ones.
template <class F>
IntRect outward(F x, F y, F w, F h, F scale) {
  return {platform::saturating_floor<std::int32_t>(x * scale), platform::saturating_floor<std::int32_t>(y * scale),
          platform::saturating_ceil<std::int32_t>((x + w) * scale),
          platform::saturating_ceil<std::int32_t>((y + h) * scale)};
}

// Infinity and NaN both count as 0, so a broken opacity hides the content.
float unit_opacity(float o) { return std::isfinite(o) ? std::clamp(o, 0.0f, 1.0f) : 0.0f; }

std::uint32_t tile_width(const IntRect& t) { return static_cast<std::uint32_t>(std::int64_t{t.x1} - t.x0); }
std::uint32_t tile_height(const IntRect& t) { return static_cast<std::uint32_t>(std::int64_t{t.y1} - t.y0); }

}  // namespace

// Rounds the edges rather than the size, so boxes that share an edge value meet without a gap. A
// positive size keeps at least one pixel: x 10 with width 0.3 at scale 1 becomes 10 to 11.
IntRect dev(const CssRect& r, float scale) {
  IntRect out{platform::saturating_round<std::int32_t>(r.x * scale), platform::saturating_round<std::int32_t>(r.y * scale),
              platform::saturating_round<std::int32_t>((r.x + r.width) * scale),
              platform::saturating_round<std::int32_t>((r.y + r.height) * scale)};
  if (r.width > 0 && out.x1 <= out.x0) out.x1 = platform::saturating_add(out.x0, 1);
  if (r.height > 0 && out.y1 <= out.y0) out.y1 = platform::saturating_add(out.y0, 1);
  // A negative size collapses to an empty rect instead of an inverted one.
  out.x1 = std::max(out.x1, out.x0);
  out.y1 = std::max(out.y1, out.y0);
  return out;
}

// Borders come off first and then paddings, stopping at 0 each time; both arrays run top, right,
// bottom, left.
CssRect ReplacedBox::content() const {
  const auto [bt, br, bb, bl] = borders;
  const auto [pt, pr, pb, pl] = paddings;
  const float w = std::max(std::max(border_box.width - bl - br, 0.0f) - pl - pr, 0.0f);
  const float h = std::max(std::max(border_box.height - bt - bb, 0.0f) - pt - pb, 0.0f);
  return {border_box.x + bl + pl, border_box.y + bt + pt, w, h};
}

// Takes off the larger of the top and left borders, then the largest padding: radius 12 with
// borders of 2 and paddings of 4 leaves 6.
float ReplacedBox::content_radius() const {
  const float largest = std::max({paddings[0], paddings[1], paddings[2], paddings[3]});
  return std::max(std::max(radius - std::max(borders[0], borders[3]), 0.0f) - largest, 0.0f);
}

void paint_image(Painter& painter, const ReplacedBox& box, const assets::Image& image, style::visual::ObjectFit fit,
                 bool pixelated, const clip::Clip& clip, float opacity) {
  using style::visual::ObjectFit;
  const CssRect c = box.content();
  if (!(c.width > 0 && c.height > 0) || image.width == 0 || image.height == 0) return;
  const float iw = static_cast<float>(image.width), ih = static_cast<float>(image.height);
  CssRect d = c;
  if (fit != ObjectFit::Fill) {
    // Contain takes the smaller ratio and the other fits the larger. A 200 by 100 image in a 100
    // by 100 box is drawn 100 by 50, moved down 25, for Contain, and 200 by 100, starting 50 to
    // the left, for Cover.
    const float s = fit == ObjectFit::Contain ? std::min(c.width / iw, c.height / ih) : std::max(c.width / iw, c.height / ih);
    d.width = iw * s;
    d.height = ih * s;
    d.x = c.x + (c.width - d.width) * 0.5f;
    d.y = c.y + (c.height - d.height) * 0.5f;
  }
  const float scale = painter.scale;
  const float radius = box.content_radius();
  clip::Clip inner = clip;
  // Cover can spill out of the content box and so needs the extra clip; other fits need it only
  // for rounded corners.
  if (radius > 0 || fit == ObjectFit::Cover) {
    inner = clip::Clip::child(clip, shifted(dev(c, scale), -box.offset.x, -box.offset.y), painter.masks, radius * scale);
  }
  const IntRect area = outward(d.x, d.y, d.width, d.height, scale);
  const IntRect region = shifted(inner.rect, box.offset.x, box.offset.y);
  const r2d::PixmapView pixels{image.pixels.data(), image.width, image.height};
  const float o = unit_opacity(opacity);
  for (const IntRect& t : raster::tiles_with_size(area, region, 256)) {
    auto pixmap = r2d::Pixmap::create(tile_width(t), tile_height(t));
    if (!pixmap) continue;
    // Measured from the tile's own corner, with the fraction kept, so that neighbouring tiles
    // sample the image as one continuous picture.
    const float x = d.x * scale - static_cast<float>(t.x0), y = d.y * scale - static_cast<float>(t.y0);
    const float w = d.width * scale, h = d.height * scale;
    const auto shader = r2d::Shader::pattern(
        pixels, r2d::SpreadMode::Pad, pixelated ? r2d::FilterQuality::Nearest : r2d::FilterQuality::Bilinear, o,
        r2d::Transform::translate(x, y).then_after(r2d::Transform::scale(w / iw, h / ih)));
    // Pad repeats the image's edge pixels outwards, so the path is what stops the drawing at the
    // image's rectangle.
    const auto path = r2d::PathBuilder::from_rect({x, y, x + w, y + h});
    if (!shader || !path) continue;
    r2d::fill_path(*pixmap, *path, *shader, r2d::FillRule::NonZero, r2d::Transform::identity());
    raster::composite_layer(painter.canvas, inner, t.x0 - box.offset.x, t.y0 - box.offset.y, pixmap->width(),
                            pixmap->height(), pixmap->data());
  }
}

raster::Pixel SurfaceSampler::sample(std::int32_t x, std::int32_t y) const {
  if (!view_.mapping) return 0;
  const auto& m = *view_.mapping;
  // Takes the pixel's centre, adds the box offset, goes back to CSS units and then maps into the
  // frame.
  const double fx = m.e + m.a * (static_cast<double>(x) + offset_.x + 0.5) / scale_;
  const double fy = m.f + m.d * (static_cast<double>(y) + offset_.y + 0.5) / scale_;
  if (!std::isfinite(fx) || !std::isfinite(fy)) return 0;
  // The source rectangle is half open, and positions outside it come out fully transparent.
  if (fx < view_.sx || fx >= view_.sx + view_.sw || fy < view_.sy || fy >= view_.sy + view_.sh) return 0;
  const auto p = frame_.sample(view_.view.smooth, fx, fy);
  PEL_ASSERT(p.has_value());
  raster::Pixel out = 0;
  // Scales all four bytes alike, which keeps the pixel premultiplied: 200 at opacity 128 becomes
  // 100.
  for (int shift = 0; shift < 32; shift += 8) out |= ((*p >> shift & 255) * opacity_ + 127) / 255 << shift;
  return out;
}

void paint_surface(Painter& painter, const ReplacedBox& box, const surfaces::canvas::CanvasBox& canvas,
                   const clip::Clip& clip, float opacity) {
  if (!canvas.frame) return;
  const CssRect c = box.content();
  if (!(c.width > 0 && c.height > 0)) return;
  const auto& f = canvas.frame->data();
  const auto resolved = surfaces::view::resolve(canvas.view, f.width, f.height, c.x, c.y, c.width, c.height);
  if (!resolved || !resolved->draws()) return;
  const clip::Clip inner = clip::Clip::child(clip, shifted(dev(c, painter.scale), -box.offset.x, -box.offset.y),
                                             painter.masks, box.content_radius() * painter.scale);
  const double s = painter.scale;
  const IntRect target =
      shifted(outward(resolved->dx, resolved->dy, resolved->dw, resolved->dh, s), -box.offset.x, -box.offset.y);
  const float o = std::isfinite(opacity) ? opacity : 0.0f;
  // Opacity becomes a byte here: 0.5 gives 128, and values above 1 are held at 255.
  const std::uint32_t byte = std::min<std::uint32_t>(platform::saturating_round<std::uint32_t>(o * 255.0f), 255);
  if (painter.builder) {
    // Flushed first so that what was painted earlier keeps its place before the surface.
    painter.builder->flush(painter.canvas);
    painter.builder->surface(canvas.frame->shared(), *resolved, resolved->view.smooth, inner, target, box.offset.x,
                             box.offset.y, s, static_cast<std::uint8_t>(byte));
    return;
  }
  const SurfaceSampler sampler(*resolved, s, box.offset, *canvas.frame, byte);
  raster::composite_sampled(painter.canvas, inner, target, sampler);
}

// Starts with tiles of up to 1024 pixels and uses the list as a stack. A tile that can't be
// rasterized is split into pieces of at most 256, and a piece that fails too is dropped, so the
// loop ends. Tiles don't overlap, so their order doesn't change the result.
void paint_scene(Painter& painter, const SceneTiles& scene, const CssRect& rect, DeviceOffset offset,
                 const clip::Clip& clip, float opacity) {
  const float scale = painter.scale;
  const IntRect area = outward(rect.x, rect.y, rect.width, rect.height, scale);
  const IntRect region = shifted(clip.rect, offset.x, offset.y);
  std::vector<IntRect> work = raster::tiles_with_size(area, region, 1024);
  while (!work.empty()) {
    const IntRect t = work.back();
    work.pop_back();
    auto pixmap = scene.rasterize(tile_width(t), tile_height(t), scale, t.x0 - static_cast<double>(rect.x) * scale,
                                  t.y0 - static_cast<double>(rect.y) * scale, opacity);
    if (pixmap) {
      raster::composite_layer(painter.canvas, clip, t.x0 - offset.x, t.y0 - offset.y, pixmap->width(),
                              pixmap->height(), pixmap->data());
    } else if (tile_width(t) > 256 || tile_height(t) > 256) {
      // Cut against the region again, so only the pieces that can show are retried.
      const auto pieces = raster::tiles_with_size(t, region, 256);
      work.insert(work.end(), pieces.begin(), pieces.end());
    }
  }
}

}  // namespace ulvo::paint
