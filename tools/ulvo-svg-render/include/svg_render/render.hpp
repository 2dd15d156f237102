#pragma once
// An SVG file drawn the way the framework draws an SVG root: the XML text loaded into a document
// (the test loader), cascaded, built into a scene at a viewport and rasterised, whole or in tiles.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/raster2d/pixmap.hpp"
#include "platform/support/result.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/svg/scene.hpp"

namespace svg_render {

struct Loaded {
  ulvo::document::Document document;
  ulvo::style::StyleMap styles;
  ulvo::svg::scene::Scene scene;
};

// What a scene may draw with: the registered fonts (none without a text system) and the images
// that image elements name.
struct Assets {
  ulvo::text::TextSystem* text_system = nullptr;
  ulvo::svg::scene::ImageAssets images;
};

// The scene of the document's root element at a viewport of width × height CSS pixels.
platform::Result<std::unique_ptr<Loaded>, std::string> load(std::string_view xml, double width, double height,
                                                            const Assets& assets = {});
// The same for a document already built.
platform::Result<std::unique_ptr<Loaded>, std::string> load_document(ulvo::document::Document document, double width,
                                                                     double height, const Assets& assets = {});

// Registers each font file with the text system.
platform::Result<void, std::string> add_fonts(ulvo::text::TextSystem& system, const std::vector<std::string>& files);
// Decodes an image file (PNG or JPEG) for the image assets.
platform::Result<std::shared_ptr<const ulvo::assets::Image>, std::string> read_image(const std::string& file);

// The document one node a line, children indented: elements as <name> with "svg:" before
// names in the SVG namespace and their attributes in order, text quoted; each with its node id.
std::string dump_document(const ulvo::document::Document& document);

// The scene painted at scale into ceil(width × scale) × ceil(height × scale) pixels; with a tile
// side, painted tile by tile (each through its own offset) and put together.
platform::Result<platform::raster2d::Pixmap, std::string> draw(const ulvo::svg::scene::Scene& scene, float scale,
                                                               std::uint32_t tile = 0);

// The diagnostics, one a line ("code detail node"), then the item tree.
std::string dump(const ulvo::svg::scene::Scene& scene);

// Premultiplied RGBA bytes as 0xAARRGGBB words.
std::vector<std::uint32_t> argb(const platform::raster2d::Pixmap& pixmap);

}  // namespace svg_render
