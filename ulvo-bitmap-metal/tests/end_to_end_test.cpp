// Frames drawn through the composition plan and the presenter on the CPU compositor must be the
// software frame, pixel for pixel in RGB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/support/fs.hpp"
#include "ulvo/composition/builder.hpp"
#include "ulvo/composition/ui/batch.hpp"
#include "ulvo/paint/replaced.hpp"
#include "ulvo/surfaces/view.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_bitmap_metal/compositor.hpp"
#include "ulvo_bitmap_metal/cpu.hpp"
#include "ulvo_bitmap_metal_testing/composed.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

// A failed read is recorded as a non-fatal failure that names the path, and an empty string comes
// back, so the caller carries on.
std::string text_of(const std::string& path) {
  auto bytes = platform::fs::read_file(path, 1 << 20);
  EXPECT_TRUE(bytes) << path;
  return bytes ? std::string(platform::as_text(*bytes)) : std::string();
}

std::vector<std::uint8_t> bytes_of(const std::string& path) { return platform::fs::read_file(path, 1 << 24).value(); }

struct Case {
  const char* name;
  std::string xml;
  std::string css;
  // Target size in device pixels, not CSS pixels. The window case grows from 560 × 400 to 1120 ×
  // 800 at scale 2 and to 840 × 600 at scale 1.5, so the same layout area is drawn each time.
  std::uint32_t width, height;
  float scale = 1;
  bool emoji = false;  // with the colour emoji face (colour glyph images)
};

const char* const emoji_font = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// A renderer with the faces, images and sheet of a case.
void set_up(ulvo::Renderer& r, const Case& c) {
  // ASSERT_TRUE returns from the enclosing function, which is why set_up returns void. A failure
  // here leaves set_up early but does not by itself stop the test that called it.
  ASSERT_TRUE(r.add_font(bytes_of(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf")));
  ASSERT_TRUE(r.add_font(bytes_of(std::string(ULVO_FONTS_DIR) + "/NotoSans-Bold.ttf")));
  if (c.emoji) ASSERT_TRUE(r.add_font(bytes_of(emoji_font)));
  ASSERT_TRUE(r.add_image("photo", bytes_of(std::string(ULVO_TEST_DATA_DIR) + "/images/interlaced.png")));
  ASSERT_TRUE(r.add_image("translucent", bytes_of(std::string(ULVO_TEST_DATA_DIR) + "/images/grey_alpha.png")));
  r.add_stylesheet(c.css);
  r.set_scale(c.scale);
}

// Each case is drawn twice from one parsed document: once as a plan that the presenter composites
// into bytes, and once by a second renderer straight into pixels. The case passes when both agree
// in RGB.
TEST(EndToEnd, CompositionFramesEqualSoftwareFrames) {
  const std::string window_xml = text_of(std::string(ULVO_TEST_DATA_DIR) + "/renderer/window.xml");
  const std::string window_css = text_of(std::string(ULVO_TEST_DATA_DIR) + "/renderer/window.css");
  // Shared by the cases with inline markup; the window cases take their whole sheet from the file
  // instead.
  const std::string base = "div, span { display: block; } .t { font-family: Noto Sans; font-size: 13px; } ";
  // Many cases are sized to land on fractional device pixels or to stack effects. In the last one
  // the 3.5px margin at scale 1.25 puts the left edge at 4.375 and the right edge at 41.875, so
  // the edges need partial coverage, and the half-transparent box leaves part of the target
  // untouched. In the nested opacity case the inner box ends up at 0.6 × 0.5 = 0.3.
  const std::vector<Case> cases = {
      {"window", window_xml, window_css, 560, 400},
      {"window at 2x", window_xml, window_css, 1120, 800, 2},
      {"window at 1.5x", window_xml, window_css, 840, 600, 1.5f},
      {"nested opacity over borders",
       "<div class='a'><div class='b'><div class='c'>x</div></div><div class='d'></div></div>",
       base + ".a { width: 120px; height: 90px; background-color: #204080; padding: 6px; }"
              ".b { opacity: 0.6; background-color: #e04010; border: 3px solid #10e040; border-radius: 9px;"
              " width: 70px; height: 40px; }"
              ".c { opacity: 0.5; background-color: #ffffff; margin: 5px; height: 20px; border-radius: 4px 10px; }"
              ".d { margin-top: 4px; height: 20px; box-shadow: 2px 3px 5px #000000; background-color: #fafafa;"
              " outline: 2px dashed #ff00ff; outline-offset: 2px; }",
       140, 110},
      {"text and clipped rounded scroller",
       "<div class='s'><div class='t'>Composition plans carry the text of a frame as glyph masks.</div>"
       "<div class='t big'>Ωμέγα and Noto Sans Bold</div><div class='t'>Third line, clipped below.</div></div>",
       base + ".s { width: 150px; height: 60px; overflow: hidden; border-radius: 12px; background-color: #fffbe0;"
              " color: #303040; padding: 4px; }"
              ".big { font-weight: 700; font-size: 17px; color: #a02020; }",
       170, 80},
      {"form controls",
       "<div class='f'><input type='checkbox' checked=''/><input type='radio'/><input type='range'/>"
       "<input type='text' value='typed text'/></div>",
       base + ".f { display: flex; flex-direction: column; gap: 4px; padding: 4px; font-family: Noto Sans;"
              " font-size: 13px; background-color: #ffffff; width: 200px; }",
       220, 120},
      {"scroll bars",
       "<div class='o'><div class='t'>One</div><div class='t'>Two</div><div class='t'>Three</div>"
       "<div class='t'>Four</div><div class='t wide'>Five is wider than the box</div></div>",
       base + ".o { width: 90px; height: 50px; overflow: scroll; background-color: #ffffff; color: #000000;"
              " scrollbar-color: #3060c0 #e0e0e0; margin: 0.3px; }"
              ".wide { width: 160px; }",
       100, 60, 1.5f},
      {"images",
       "<div class='i'><img src='photo' class='a'/><img src='translucent' class='b'/><img src='photo' class='c'/></div>",
       base + ".i { display: flex; gap: 3px; background-color: #40a040; padding: 2px; }"
              ".a { width: 24px; height: 18px; } .b { width: 13px; height: 29px; border-radius: 5px; }"
              ".c { width: 7px; height: 7px; opacity: 0.7; }",
       80, 40, 1.25f},
      {"colour glyphs", "<div class='t e'>Ready \xF0\x9F\x8E\x89 done \xE2\x9C\x85</div>",
       base + ".e { color: #204020; background-color: #f0f0ff; opacity: 0.8; font-size: 20px; }", 200, 40, 1, true},
      {"partly covered target", "<div class='p'></div>",
       base + ".p { width: 30px; height: 20px; margin: 3.5px; background-color: rgba(0, 128, 255, 0.5); }", 50, 40,
       1.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = ulvo_testing::xml_document(c.xml);
    ASSERT_TRUE(doc) << doc.error();
    // Without the system emoji face only this case is skipped; the loop goes on with the next one.
    if (c.emoji && !platform::fs::read_file(emoji_font, 64u << 20)) continue;  // a test-only face
    ulvo::Renderer r;
    set_up(r, c);
    auto plan = r.render_composition(*doc, c.width, c.height);
    ASSERT_TRUE(plan) << ulvo::composition::display(plan.error());
    // The CPU table stands in for the Metal entry points, so the presenter's own code runs without
    // a GPU device.
    auto presenter = ulvo_bitmap_metal::compositor::MetalCompositor::create(ulvo_bitmap_metal::cpu::table());
    ASSERT_TRUE(presenter);
    // Four bytes per pixel, whereas the software frame below holds one word per pixel; hence the
    // size check there has no factor of four.
    std::vector<std::uint8_t> composed(std::size_t{4} * c.width * c.height);
    const auto stats = presenter->submit(*plan, nullptr, std::span<std::uint8_t>(composed));
    ASSERT_TRUE(stats) << stats.error().display();
    // Two layers are checked: the submit succeeded, and it also returned statistics rather than an
    // empty optional.
    ASSERT_TRUE(stats->has_value());
    // A submitted plan is spent, so a further frame needs a new plan.
    EXPECT_EQ(plan->state(), ulvo::composition::RETIRED);
    // The software frame of the same document, after everything changed so all of it is painted.
    ulvo::Renderer software;
    // A second renderer with the same setup has no earlier frame to build on, so it must paint the
    // whole document.
    set_up(software, c);
    const ulvo::RenderOutput frame = software.render(*doc, c.width, c.height);
    ASSERT_EQ(frame.pixels.size(), std::size_t{c.width} * c.height);
    // EXPECT rather than ASSERT, so a mismatch in one case still lets the later cases run.
    EXPECT_EQ(ulvo_bitmap_metal_testing::rgb_differences(frame.pixels, composed, c.width), "");
  }
}

}  // namespace

namespace {

namespace px = ulvo::surfaces::pixels;
namespace view = ulvo::surfaces::view;

// A canvas frame as the painter draws it in software (sampled under the clip) and as the builder
// hands it to the presenter (axis tables, mask, opacity): the same pixels.
TEST(EndToEnd, SurfaceLayersEqualTheSoftwareSampler) {
  // 7 × 5 frame pixels with varied, partly transparent premultiplied values.
  auto frame = std::make_shared<px::FrameData>();
  frame->width = 7, frame->height = 5;
  std::vector<px::Pixel> words;
  for (std::uint32_t i = 0; i < 35; ++i) {
    const std::uint32_t a = i % 4 == 0 ? 128 : 255;
    // Taking each channel modulo a + 1 keeps it at or below alpha, as premultiplied pixels
    // require. For i = 4, alpha is 128 and the channels are 148 % 129 = 19, 381 % 129 = 123 and
    // 217 % 129 = 88.
    const std::uint32_t r = (i * 37) % (a + 1), g = (i * 91 + 17) % (a + 1), b = (i * 53 + 5) % (a + 1);
    words.push_back(a << 24 | r << 16 | g << 8 | b);
  }
  frame->base = std::make_shared<const std::vector<px::Pixel>>(std::move(words));
  frame->source_stamp = {9, 9, 9, 9};
  // Wraps the same frame that the builder receives further down, so both paths sample identical
  // source pixels.
  const px::BitmapFrame bitmap(frame);
  struct Case {
    const char* name;
    view::SurfaceView view;
    double scale;
    float radius;
    std::uint8_t opacity;
    // Scroll offset in device pixels, subtracted after scaling and rounding.
    std::int32_t offset_x, offset_y;
  };
  // An opacity of 153 is 0.6 of 255. Radii are in CSS pixels and are scaled when the clip is made,
  // so 7 at scale 2 becomes 14.
  const std::vector<Case> cases = {
      {"smooth contain", {std::nullopt, 0.5, 0.5, true, view::Fit::Contain}, 1, 0, 255, 0, 0},
      {"nearest cover at 1.5", {std::nullopt, 0.5, 0.5, false, view::Fit::Cover}, 1.5, 0, 255, 0, 0},
      {"smooth fill, rounded, faded", {std::nullopt, 0.5, 0.5, true, view::Fit::Fill}, 2, 7, 153, 0, 0},
      {"source rectangle, scrolled", {view::SourceRect{1.5, 1, 4, 3}, 0, 1, true, view::Fit::Contain}, 1.25, 3, 255,
       4, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr std::uint32_t width = 60, height = 44;
    // At scale 1 the box ends at 42 × 27, inside the frame. At scale 2 it would end at 84 × 54,
    // past the 60 × 44 frame, so the root clip has to cut it.
    constexpr double x = 5, y = 4, w = 37, h = 23;  // the canvas content box, CSS pixels
    const auto resolved = view::resolve(c.view, frame->width, frame->height, x, y, w, h);
    ASSERT_TRUE(resolved && resolved->draws());
    ulvo::paint::clip::MaskCache masks;
    const ulvo::paint::clip::Clip root{{}, {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}};
    // Rounds a CSS rectangle out to whole device pixels, so partly covered edge pixels stay
    // inside. With scale 1.25 and offset (4, -3), the content box spans 6.25 to 52.5 across,
    // giving 6 - 4 = 2 and 53 - 4 = 49, and 5 to 33.75 down, giving 8 and 37.
    auto outward = [&](double a, double b, double aw, double bh) {
      return ulvo::composition::IntRect{static_cast<std::int32_t>(std::floor(a * c.scale)) - c.offset_x,
                                        static_cast<std::int32_t>(std::floor(b * c.scale)) - c.offset_y,
                                        static_cast<std::int32_t>(std::ceil((a + aw) * c.scale)) - c.offset_x,
                                        static_cast<std::int32_t>(std::ceil((b + bh) * c.scale)) - c.offset_y};
    };
    const auto clip = ulvo::paint::clip::Clip::child(root, outward(x, y, w, h), masks, c.radius * static_cast<float>(c.scale));
    const auto target = outward(resolved->dx, resolved->dy, resolved->dw, resolved->dh);

    // The final comparison also covers pixels the surface never touches, so this fill must equal
    // the colour the presenter leaves there.
    std::vector<px::Pixel> software(std::size_t{width} * height, 0xff1e1e1e);
    ulvo::paint::raster::Canvas canvas{software, width, height, true, nullptr};
    // The sampler gets the unrounded placement; only the target rectangle is rounded outward.
    const ulvo::paint::SurfaceSampler sampler(*resolved, c.scale, {c.offset_x, c.offset_y}, bitmap, c.opacity);
    ulvo::paint::raster::composite_sampled(canvas, clip, target, sampler);

    // Guards against an empty match: if neither path drew anything the frames would agree, so more
    // than 300 of the 2640 pixels must differ from the background.
    EXPECT_GT(std::count_if(software.begin(), software.end(), [](px::Pixel p) { return p != 0xff1e1e1e; }), 300);

    ulvo::composition::State state;
    // The state admits the frame size first, then the builder records against that state, and
    // finish consumes the builder, which must not be used after the move.
    ASSERT_TRUE(state.admit(width, height));
    ulvo::composition::Builder builder(state);
    builder.surface(frame, *resolved, c.view.smooth, clip, target, c.offset_x, c.offset_y, c.scale, c.opacity);
    auto plan = state.finish(std::move(builder), {}, width, height);
    ASSERT_TRUE(plan) << ulvo::composition::display(plan.error());
    // The whole surface, with its clip and opacity, must become a single operation.
    ASSERT_EQ(plan->operations().size(), 1u);
    auto presenter = ulvo_bitmap_metal::compositor::MetalCompositor::create(ulvo_bitmap_metal::cpu::table());
    ASSERT_TRUE(presenter);
    std::vector<std::uint8_t> composed(std::size_t{4} * width * height);
    const auto stats = presenter->submit(*plan, nullptr, std::span<std::uint8_t>(composed));
    ASSERT_TRUE(stats) << stats.error().display();

    EXPECT_EQ(ulvo_bitmap_metal_testing::rgb_differences(software, composed, width), "");
  }
}

}  // namespace
