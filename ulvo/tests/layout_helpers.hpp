/*
 * Carries a test from an XML string to a first-pass tree. The constructor parses the document and
 * keeps the sheet and font, `layout()` runs the cascade and stores the result in `base`, and the
 * lookups by id read from there, so `box` and `rect` need a `layout()` first while `id` doesn't.
 * Problems are recorded as test failures and a fallback value is returned, so the test runs on.
 */
#pragma once
// A document from XML laid out by the first pass: host sheets, the embedded Noto Sans (or no
// fonts), an optional image store and a viewport.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/support/fs.hpp"
#include "ulvo/assets/image_store.hpp"
#include "ulvo/css/sheet.hpp"
#include "ulvo/layout/base.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace layout_helpers {

using ulvo::document::NodeId;
using ulvo::layout::Rect;

inline std::vector<std::uint8_t> read(const std::string& path) {
  auto bytes = platform::fs::read_file(path, 64u << 20);
  EXPECT_TRUE(bytes) << path;
  return bytes ? std::move(*bytes) : platform::Bytes{};
}

struct Page {
  ulvo::document::Document doc;
  ulvo::resources::HostStyles host;
  // Null when the page is built with `fonts` false; tests that dereference it need the default.
  std::unique_ptr<ulvo::text::TextSystem> text;
  ulvo::assets::ImageStore images;
  ulvo::style::cascade::Cascade cascade;
  ulvo::layout::base::BaseLayout base;

  // `fonts`: register the embedded Noto Sans regular face.
  explicit Page(const std::string& xml, const std::string& sheet = "", bool fonts = true) {
    auto built = ulvo_testing::xml_document(xml);
    if (!built) ADD_FAILURE() << built.error();
    if (built) doc = std::move(*built);
    if (!sheet.empty()) host.append(sheet);
    if (fonts) {
      text = std::make_unique<ulvo::text::TextSystem>();
      EXPECT_TRUE(text->add_font(read(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf")));
    }
  }

  // The returned reference points into `base`, which the next call overwrites.
  const ulvo::layout::LayoutTree& layout(float width = 800, float height = 600,
                                         const ulvo::layout::IdMap<bool>& details_open = {}) {
    ulvo::style::cascade::CascadeInputs inputs;
    inputs.host_sheets = host.sheets;
    if (text) {
      inputs.fonts = text.get();
      cascade.set_font_bindings(text->bindings());
    }
    // The cascade has to be updated before the base is built, since `build_base` reads its map.
    cascade.update_at(doc, inputs, 1, ulvo::style::cascade::Viewport{width, height});
    base = ulvo::layout::base::build_base(doc, cascade.map(), text.get(), details_open, &images, width, height);
    return base.tree;
  }

  NodeId id(const std::string& name) const {
    auto found = ulvo_testing::by_id(doc, name);
    if (!found) ADD_FAILURE() << "no element with id " << name;
    return found.value_or(NodeId{0});
  }
  // Null when the element got no box.
  const ulvo::layout::LayoutBox* box(const std::string& name) const { return base.tree.get(id(name)); }
  Rect rect(const std::string& name) const {
    const auto* b = box(name);
    if (!b) ADD_FAILURE() << "no box for " << name;
    // A negative size can't be mistaken for a laid out box.
    return b ? b->rect : Rect{-1, -1, -1, -1};
  }
};

// `std::to_string` prints six decimals, so rects that differ by less than that give the same
// string.
inline std::string show(const Rect& r) {
  return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " + std::to_string(r.height);
}

}  // namespace layout_helpers
