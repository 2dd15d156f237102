#pragma once
// What a fill or stroke resolved to: the rasteriser's shader and an identity that tells two
// resolved paints apart. Gradients are shared between the draws of one build that resolve to
// the same one; equality compares the identities by value.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/geom/affine.hpp"
#include "platform/raster2d/shader.hpp"
#include "ulvo/document/ids.hpp"
#include "ulvo/svg/style.hpp"

namespace ulvo::svg::resources {

struct GradientKey {
  document::NodeId node;  // the element the paint referred to
  bool radial = false;
  double coords[5]{};  // linear: x1 y1 x2 y2 0; radial: cx cy r fx fy
  platform::geom::Affine transform;
  std::string spread;  // "pad", "reflect" or "repeat"
  std::vector<std::pair<double, std::uint32_t>> stops;  // offset, r | g << 8 | b << 16 | a << 24

  friend bool operator==(const GradientKey& a, const GradientKey& b);
};

struct ResolvedPaint {
  // A solid colour, or the gradient's key.
  std::variant<style::Color, std::shared_ptr<const GradientKey>> identity;
  std::shared_ptr<const platform::raster2d::Shader> shader;

  friend bool operator==(const ResolvedPaint& a, const ResolvedPaint& b);
};

// A resolved paint from a shader: a solid shader becomes a Solid identity (the key dropped),
// any other keeps the key.
ResolvedPaint resolved(platform::raster2d::Shader shader, std::shared_ptr<const GradientKey> key);

}  // namespace ulvo::svg::resources
