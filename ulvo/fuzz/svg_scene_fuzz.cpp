// Whole SVG documents through the cascade, the scene build (shapes, paint servers, markers,
// image elements and text set in Noto Sans) and a small rasterisation: no crash, the limits hold
// (draws, glyph runs, a limit error leaves an empty scene), every item refers to a draw that
// exists, the picture comes back or a limit error does, and the captured source holds every
// node of the subtree.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/support/fs.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/svg/export.hpp"
#include "ulvo/svg/scene.hpp"
#include "ulvo/svg/scene_text.hpp"
#include "ulvo/svg/style.hpp"
#include "ulvo/text/system.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

namespace scene = ulvo::svg::scene;

// The input becomes the content of an svg root, is styled, built into a scene and rasterised, and
// its source is captured. The font and the image are made once on first use and shared by later
// runs. Limits are set low so that small inputs can reach them, and going over one must end in a
// clean limit error. Finished scenes are walked to see that references hold, and the captured
// document is compared with the live one by node count and root.
ulvo::text::TextSystem& fonts() {
  static ulvo::text::TextSystem* system = [] {
    auto* s = new ulvo::text::TextSystem();
    auto bytes = platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 64u << 20);
    if (!bytes || !s->add_font(std::move(*bytes))) std::abort();
    return s;
  }();
  return *system;
}

// The single asset an input can refer to, as "img.png": 4 by 2 pixels of four bytes each, 32 bytes
// in all.
const scene::ImageAssets& images() {
  static const scene::ImageAssets assets = [] {
    auto img = std::make_shared<ulvo::assets::Image>();
    img->width = 4;
    img->height = 2;
    img->pixels.assign(4 * 2 * 4, 200);
    return scene::ImageAssets{{"img.png", img}};
  }();
  return assets;
}

// Walks groups, text and the markers of draws alike, since each can hold further items.
void check_items(const scene::Scene& s, const std::vector<scene::Item>& items, std::size_t depth) {
  // Stops a runaway nesting with a clear abort before the recursion uses up the stack.
  if (depth > 10000) std::abort();
  for (const scene::Item& item : items) {
    if (const auto* g = std::get_if<scene::Group>(&item.kind)) {
      check_items(s, g->children, depth + 1);
    } else if (const auto* t = std::get_if<scene::TextItem>(&item.kind)) {
      if (!t->tree) std::abort();
      check_items(s, t->children, depth + 1);
    } else if (const auto* d = std::get_if<scene::DrawRef>(&item.kind)) {
      // Checked before the draw is read; an item holds only an index into the scene's shared list.
      if (d->index >= s.draws.size()) std::abort();
      const scene::Draw& draw = s.draws[d->index];
      // A draw that shows an image must really have one and must carry no stroke.
      if (draw.image && (!draw.image->image || !draw.stroke_geometry().empty())) std::abort();
      check_items(s, draw.markers, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Keeps single runs short; longer inputs are ignored.
  if (size > 4096) return 0;
  ulvo::svg::style::install();
  // The wrapper supplies the root and namespace, so the input can start directly with shapes.
  // Bytes that do not form well-formed XML in it end the run below.
  const std::string xml = std::string(R"X(<svg xmlns="http://www.w3.org/2000/svg">)X") +
                          std::string(reinterpret_cast<const char*>(data), size) + "</svg>";
  auto doc = ulvo_testing::xml_document(xml);
  if (!doc) return 0;
  ulvo::style::cascade::Cascade cascade;
  ulvo::style::cascade::CascadeInputs inputs;
  inputs.fonts = &fonts();
  cascade.update_at(*doc, inputs, 0, std::nullopt);
  ulvo::svg::SvgLimits limits;
  limits.max_nodes = 2000;
  limits.max_instances_and_draw_records = 500;
  limits.max_pattern_cells = 256;
  limits.max_subdivisions = 20000;
  limits.max_intermediate_bytes = 1 << 20;
  limits.max_glyphs = 400;
  limits.max_text_bytes = 2000;
  limits.max_render_work_steps = 100000;
  const auto root = *doc->root();
  const auto s = scene::Scene::build_with_assets(*doc, cascade.map(), root, limits, &fonts(), images(), 64, 64);
  if (s.draws.size() > limits.max_instances_and_draw_records) std::abort();
  for (const auto& d : s.diagnostics) {
    // A limit error is all or nothing: a half-built scene must not remain beside the diagnostic.
    if (d.code == "svg_limit_exceeded" && (!s.items.empty() || !s.draws.empty())) std::abort();
  }
  if (!s.text_without_font.empty()) std::abort();  // a font is registered
  check_items(s, s.items, 0);
  const auto pixmap = scene::Scene::rasterize(s, 32, 32, limits, 0.5f, 0, 0, 1);
  // Running over a limit is the one accepted reason for having no picture.
  if (!pixmap && std::string(pixmap.error().code) != "svg_limit_exceeded") std::abort();
  (void)scene::Scene::pick_items(s, s.items, 10, 10);
  (void)scene::Scene::visible_owners(s);

  const auto captured = ulvo::svg::export_::capture_source(*doc, {root});
  std::size_t live = 0, copied = 0;
  // Both walks start from the same root id, so the capture must keep ids. Equal counts show that
  // no node was lost or added.
  for (auto walk = doc->walk_from(root); walk.next();) ++live;
  for (auto walk = captured.walk_from(root); walk.next();) ++copied;
  if (live != copied || captured.root() != root) std::abort();
  return 0;
}
