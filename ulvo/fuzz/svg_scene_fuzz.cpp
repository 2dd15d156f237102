// Whole SVG documents through the cascade, the scene build and a small rasterisation: no crash,
// the limits hold (draws, pattern cells, a limit error leaves an empty scene) and the picture
// comes back or a limit error does.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ulvo/style/cascade.hpp"
#include "ulvo/svg/scene.hpp"
#include "ulvo/svg/style.hpp"
#include "ulvo_testing/xml_doc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  ulvo::svg::style::install();
  const std::string xml = std::string(R"X(<svg xmlns="http://www.w3.org/2000/svg">)X") +
                          std::string(reinterpret_cast<const char*>(data), size) + "</svg>";
  auto doc = ulvo_testing::xml_document(xml);
  if (!doc) return 0;
  ulvo::style::cascade::Cascade cascade;
  cascade.update_at(*doc, ulvo::style::cascade::CascadeInputs{}, 0, std::nullopt);
  ulvo::svg::SvgLimits limits;
  limits.max_nodes = 2000;
  limits.max_instances_and_draw_records = 500;
  limits.max_pattern_cells = 256;
  limits.max_subdivisions = 20000;
  limits.max_intermediate_bytes = 1 << 20;
  const auto root = *doc->root();
  const auto scene =
      ulvo::svg::scene::Scene::build_with_assets(*doc, cascade.map(), root, limits, nullptr, {}, 64, 64);
  if (scene.draws.size() > limits.max_instances_and_draw_records) std::abort();
  for (const auto& d : scene.diagnostics) {
    if (d.code == "svg_limit_exceeded" && (!scene.items.empty() || !scene.draws.empty())) std::abort();
  }
  const auto pixmap = ulvo::svg::scene::Scene::rasterize(scene, 32, 32, limits, 0.5f, 0, 0, 1);
  if (!pixmap && std::string(pixmap.error().code) != "svg_limit_exceeded") std::abort();
  (void)ulvo::svg::scene::Scene::pick_items(scene, scene.items, 10, 10);
  (void)ulvo::svg::scene::Scene::visible_owners(scene);
  return 0;
}
