// The "images" fixture: PNGs decoded by the image store and drawn with each object-fit, clipped
// by rounded corners, nearest and bilinear, at half opacity; and a canvas-surface frame through
// its view, on a 360 × 240 CSS-pixel sheet.
#include <cstdlib>

#include "fixtures.hpp"
#include "tools_support/png.hpp"
#include "ulvo/assets/image_store.hpp"
#include "ulvo/paint/replaced.hpp"
#include "ulvo/surfaces/canvas.hpp"

namespace ulvo_shot {
namespace {

using ulvo::paint::CssRect;
using ulvo::paint::ReplacedBox;
using Fit = ulvo::style::visual::ObjectFit;

// Straight colours as 0xAARRGGBB premultiplied, the form the PNG encoder takes.
std::uint32_t argb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
  auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | pm(r) << 16 | pm(g) << 8 | pm(b);
}

// Registers w × h pixels as a PNG under the name; the fixture's own images always decode.
void add_png(ulvo::assets::ImageStore& store, const char* name, std::uint32_t w, std::uint32_t h,
             const std::vector<std::uint32_t>& pixels) {
  auto png = tools_support::encode_png(pixels, w, h, tools_support::PngAlpha::Keep);
  if (!png || !store.insert(name, *png)) std::abort();
}

}  // namespace

void draw_images(ulvo::paint::Painter& p) {
  const ulvo::paint::clip::Clip root{
      {}, {0, 0, static_cast<std::int32_t>(p.canvas.width), static_cast<std::int32_t>(p.canvas.height)}};
  ulvo::paint::raster::fill(p.canvas, root, root.rect, ulvo::paint::raster::FillShape::plain(), {30, 30, 30, 255});

  ulvo::assets::ImageStore store;
  // 40 × 20: the left half opaque red, the right half blue at alpha 128.
  std::vector<std::uint32_t> halves;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) halves.push_back(x < 20 ? argb(220, 60, 60) : argb(60, 60, 220, 128));
  }
  add_png(store, "halves.png", 40, 20, halves);
  // 4 × 4 checks of yellow and teal.
  std::vector<std::uint32_t> checks;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) checks.push_back((x + y) % 2 ? argb(40, 180, 170) : argb(240, 220, 60));
  }
  add_png(store, "checks.png", 4, 4, checks);
  const auto& h = *store.get("halves.png");
  const auto& c = *store.get("checks.png");

  ulvo::paint::paint_image(p, {{10, 10, 100, 60}}, h, Fit::Fill, false, root, 1);
  ulvo::paint::paint_image(p, {{120, 10, 100, 60}, {}, {5, 5, 5, 5}}, h, Fit::Contain, false, root, 1);
  ulvo::paint::paint_image(p, {{230, 10, 120, 60}, {}, {}, 16}, h, Fit::Cover, false, root, 1);
  ulvo::paint::paint_image(p, {{10, 90, 80, 80}}, c, Fit::Fill, true, root, 1);
  ulvo::paint::paint_image(p, {{100, 90, 80, 80}}, c, Fit::Fill, false, root, 1);
  ulvo::paint::paint_image(p, {{10, 180, 100, 50}}, h, Fit::Fill, true, root, 0.5f);

  // A 64 × 32 frame (a gradient with a white band), shown through a view of its left 48 × 32.
  namespace px = ulvo::surfaces::pixels;
  std::vector<px::Pixel> frame_pixels;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) frame_pixels.push_back(y / 4 == 3 ? 0xFFFFFFFF : argb(x * 4, 100, 255 - x * 4));
  }
  auto data = std::make_shared<px::FrameData>();
  data->width = 64;
  data->height = 32;
  data->base = std::make_shared<const std::vector<px::Pixel>>(std::move(frame_pixels));
  auto box = ulvo::surfaces::canvas::CanvasBox::make("frame", {});
  box.frame = px::BitmapFrame(data);
  box.view.source = ulvo::surfaces::view::SourceRect{0, 0, 48, 32};
  ulvo::paint::paint_surface(p, {{190, 90, 160, 80}, {}, {}, 12}, box, root, 1);
}

}  // namespace ulvo_shot
