#pragma once
// Scenes of small SVG texts for the tests: loaded, cascaded and built at a viewport.
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "../svg_presentation_scope.hpp"
#include "svg_helpers.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/svg/scene.hpp"
#include "ulvo/svg/style.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace svg_scene_testing {

struct Built {
  ulvo::document::Document document;
  ulvo::style::StyleMap styles;
  ulvo::svg::scene::Scene scene;

  ulvo::document::NodeId id(std::string_view name) const { return *ulvo_testing::by_id(document, name); }
  // "code detail #id" (or "#node" with the node number when it has no id), in order.
  std::vector<std::string> diagnostics() const {
    std::vector<std::string> out;
    for (const auto& d : scene.diagnostics) {
      const auto a = document.attribute(d.node, "id");
      out.push_back(fmt::format("{} {} #{}", d.code, d.detail, a ? std::string(*a) : ulvo::document::to_string(d.node)));
    }
    return out;
  }
};

// The SVG presentation style installed for one test's scope.
using Presentation = svg_presentation_scope::Installed;

// body goes inside <svg xmlns=... id="root" width=w height=h>, built with image assets and a
// text system.
inline std::unique_ptr<Built> build_with(std::string_view body, const ulvo::svg::scene::ImageAssets& images,
                                         ulvo::text::TextSystem* text_system, double w = 100, double h = 100,
                                         const ulvo::svg::SvgLimits& limits = {}) {
  const Presentation presentation;
  const std::string xml =
      fmt::format(R"X(<svg xmlns="http://www.w3.org/2000/svg" id="root" width="{}" height="{}">{}</svg>)X", w, h, body);
  auto doc = ulvo_testing::xml_document(xml);
  if (!doc) return nullptr;
  auto out = std::make_unique<Built>(Built{std::move(*doc), {}, {}});
  ulvo::style::cascade::Cascade cascade;
  cascade.update_at(out->document, ulvo::style::cascade::CascadeInputs{}, 0, std::nullopt);
  out->styles = cascade.map();
  out->scene = ulvo::svg::scene::Scene::build_with_assets(out->document, out->styles, *out->document.root(), limits,
                                                          text_system, images, w, h);
  return out;
}

inline std::unique_ptr<Built> build(std::string_view body, double w = 100, double h = 100,
                                    const ulvo::svg::SvgLimits& limits = {}) {
  return build_with(body, {}, nullptr, w, h, limits);
}

}  // namespace svg_scene_testing
