// Runs the built ulvo-shot and reads back the PNG it writes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "tools_support/png.hpp"

namespace ulvo_shot_test {

struct ToolRun {
  int status = -1;
  std::string err, out;
  std::vector<std::uint8_t> png;
};

ToolRun run_tool(const std::string& args) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("ulvo-shot-test-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto out = dir / "out.png", err = dir / "err", printed = dir / "printed";
  const std::string command = fmt::format("'{}' {} >'{}' 2>'{}'", ULVO_SHOT, fmt::format(fmt::runtime(args), out.string()),
                                          printed.string(), err.string());
  const int raw = std::system(command.c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = std::string(platform::as_text(platform::fs::read_file(err, 1 << 20).value()));
  run.out = std::string(platform::as_text(platform::fs::read_file(printed, 1 << 20).value()));
  if (auto png = platform::fs::read_file(out, 1 << 26)) run.png = std::move(*png);
  std::filesystem::remove_all(dir);
  return run;
}

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::array<int, 4> at(double css_x, double css_y, double scale) const {
    const auto x = static_cast<std::size_t>(css_x * scale), y = static_cast<std::size_t>(css_y * scale);
    const std::uint8_t* p = rgba.data() + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

Image decode(const std::vector<std::uint8_t>& png) {
  auto decoded = tools_support::decode_png(png);
  if (!decoded) return {};
  return {decoded->width, decoded->height, std::move(decoded->rgba)};
}

Image read_png(const std::filesystem::path& path) {
  auto png = platform::fs::read_file(path, 1 << 26);
  return png ? decode(*png) : Image{};
}

// Empty when the pictures have the same size and every pixel the same red, green and blue; else
// how many pixels differ and the first of them.
std::string rgb_differences(const Image& software, const Image& composed) {
  if (software.width != composed.width || software.height != composed.height || software.rgba.empty())
    return fmt::format("{}x{} against {}x{}", software.width, software.height, composed.width, composed.height);
  std::size_t count = 0;
  std::string first;
  for (std::size_t i = 0; i + 3 < software.rgba.size(); i += 4) {
    if (std::equal(&software.rgba[i], &software.rgba[i] + 3, &composed.rgba[i])) continue;
    if (count++ == 0)
      first = fmt::format(" first ({}, {}) software {},{},{} composed {},{},{}", i / 4 % software.width,
                          i / 4 / software.width, software.rgba[i], software.rgba[i + 1], software.rgba[i + 2],
                          composed.rgba[i], composed.rgba[i + 1], composed.rgba[i + 2]);
  }
  return count == 0 ? std::string() : fmt::format("{} pixels differ,{}", count, first);
}

// The same drawing the GPU way (a composition plan through the presenter on the CPU reference
// compositor) gives the software picture in RGB.
void expect_composed_alike(const std::string& args, const Image& software, const std::string& what) {
  const ToolRun composed = run_tool(args + " --composition");
  ASSERT_EQ(composed.status, 0) << what << ": " << composed.err;
  EXPECT_EQ(rgb_differences(software, decode(composed.png)), "") << what << " through --composition";
}

TEST(UlvoShot, DrawsTheShapesFixtureAtBothScales) {
  using P = std::array<int, 4>;
  for (const int scale : {1, 2}) {
    const std::string args = fmt::format("--fixture shapes --scale {} -o '{{}}'", scale);
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Image img = decode(run.png);
    expect_composed_alike(args, img, "shapes");
    ASSERT_EQ(img.width, 360u * scale);
    ASSERT_EQ(img.height, 240u * scale);
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) ASSERT_EQ(img.rgba[i], 255);  // alpha forced opaque
    EXPECT_EQ(img.at(2, 2, scale), (P{30, 30, 30, 255}));                              // the backdrop
    EXPECT_EQ(img.at(20, 20, scale), (P{220, 60, 60, 255}));                           // a plain fill
    EXPECT_EQ(img.at(45, 100, scale), (P{30, 30, 30, 255}));                           // inside a ring
    EXPECT_EQ(img.at(10.5, 100, scale), (P{40, 200, 200, 255}));                       // the ring's left side
    EXPECT_EQ(img.at(45, 140.5, scale), (P{230, 70, 70, 255}));                        // a top side in red
    EXPECT_EQ(img.at(79.5, 165, scale), (P{70, 200, 90, 255}));                        // a right side in green
    EXPECT_EQ(img.at(105, 226, scale), (P{250, 140, 40, 255}));                        // the triangle
    // The translucent bar over the red fill: half white, 128 + 220·127/255.
    EXPECT_EQ(img.at(60, 40, scale),
              (P{128 + (220 * 127 + 127) / 255, 128 + (60 * 127 + 127) / 255, 128 + (60 * 127 + 127) / 255, 255}));
  }
}

TEST(UlvoShot, DrawsTheImagesFixture) {
  using P = std::array<int, 4>;
  for (const int scale : {1, 2}) {
    const std::string args = fmt::format("--fixture images --scale {} -o '{{}}'", scale);
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Image img = decode(run.png);
    expect_composed_alike(args, img, "images");
    ASSERT_EQ(img.width, 360u * scale);
    EXPECT_EQ(img.at(20, 20, scale), (P{220, 60, 60, 255}));    // the opaque half, stretched
    EXPECT_EQ(img.at(100, 40, scale), (P{45, 45, 125, 255}));   // blue at alpha 128 over the backdrop
    EXPECT_EQ(img.at(130, 16, scale), (P{30, 30, 30, 255}));    // contain leaves a band above
    EXPECT_EQ(img.at(130, 19, scale), (P{220, 60, 60, 255}));
    EXPECT_EQ(img.at(231, 11, scale), (P{30, 30, 30, 255}));    // cover, clipped by the corner
    EXPECT_EQ(img.at(15, 95, scale), (P{240, 220, 60, 255}));   // pixelated checks
    EXPECT_EQ(img.at(35, 95, scale), (P{40, 180, 170, 255}));
    EXPECT_EQ(img.at(250, 124, scale), (P{255, 255, 255, 255}));  // the canvas frame's white band
    EXPECT_EQ(img.at(200, 130, scale), (P{30, 30, 30, 255}));   // contained: nothing at the sides
    EXPECT_EQ(img.at(20, 200, scale), (P{125, 45, 45, 255}));   // red at half opacity
  }
}

// The fixtures that are pages go through the cascade, layout and painter like any document.
TEST(UlvoShot, DrawsThePageFixtures) {
  using P = std::array<int, 4>;
  const std::string fonts = std::string(" --font '") + ULVO_FONTS_DIR + "/NotoSans-Regular.ttf' --font '" +
                            ULVO_FONTS_DIR + "/NotoSans-Bold.ttf'";
  const struct {
    const char* name;
    double x, y;
    P colour;
  } cases[] = {
      {"boxes", 40, 40, {48, 96, 192, 255}},     // the first box's background
      {"controls", 17, 22, {48, 96, 192, 255}},  // the checked checkbox's mark
      {"shadows", 88, 50, {48, 48, 48, 255}},    // the hard shadow right of the first box
      {"text", 2, 2, {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    const std::string args = fmt::format("--fixture {} --scale 2{} -o '{{}}'", c.name, fonts);
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << c.name << run.err;
    const Image img = decode(run.png);
    expect_composed_alike(args, img, c.name);
    ASSERT_EQ(img.width, 720u) << c.name;
    ASSERT_EQ(img.height, 480u) << c.name;
    EXPECT_EQ(img.at(c.x, c.y, 2), c.colour) << c.name;
  }
  const ToolRun bare = run_tool("--fixture text -o '{}'");
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.err, "ulvo-shot: the text fixture needs --font\n");
}

TEST(UlvoShot, RefusesWhatItCannotDraw) {
  struct Case {
    std::string args, err;
  } cases[] = {
      {"--fixture circles -o '{}'", "ulvo-shot: unknown fixture \"circles\" (known: shapes, images, boxes, controls, shadows, text)\n"},
      {"--fixture shapes --scale 0 -o '{}'", "ulvo-shot: invalid scale \"0\": a number above 0 and at most 8\n"},
      {"--fixture shapes --scale 2x -o '{}'", "ulvo-shot: invalid scale \"2x\": a number above 0 and at most 8\n"},
      {"--fixture shapes -o", "ulvo-shot: -o needs a value\n"},
      {"missing.xml --viewport 10 -o '{}'", "ulvo-shot: invalid viewport \"10\": WxH, each above 0 and at most 4096\n"},
      {"a.xml --damage-overlay a.xml --scroll s=3 -o '{}'", "ulvo-shot: invalid scroll \"s=3\": ID=X,Y in CSS pixels\n"},
      {"a.xml --scroll s=0,3 -o '{}'", "ulvo-shot: --scroll needs --damage-overlay\n"},
      {"a.xml --each /tmp -o '{}'",
       "ulvo-shot: --each takes documents only, without -o, --fixture, --damage-overlay, --state, --open or "
       "--script\n"},
      {"a.xml --damage-overlay b.xml --composition -o '{}'",
       "ulvo-shot: --composition draws whole frames: not with --damage-overlay\n"},
      {"a.xml --state s.txt --script s.txt -o '{}'",
       "ulvo-shot: --script needs a document and neither --damage-overlay, --state nor --open\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(run.png.empty());
  }
}

TEST(UlvoShot, DamageOverlayRepaintsAScriptedChange) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("ulvo-shot-damage-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::string page =
      "<div style='background-color: #ffffff; height: 200px'><div id='s' style='overflow: auto; width: 100px; "
      "height: 60px; margin: 10px'><div style='height: 300px; background-color: #e0e0ff'/></div>"
      "<div style='width: 40px; height: 20px; background-color: {}'/></div>";
  const auto a = dir / "a.xml", b = dir / "b.xml";
  std::ofstream(a) << fmt::format(fmt::runtime(page), "#3060c0");
  std::ofstream(b) << fmt::format(fmt::runtime(page), "#c03060");

  // A colour change: the box's damage (its extent grown by the font size and the margin), outlined.
  const ToolRun changed = run_tool(fmt::format("'{}' --viewport 200x200 --damage-overlay '{}' -o '{{}}'", a.string(), b.string()));
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(changed.out,
            "path: damage\n"
            "damage [0, 62, 58, 118]\n"
            "pixels 3248 glyphs 0 shadow_bands 0 prewarmed 0\n");
  const Image img = decode(changed.png);
  EXPECT_EQ(img.at(0, 62, 1), (std::array<int, 4>{255, 0, 255, 255}));   // the outline
  EXPECT_EQ(img.at(20, 90, 1), (std::array<int, 4>{192, 48, 96, 255}));  // the new colour inside it

  // A scroll of the same document moves the viewport's pixels.
  const ToolRun scrolled = run_tool(fmt::format("'{}' --viewport 200x200 --damage-overlay '{}' --scroll s=0,7 -o '{{}}'",
                                                a.string(), a.string()));
  ASSERT_EQ(scrolled.status, 0) << scrolled.err;
  EXPECT_TRUE(scrolled.out.starts_with("path: blits")) << scrolled.out;
  EXPECT_NE(scrolled.out.find("by (0, 7)"), std::string::npos) << scrolled.out;
  std::filesystem::remove_all(dir);
}

// Each oracle page through ulvo-shot against headless Chromium's screenshot of it (committed):
// the largest per-channel mean absolute difference, and the difference that the worst 1% of
// pixels reach (the largest channel of each pixel), stay under the committed thresholds.
TEST(UlvoShot, OraclePagesMatchChromium) {
  const std::string dir = ORACLE_DIR;
  const std::string fonts = std::string(" --font '") + ULVO_FONTS_DIR + "/NotoSans-Regular.ttf' --font '" +
                            ULVO_FONTS_DIR + "/NotoSans-Bold.ttf'";
  std::map<std::string, std::pair<double, double>> limits;
  {
    std::ifstream in(dir + "/thresholds.txt");
    std::string line, kind;
    double mean = 0, worst = 0;
    while (std::getline(in, line))
      if (!line.empty() && line[0] != '#' && std::istringstream(line) >> kind >> mean >> worst) limits[kind] = {mean, worst};
  }
  ASSERT_EQ(limits.size(), 2u);
  // Every page in one run of the tool.
  std::vector<std::string> names;
  std::string pages;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".xml") continue;
    names.push_back(entry.path().stem().string());
    pages += " '" + entry.path().string() + "'";
  }
  std::sort(names.begin(), names.end());
  const auto out = std::filesystem::temp_directory_path() / fmt::format("ulvo-shot-oracle-{}", ::getpid());
  std::filesystem::create_directories(out);
  const std::string options = " --viewport 200x150 --scale 2" + fonts;
  const ToolRun run = run_tool(pages + " --each '" + out.string() + "'" + options);
  ASSERT_EQ(run.status, 0) << run.err;
  // The same pages the GPU way, in one more run.
  const auto composed = out / "composed";
  std::filesystem::create_directories(composed);
  const ToolRun gpu = run_tool(pages + " --each '" + composed.string() + "'" + options + " --composition");
  ASSERT_EQ(gpu.status, 0) << gpu.err;
  for (const std::string& name : names) {
    const bool text = name.rfind("text_", 0) == 0;
    const auto ours_png = platform::fs::read_file(out / (name + ".png"), 1 << 24);
    ASSERT_TRUE(ours_png) << name;
    const Image ours = decode(*ours_png);
    EXPECT_EQ(rgb_differences(ours, read_png(composed / (name + ".png"))), "") << name << " through --composition";
    const auto theirs_png = platform::fs::read_file(dir + "/" + name + ".chromium.png", 1 << 24);
    ASSERT_TRUE(theirs_png) << name;
    const Image theirs = decode(*theirs_png);
    ASSERT_EQ(ours.width, theirs.width) << name;
    ASSERT_EQ(ours.height, theirs.height) << name;
    std::array<double, 3> sums{};
    std::vector<int> worst;
    for (std::size_t i = 0; i + 3 < ours.rgba.size(); i += 4) {
      int m = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int(ours.rgba[i + c]) - int(theirs.rgba[i + c]));
        sums[c] += d;
        m = std::max(m, d);
      }
      worst.push_back(m);
    }
    const double n = double(worst.size());
    const double mean = std::max({sums[0], sums[1], sums[2]}) / n;
    std::sort(worst.begin(), worst.end());
    const double p99 = worst[std::min(worst.size() - 1, static_cast<std::size_t>(n * 0.99))];
    const auto& [mean_limit, worst_limit] = limits.at(text ? "text" : "boxes");
    std::printf("%-24s mean %.3f worst1%% %.0f\n", name.c_str(), mean, p99);
    EXPECT_LE(mean, mean_limit) << name;
    EXPECT_LE(p99, worst_limit) << name;
  }
  std::filesystem::remove_all(out);
  EXPECT_GE(names.size(), 39u);
}

// The window fixture through the renderer, at 560 × 400 and at scale 2, against the PNGs checked in
// when they were looked at. Channels may differ by 2 where floating point rounds differently.
TEST(UlvoShot, WindowDocumentMatchesItsGoldens) {
  const std::string data = RENDERER_DATA_DIR;
  const std::string fonts = std::string(" --font '") + ULVO_FONTS_DIR + "/NotoSans-Regular.ttf' --font '" +
                            ULVO_FONTS_DIR + "/NotoSans-Bold.ttf'";
  for (const auto& [scale, golden] : {std::pair{"1", "window.png"}, std::pair{"2", "window_scale2.png"}}) {
    const std::string args =
        "'" + data + "/window.xml' '" + data + "/window.css' --viewport 560x400 --scale " + scale + fonts + " -o '{}'";
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Image ours = decode(run.png);
    expect_composed_alike(args, ours, golden);
    const auto png = platform::fs::read_file(std::string(GOLDEN_DIR) + "/" + golden, 1 << 24);
    ASSERT_TRUE(png) << golden;
    const Image expected = decode(*png);
    ASSERT_EQ(ours.width, expected.width) << golden;
    ASSERT_EQ(ours.height, expected.height) << golden;
    int worst = 0;
    for (std::size_t i = 0; i < ours.rgba.size(); ++i)
      worst = std::max(worst, std::abs(int(ours.rgba[i]) - int(expected.rgba[i])));
    EXPECT_LE(worst, 2) << golden;
  }
}

// The kit gallery drawn with the kit's sheet and icons, light and dark, against the pictures
// ulvo-kit/tools/shoot_gallery.sh keeps here for people to look at.
TEST(UlvoShot, KitGalleryMatchesItsPictures) {
  const std::string kit = KIT_DIR;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("ulvo-shot-gallery-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto page = platform::fs::read_file(kit + "/tests/data/gallery.xml", 1 << 20);
  ASSERT_TRUE(page);
  std::string args = " '" + kit + "/data/kit.css' --viewport 1060x1640 --font '" + ULVO_FONTS_DIR +
                     "/NotoSans-Regular.ttf' --font '" + ULVO_FONTS_DIR + "/NotoSans-Bold.ttf'";
  for (const char* icon : {"kit-tick-light", "kit-tick-dark", "kit-chevron-light", "kit-chevron-dark"})
    args += fmt::format(" --image '{}={}/data/{}.png'", icon, kit, icon);
  for (const std::string scheme : {"light", "dark"}) {
    std::string xml(platform::as_text(*page));
    const std::string light = "data-scheme='light'";
    xml.replace(xml.find(light), light.size(), "data-scheme='" + scheme + "'");
    const auto doc = (dir / ("gallery-" + scheme + ".xml")).string();
    std::ofstream(doc) << xml;
    const ToolRun run = run_tool("'" + doc + "'" + args + " -o '{}'");
    ASSERT_EQ(run.status, 0) << run.err;
    const Image ours = decode(run.png);
    const std::string golden = "kit_gallery_cupertino_" + scheme + ".png";
    const Image expected = read_png(std::string(GOLDEN_DIR) + "/" + golden);
    ASSERT_EQ(std::pair(ours.width, ours.height), std::pair(expected.width, expected.height)) << golden;
    int worst = 0;
    for (std::size_t i = 0; i < ours.rgba.size(); ++i)
      worst = std::max(worst, std::abs(int(ours.rgba[i]) - int(expected.rgba[i])));
    EXPECT_LE(worst, 2) << golden << ": run ulvo-kit/tools/shoot_gallery.sh and look at the pictures";
  }
  std::filesystem::remove_all(dir);
}

// A document's img elements show files given on the command line (a JPEG and a PNG here), drawn
// 1:1 as the image store decoded them.
TEST(UlvoShot, DocumentsShowTheirImages) {
  const std::string images = std::string(RENDERER_DATA_DIR) + "/../images";
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("ulvo-shot-images-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto doc = (dir / "page.xml").string();
  std::ofstream(doc) << "<div style='background-color: #ffffff'><img src='photo'/><img src='pal'/></div>";
  const std::string args = "'" + doc + "' --viewport 100x40 --image 'photo=" + images + "/baseline.jpg' --image 'pal=" +
                           images + "/palette_trns.png'";
  const ToolRun run = run_tool(args + " -o '{}'");
  ASSERT_EQ(run.status, 0) << run.err;
  const Image shot = decode(run.png);
  expect_composed_alike(args + " -o '{}'", shot, "images of a document");
  const auto raw = platform::fs::read_file(images + "/baseline.rgba", 1 << 20);
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), 33u * 19 * 4);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 5}, std::pair{20, 10}, std::pair{32, 18}}) {
    const std::uint8_t* p = raw->data() + (y * 33 + x) * 4;
    EXPECT_EQ(shot.at(x, y, 1), (std::array<int, 4>{p[0], p[1], p[2], p[3]})) << x << "," << y;
  }
  const ToolRun bad = run_tool("'" + doc + "' --image 'photo=" + images + "/crc_error.png' -o '{}'");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("crc_error.png: PNG: invalid chunk checksum"), std::string::npos) << bad.err;
  const ToolRun unnamed = run_tool("'" + doc + "' --image photo -o '{}'");
  EXPECT_EQ(unnamed.err, "ulvo-shot: invalid image \"photo\": NAME=FILE\n");
  std::filesystem::remove_all(dir);
}

// A script of input events and document changes: one frame after each line through one
// renderer, each described on a line and written to a numbered PNG.
TEST(UlvoShot, ScriptShowsAFrameAfterEachStep) {
  const std::string data = RENDERER_DATA_DIR;
  const std::string args = "'" + data + "/window.xml' '" + data + "/window.css' --viewport 560x400 --font '" +
                           ULVO_FONTS_DIR + "/NotoSans-Regular.ttf' --font '" + ULVO_FONTS_DIR +
                           "/NotoSans-Bold.ttf' --script ";
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("ulvo-shot-script-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto script = (dir / "steps").string();
  const auto write = [&](const std::string& text) { std::ofstream(script, std::ios::trunc) << text; };
  write("# the pointer, the keyboard, then the document\nhover cancel\n\nkey Tab\n"
        "append steps <div class=\"row\"><span class=\"mark\"></span><span class=\"label\">Linking</span></div>\n"
        "set cancel style color: #c02020\nleave\n");
  const ToolRun run = run_tool(args + "'" + script + "' -o '" + (dir / "shot.png").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // The same frames the GPU way: each frame's plan through one presenter, which keeps what the
  // frames before it uploaded.
  const ToolRun gpu = run_tool(args + "'" + script + "' -o '" + (dir / "gpu.png").string() + "' --composition");
  ASSERT_EQ(gpu.status, 0) << gpu.err;
  std::vector<std::string> lines;
  for (std::istringstream in(run.out); std::getline(in, lines.emplace_back());) {
  }
  lines.pop_back();
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0], "frame 0: start: repaint 4, layout path 3, damage rectangles 1, scroll blits 0, painted 224000 px");
  EXPECT_TRUE(lines[1].starts_with("frame 1: hover cancel: repaint 2, layout path 2,")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("frame 2: key Tab: repaint 2,")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("frame 3: append steps <div")) << lines[3];
  EXPECT_NE(lines[3].find("repaint 2, layout path 3"), std::string::npos) << lines[3];
  std::vector<Image> frames;
  for (int n = 0; n < 6; ++n) {
    auto png = platform::fs::read_file((dir / fmt::format("shot-{}.png", n)).string(), 1 << 24);
    ASSERT_TRUE(png) << n;
    frames.push_back(decode(*png));
    EXPECT_EQ(frames.back().width, 560u) << n;
    EXPECT_EQ(rgb_differences(frames.back(), read_png(dir / fmt::format("gpu-{}.png", n))), "")
        << "frame " << n << " through --composition";
  }
  // The appended row's mark (#c8c8d0) where the list was white.
  EXPECT_EQ(frames[2].at(38.5, 187.5, 1), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(frames[3].at(38.5, 187.5, 1), (std::array<int, 4>{0xc8, 0xc8, 0xd0, 255}));
  EXPECT_NE(frames[0].rgba, frames[1].rgba);  // the hover shows

  const struct {
    const char* script;
    const char* error;
  } refused[] = {
      {"hover cancel\nfly away\n", ":2: unknown command \"fly\""},
      {"click nowhere\n", ":1: no element with id \"nowhere\""},
      {"wheel steps 0\n", ":1: wheel needs ID DX DY in CSS pixels"},
      {"key Tab hyper\n", ":1: unknown modifier \"hyper\""},
  };
  for (const auto& r : refused) {
    write(r.script);
    const ToolRun bad = run_tool(args + "'" + script + "' -o '" + (dir / "bad.png").string() + "'");
    EXPECT_EQ(bad.status, 1) << r.script;
    EXPECT_NE(bad.err.find(r.error), std::string::npos) << bad.err;
  }
  std::filesystem::remove_all(dir);
}

// Anchored popups (a menu with a submenu, box shadows) and open drop-downs (popup shadows, a
// rounded frame, separators, a group, a disabled row, the highlight and the scroll bar; check
// marks; a list scrolled by an interaction state), at scale 2, against the PNGs checked in when
// they were looked at.
TEST(UlvoShot, PopupsMatchTheirGoldens) {
  const std::string dir = GOLDEN_DIR;
  const std::string fonts = std::string(" --font '") + ULVO_FONTS_DIR + "/NotoSans-Regular.ttf' --font '" +
                            ULVO_FONTS_DIR + "/NotoSans-Bold.ttf'";
  const struct {
    const char* page;
    std::string options;
    const char* golden;
  } cases[] = {
      {"popup_menu.xml", "", "popup_menu.png"},
      {"popup_select.xml", " --open fruit:4", "popup_select.png"},
      {"popup_select.xml", " --open size:1", "popup_select_checkmark.png"},
      // Opened and scrolled part of the way by an interaction state file.
      {"popup_select.xml", " --state '" + dir + "/popup_scrolled.state'", "popup_scrolled.png"},
  };
  for (const auto& c : cases) {
    const std::string args = "'" + dir + "/" + c.page + "' --viewport 320x240 --scale 2" + c.options + fonts + " -o '{}'";
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Image ours = decode(run.png);
    expect_composed_alike(args, ours, c.golden);
    const auto png = platform::fs::read_file(dir + "/" + c.golden, 1 << 24);
    ASSERT_TRUE(png) << c.golden;
    const Image expected = decode(*png);
    ASSERT_EQ(ours.width, expected.width) << c.golden;
    ASSERT_EQ(ours.height, expected.height) << c.golden;
    int worst = 0;
    for (std::size_t i = 0; i < ours.rgba.size(); ++i)
      worst = std::max(worst, std::abs(int(ours.rgba[i]) - int(expected.rgba[i])));
    EXPECT_LE(worst, 2) << c.golden;
  }
  // An id that opens no drop-down is refused.
  const ToolRun wrong = run_tool("'" + dir + "/popup_select.xml' --open nothing -o '{}'");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("no element with id"), std::string::npos) << wrong.err;
  const ToolRun bad = run_tool("'" + dir + "/popup_select.xml' --open fruit:x -o '{}'");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("invalid --open"), std::string::npos) << bad.err;
  // A state file's fault names its line.
  const auto state = std::filesystem::temp_directory_path() / fmt::format("ulvo-shot-state-{}", ::getpid());
  std::ofstream(state) << "# comment\nopen fruit 1\nopen nothing 0\n";
  const ToolRun faulty = run_tool("'" + dir + "/popup_select.xml' --state '" + state.string() + "' -o '{}'");
  std::filesystem::remove(state);
  EXPECT_EQ(faulty.status, 1);
  EXPECT_EQ(faulty.err, "ulvo-shot: " + state.string() + ":3: no element with id nothing\n");
  EXPECT_TRUE(faulty.png.empty());
}

}  // namespace ulvo_shot_test
