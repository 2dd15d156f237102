// Replaced content: image fitting, clipping and tiling; canvas frames through the sampler; the
// SVG tile schedule with its retry. Each drawing is also checked through a composition plan
// (composed_helpers::expect_drawn_alike).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "composed_helpers.hpp"
#include "paint_helpers.hpp"
#include "platform/raster2d/draw.hpp"
#include "ulvo/paint/replaced.hpp"

namespace {

using namespace paint_test;
using composed_helpers::expect_drawn_alike;
using ulvo::paint::CssRect;
using ulvo::paint::Painter;
using ulvo::paint::ReplacedBox;
using Fit = ulvo::style::visual::ObjectFit;
namespace px = ulvo::surfaces::pixels;

constexpr Pixel red = 0xFFFF0000, blue = 0xFF0000FF;

// iw x ih premultiplied RGBA: the left half red, the right half blue.
ulvo::assets::Image halves(std::uint32_t iw, std::uint32_t ih) {
  ulvo::assets::Image image;
  image.width = iw;
  image.height = ih;
  for (std::uint32_t y = 0; y < ih; ++y) {
    for (std::uint32_t x = 0; x < iw; ++x) {
      const bool left = x < iw / 2;
      image.pixels.insert(image.pixels.end(), {std::uint8_t(left ? 255 : 0), 0, std::uint8_t(left ? 0 : 255), 255});
    }
  }
  return image;
}

// Each row as a string: r, b, . (transparent) or ? (anything else), sampled every `step` pixels.
std::vector<std::string> picture(const PixelBuffer& buf, std::uint32_t step) {
  std::vector<std::string> rows;
  for (std::uint32_t y = 0; y < buf.height; y += step) {
    std::string row;
    for (std::uint32_t x = 0; x < buf.width; x += step) {
      const Pixel p = buf.at(x, y) | 0xFF000000;  // the test canvas keeps no alpha
      row += buf.at(x, y) == 0 ? '.' : p == red ? 'r' : p == blue ? 'b' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ReplacedBox, ContentAndRadius) {
  ReplacedBox box{{0, 0, 100, 60}, {1, 2, 3, 4}, {10, 5, 5, 5}, 8};
  EXPECT_EQ(box.content(), (CssRect{9, 11, 84, 41}));
  EXPECT_EQ(box.content_radius(), 0);  // max(8 − 4, 0) − 10, at least 0
  box.radius = 30;
  EXPECT_EQ(box.content_radius(), 16);
  box.border_box.width = 3;
  EXPECT_EQ(box.content().width, 0);
}

TEST(ReplacedBox, DeviceRectangles) {
  using ulvo::paint::dev;
  using ulvo::paint::IntRect;
  EXPECT_EQ(dev({10.2f, 0, 0.2f, 5}, 1), (IntRect{10, 0, 11, 5}));
  EXPECT_EQ(dev({10.6f, 0, -3, 5}, 1), (IntRect{11, 0, 11, 5}));
  EXPECT_EQ(dev({1.25f, 2.5f, 10, 10}, 2), (IntRect{3, 5, 23, 25}));
  EXPECT_EQ(dev({NAN, 0, 1, 1}, 1).x0, 0);
}

// A 100 x 50 image in a 200 x 200 content box at (20, 20): fill, contain and cover.
TEST(PaintImage, ObjectFit) {
  const auto image = halves(100, 50);
  struct Case {
    Fit fit;
    std::vector<std::string> rows;  // every 20 px of a 240 x 240 target
  };
  const Case cases[] = {
      {Fit::Fill,
       {"............", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.",
        ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", "............"}},
      {Fit::Contain,
       {"............", "............", "............", "............", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.",
        ".rrrrrbbbbb.", ".rrrrrbbbbb.", "............", "............", "............"}},
      // 400 x 200 centred: only the middle half of the image shows, inside the content box.
      {Fit::Cover,
       {"............", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.",
        ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", ".rrrrrbbbbb.", "............"}},
  };
  for (const auto& c : cases) {
    const auto draw = [&](Painter& p) {
      ulvo::paint::paint_image(p, {{20, 20, 200, 200}}, image, c.fit, true, clip_of({0, 0, 240, 240}), 1);
    };
    PixelBuffer buf(240, 240);
    ulvo::paint::clip::MaskCache masks;
    Painter painter(buf.canvas(), masks, 1);
    draw(painter);
    EXPECT_EQ(picture(buf, 20), c.rows) << static_cast<int>(c.fit);
    expect_drawn_alike(240, 240, 1, draw);
  }
  // Contain's exact edges: rows 70 .. 169 are drawn.
  PixelBuffer buf(240, 240);
  ulvo::paint::clip::MaskCache masks;
  Painter painter(buf.canvas(), masks, 1);
  ulvo::paint::paint_image(painter, {{20, 20, 200, 200}}, image, Fit::Contain, true, clip_of({0, 0, 240, 240}), 1);
  EXPECT_EQ(buf.at(50, 69), 0u);
  EXPECT_NE(buf.at(50, 70), 0u);
  EXPECT_NE(buf.at(50, 169), 0u);
  EXPECT_EQ(buf.at(50, 170), 0u);
  // Cover stays inside the content box on the sides as well.
  PixelBuffer wide(240, 240);
  Painter cover(wide.canvas(), masks, 1);
  ulvo::paint::paint_image(cover, {{20, 20, 200, 200}}, image, Fit::Cover, true, clip_of({0, 0, 240, 240}), 1);
  EXPECT_EQ(wide.at(19, 100), 0u);
  EXPECT_EQ(wide.at(220, 100), 0u);
  EXPECT_EQ(wide.at(119, 100) | 0xFF000000, red);
  EXPECT_EQ(wide.at(120, 100) | 0xFF000000, blue);
}

TEST(PaintImage, CornersClipOnlyWithAContentRadius) {
  const auto image = halves(10, 10);
  auto corner = [&](ReplacedBox box) {
    const auto draw = [&](Painter& p) {
      ulvo::paint::paint_image(p, box, image, Fit::Fill, false, clip_of({0, 0, 40, 40}), 1);
    };
    PixelBuffer buf(40, 40);
    ulvo::paint::clip::MaskCache masks;
    Painter painter(buf.canvas(), masks, 1);
    draw(painter);
    expect_drawn_alike(40, 40, 1, draw);
    const CssRect c = box.content();
    return buf.at(static_cast<std::uint32_t>(c.x), static_cast<std::uint32_t>(c.y));
  };
  // Padding 10, radius 8: no content radius, the corner pixel is drawn.
  EXPECT_EQ(corner({{0, 0, 40, 40}, {}, {10, 10, 10, 10}, 8}) | 0xFF000000, red);
  // No padding, radius 12: the corner is cut away.
  EXPECT_EQ(corner({{0, 0, 40, 40}, {}, {}, 12}), 0u);
}

TEST(PaintImage, SmoothingAndOpacity) {
  // 2 x 1: red then blue, stretched to 4 x 1.
  const auto image = halves(2, 1);
  auto row = [&](bool pixelated, float opacity) {
    const auto draw = [&](Painter& p) {
      ulvo::paint::paint_image(p, {{0, 0, 4, 1}}, image, Fit::Fill, pixelated, clip_of({0, 0, 4, 1}), opacity);
    };
    PixelBuffer buf(4, 1);
    ulvo::paint::clip::MaskCache masks;
    Painter painter(buf.canvas(), masks, 1);
    draw(painter);
    expect_drawn_alike(4, 1, 1, draw);
    std::vector<std::string> out;
    for (Pixel p : buf.pixels) out.push_back(fmt::format("{:06x}", p & 0xFFFFFF));
    return out;
  };
  EXPECT_EQ(row(true, 1), (std::vector<std::string>{"ff0000", "ff0000", "0000ff", "0000ff"}));
  // Bilinear: a quarter and three quarters of the way between the two pixels in the middle.
  EXPECT_EQ(row(false, 1), (std::vector<std::string>{"ff0000", "bf0040", "4000bf", "0000ff"}));
  EXPECT_EQ(row(true, 0.5f), (std::vector<std::string>{"800000", "800000", "000080", "000080"}));
  EXPECT_EQ(row(true, NAN), (std::vector<std::string>{"000000", "000000", "000000", "000000"}));
}

// Tiles of 256 give the same pixels as one fill of the whole destination.
TEST(PaintImage, TilesMatchOneFill) {
  ulvo::assets::Image image;
  image.width = 7;
  image.height = 5;
  for (std::uint32_t i = 0; i < 35; ++i) {
    image.pixels.insert(image.pixels.end(), {std::uint8_t(i * 7), std::uint8_t(255 - i * 5), std::uint8_t(i * 3), 255});
  }
  const std::uint32_t w = 600, h = 300;
  const auto draw = [&](Painter& p) {
    ulvo::paint::paint_image(p, {{0.5f, 1, 390, 190}}, image, Fit::Fill, false, clip_of({0, 0, 600, 300}), 1);
  };
  PixelBuffer buf(w, h);
  ulvo::paint::clip::MaskCache masks;
  Painter painter(buf.canvas(true), masks, 1.5f);
  draw(painter);
  expect_drawn_alike(w, h, 1.5f, draw);

  namespace r2d = platform::raster2d;
  auto whole = r2d::Pixmap::create(w, h);
  const float x = 0.75f, y = 1.5f, dw = 585, dh = 285;
  auto shader = r2d::Shader::pattern({image.pixels.data(), 7, 5}, r2d::SpreadMode::Pad, r2d::FilterQuality::Bilinear, 1,
                                     r2d::Transform::translate(x, y).then_after(r2d::Transform::scale(dw / 7, dh / 5)));
  r2d::fill_path(*whole, *r2d::PathBuilder::from_rect({x, y, x + dw, y + dh}), *shader, r2d::FillRule::NonZero,
                 r2d::Transform::identity());
  std::size_t differ = 0;
  for (std::uint32_t py = 0; py < h; ++py) {
    for (std::uint32_t px_ = 0; px_ < w; ++px_) {
      const auto p = whole->pixel(px_, py);
      const Pixel want = Pixel{p[3]} << 24 | Pixel{p[0]} << 16 | Pixel{p[1]} << 8 | p[2];
      differ += buf.at(px_, py) != want;
    }
  }
  EXPECT_EQ(differ, 0u);
}

std::shared_ptr<px::FrameData> frame_2x2() {
  auto f = std::make_shared<px::FrameData>();
  f->width = 2;
  f->height = 2;
  f->base = std::make_shared<const std::vector<px::Pixel>>(std::vector<px::Pixel>{red, blue, blue, 0xFF00FF00});
  return f;
}

TEST(PaintSurface, SamplesTheLatchedFrame) {
  auto canvas = ulvo::surfaces::canvas::CanvasBox::make("k", {});
  canvas.view.smooth = false;
  canvas.view.fit = ulvo::surfaces::view::Fit::Fill;
  const ReplacedBox box{{1, 1, 4, 4}};
  auto draw = [&](float opacity, ulvo::paint::DeviceOffset offset = {}) {
    ReplacedBox b = box;
    b.offset = offset;
    const auto surface = [&](Painter& p) { ulvo::paint::paint_surface(p, b, canvas, clip_of({0, 0, 6, 6}), opacity); };
    PixelBuffer buf(6, 6);
    ulvo::paint::clip::MaskCache masks;
    Painter painter(buf.canvas(true), masks, 1);
    surface(painter);
    expect_drawn_alike(6, 6, 1, surface);
    return buf;
  };
  EXPECT_EQ(draw(1).pixels, PixelBuffer(6, 6).pixels);  // no frame latched: nothing
  canvas.frame = px::BitmapFrame(frame_2x2());
  const auto full = draw(1);
  EXPECT_EQ(full.at(0, 0), 0u);
  EXPECT_EQ(full.at(1, 1), red);
  EXPECT_EQ(full.at(2, 2), red);
  EXPECT_EQ(full.at(3, 1), blue);
  EXPECT_EQ(full.at(4, 4), 0xFF00FF00u);
  EXPECT_EQ(full.at(5, 5), 0u);
  EXPECT_EQ(draw(0.5f).at(1, 1), 0x80800000u);
  // A box displaced by (2, 0) device pixels is drawn 2 pixels to the left on this canvas.
  EXPECT_EQ(draw(1, {2, 0}).at(1, 1), blue);
}

TEST(PaintSurface, SamplerOutsideTheSourceIsTransparent) {
  const px::BitmapFrame frame(frame_2x2());
  auto resolved = ulvo::surfaces::view::resolve({}, 2, 2, 0, 0, 4, 2);  // contain: 2 x 2 at x 1 .. 3
  ASSERT_TRUE(resolved && resolved->draws());
  const ulvo::paint::SurfaceSampler sampler(*resolved, 1, {}, frame, 255);
  EXPECT_EQ(sampler.sample(0, 0), 0u);
  EXPECT_NE(sampler.sample(1, 0), 0u);
  EXPECT_EQ(sampler.sample(3, 0), 0u);
}

// Records the tiles asked for; refuses those in `refuse` (by their size).
class FakeScene final : public ulvo::paint::SceneTiles {
 public:
  mutable std::vector<std::string> asked;
  std::uint32_t refuse_over = UINT32_MAX;  // refuse tiles wider than this
  std::uint32_t refuse_at_x = UINT32_MAX;  // and every tile whose origin lies at this x
  std::optional<platform::raster2d::Pixmap> rasterize(std::uint32_t w, std::uint32_t h, float, double ox, double oy,
                                                      float) const override {
    asked.push_back(fmt::format("{}x{}@{},{}", w, h, ox, oy));
    if (w > refuse_over || ox == refuse_at_x) return std::nullopt;
    auto p = platform::raster2d::Pixmap::create(w, h);
    p->fill({1, 0, 0, 1});
    return p;
  }
};

TEST(PaintScene, TilesRetryAndDrop) {
  PixelBuffer buf(3000, 3000);
  ulvo::paint::clip::MaskCache masks;
  Painter painter(buf.canvas(), masks, 1);
  FakeScene scene;
  ulvo::paint::paint_scene(painter, scene, {0, 0, 3000, 3000}, {}, clip_of({0, 0, 3000, 3000}), 1);
  EXPECT_EQ(scene.asked.size(), 9u);  // last tile first
  EXPECT_EQ(scene.asked.front(), "952x952@2048,2048");
  EXPECT_EQ(buf.at(2999, 2999), red & 0xFFFFFF);

  // Tiles wider than 256 fail: each is retried in tiles of 256 (cut at the area's edges).
  FakeScene small;
  small.refuse_over = 256;
  const auto retried = [&](Painter& p) {
    ulvo::paint::paint_scene(p, small, {0, 0, 1100, 300}, {}, clip_of({0, 0, 1100, 300}), 1);
  };
  PixelBuffer b2(1100, 300);
  Painter p2(b2.canvas(), masks, 1);
  retried(p2);
  // Two tiles, [1024, 1100) drawn at once, [0, 1024) refused and retried as 4 x 2 pieces.
  EXPECT_EQ(small.asked.size(), 2u + 4 * 2);
  EXPECT_EQ(b2.at(1099, 299), red & 0xFFFFFF);
  expect_drawn_alike(1100, 300, 1, retried);

  // A failing tile of 256 or less is dropped, and the rest still drawn.
  FakeScene dropping;
  dropping.refuse_at_x = 0;
  const auto dropped = [&](Painter& p) {
    ulvo::paint::paint_scene(p, dropping, {0, 0, 300, 10}, {}, clip_of({0, 0, 300, 10}), 1);
  };
  PixelBuffer b3(300, 10);
  Painter p3(b3.canvas(), masks, 1);
  dropped(p3);
  EXPECT_EQ(dropping.asked, (std::vector<std::string>{"300x10@0,0", "44x10@256,0", "256x10@0,0"}));
  expect_drawn_alike(300, 10, 1, dropped);
  EXPECT_EQ(b3.at(0, 0), 0u);
  EXPECT_EQ(b3.at(299, 0), red & 0xFFFFFF);
}

}  // namespace
