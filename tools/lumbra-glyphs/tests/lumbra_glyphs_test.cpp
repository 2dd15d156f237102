/*
 * Runs the built lumbra-glyphs as a command and checks its printed report and its PNG, once with a
 * real font and once with a file that holds none.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/support/fs.hpp"
#include "tools_support/png.hpp"
#include "tools_support/run.hpp"

namespace {

using Outcome = tools_support::RunOutcome;

Outcome run(const std::string& args) { return tools_support::run_command(std::string(LUMBRA_GLYPHS) + " " + args); }

TEST(LumbraGlyphs, PrintsGlyphsKeysAndWritesThePng) {
  auto dir = std::filesystem::temp_directory_path() / ("lumbra-glyphs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto png = dir / "out.png";
  // The glyph ids and advances expected below are those of this very font, so it has to be
  // installed at this path.
  Outcome r = run("--font /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf --size 16 'A g' --png " + png.string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("font: Noto Sans (NotoSans-Regular), weight 400, 1000 units per em, size 16 px"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("U+0041 'A' glyph 36 advance 10.224 key(face 1 glyph 36 size 16 weight 400 x-phase Zero"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("U+0020 ' ' glyph 3"), std::string::npos);
  EXPECT_NE(r.out.find("no image"), std::string::npos) << "the space has no ink";
  // A (10.224) and the space (4.16) put g at 14.384: pixel 14, phase Half.
  EXPECT_NE(r.out.find("x-phase Half y-phase Zero flags 0) at (14, 0)"), std::string::npos) << r.out;

  auto bytes = platform::fs::read_file(png, 1 << 20);
  ASSERT_TRUE(bytes);
  const auto image = tools_support::decode_png(*bytes);
  ASSERT_TRUE(image) << image.error().display();
  // Lower bounds, not exact sizes: the pen is already at 14.384 before g is added, and the margins
  // add 8.
  EXPECT_GE(image->width, 24u);
  EXPECT_GE(image->height, 20u);
  std::filesystem::remove_all(dir);
}

TEST(LumbraGlyphs, RefusesFilesWithoutOneFace) {
  Outcome r = run("--font /dev/null --size 16 x");
  EXPECT_EQ(r.status, 1);
  // /dev/null reads as an empty file, so no face is found. The tool prints this on stderr, so
  // `out` has to hold that stream too.
  EXPECT_NE(r.out.find("holds 0 usable faces, not one"), std::string::npos) << r.out;
}

}  // namespace
