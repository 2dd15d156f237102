#pragma once
// SVG image assets (separate documents shown by img elements) and the sizing of SVG roots.
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/boxlayout/style.hpp"
#include "ulvo/svg/scene.hpp"

namespace ulvo::svg::assets {

struct AssetInfo {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> ratio;  // width divided by height

  // The intrinsic size: given sides, else the other from the ratio, else 300 × 150 rules.
  std::pair<float, float> size() const;
};

struct SvgAsset {
  document::Document document;
  AssetInfo info;
  scene::ImageAssets images;
  document::NodeId root;
  SvgLimits limits;

  // The asset's scene fitted into a box: cascaded on its own, built at the fitted viewport,
  // embedded in a group clipped to the fitted rectangle, diagnostics given to the owner.
  scene::Scene scene(document::NodeId owner, ::ulvo::style::visual::ObjectFit fit,
                     ::ulvo::text::TextSystem* text_system, double box_width, double box_height) const;
};

// A plain image store key: not empty, no surrounding whitespace, no '#', ':' or '\', no
// control character.
bool valid_key(std::string_view text);

}  // namespace ulvo::svg::assets

namespace ulvo::svg {

// The intrinsic size of an SVG root from its width, height and viewBox attributes, and the
// engine style's sizes and aspect ratio preset from them.
std::pair<float, float> size_root(const document::Node& node, const ::ulvo::style::ComputedStyle& style,
                                  platform::boxlayout::Style& engine);

}  // namespace ulvo::svg
