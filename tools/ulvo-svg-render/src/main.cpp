// ulvo-svg-render FILE.svg --size WxH --scale S -o out.png [--tile N] [--dump]
//
// Draws an SVG file as the framework draws an SVG root of that size, and writes the picture as
// a PNG; --dump prints the scene's diagnostics and item tree.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "platform/support/fs.hpp"
#include "svg_render/render.hpp"
#include "tools_support/png.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Draw an SVG file through the framework's SVG scene"};
  std::string file, size = "300x150", output;
  float scale = 1;
  std::uint32_t tile = 0;
  bool dump = false;
  app.add_option("file", file, "the SVG file")->required();
  app.add_option("--size", size, "the viewport, WIDTHxHEIGHT in CSS pixels");
  app.add_option("--scale", scale, "device pixels per CSS pixel");
  app.add_option("-o,--output", output, "the PNG to write");
  app.add_option("--tile", tile, "paint in square tiles of this side");
  app.add_flag("--dump", dump, "print the diagnostics and the item tree");
  CLI11_PARSE(app, argc, argv);
  double w = 0, h = 0;
  if (std::sscanf(size.c_str(), "%lfx%lf", &w, &h) != 2) {
    fmt::print(stderr, "ulvo-svg-render: --size takes WIDTHxHEIGHT, got {}\n", size);
    return 2;
  }
  const auto bytes = platform::fs::read_file(file, 64u << 20);
  if (!bytes) {
    fmt::print(stderr, "ulvo-svg-render: {}\n", bytes.error().display());
    return 1;
  }
  const std::string text(bytes->begin(), bytes->end());
  auto loaded = svg_render::load(text, w, h);
  if (!loaded) {
    fmt::print(stderr, "ulvo-svg-render: {}\n", loaded.error());
    return 1;
  }
  if (dump) fmt::print("{}", svg_render::dump((*loaded)->scene));
  if (output.empty()) return 0;
  auto pixmap = svg_render::draw((*loaded)->scene, scale, tile);
  if (!pixmap) {
    fmt::print(stderr, "ulvo-svg-render: {}\n", pixmap.error());
    return 1;
  }
  const auto pixels = svg_render::argb(*pixmap);
  if (auto r = tools_support::write_png(output, pixels, pixmap->width(), pixmap->height(),
                                        tools_support::PngAlpha::Keep);
      !r) {
    fmt::print(stderr, "ulvo-svg-render: {}\n", r.error().display());
    return 1;
  }
  return 0;
}
