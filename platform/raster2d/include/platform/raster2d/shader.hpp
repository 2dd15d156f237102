#pragma once
// What a fill paints with: a solid colour, a linear or two-point conical gradient, or an image
// pattern.
//
// Rules fixed here (the callers' specifications leave them open):
// - A gradient with no stop, or with a value that is not finite (a point, a radius, a stop, a
//   transform coefficient), gives no shader: nothing is painted. So does a transform that
//   cannot be inverted.
// - A gradient with one stop is that stop's colour, solid.
// - A linear gradient whose start equals its end, and a radial gradient whose end radius is 0
//   (with its start radius 0 too), is the last stop's colour, solid.
// - Stop positions are clamped to 0..1 and raised to the previous stop's position, so they
//   never decrease. At t exactly on a position shared by several stops the last of them holds.
// - Colours are interpolated between stops with straight (not premultiplied) channels, then
//   premultiplied.
// - The two-point conical gradient paints the circles (1 − t)·start + t·end with radius
//   (1 − t)·r0 + t·r1 for the greatest t whose radius is not negative; where no such circle
//   passes through a point (a focus outside the end circle leaves a cone), nothing is painted
//   there. This is the canvas and SVG 2 rule; the SVG 1.1 rule of moving the focus onto the
//   circle is not applied.
// - Patterns sample premultiplied pixels at pixel centres mapped into the image: nearest takes
//   the pixel under the point; bilinear is the 16.16 filter: with tx = u − 0.5, fx = floor(tx),
//   wx = round((tx − fx) · 65536) (likewise y), each byte is
//   (p00·(65536 − wx)(65536 − wy) + p10·wx(65536 − wy) + p01·(65536 − wx)wy + p11·wx·wy + 2^31)
//   >> 32, the neighbours chosen by the spread mode (pad clamps u − 0.5 to [−1, width] first).
//   A pattern's opacity is clamped to 0..1 (not finite: 0) and scales every channel as
//   (c · round(opacity · 255) + 127) / 255.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/raster2d/path.hpp"
#include "platform/raster2d/pixmap.hpp"

namespace platform::raster2d {
namespace detail {
struct ShaderAccess;
}

struct GradientStop {
  float position = 0;
  Color color;
};

enum class SpreadMode : std::uint8_t { Pad, Reflect, Repeat };
enum class FilterQuality : std::uint8_t { Nearest, Bilinear };

class Shader {
 public:
  enum class Kind : std::uint8_t { Solid, Linear, Radial, Pattern };

  static Shader solid(Color c);
  static std::optional<Shader> linear_gradient(Point start, Point end, std::vector<GradientStop> stops,
                                               SpreadMode spread, const Transform& transform);
  // The two-point conical gradient from the circle (start, start_radius) to (end, end_radius).
  static std::optional<Shader> radial_gradient(Point start, float start_radius, Point end, float end_radius,
                                               std::vector<GradientStop> stops, SpreadMode spread,
                                               const Transform& transform);
  // The image in its own pixel coordinates, placed by transform. The pixels are borrowed: they
  // must outlive every fill with this shader.
  static std::optional<Shader> pattern(PixmapView image, SpreadMode spread, FilterQuality quality, float opacity,
                                       const Transform& transform);

  Kind kind() const { return kind_; }
  // The colour of a solid shader, with its opacity applied to alpha.
  Color solid_color() const;
  // The same shader placed by ts after its own transform.
  std::optional<Shader> transformed(const Transform& ts) const;
  // The same shader with its alpha further multiplied by opacity (clamped to 0..1).
  Shader with_opacity(float opacity) const;
  friend bool operator==(const Shader&, const Shader&);

 private:
  friend struct detail::ShaderAccess;
  Kind kind_ = Kind::Solid;
  Color color_;
  Point start_, end_;
  float r0_ = 0, r1_ = 0;
  std::vector<GradientStop> stops_;
  SpreadMode spread_ = SpreadMode::Pad;
  FilterQuality quality_ = FilterQuality::Nearest;
  PixmapView image_;
  float opacity_ = 1;
  Transform transform_;
};

}  // namespace platform::raster2d
