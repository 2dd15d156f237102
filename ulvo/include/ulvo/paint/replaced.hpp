#pragma once
// Replaced content: decoded images, canvas-surface frames and SVG scenes fitted into a box's
// content box, clipped by its inner corners and drawn in tiles through the row rasteriser.
//
// Subtree painting calls these for a box at the end of its own painting (image, then canvas
// frame, then scene); until it exists, the caller hands in the few box values they read.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/raster2d/pixmap.hpp"
#include "ulvo/assets/image_store.hpp"
#include "ulvo/paint/painter.hpp"
#include "ulvo/style/values.hpp"
#include "ulvo/surfaces/canvas.hpp"

namespace ulvo::paint {

// The device rectangle of a CSS rectangle: each edge rounded half away from zero (saturating,
// NaN 0); a positive size keeps at least one pixel; a negative one gives an empty rectangle.
IntRect dev(const CssRect& rect, float scale);

// What replaced painting reads of a layout box.
struct ReplacedBox {
  CssRect border_box;
  std::array<float, 4> borders{};   // top, right, bottom, left
  std::array<float, 4> paddings{};  // top, right, bottom, left
  float radius = 0;                 // one radius for all corners
  DeviceOffset offset;              // device position = canvas position + offset

  // The border box less the borders and the paddings, never negative.
  CssRect content() const;
  // max(max(radius − max(top, left border), 0) − the largest padding, 0).
  float content_radius() const;
};

// The image fitted by object-fit into the content box, in tiles of 256 device pixels, nearest
// when pixelated and bilinear otherwise, at opacity o.
void paint_image(Painter& painter, const ReplacedBox& box, const assets::Image& image, style::visual::ObjectFit fit,
                 bool pixelated, const clip::Clip& clip, float opacity);

// The canvas-surface sampler: the latched frame through the resolved view at the device scale.
class SurfaceSampler final : public raster::Sampler {
 public:
  SurfaceSampler(const surfaces::view::ResolvedView& view, double scale, DeviceOffset offset,
                 const surfaces::pixels::BitmapFrame& frame, std::uint32_t opacity)
      : view_(view), scale_(scale), offset_(offset), frame_(frame), opacity_(opacity) {}
  raster::Pixel sample(std::int32_t x, std::int32_t y) const override;

 private:
  const surfaces::view::ResolvedView& view_;
  double scale_;
  DeviceOffset offset_;
  const surfaces::pixels::BitmapFrame& frame_;
  std::uint32_t opacity_;
};

// The canvas box's latched frame (nothing without one): sampled in software, or, in composition
// mode, a flush and a surface layer of the plan that the GPU samples.
void paint_surface(Painter& painter, const ReplacedBox& box, const surfaces::canvas::CanvasBox& canvas,
                   const clip::Clip& clip, float opacity);

// What scene painting needs of an SVG scene: a tile rasterised at a scale, its origin (the
// scene rectangle's device corner relative to the tile) and an opacity; none when a limit of
// the scene is exceeded.
class SceneTiles {
 public:
  virtual ~SceneTiles() = default;
  virtual std::optional<platform::raster2d::Pixmap> rasterize(std::uint32_t width, std::uint32_t height, float scale,
                                                              double origin_x, double origin_y,
                                                              float opacity) const = 0;
};

// A scene over the scene rectangle (CSS pixels) under the clip: tiles of 1024 device pixels,
// a failing one retried in tiles of 256, a failing small one dropped.
void paint_scene(Painter& painter, const SceneTiles& scene, const CssRect& rect, DeviceOffset offset,
                 const clip::Clip& clip, float opacity);

}  // namespace ulvo::paint
