// Runs the built ulvo-shot and reads back the PNG it writes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/support/fs.hpp"
#include "tools_support/png.hpp"

namespace ulvo_shot_test {

struct ToolRun {
  int status = -1;
  std::string err;
  std::vector<std::uint8_t> png;
};

ToolRun run_tool(const std::string& args) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("ulvo-shot-test-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto out = dir / "out.png", err = dir / "err";
  const std::string command =
      fmt::format("'{}' {} >/dev/null 2>'{}'", ULVO_SHOT, fmt::format(fmt::runtime(args), out.string()), err.string());
  const int raw = std::system(command.c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = std::string(platform::as_text(platform::fs::read_file(err, 1 << 20).value()));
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

TEST(UlvoShot, DrawsTheShapesFixtureAtBothScales) {
  using P = std::array<int, 4>;
  for (const int scale : {1, 2}) {
    const ToolRun run = run_tool(fmt::format("--fixture shapes --scale {} -o '{{}}'", scale));
    ASSERT_EQ(run.status, 0) << run.err;
    const Image img = decode(run.png);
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
    const ToolRun run = run_tool(fmt::format("--fixture images --scale {} -o '{{}}'", scale));
    ASSERT_EQ(run.status, 0) << run.err;
    const Image img = decode(run.png);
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

TEST(UlvoShot, RefusesWhatItCannotDraw) {
  struct Case {
    std::string args, err;
  } cases[] = {
      {"--fixture circles -o '{}'", "ulvo-shot: unknown fixture \"circles\" (known: shapes, images)\n"},
      {"--fixture shapes --scale 0 -o '{}'", "ulvo-shot: invalid scale \"0\": a number above 0 and at most 8\n"},
      {"--fixture shapes --scale 2x -o '{}'", "ulvo-shot: invalid scale \"2x\": a number above 0 and at most 8\n"},
      {"--fixture shapes -o", "ulvo-shot: -o needs a value\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(run.png.empty());
  }
}

}  // namespace ulvo_shot_test
