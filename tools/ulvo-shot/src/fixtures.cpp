#include "fixtures.hpp"

namespace ulvo_shot {

Picture draw_shapes(float scale);
Picture draw_images(float scale);

std::optional<Picture> draw_fixture(std::string_view name, float scale) {
  if (name == "shapes") return draw_shapes(scale);
  if (name == "images") return draw_images(scale);
  return std::nullopt;
}

std::string_view fixture_names() { return "shapes, images, boxes, controls, shadows, text"; }

}  // namespace ulvo_shot
