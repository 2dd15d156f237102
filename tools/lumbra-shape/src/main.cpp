// lumbra-shape: shows how the text package shapes and wraps a text in one font.
//   lumbra-shape --font F --size 16 --width 100 TEXT [--png out.png]
// prints every visual line (its baseline line_y, top, height and width) with its glyphs (id,
// cluster bytes, x and w in px); with --png also draws the lines into a PNG (black coverage on
// white, colour glyphs as they are).
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "lumbra_text/buffer.hpp"
#include "lumbra_text/font/system.hpp"
#include "lumbra_text/raster.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"
#include "strip_png.hpp"

namespace {

using namespace lumbra_text;

}  // namespace

// Lays the whole text out first, then walks the lines once, printing the glyphs and collecting
// their images, and draws at the end, when the extent of the text is known.
int main(int argc, char** argv) {
  CLI::App app{"Prints the shaped and wrapped lines of a text in one font"};
  std::string font_path, text, png;
  float size = 16;
  std::optional<float> width;
  app.add_option("--font", font_path, "the font file (one face)")->required();
  app.add_option("--size", size, "the size in px")->default_val(16);
  app.add_option("--width", width, "the wrap width in px (none: no wrapping)");
  app.add_option("--png", png, "draw the lines into this PNG file");
  app.add_option("text", text, "the text")->required();
  CLI11_PARSE(app, argc, argv);
  // Written as !(size > 0) so that NaN is refused too, since comparisons with NaN are false. A
  // width of 0 passes, and a missing one is not checked.
  if (!(size > 0) || !std::isfinite(size) || (width && !(*width >= 0 && std::isfinite(*width)))) {
    fmt::print(stderr, "lumbra-shape: the size must be above 0 and the width not below 0\n");
    return 1;
  }

  auto bytes = platform::fs::read_file(font_path, 256u << 20);
  if (!bytes) {
    fmt::print(stderr, "lumbra-shape: cannot read {}: {}\n", platform::quoted(font_path), bytes.error().display());
    return 1;
  }
  // Without fallback lists the report stays about the one font given.
  auto fs = font::system::FontSystem::new_with_locale_and_db_and_fallback("en-US", font::Database(),
                                                                         std::make_unique<font::fallback::NoFallbackLists>());
  auto ids = fs.db_mut().load_font_data(lumbra_text::font::owned_bytes(std::move(*bytes)));
  // The count is tested first, so ids[0] exists when get_font tries whether the face can be used.
  if (ids.size() != 1 || !fs.get_font(ids[0], 400)) {
    fmt::print(stderr, "lumbra-shape: {} holds no one face the shaper and the scaler can use\n",
               platform::quoted(font_path));
    return 1;
  }
  const font::FaceInfo& face = *fs.db().face(ids[0]);
  attrs::Attrs a;
  // The text asks for the family by the name the file itself gives, so that matching leads to the
  // face just loaded.
  std::string family = face.families.empty() ? std::string() : face.families[0];
  a.family = attrs::Family::Name(family);

  // 1.25 times the size, rounded up to whole px: 16 gives 20, and 15 gives 18.75 and so 19.
  float line_height = std::ceil(size * 1.25f);
  auto buffer = buffer::Buffer::new_empty(buffer::Metrics{size, line_height});
  // No height is set, only the wrap width. Size and text have to be in place before shaping, whose
  // result layout_runs reads.
  buffer.set_size(width, std::nullopt);
  buffer.set_text(text, a, shape::Shaping::Advanced, std::nullopt);
  buffer.shape_until_scroll(fs, false);

  fmt::print("font: {} ({}), size {} px, line height {} px, width {}\n", family, face.post_script_name, size,
             line_height, width ? fmt::format("{} px", *width) : std::string("none"));
  raster::RasterCache raster;
  std::vector<lumbra_tools::Placed> placed;
  const int margin = 4;
  float right = 0, bottom = 0;
  auto runs = buffer.layout_runs();
  while (auto run = runs.next()) {
    fmt::print("line {} line_y {:.3f} top {:.3f} height {:.3f} w {:.3f}{}\n", run->line_i, run->line_y, run->line_top,
               run->line_height, run->line_w, run->rtl ? " rtl" : "");
    for (const auto& g : run->glyphs) {
      fmt::print("  glyph {} bytes {}..{} x {:.3f} w {:.3f} level {}\n", g.glyph_id, g.start, g.end, g.x, g.w, g.level);
      right = std::max(right, g.x + g.w);
      // Turns the glyph's place on the line's baseline into whole pixels and a key for the
      // rasterizer.
      auto p = g.physical(0, run->line_y, 1);
      auto f = fs.get_font_for_size(g.font_id, g.font_weight, g.font_size);
      // The glyph has been printed and counted by now; only its image is left out.
      if (!f) continue;
      // The margin can be added at once, because p.y already contains the baseline of the line.
      if (auto image = raster.get_image_for_font_uncached(*f, p.key))
        placed.push_back(lumbra_tools::Placed{margin + p.x, margin + p.y, std::move(*image)});
    }
    // The last line leaves the bottom of the text here; with no lines it stays 0, and the PNG
    // still gets one row plus margins.
    bottom = run->line_top + run->line_height;
  }
  if (!png.empty()) {
    // The wider of text and wrap width: 60 px of text with --width 100 gives a PNG of 108 px,
    // while a glyph that sticks out past the wrap width still fits.
    float w = std::max(right, width.value_or(0));
    if (!lumbra_tools::write_png(png, int(std::ceil(w)) + 2 * margin, std::max(int(std::ceil(bottom)), 1) + 2 * margin,
                                 placed)) {
      fmt::print(stderr, "lumbra-shape: cannot write {}\n", platform::quoted(png));
      return 1;
    }
  }
  return 0;
}
