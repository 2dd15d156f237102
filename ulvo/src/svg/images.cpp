// Image elements: the href checked and looked up among the image assets, the placement
// rectangle resolved and the image's pixel grid fitted into it.
#include <fmt/format.h>

#include "builder.hpp"
#include "ulvo/svg/assets.hpp"

namespace ulvo::svg::scene {

using platform::unexpected;

namespace images {
bool operator==(const ImagePaint& a, const ImagePaint& b) {
  return a.image == b.image && a.placement == b.placement;
}
}  // namespace images

R<std::optional<images::ImagePaint>> Builder::image_paint(NodeId node, NodeId owner, const Affine& m,
                                                          double font_size, double vw, double vh) {
  using Out = std::optional<images::ImagePaint>;
  if (!doc.node(node)) return unexpected(invalid_geometry());
  const auto href = doc.attribute(node, "href");
  if (!href) return unexpected(Error{"svg_invalid_value", "image href"});
  // Comes before the lookup, so a refused href is a hard error, while a valid one without an image
  // is only diagnosed.
  if (!assets::valid_key(*href)) return unexpected(Error{"svg_forbidden_url", "image href"});
  const auto found = images.find(*href);
  if (found == images.end() || !found->second) {
    diagnose(Error{"svg_missing_asset", "image href"}, owner);
    return Out{};
  }
  const auto& image = found->second;
  auto len = [&](std::string_view name, double base) {
    // An absent attribute reads as 0, so an image without a width or height ends at the size check
    // below and draws nothing.
    return geometry::length(attr(node, name, "0"), limits, base, font_size);
  };
  auto x = len("x", vw);
  if (!x) return unexpected(x.error());
  auto y = len("y", vh);
  if (!y) return unexpected(y.error());
  auto w = len("width", vw);
  if (!w) return unexpected(w.error());
  auto h = len("height", vh);
  if (!h) return unexpected(h.error());
  if (*w <= 0 || *h <= 0) return Out{};
  // The pixel grid plays the part of a viewBox. A 200 by 100 image in a 100 by 100 box under the
  // default alignment is scaled by 0.5 and moved down by 25.
  const std::string box = fmt::format("0 0 {} {}", image->width, image->height);
  const auto v = geometry::viewbox(box, attr(node, "preserveAspectRatio", "xMidYMid meet"), limits, *w, *h);
  if (!v) return unexpected(v.error());
  if (!*v) return Out{};
  // Applied from the right: pixels are fitted to the box size, moved to x and y, and then taken
  // through m.
  return Out{images::ImagePaint{image, m * Affine::translate(*x, *y) * **v}};
}

}  // namespace ulvo::svg::scene
