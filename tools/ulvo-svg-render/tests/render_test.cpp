// The fixtures drawn through the scene and compared with headless Chromium's rendering of the
// same files (tests/data/NAME.chromium.png, made by chromium-refs.sh), tiled against untiled,
// and picked at every painted pixel.
#include "svg_render/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "tools_support/png.hpp"
#include "ulvo/svg/export.hpp"
#include "ulvo/text/system.hpp"

namespace svg_render_test {

namespace fs = std::filesystem;
using ulvo::svg::scene::Scene;

const fs::path DATA = PEL_TEST_DATA_DIR;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Premultiplied RGBA bytes of a PNG.
std::vector<std::uint8_t> decode(const fs::path& p, std::uint32_t& w, std::uint32_t& h) {
  const std::string bytes = read(p);
  auto image = tools_support::decode_png(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!image) return {};
  w = image->width;
  h = image->height;
  std::vector<std::uint8_t> out = std::move(image->rgba);
  for (std::size_t i = 0; i < out.size(); i += 4)
    for (int k = 0; k < 3; ++k) out[i + k] = static_cast<std::uint8_t>((out[i + k] * out[i + 3] + 127) / 255);
  return out;
}

// The share of pixels (in percent) where a channel differs by more than 48 of 255. Straight
// Chromium pixels come back premultiplied from `decode`, ours are premultiplied already.
double mismatch(const std::vector<std::uint8_t>& a, std::span<const std::uint8_t> b) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    int most = 0;
    for (int k = 0; k < 4; ++k) most = std::max(most, std::abs(int{a[i + k]} - int{b[i + k]}));
    if (most > 48) ++bad;
  }
  return 100.0 * static_cast<double>(bad) / static_cast<double>(a.size() / 4);
}

// Where a fixture may differ more than 0.3%: anti-aliased dash ends, and the seams where the
// clipped tiles of a rotated pattern meet (each tile is its own clipped group). Text fixtures
// (text-*) may differ by 1.5%: Chromium rasterises glyphs with its own anti-aliasing where we
// fill the unhinted outlines, takes super and sub shifts from the font, and adds textLength
// spacing after the last character too (ours spreads the room between the characters).
const std::map<std::string, double> ALLOWED = {
    {"dashes", 0.5}, {"mask-luminance", 0.5}, {"pattern-basic", 1.0}, {"pattern-transform", 2.5}};
constexpr double TEXT_ALLOWED = 1.5;

// The fixtures' fonts (the two Noto Sans faces) and images (every PNG that is no reference).
const svg_render::Assets& assets() {
  static ulvo::text::TextSystem system;
  static const svg_render::Assets out = [] {
    svg_render::Assets a;
    const std::string fonts = ULVO_FONTS_DIR;
    EXPECT_TRUE(svg_render::add_fonts(system, {fonts + "/NotoSans-Regular.ttf", fonts + "/NotoSans-Bold.ttf"}));
    a.text_system = &system;
    for (const auto& e : fs::directory_iterator(DATA)) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() != ".png" || name.find(".chromium.") != std::string::npos) continue;
      auto image = svg_render::read_image(e.path().string());
      EXPECT_TRUE(image) << name;
      if (image) a.images[name] = *image;
    }
    return a;
  }();
  return out;
}

std::vector<std::string> fixtures() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(DATA))
    if (e.path().extension() == ".svg") out.push_back(e.path().stem().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SvgFixture : public testing::TestWithParam<std::string> {};

TEST(SvgFixtures, AtLeastThirty) { EXPECT_GE(fixtures().size(), 30u); }

TEST_P(SvgFixture, MatchesChromium) {
  const std::string name = GetParam();
  auto loaded = svg_render::load(read(DATA / (name + ".svg")), 200, 200, assets());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE((*loaded)->scene.text_without_font.empty());
  auto ours = svg_render::draw((*loaded)->scene, 2);
  ASSERT_TRUE(ours) << ours.error();
  std::uint32_t w = 0, h = 0;
  const auto reference = decode(DATA / (name + ".chromium.png"), w, h);
  ASSERT_EQ(w, ours->width());
  ASSERT_EQ(h, ours->height());
  const auto it = ALLOWED.find(name);
  const double allowed = name.rfind("text-", 0) == 0 ? TEXT_ALLOWED : (it == ALLOWED.end() ? 0.3 : it->second);
  EXPECT_LE(mismatch(reference, ours->data()), allowed);
}

// The captured source of the rendered root, cascaded and built again, draws the same pixels.
TEST_P(SvgFixture, CaptureDrawsTheSame) {
  auto loaded = svg_render::load(read(DATA / (GetParam() + ".svg")), 200, 200, assets());
  ASSERT_TRUE(loaded);
  const auto& doc = (*loaded)->document;
  auto again = svg_render::load_document(ulvo::svg::export_::capture_source(doc, {*doc.root()}), 200, 200, assets());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)->scene.diagnostics, (*loaded)->scene.diagnostics);
  auto a = svg_render::draw((*loaded)->scene, 1), b = svg_render::draw((*again)->scene, 1);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::equal(a->data().begin(), a->data().end(), b->data().begin(), b->data().end()));
}

// Every tile gets exactly the pixels of the whole picture.
TEST_P(SvgFixture, TiledEqualsUntiled) {
  auto loaded = svg_render::load(read(DATA / (GetParam() + ".svg")), 200, 200, assets());
  ASSERT_TRUE(loaded);
  auto whole = svg_render::draw((*loaded)->scene, 2);
  ASSERT_TRUE(whole);
  for (const std::uint32_t tile : {1024u, 256u}) {
    auto tiled = svg_render::draw((*loaded)->scene, 2, tile);
    ASSERT_TRUE(tiled);
    int most = 0;
    for (std::size_t i = 0; i < whole->data().size(); ++i)
      most = std::max(most, std::abs(int{whole->data()[i]} - int{tiled->data()[i]}));
    EXPECT_EQ(most, 0) << "tile " << tile;
  }
}

INSTANTIATE_TEST_SUITE_P(All, SvgFixture, testing::ValuesIn(fixtures()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// Every fully painted pixel of the shape fixtures is picked at its centre, and the element picked
// covers the point.
class SvgPick : public testing::TestWithParam<std::string> {};

TEST_P(SvgPick, EveryPaintedPixelHasItsOwner) {
  std::string file = GetParam();
  std::replace(file.begin(), file.end(), '_', '-');
  auto loaded = svg_render::load(read(DATA / (file + ".svg")), 200, 200);
  ASSERT_TRUE(loaded);
  const Scene& scene = (*loaded)->scene;
  auto pixmap = svg_render::draw(scene, 1);
  ASSERT_TRUE(pixmap);
  std::size_t picked = 0;
  for (std::uint32_t y = 0; y < pixmap->height(); ++y) {
    for (std::uint32_t x = 0; x < pixmap->width(); ++x) {
      if (pixmap->pixel(x, y)[3] != 255) continue;
      const double px = x + 0.5, py = y + 0.5;
      const auto owner = Scene::pick_items(scene, scene.items, px, py);
      ASSERT_TRUE(owner) << x << "," << y;
      const auto& g = scene.geometry.at(*owner);
      const auto b = g.fill_geometry(scene).bounds();
      const auto sb = g.stroke_geometry(scene).bounds();
      const bool inside = (b && px >= b->x && px <= b->x + b->width && py >= b->y && py <= b->y + b->height) ||
                          (sb && px >= sb->x && px <= sb->x + sb->width && py >= sb->y && py <= sb->y + sb->height);
      EXPECT_TRUE(inside) << x << "," << y;
      ++picked;
    }
  }
  EXPECT_GT(picked, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SvgPick,
                         testing::Values("shapes", "use_basic", "transforms", "clip_userspace", "fill_rule"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(SvgRenderTool, WritesPngAndDumpsDiagnostics) {
  const fs::path out = fs::temp_directory_path() / "svg_render_test_out.png";
  fs::remove(out);
  const std::string cmd = std::string(SVG_RENDER) + " " + (DATA / "errors.svg").string() +
                          " --size 200x200 --scale 2 --dump -o " + out.string() + " > " + out.string() + ".txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::uint32_t w = 0, h = 0;
  EXPECT_FALSE(decode(out, w, h).empty());
  EXPECT_EQ(w, 400u);
  const std::string dump = read(out.string() + ".txt");
  for (const char* line : {"svg_invalid_value geometry 3", "svg_reference_cycle use", "svg_duplicate_id id",
                           "svg_unsupported_element element"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  fs::remove(out);
  fs::remove(out.string() + ".txt");
}

// Files beyond the tool's 64 MiB are refused by name, not cut short into a parse error; the
// file given through a pipe is read, not mapped, and is refused the same way.
TEST(SvgRenderTool, RefusesFilesLargerThanItsLimit) {
  const fs::path big = fs::temp_directory_path() / "svg_render_too_large.svg";
  const fs::path err = fs::temp_directory_path() / "svg_render_too_large.txt";
  {
    std::ofstream f(big, std::ios::binary);
    f << "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  }
  fs::resize_file(big, (std::uintmax_t{64} << 20) + 1);  // sparse: cheap to write
  const std::string runs[] = {
      std::string(SVG_RENDER) + " " + big.string() + " 2> " + err.string(),
      "cat " + big.string() + " | " + SVG_RENDER + " /dev/stdin 2> " + err.string(),
      std::string(SVG_RENDER) + " " + (DATA / "errors.svg").string() + " --font " + big.string() + " 2> " +
          err.string(),
  };
  for (const std::string& cmd : runs) {
    EXPECT_NE(std::system(cmd.c_str()), 0) << cmd;
    const std::string text = read(err);
    EXPECT_NE(text.find("larger than 64 MiB"), std::string::npos) << cmd << "\n" << text;
  }
  fs::remove(big);
  fs::remove(err);
}

}  // namespace svg_render_test

namespace svg_render_test {

TEST(SvgRenderTool, DumpsTheCaptureAndTakesFontsAndImages) {
  const fs::path out = fs::temp_directory_path() / "svg_render_capture_test.txt";
  const std::string fonts = ULVO_FONTS_DIR;
  const std::string cmd = std::string(SVG_RENDER) + " " + (DATA / "image-aspect.svg").string() +
                          " --size 200x200 --dump --dump-capture --font " + fonts + "/NotoSans-Regular.ttf" +
                          " --image checker.png=" + (DATA / "checker.png").string() + " > " + out.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string dump = read(out);
  for (const char* line : {"draw 1 owner=5 image", "<svg:svg width=\"200\" height=\"200\"> #1",
                           "  <svg:image href=\"checker.png\" x=\"10\" y=\"10\" width=\"80\" height=\"80\""})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  EXPECT_EQ(dump.find("svg_"), std::string::npos) << dump;  // no diagnostics: the image was found
  fs::remove(out);
}

}  // namespace svg_render_test
