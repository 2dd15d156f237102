#pragma once
// A document from XML, host sheets and a cascade over them, for the cascade tests.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ulvo/style/cascade.hpp"
#include "ulvo/style/describe.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace cascade_helpers {

namespace cas = ulvo::style::cascade;
using ulvo::document::NodeId;

struct Page {
  ulvo::document::Document doc;
  std::vector<ulvo::css::StyleSheet> host;
  cas::Cascade cascade;
  cas::CascadeInputs inputs;
  std::optional<cas::Viewport> viewport = cas::Viewport{800, 600};
  std::size_t generation = 1;

  explicit Page(const std::string& xml, const std::vector<std::string>& host_sheets = {}) {
    auto built = ulvo_testing::xml_document(xml);
    if (!built) ADD_FAILURE() << built.error();
    if (built) doc = std::move(*built);
    for (const std::string& text : host_sheets) host.push_back(ulvo::css::StyleSheet::parse_mode(text, 0).sheet);
  }

  cas::StyleUpdate update() {
    inputs.host_sheets = host;
    return cascade.update_at(doc, inputs, generation, viewport);
  }

  NodeId id(const std::string& name) const {
    auto found = ulvo_testing::by_id(doc, name);
    if (!found) ADD_FAILURE() << "no element with id " << name;
    return found.value_or(NodeId{0});
  }

  // One field of an element's style as `describe` shows it, "unstyled" without a style.
  std::string field(const std::string& element, const std::string& name) const {
    const ulvo::style::ComputedStyle* style = cascade.map().get(id(element));
    if (!style) return "unstyled";
    for (const auto& [key, value] : ulvo::style::describe(*style, true)) {
      if (key == name) return value;
    }
    return "no field " + name;
  }

  // "code subject | message" for each diagnostic of the map, with its node's id attribute.
  std::vector<std::string> diagnostics() const {
    std::vector<std::string> out;
    for (const auto& d : cascade.map().diagnostics) {
      std::string where = "-";
      if (d.node.value != 0) {
        auto id = doc.attribute(d.node, "id");
        where = id ? std::string(*id) : std::to_string(d.node.value);
      }
      out.push_back(where + " " + std::to_string(d.code) + " " + d.subject + " | " + d.message);
    }
    return out;
  }

  std::string apply(const std::vector<ulvo::document::op::Op>& ops) {
    auto r = doc.apply(doc.revision(), ops);
    return r ? std::string() : r.error().display();
  }
};

}  // namespace cascade_helpers
