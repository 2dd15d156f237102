#include "fixtures.hpp"

namespace ulvo_shot {

Picture draw_shapes(float scale);

std::optional<Picture> draw_fixture(std::string_view name, float scale) {
  if (name == "shapes") return draw_shapes(scale);
  return std::nullopt;
}

std::string_view fixture_names() { return "shapes"; }

}  // namespace ulvo_shot
