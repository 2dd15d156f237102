// Arbitrary bytes registered as a font. A refusal must leave the text system empty; an accepted
// font must give an instance (so text always finds a font), rank first for its own family, and
// rasterise and outline a few glyphs into images whose sizes agree with their placement.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumbra_text/font/fallback.hpp"
#include "lumbra_text/raster.hpp"
#include "platform/support/result.hpp"
#include "ulvo/text/glyph_cache.hpp"
#include "ulvo/text/system.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumbra_text;
  ulvo::text::TextSystem ts;
  auto number = ts.add_font(std::vector<std::uint8_t>(data, data + size));
  if (!number) {
    PEL_ASSERT(ts.fonts().empty() && ts.font_system().db().len() == 0);
    return 0;
  }
  PEL_ASSERT(*number == 0 && ts.fonts().size() == 1 && !ts.fonts()[0].family.empty());
  auto& fs = ts.font_system();
  font::FaceId id = ts.face_ids()[0];
  auto font = fs.get_font(id, 400);
  PEL_ASSERT(font);

  attrs::Attrs attrs;
  attrs.family = attrs::Family::Name(ts.fonts()[0].family);
  auto keys = fs.get_font_matches(attrs);
  PEL_ASSERT(!keys->empty() && keys->front().id == id);
  font::fallback::FontFallbackIter it(fs, keys, {attrs::FamilyOwned::from(attrs.family)}, {}, "A0", 400);
  PEL_ASSERT(it.next());

  ts.metrics_em(ts.fonts()[0].family, 700, 1, 13.5f);
  ulvo::text::underline_metrics(fs, id, 400, 16);

  ulvo::text::GlyphCache cache;
  raster::RasterCache outlines;
  std::vector<std::uint16_t> glyphs = {0, 1};
  for (char32_t c : {U'A', U'0', U'\U0001F600'})
    if (auto g = font->glyph_for(c)) glyphs.push_back(*g);
  for (std::uint16_t g : glyphs) {
    for (std::uint32_t flags : {0u, glyph_cache::CacheKeyFlags::FAKE_ITALIC | glyph_cache::CacheKeyFlags::DISABLE_HINTING}) {
      auto key = glyph_cache::CacheKey::make(id, g, 700, glyph_cache::CacheKeyFlags{static_cast<std::uint8_t>(flags)}, 12.0f, 0.3f, 0).key;
      if (const auto* img = cache.get(fs, key)) {
        std::size_t per_pixel = img->content == raster::Content::Color ? 4 : 1;
        PEL_ASSERT(img->data.size() == std::size_t{img->placement.width} * img->placement.height * per_pixel);
      }
      outlines.get_outline_commands_uncached(fs, key);
    }
  }
  return 0;
}
