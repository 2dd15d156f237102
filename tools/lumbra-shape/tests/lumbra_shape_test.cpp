/*
 * Runs the built lumbra-shape command through the shell and checks its exit status, the line and
 * glyph records it prints, and the size of the picture it draws. run puts the program's path in
 * front of the arguments, and the captured text of both output streams is attached to the checks
 * on it, so a failure shows what the tool said. The picture is read back through decode_png and
 * not compared byte for byte, so a change of compression does not break the test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/support/fs.hpp"
#include "tools_support/png.hpp"
#include "tools_support/run.hpp"

namespace {

using Outcome = tools_support::RunOutcome;

Outcome run(const std::string& args) { return tools_support::run_command(std::string(LUMBRA_SHAPE) + " " + args); }

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LumbraShape, PrintsWrappedLinesAndDrawsThem) {
  auto dir = std::filesystem::temp_directory_path() / ("lumbra-shape-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto png = dir / "out.png";
  Outcome r = run("--font /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf --size 16 --width 100 "
                  "'Hello world, this is wrapping' --png " + png.string());
  ASSERT_EQ(r.status, 0) << r.out;
  // The number after "line" is 0 for all three wrapped lines, so counting this prefix counts
  // lines.
  EXPECT_EQ(count(r.out, "\nline 0 line_y"), 3u) << r.out;
  EXPECT_NE(r.out.find("line 0 line_y 16.208 top 0.000 height 20.000 w 90.096\n  glyph 43 bytes 0..1 x 0.000 w 11.856"),
            std::string::npos)
      << r.out;
  // Lines are 20 high, so the third one starts at 2 × 20 = 40.
  EXPECT_NE(r.out.find("top 40.000 height 20.000"), std::string::npos) << r.out;

  auto bytes = platform::fs::read_file(png, 1 << 20);
  ASSERT_TRUE(bytes);
  const auto image = tools_support::decode_png(*bytes);
  ASSERT_TRUE(image) << image.error().display();
  // The picture is 8 pixels larger each way than the text area: 100 + 8 wide, and 3 lines × 20 + 8
  // = 68 high.
  EXPECT_EQ(image->width, 108u);
  EXPECT_EQ(image->height, 68u);
  std::filesystem::remove_all(dir);
}

TEST(LumbraShape, RefusesWhatItCannotUse) {
  // Status 1 has to come from the tool itself; a program that the shell cannot find would give
  // 127.
  EXPECT_EQ(run("--font /nonexistent.ttf x").status, 1);
  EXPECT_EQ(run("--font /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf --size 0 x").status, 1);
  EXPECT_EQ(run("--font /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf --width -1 x").status, 1);
}

}  // namespace
