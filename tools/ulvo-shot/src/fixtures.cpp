/*
 * Draws one of two painter scenes by name on a 360 × 240 CSS-pixel sheet, either straight into a
 * zeroed pixel buffer or through a composition plan, with the same draw function serving both
 * routes.
 */
#include "fixtures.hpp"

#include <fmt/format.h>

#include "composed.hpp"
#include "platform/support/numeric.hpp"
#include "platform/support/quote.hpp"
#include "ulvo/paint/painter.hpp"

namespace ulvo_shot {

void draw_shapes(ulvo::paint::Painter& p);
void draw_images(ulvo::paint::Painter& p);

tl::expected<Picture, std::string> draw_fixture(std::string_view name, float scale, bool composition) {
  // The names of built-in pages are refused here although the message lists them; main asks
  // fixture_page first and draws those as documents.
  const auto draw = name == "shapes" ? draw_shapes : name == "images" ? draw_images : nullptr;
  if (!draw) return tl::unexpected(fmt::format("unknown fixture {} (known: {})", platform::quoted(name), fixture_names()));
  // Scale 1.5 gives 540 × 360.
  const auto width = platform::saturating_round<std::uint32_t>(360 * scale);
  const auto height = platform::saturating_round<std::uint32_t>(240 * scale);
  ulvo::paint::clip::MaskCache masks;
  if (composition)
    return picture_of(ulvo_bitmap_metal_testing::compose_painting(width, height, scale, masks, draw), width, height);
  Picture picture{width, height, std::vector<std::uint32_t>(std::size_t{width} * height, 0)};
  ulvo::paint::Painter p({picture.pixels, width, height, false, nullptr}, masks, scale);
  draw(p);
  return picture;
}

std::string_view fixture_names() { return "shapes, images, boxes, controls, shadows, text"; }

}  // namespace ulvo_shot
