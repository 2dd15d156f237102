// The kit: theme attributes, the stylesheet's structure and parse, the ticks per theme and scheme,
// the icons and what `install` registers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ulvo/css/sheet.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo_kit/kit.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace kit_test {

namespace o = ulvo::document::op;
namespace cas = ulvo::style::cascade;
using ulvo::document::NodeId;

std::string ops_text(const std::vector<o::Op>& ops) {
  std::string out;
  for (const o::Op& op : ops) {
    const auto& set = std::get<o::SetAttribute>(op);
    out += (out.empty() ? "" : " ") + set.name + "=" + set.value;
  }
  return out;
}

TEST(Kit, ApplyTheme) {
  struct Case {
    const char* attributes;
    std::uint8_t theme;
    std::uint8_t scheme;
    const char* ops;
  };
  const std::vector<Case> cases = {
      {"", 0, 0, "data-theme=cupertino data-scheme=light"},
      {"data-theme='cupertino' data-scheme='light'", 0, 0, ""},
      {"data-theme='cupertino' data-scheme='light'", 1, 1, ""},
      {"data-theme='cupertino' data-scheme='light'", 2, 0, "data-theme=ios"},
      {"data-theme='cupertino' data-scheme='light'", 0, 2, "data-scheme=dark"},
      {"data-scheme='dark'", 3, 2, "data-theme=fluent"},
      {"data-theme='fluent'", 4, 1, "data-theme=adwaita data-scheme=light"},
      {"data-theme='Material' data-scheme='DARK'", 5, 2, "data-theme=material data-scheme=dark"},
      {"data-theme='' data-scheme=''", 5, 3, "data-theme=material data-scheme=light"},
  };
  for (const Case& c : cases) {
    auto doc = ulvo_testing::xml_document(std::string("<div ") + c.attributes + "/>");
    ASSERT_TRUE(doc) << doc.error();
    const auto ops = ulvo_kit::apply_theme(*doc, *doc->root(), c.theme, c.scheme);
    EXPECT_EQ(ops_text(ops), c.ops) << c.attributes << " " << int(c.theme) << "/" << int(c.scheme);
    // Applied, a second call has nothing left to do.
    ASSERT_TRUE(doc->apply(doc->revision(), ops));
    EXPECT_TRUE(ulvo_kit::apply_theme(*doc, *doc->root(), c.theme, c.scheme).empty());
  }
}

// The custom properties each block of the sheet declares, by its selector text.
std::map<std::string, std::set<std::string>> declared_by_block(std::string_view sheet) {
  std::map<std::string, std::set<std::string>> out;
  const std::string text(sheet);
  const std::regex block(R"(([^{}]+)\{([^{}]*)\})");
  const std::regex custom(R"((--kit-[a-z0-9-]+)\s*:)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
    std::string selector = (*it)[1];
    selector = std::regex_replace(selector, std::regex(R"(/\*[^*]*\*/)"), "");
    selector = std::regex_replace(selector, std::regex(R"(^\s+|\s+$)"), "");
    const std::string body = (*it)[2];
    for (auto d = std::sregex_iterator(body.begin(), body.end(), custom); d != std::sregex_iterator(); ++d) {
      out[selector].insert((*d)[1]);
    }
  }
  return out;
}

TEST(Kit, StylesheetParsesAndDeclaresEveryPropertyItUses) {
  const auto parsed = ulvo::css::StyleSheet::parse_mode(ulvo_kit::stylesheet(), 0);
  std::string problems;
  for (const auto& d : parsed.diagnostics) problems += "\n" + ulvo::style::display(d);
  EXPECT_EQ(problems, "");

  const std::string text(ulvo_kit::stylesheet());
  std::set<std::string> used;
  const std::regex var(R"(var\((--[a-z0-9-]+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), var); it != std::sregex_iterator(); ++it) {
    used.insert((*it)[1]);
  }
  const auto blocks = declared_by_block(text);
  std::set<std::string> all_declared;
  for (const auto& [selector, names] : blocks) all_declared.insert(names.begin(), names.end());
  EXPECT_EQ(all_declared, used) << "every declared property is used and every used one declared";
  EXPECT_EQ(used.size(), 364u);
  for (const auto& name : used) EXPECT_TRUE(name.starts_with("--kit-")) << name;

  const char* themes[] = {"cupertino", "ios", "fluent", "adwaita", "material"};
  for (const char* theme : themes) {
    const std::string base = std::string("[data-theme=") + theme + "]";
    ASSERT_TRUE(blocks.contains(base)) << base;
    EXPECT_EQ(blocks.at(base).size(), 181u) << base;
    for (const char* scheme : {"light", "dark"}) {
      const std::string colours = base + "[data-scheme=" + scheme + "]";
      const std::string forest = base + "[data-palette=forest][data-scheme=" + scheme + "]";
      ASSERT_TRUE(blocks.contains(colours)) << colours;
      EXPECT_EQ(blocks.at(colours).size(), 182u) << colours;
      EXPECT_EQ(blocks.at(forest), blocks.at(colours)) << forest;
      // The metric and colour blocks together declare every property but the ios wheel band.
      std::set<std::string> both = blocks.at(base);
      both.insert(blocks.at(colours).begin(), blocks.at(colours).end());
      for (const auto& name : used) {
        EXPECT_TRUE(name == "--kit-wheel-band-bg" || both.contains(name)) << colours << " lacks " << name;
      }
      // Scheme blocks never redeclare a metric.
      for (const auto& name : blocks.at(colours)) EXPECT_FALSE(blocks.at(base).contains(name)) << name;
    }
  }
  EXPECT_TRUE(blocks.at("[data-theme=ios][data-scheme=light] .wheel-group").contains("--kit-wheel-band-bg"));
  EXPECT_TRUE(blocks.at("[data-theme=ios][data-scheme=dark] .wheel-group").contains("--kit-wheel-band-bg"));
  // 27 blocks of custom properties, no at-rules.
  std::size_t custom_blocks = 0;
  for (const auto& [selector, names] : blocks) custom_blocks += names.empty() ? 0 : 1;
  EXPECT_EQ(custom_blocks, 27u);
  EXPECT_EQ(text.find('@'), std::string::npos);
}

struct Host final : ulvo_kit::KitHost {
  std::vector<std::string> images;
  std::vector<std::size_t> sheet_sizes;
  void add_image(std::string name, std::vector<std::uint8_t> bytes) override {
    images.push_back(name + ":" + std::to_string(bytes.size()));
  }
  std::vector<ulvo::style::StyleDiagnostic> add_stylesheet(std::string_view text) override {
    sheet_sizes.push_back(text.size());
    return {ulvo::style::StyleDiagnostic::make(NodeId{0}, "x", "handed back")};
  }
};

TEST(Kit, InstallRegistersTheIconsThenTheSheet) {
  Host host;
  const auto diagnostics = ulvo_kit::install(host);
  std::vector<std::string> expected;
  for (const auto& icon : ulvo_kit::icons()) expected.push_back(std::string(icon.name) + ":" + std::to_string(icon.png.size()));
  EXPECT_EQ(host.images, expected);
  EXPECT_EQ(expected.size(), 4u);
  EXPECT_EQ(host.images.front().substr(0, 15), "kit-tick-light:");
  EXPECT_EQ(host.sheet_sizes, std::vector<std::size_t>{ulvo_kit::stylesheet().size()});
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "handed back");
}

// Into the real renderer: the four images and the sheet each advance its resources, and a
// document showing an icon finds it (no image diagnostic, the white tick on black).
TEST(Kit, InstallsIntoTheRenderer) {
  ulvo::Renderer renderer;
  ulvo::resources::HostStyles alone;
  EXPECT_EQ(ulvo_kit::install(renderer), alone.append(ulvo_kit::stylesheet()));
  EXPECT_EQ(renderer.resource_generation(), 5u);
  const auto doc = ulvo_testing::xml_document(
                       "<div style=\"width: 24px; height: 24px; background-color: #000000\">"
                       "<img src=\"kit-tick-light\" style=\"display: block; width: 24px; height: 24px\"/></div>")
                       .value();
  const ulvo::RenderOutput frame = renderer.render(doc, 24, 24);
  for (const auto& d : frame.diagnostics) EXPECT_NE(d.code, ulvo::style::code::IMAGE) << ulvo::style::display(d);
  EXPECT_TRUE(std::any_of(frame.pixels.begin(), frame.pixels.end(),
                          [](std::uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; }));
}

// The pixels of an 8-bit RGBA PNG without interlacing, filter type 0 on every row (as the icon
// generator writes them).
std::vector<std::uint8_t> rgba(std::span<const std::uint8_t> png, std::uint32_t& width, std::uint32_t& height) {
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 | png[at + 3];
  };
  width = be32(16);
  height = be32(20);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // RGBA
  std::vector<std::uint8_t> compressed;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = be32(at);
    if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT") {
      compressed.insert(compressed.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    }
    at += 12 + length;
  }
  std::vector<std::uint8_t> raw((width * 4 + 1) * height);
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, compressed.data(), compressed.size()), Z_OK);
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < height; ++y) {
    EXPECT_EQ(raw[y * (width * 4 + 1)], 0);
    out.insert(out.end(), raw.begin() + y * (width * 4 + 1) + 1, raw.begin() + (y + 1) * (width * 4 + 1));
  }
  return out;
}

TEST(Kit, IconsAreOneColourOnTransparentGround) {
  const std::map<std::string, std::array<int, 3>> colour = {
      {"kit-tick-light", {255, 255, 255}}, {"kit-tick-dark", {20, 20, 24}},
      {"kit-chevron-light", {255, 255, 255}}, {"kit-chevron-dark", {20, 20, 24}}};
  for (const auto& icon : ulvo_kit::icons()) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const auto pixels = rgba(icon.png, width, height);
    EXPECT_EQ(width, 24u);
    EXPECT_EQ(height, 24u);
    std::size_t opaque = 0;
    std::size_t partial = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
      const int a = pixels[i + 3];
      if (a == 0) continue;
      (a == 255 ? opaque : partial) += 1;
      const auto& want = colour.at(std::string(icon.name));
      EXPECT_EQ((std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]}), want) << icon.name;
    }
    EXPECT_GT(opaque, 10u) << icon.name;
    EXPECT_GT(partial, 10u) << icon.name << " has anti-aliased edges";
  }
}

// A checked kit checkbox inside a themed root, with both ticks.
std::string shown_tick(const char* theme, const char* scheme, bool checked = true) {
  const std::string xml = std::string("<div data-theme='") + theme + "' data-scheme='" + scheme + "'>" +
                          "<label class='check" + (checked ? " check--on" : "") + "'><span class='check__box'>" +
                          "<img id='light' class='check__tick check__tick--light' src='kit-tick-light'/>" +
                          "<img id='dark' class='check__tick check__tick--dark' src='kit-tick-dark'/>" +
                          "</span></label></div>";
  auto doc = ulvo_testing::xml_document(xml);
  EXPECT_TRUE(doc);
  ulvo::resources::HostStyles host;
  EXPECT_TRUE(host.append(ulvo_kit::stylesheet()).empty());
  cas::Cascade cascade;
  cas::CascadeInputs inputs;
  inputs.host_sheets = host.sheets;
  cascade.update_at(*doc, inputs, 1, cas::Viewport{800, 600});
  EXPECT_TRUE(cascade.map().diagnostics.empty()) << ulvo::style::display(cascade.map().diagnostics.front());
  auto display = [&](const char* id) {
    return cascade.map().get(*ulvo_testing::by_id(*doc, id))->display == ulvo::style::Display::None;
  };
  std::string out;
  if (!display("light")) out += "light";
  if (!display("dark")) out += "dark";
  return out.empty() ? "none" : out;
}

TEST(Kit, OneTickShowsOnACheckedBox) {
  EXPECT_EQ(shown_tick("fluent", "dark"), "dark");
  EXPECT_EQ(shown_tick("material", "dark"), "dark");
  EXPECT_EQ(shown_tick("cupertino", "dark"), "light");
  EXPECT_EQ(shown_tick("ios", "dark"), "light");
  EXPECT_EQ(shown_tick("adwaita", "dark"), "light");
  EXPECT_EQ(shown_tick("fluent", "light"), "light");
  EXPECT_EQ(shown_tick("fluent", "dark", false), "none");
}

TEST(Kit, ThemesLookApart) {
  // The root picks up each theme's own body size and colours.
  std::set<std::string> looks;
  for (const char* theme : {"cupertino", "ios", "fluent", "adwaita", "material"}) {
    for (const char* scheme : {"light", "dark"}) {
      auto doc = ulvo_testing::xml_document(std::string("<div id='r' data-theme='") + theme + "' data-scheme='" + scheme +
                                            "'><button id='b' class='btn btn--primary'>OK</button></div>");
      ulvo::resources::HostStyles host;
      host.append(ulvo_kit::stylesheet());
      cas::Cascade cascade;
      cas::CascadeInputs inputs;
      inputs.host_sheets = host.sheets;
      cascade.update_at(*doc, inputs, 1, cas::Viewport{800, 600});
      const auto* root = cascade.map().get(*ulvo_testing::by_id(*doc, "r"));
      const auto* button = cascade.map().get(*ulvo_testing::by_id(*doc, "b"));
      ASSERT_TRUE(root && button);
      EXPECT_NE(root->background_color, ulvo::style::Color::transparent()) << theme;
      EXPECT_NE(button->background_color, root->background_color) << theme;
      looks.insert(std::to_string(root->font_size) + "/" + std::to_string(root->background_color.r) + "/" +
                   std::to_string(button->background_color.r) + "," + std::to_string(button->background_color.g) + "/" +
                   std::to_string(button->border_radius));
    }
  }
  EXPECT_EQ(looks.size(), 10u);
}

}  // namespace kit_test
