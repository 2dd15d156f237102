#pragma once
// Per-pixel colours of a shader for one fill.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geom/affine.hpp"
#include "platform/raster2d/shader.hpp"

namespace platform::raster2d::detail {

// A shader made ready for one fill: the map from pixel centres back into shader space and the
// cleaned stops.
class Shading {
 public:
  // None when nothing can be painted (the combined transform cannot be inverted).
  static std::optional<Shading> make(const Shader& shader, const Transform& ts);
  // The premultiplied RGBA bytes of n pixels of row y starting at column x (device pixels).
  void row(std::int32_t x, std::int32_t y, std::int32_t n, std::uint8_t* out) const;

 private:
  void gradient_pixel(double t, bool valid, std::uint8_t* out) const;
  const Shader* shader_ = nullptr;
  geom::Affine inverse_;
  std::vector<float> positions_;
  std::vector<Color> colors_;
  std::uint32_t opacity_byte_ = 255;
};

struct ShaderAccess {
  static Shader::Kind kind(const Shader& s) { return s.kind_; }
  static const Color& color(const Shader& s) { return s.color_; }
  static Point start(const Shader& s) { return s.start_; }
  static Point end(const Shader& s) { return s.end_; }
  static float r0(const Shader& s) { return s.r0_; }
  static float r1(const Shader& s) { return s.r1_; }
  static const std::vector<GradientStop>& stops(const Shader& s) { return s.stops_; }
  static SpreadMode spread(const Shader& s) { return s.spread_; }
  static FilterQuality quality(const Shader& s) { return s.quality_; }
  static const PixmapView& image(const Shader& s) { return s.image_; }
  static float opacity(const Shader& s) { return s.opacity_; }
  static const Transform& transform(const Shader& s) { return s.transform_; }
};

}  // namespace platform::raster2d::detail
