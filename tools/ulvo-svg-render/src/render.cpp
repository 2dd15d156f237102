/*
 * Turns SVG text or a ready document into a Loaded bundle, then gives the scene out as pixels or
 * as text. load parses and hands over to load_document, which cascades the document and builds the
 * scene from the resulting styles, so the order document, styles, scene is fixed. draw and dump
 * need just the scene and dump_document just the document, which lets a caller drop the parts it
 * has finished with. Errors travel back as strings.
 */
#include "svg_render/render.hpp"

#include <cmath>

#include <fmt/format.h>

#include "platform/support/fs.hpp"
#include "ulvo/svg/style.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace svg_render {

namespace scene = ulvo::svg::scene;

platform::Result<std::unique_ptr<Loaded>, std::string> load(std::string_view xml, double width, double height,
                                                            const Assets& assets) {
  auto doc = ulvo_testing::xml_document(xml);
  if (!doc) return platform::unexpected(doc.error());
  return load_document(std::move(*doc), width, height, assets);
}

platform::Result<std::unique_ptr<Loaded>, std::string> load_document(ulvo::document::Document document, double width,
                                                                     double height, const Assets& assets) {
  ulvo::svg::style::install();
  // The document moves to its final place on the heap first; the cascade and the scene then work
  // from it there, and returning moves just the pointer.
  auto out = std::make_unique<Loaded>(Loaded{std::move(document), {}, {}});
  ulvo::style::cascade::Cascade cascade;
  ulvo::style::cascade::CascadeInputs inputs;
  // The same text system serves the cascade and the scene; it is null when the caller gave none.
  inputs.fonts = assets.text_system;
  cascade.update_at(out->document, inputs, 0, std::nullopt);
  // The cascade ends with this call, so its styles are kept in the result.
  out->styles = cascade.map();
  const auto root = out->document.root();
  if (!root) return platform::unexpected(std::string("the document has no root element"));
  out->scene = scene::Scene::build_with_assets(out->document, out->styles, *root, ulvo::svg::SvgLimits{},
                                               assets.text_system, assets.images, width, height);
  return out;
}

platform::Result<void, std::string> add_fonts(ulvo::text::TextSystem& system, const std::vector<std::string>& files) {
  // Stops at the first file that fails; fonts added before it stay registered with the system.
  for (const std::string& f : files) {
    constexpr std::size_t limit = 64u << 20;
    // One byte past the limit is asked for, so that a file of exactly 64 MiB is accepted and a
    // longer one is noticed.
    auto bytes = platform::fs::read_file(f, limit + 1);
    if (!bytes) return platform::unexpected(bytes.error().display());
    if (bytes->size() > limit) return platform::unexpected(fmt::format("{}: larger than {} MiB", f, limit >> 20));
    auto added = system.add_font(std::move(*bytes));
    if (!added) return platform::unexpected(fmt::format("{}: {}", f, ulvo::text::display(added.error())));
  }
  return {};
}

platform::Result<std::shared_ptr<const ulvo::assets::Image>, std::string> read_image(const std::string& file) {
  auto bytes = platform::fs::read_file(file, ulvo::assets::max_encoded_bytes);
  if (!bytes) return platform::unexpected(bytes.error().display());
  auto image = ulvo::assets::decode(*bytes);
  if (!image) return platform::unexpected(fmt::format("{}: {}", file, image.error().display()));
  return std::move(*image);
}

namespace {

// Writes the node's own line, then its children one level deeper, in document order. An id the
// document does not know adds nothing.
void dump_node(const ulvo::document::Document& d, ulvo::document::NodeId id, int depth, std::string& out) {
  const ulvo::document::Node* n = d.node(id);
  if (!n) return;
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  if (const auto* t = n->text()) {
    std::string quoted;
    // Escaping the newline keeps a text node on one line, and escaping quotes and backslashes
    // keeps the end of the text clear: a"b comes out as "a\"b".
    for (const char c : t->text) {
      if (c == '"' || c == '\\') {
        quoted += '\\';
        quoted += c;
      } else if (c == '\n') {
        quoted += "\\n";
      } else {
        quoted += c;
      }
    }
    out += fmt::format("\"{}\" #{}\n", quoted, ulvo::document::to_string(id));
    return;
  }
  // Text nodes have returned above, so the node is taken as an element from here on.
  const auto& el = *n->element();
  out += fmt::format("<{}{}", el.svg ? "svg:" : "", el.name);
  for (const auto& a : el.attributes) out += fmt::format(" {}=\"{}\"", a.name, a.value);
  out += fmt::format("> #{}\n", ulvo::document::to_string(id));
  for (const auto child : el.children) dump_node(d, child, depth + 1, out);
}

}  // namespace

std::string dump_document(const ulvo::document::Document& document) {
  std::string out;
  if (const auto root = document.root()) dump_node(document, *root, 0, out);
  return out;
}

platform::Result<platform::raster2d::Pixmap, std::string> draw(const scene::Scene& s, float scale, std::uint32_t tile) {
  const ulvo::svg::SvgLimits limits;
  const auto w = static_cast<std::uint32_t>(std::ceil(s.width * scale));
  const auto h = static_cast<std::uint32_t>(std::ceil(s.height * scale));
  if (tile == 0) {
    auto p = scene::Scene::rasterize(s, w, h, limits, scale, 0, 0, 1);
    if (!p) return platform::unexpected(p.error().display());
    return std::move(*p);
  }
  auto out = platform::raster2d::Pixmap::create(w, h);
  if (!out) return platform::unexpected(std::string("empty picture"));
  // Tiles at the right and bottom edges shrink to what is left: with w = 400 and tile = 256 the
  // columns start at 0 and 256 and are 256 and 144 pixels wide.
  for (std::uint32_t ty = 0; ty < h; ty += tile) {
    for (std::uint32_t tx = 0; tx < w; tx += tile) {
      const std::uint32_t tw = std::min(tile, w - tx), th = std::min(tile, h - ty);
      // tx and ty count device pixels, after scaling, so they are also the tile's place in the
      // whole picture.
      auto p = scene::Scene::rasterize(s, tw, th, limits, scale, tx, ty, 1);
      if (!p) return platform::unexpected(p.error().display());
      // Rows are copied one by one because the tile's rows are tw pixels long and the picture's w.
      // The offsets are worked out in std::size_t, as the byte count of a large picture may not
      // fit 32 bits.
      for (std::uint32_t y = 0; y < th; ++y) {
        const auto src = p->data().subspan(std::size_t{y} * tw * 4, std::size_t{tw} * 4);
        std::copy(src.begin(), src.end(), out->data().begin() + ((std::size_t{ty} + y) * w + tx) * 4);
      }
    }
  }
  return std::move(*out);
}

namespace {

// Recurses through whatever holds items of its own: groups, text and the markers of a draw. Clip,
// mask, paints and image are named where present, as in "group opacity=0.5 clip=2 mask=alpha".
void dump_items(const scene::Scene& s, const std::vector<scene::Item>& items, int depth, std::string& out) {
  for (const scene::Item& item : items) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (const auto* g = std::get_if<scene::Group>(&item.kind)) {
      out += fmt::format("group opacity={}{}{}\n", g->opacity,
                         g->clip ? fmt::format(" clip={}", g->clip->shapes.size()) : "",
                         g->mask ? (g->mask->luminance ? " mask=luminance" : " mask=alpha") : "");
      dump_items(s, g->children, depth + 1, out);
    } else if (const auto* d = std::get_if<scene::DrawRef>(&item.kind)) {
      // The item holds just an index; paints, owner and markers live in the scene's draws.
      const scene::Draw& draw = s.draws[d->index];
      out += fmt::format("draw {} owner={}{}{}{}\n", d->index, ulvo::document::to_string(draw.owner),
                         draw.fill_paint ? " fill" : "", draw.stroke_paint ? " stroke" : "",
                         draw.image ? " image" : "");
      // The heading sits one level below the draw and the marker items two, so a draw indented by
      // 2 spaces has "markers" at 4 and its items at 6.
      if (!draw.markers.empty()) {
        out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
        out += "markers\n";
        dump_items(s, draw.markers, depth + 2, out);
      }
    } else if (const auto* t = std::get_if<scene::TextItem>(&item.kind)) {
      out += "text\n";
      dump_items(s, t->children, depth + 1, out);
    } else {
      out += "embedded\n";
    }
  }
}

}  // namespace

std::string dump(const scene::Scene& s) {
  std::string out;
  for (const scene::Diagnostic& d : s.diagnostics)
    out += fmt::format("{} {} {}\n", d.code, d.detail, ulvo::document::to_string(d.node));
  dump_items(s, s.items, 0, out);
  return out;
}

// Bytes 10 20 30 FF (hex, in RGBA order) become 0xFF102030; the colours stay premultiplied. Each
// byte is widened to 32 unsigned bits before its shift, since an alpha of 128 or more shifted by
// 24 would not fit a signed int.
std::vector<std::uint32_t> argb(const platform::raster2d::Pixmap& p) {
  std::vector<std::uint32_t> out(std::size_t{p.width()} * p.height());
  const auto d = p.data();
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = std::uint32_t{d[i * 4 + 3]} << 24 | std::uint32_t{d[i * 4]} << 16 | std::uint32_t{d[i * 4 + 1]} << 8 |
             d[i * 4 + 2];
  return out;
}

}  // namespace svg_render
