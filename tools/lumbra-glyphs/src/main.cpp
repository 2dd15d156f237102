// lumbra-glyphs: shows how the text package sees the characters of a text in one font.
//   lumbra-glyphs --font F --size 16 TEXT [--png out.png]
// prints the face, its metrics in px, and per character its nominal glyph, advance, glyph key
// and coverage image; with --png also writes the images side by side on a white strip (black
// coverage, colour glyphs as they are).
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "lumbra_text/font/system.hpp"
#include "lumbra_text/raster.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"
#include "platform/support/utf8.hpp"
#include "strip_png.hpp"

namespace {

using namespace lumbra_text;
using lumbra_tools::Placed;
using lumbra_tools::write_png;

// There is no default label, so compilers that warn about unhandled enum values can point out a
// phase added later. The return after the switch serves values outside the enum.
const char* phase_name(glyph_cache::SubpixelPhase p) {
  switch (p) {
    case glyph_cache::SubpixelPhase::Zero: return "Zero";
    case glyph_cache::SubpixelPhase::Quarter: return "Quarter";
    case glyph_cache::SubpixelPhase::Half: return "Half";
    case glyph_cache::SubpixelPhase::ThreeQuarters: return "ThreeQuarters";
  }
  return "?";
}

const char* content_name(raster::Content c) {
  switch (c) {
    case raster::Content::Mask: return "mask";
    case raster::Content::Color: return "colour";
    case raster::Content::SubpixelMask: return "subpixel";
  }
  return "?";
}

}  // namespace

// Takes the text one character at a time and moves the pen by each nominal advance, so kerning and
// ligatures do not show here. Failures after the command line is parsed are reported on stderr and
// end with 1.
int main(int argc, char** argv) {
  CLI::App app{"Prints the glyphs, keys and metrics of a text in one font"};
  std::string font_path, text, png;
  float size = 16;
  app.add_option("--font", font_path, "the font file (one face)")->required();
  app.add_option("--size", size, "the size in px")->default_val(16);
  app.add_option("--png", png, "write the coverage images to this PNG file");
  app.add_option("text", text, "the text")->required();
  CLI11_PARSE(app, argc, argv);

  auto bytes = platform::fs::read_file(font_path, 256u << 20);
  if (!bytes) {
    fmt::print(stderr, "lumbra-glyphs: cannot read {}: {}\n", platform::quoted(font_path), bytes.error().display());
    return 1;
  }
  auto fs = font::system::FontSystem::new_with_locale_and_db_and_fallback("en-US", font::Database(),
                                                                         std::make_unique<font::fallback::NoFallbackLists>());
  auto ids = fs.db_mut().load_font_data(lumbra_text::font::owned_bytes(std::move(*bytes)));
  // A font collection can hold several faces, and a file that is no font holds none. This check
  // has to come before ids[0] is used.
  if (ids.size() != 1) {
    fmt::print(stderr, "lumbra-glyphs: {} holds {} usable faces, not one\n", platform::quoted(font_path), ids.size());
    return 1;
  }
  const font::FaceInfo& face = *fs.db().face(ids[0]);
  auto font = fs.get_font_for_size(face.id, 400, size);
  if (!font) {
    fmt::print(stderr, "lumbra-glyphs: the shaper or the scaler cannot use {}\n", platform::quoted(font_path));
    return 1;
  }
  auto m = font->metrics();
  // Turns font units into px: with 1000 units per em at 16 px it is 0.016, so an advance of 639
  // units becomes 10.224 px. Zero units per em count as 1, which avoids a division by zero.
  double k = size / (m.units_per_em ? m.units_per_em : 1);
  fmt::print("font: {} ({}), weight {}, {} units per em, size {} px\n", face.families.empty() ? "" : face.families[0],
             face.post_script_name, face.weight, m.units_per_em, size);
  fmt::print("metrics (px): ascent {:.3f} descent {:.3f} line gap {:.3f} underline {:.3f} thickness {:.3f}\n",
             m.ascent * k, m.descent * k, m.line_gap * k, m.underline_offset * k, m.underline_size * k);

  raster::RasterCache raster;
  std::vector<Placed> placed;
  double pen = 0;
  // The font's descent is negative below the baseline, hence the sign: -4.2 px gives 5 rows. Both
  // values only grow in the loop, when an image reaches further than the metrics say.
  int ascent = int(std::ceil(m.ascent * k)), descent = int(std::ceil(-m.descent * k));
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t n = platform::utf8::decode(text, i, c);
    // A length of 0 marks bytes that do not decode. One byte is then skipped and shown as U+FFFD;
    // without the step of 1 the loop would never end.
    if (n == 0) {
      c = 0xFFFD;
      n = 1;
    }
    i += n;
    // A character the font lacks gets glyph 0, which OpenType fonts reserve for the missing-glyph
    // shape.
    auto glyph = font->glyph_for(c).value_or(0);
    double advance = font->advance(glyph) * k;
    // Splits the pen position into a whole pixel and a quarter-pixel phase: 14.384 gives x 14 and
    // phase Half, as 0.384 lies nearer to a half than to a quarter.
    auto key = glyph_cache::CacheKey::make(face.id, glyph, 400, {}, size, float(pen), 0);
    auto image = raster.get_image_for_font_uncached(*font, key.key);
    std::string shown = c >= 0x20 && c != 0x7F ? text.substr(i - n, n) : "?";
    fmt::print("U+{:04X} '{}' glyph {} advance {:.3f} key(face {} glyph {} size {} weight {} x-phase {} y-phase {} flags {}) at ({}, {})",
               std::uint32_t(c), shown, glyph, advance, key.key.font_id.value, key.key.glyph_id, key.key.font_size(),
               key.key.font_weight, phase_name(key.key.x_phase), phase_name(key.key.y_phase), key.key.flags.bits, key.x,
               key.y);
    if (image) {
      fmt::print(" image {}x{} left {} top {} {}\n", image->placement.width, image->placement.height,
                 image->placement.left, image->placement.top, content_name(image->content));
      // top counts the rows from the baseline up to the image's upper edge, so height minus top is
      // what hangs below: 12 rows with top 8 reach 4 rows under the baseline.
      ascent = std::max(ascent, image->placement.top);
      descent = std::max(descent, int(image->placement.height) - image->placement.top);
      placed.push_back(Placed{key.x, 0, std::move(*image)});
    } else {
      fmt::print(" no image\n");
    }
    pen += advance;
  }
  if (!png.empty()) {
    const int margin = 4;
    int width = int(std::ceil(pen)) + 2 * margin, height = ascent + descent + 2 * margin;
    // The baseline can be set only now, because any image in the loop may still have raised the
    // ascent.
    for (auto& p : placed) {
      p.x += margin;
      p.baseline = margin + ascent;
    }
    // PNG does not allow a width or height of zero, hence at least 1.
    if (!write_png(png, std::max(width, 1), std::max(height, 1), placed)) {
      fmt::print(stderr, "lumbra-glyphs: cannot write {}\n", platform::quoted(png));
      return 1;
    }
  }
  return 0;
}
