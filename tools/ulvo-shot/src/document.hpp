#pragma once
// A document (XML) with host stylesheets and fonts, laid out at a viewport and painted.
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "fixtures.hpp"

namespace ulvo_shot {

struct DocumentJob {
  std::string document;
  std::vector<std::string> sheets;
  std::vector<std::string> fonts;
  float width = 800;  // viewport, CSS pixels
  float height = 600;
  float scale = 1;
};

tl::expected<Picture, std::string> draw_document(const DocumentJob& job);

}  // namespace ulvo_shot
