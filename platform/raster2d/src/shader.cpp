/*
 * Builds shaders of four kinds: one colour, a linear or radial gradient, or an image pattern. The
 * gradient and pattern factories check their input first and give nullopt for what they refuse, so
 * shaders of these kinds start with a finite, invertible transform. Gradients that come down to
 * one colour become solid shaders. transformed() and with_opacity() return changed copies and
 * leave the original alone, and transformed() checks the combined transform again.
 */
#include "platform/raster2d/shader.hpp"

#include <cmath>

#include "blend.hpp"
#include "shade.hpp"

namespace platform::raster2d {
namespace {

bool finite_point(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite_color(const Color& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

bool invertible(const Transform& t) {
  // Worked out in double because a float product can vanish: a scale of 1e-30 on both axes has
  // determinant 1e-60, which float rounds to 0.
  const double det = double{t.a} * t.d - double{t.b} * t.c;
  return det != 0 && std::isfinite(det);
}

// Checks the stops and makes their positions non-decreasing within 0..1.
bool clean_stops(std::vector<GradientStop>& stops) {
  float previous = 0;
  for (GradientStop& s : stops) {
    // Tested before clamping, as min and max do not reliably filter out a NaN. Positions 0.5, 0.2,
    // 1.4 then become 0.5, 0.5, 1.
    if (!std::isfinite(s.position) || !finite_color(s.color)) return false;
    s.position = std::max(previous, std::min(std::max(s.position, 0.0f), 1.0f));
    previous = s.position;
  }
  return true;
}

}  // namespace

Shader Shader::solid(Color c) {
  Shader s;
  s.kind_ = Kind::Solid;
  s.color_ = c;
  return s;
}

std::optional<Shader> Shader::linear_gradient(Point start, Point end, std::vector<GradientStop> stops,
                                              SpreadMode spread, const Transform& transform) {
  if (stops.empty() || !finite_point(start) || !finite_point(end) || !transform.is_finite() || !clean_stops(stops))
    return std::nullopt;
  // Comes before the shortcuts to a solid colour, so a singular transform is refused even with a
  // single stop.
  if (!invertible(transform)) return std::nullopt;
  if (stops.size() == 1) return solid(stops.front().color);
  if (start == end) return solid(stops.back().color);
  Shader s;
  s.kind_ = Kind::Linear;
  s.start_ = start;
  s.end_ = end;
  s.stops_ = std::move(stops);
  s.spread_ = spread;
  s.transform_ = transform;
  return s;
}

std::optional<Shader> Shader::radial_gradient(Point start, float start_radius, Point end, float end_radius,
                                              std::vector<GradientStop> stops, SpreadMode spread,
                                              const Transform& transform) {
  if (stops.empty() || !finite_point(start) || !finite_point(end) || !std::isfinite(start_radius) || !std::isfinite(end_radius) ||
      !transform.is_finite() || !clean_stops(stops))
    return std::nullopt;
  if (start_radius < 0 || end_radius < 0 || !invertible(transform)) return std::nullopt;
  if (stops.size() == 1) return solid(stops.front().color);
  // Two zero radii collapse to the last stop's colour; with one of them positive the gradient
  // stays radial.
  if (end_radius == 0 && start_radius == 0) return solid(stops.back().color);
  Shader s;
  s.kind_ = Kind::Radial;
  s.start_ = start;
  s.end_ = end;
  s.r0_ = start_radius;
  s.r1_ = end_radius;
  s.stops_ = std::move(stops);
  s.spread_ = spread;
  s.transform_ = transform;
  return s;
}

std::optional<Shader> Shader::pattern(PixmapView image, SpreadMode spread, FilterQuality quality, float opacity,
                                      const Transform& transform) {
  if (image.data == nullptr || image.width == 0 || image.height == 0 || !transform.is_finite() ||
      !invertible(transform))
    return std::nullopt;
  Shader s;
  s.kind_ = Kind::Pattern;
  s.image_ = image;
  s.spread_ = spread;
  s.quality_ = quality;
  // Infinity counts as 0 here, like NaN, not as full opacity.
  s.opacity_ = std::isfinite(opacity) ? detail::clamp01(opacity) : 0.0f;
  s.transform_ = transform;
  return s;
}

Color Shader::solid_color() const { return {color_.r, color_.g, color_.b, color_.a * opacity_}; }

std::optional<Shader> Shader::transformed(const Transform& ts) const {
  Shader s = *this;
  s.transform_ = ts.then_after(transform_);
  // Two invertible transforms can still combine to an overflow or a zero determinant. A solid
  // colour does not depend on the transform, so it is never refused.
  if (kind_ != Kind::Solid && (!s.transform_.is_finite() || !invertible(s.transform_))) return std::nullopt;
  return s;
}

Shader Shader::with_opacity(float opacity) const {
  Shader s = *this;
  s.opacity_ = opacity_ * (std::isfinite(opacity) ? detail::clamp01(opacity) : 0.0f);
  return s;
}

bool operator==(const Shader& l, const Shader& r) {
  // Opacity is compared on its own: alpha 0.5 at opacity 1 differs from alpha 1 at opacity 0.5,
  // though solid_color() gives the same result.
  if (l.kind_ != r.kind_ || l.opacity_ != r.opacity_) return false;
  switch (l.kind_) {
    case Shader::Kind::Solid: return l.color_ == r.color_;
    case Shader::Kind::Linear:
    case Shader::Kind::Radial:
      if (l.stops_.size() != r.stops_.size()) return false;
      for (std::size_t i = 0; i < l.stops_.size(); ++i)
        if (l.stops_[i].position != r.stops_[i].position || l.stops_[i].color != r.stops_[i].color) return false;
      return l.start_ == r.start_ && l.end_ == r.end_ && l.r0_ == r.r0_ && l.r1_ == r.r1_ && l.spread_ == r.spread_ &&
             l.transform_ == r.transform_;
    case Shader::Kind::Pattern:
      // Compares the address of the pixels, not their values, so equal images in different buffers
      // are unequal.
      return l.image_.data == r.image_.data && l.image_.width == r.image_.width && l.image_.height == r.image_.height &&
             l.spread_ == r.spread_ && l.quality_ == r.quality_ && l.transform_ == r.transform_;
  }
  return false;
}

}  // namespace platform::raster2d
