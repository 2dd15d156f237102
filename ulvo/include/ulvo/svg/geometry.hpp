#pragma once
// SVG geometry: path data, point lists, rectangles, circles and ellipses as paths in f64; their
// bounds, containment, length, transformation and the rasteriser's path; lengths, viewBox and
// transform lists. Every number read is bounded by the limits, so no input gives infinities,
// huge coordinates or unbounded work.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/geom/affine.hpp"
#include "platform/geom/path.hpp"
#include "platform/raster2d/path.hpp"
#include "platform/svgsyntax/syntax.hpp"
#include "platform/support/result.hpp"
#include "ulvo/svg/limits.hpp"

namespace ulvo::svg::geometry {

using platform::geom::Affine;
using platform::geom::BezPath;
using platform::geom::Point;

struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
  friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

struct Geometry {
  BezPath path;
  // For parsed path data: after each command that produced elements, the element count so far.
  std::optional<std::vector<std::uint64_t>> command_ends;

  friend bool operator==(const Geometry&, const Geometry&) = default;

  static platform::Result<Geometry, Error> parse(std::string_view data, const SvgLimits& limits);
  static platform::Result<Geometry, Error> polyline(std::string_view points, bool closed, const SvgLimits& limits);
  static Geometry rectangle(double x, double y, double width, double height, double rx, double ry);
  static Geometry circle(double cx, double cy, double r);
  static Geometry ellipse(double cx, double cy, double rx, double ry);

  bool empty() const { return path.empty(); }
  std::optional<Bounds> bounds() const;
  bool contains(bool even_odd, double x, double y) const;
  double path_length() const;
  Geometry transformed(const Affine& m) const;
  BezPath fill_path() const;
  std::optional<platform::raster2d::Path> to_raster_path() const;
};

// A path as a scene keeps it: one byte a verb and the points the verbs carry, as read (a line
// takes 17 bytes here against the 56 of a path element). Unpacked when it is painted or measured.
class PackedPath {
 public:
  PackedPath() = default;
  explicit PackedPath(const BezPath& path);

  BezPath unpacked() const;
  // unpacked().transformed(m), made in one step.
  BezPath transformed(const Affine& m) const;
  // Geometry{unpacked()}.bounds().
  std::optional<Bounds> bounds() const;
  // Every point of every element, in order.
  std::span<const Point> points() const { return points_; }
  bool empty() const { return verbs_.empty(); }
  std::size_t size() const { return verbs_.size(); }
  // The heap bytes held (for memory accounting).
  std::size_t heap_bytes() const;

  friend bool operator==(const PackedPath&, const PackedPath&) = default;

 private:
  std::vector<platform::geom::Verb> verbs_;
  std::vector<Point> points_;
};

using Length = platform::svgsyntax::Length;

// One length of the whole text in user units (em at font_size, ex at half of it, % of base).
platform::Result<double, Error> length(std::string_view text, const SvgLimits& limits, double percentage_base,
                                       double font_size);
platform::Result<double, Error> resolve_length(const Length& length, double percentage_base, double font_size,
                                               double max_number, double max_length);
// The viewBox mapping into a viewport; none when the viewBox or the viewport has a zero side.
platform::Result<std::optional<Affine>, Error> viewbox(std::string_view viewbox, std::string_view preserve,
                                                       const SvgLimits& limits, double viewport_width,
                                                       double viewport_height);
// The four numbers of a viewBox text (for the content viewport); none when it does not read.
std::optional<Bounds> viewbox_rect(std::string_view viewbox);
platform::Result<Affine, Error> transform(std::string_view text, const SvgLimits& limits);

inline platform::raster2d::Transform to_raster(const Affine& m) {
  return {static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
          static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
}

}  // namespace ulvo::svg::geometry
