// Runs the built ulvo-layout-dump on small documents.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "tools_support/run.hpp"

namespace layout_dump_test {

using DumpRun = tools_support::RunOutcome;

class LayoutDump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / fmt::format("layout-dump-test-{}", ::getpid());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }

  DumpRun run(const std::string& args) { return tools_support::run_command(fmt::format("'{}' {}", LAYOUT_DUMP, args)); }

  std::filesystem::path dir_;
};

TEST_F(LayoutDump, RectsListsElementsWithIdsAndBoxesInDocumentOrder) {
  const std::string doc = file("doc.xml",
                               "<div id='r'><div id='a' class='a'/><div id='gone' style='display:none'/>"
                               "<div><div id='b' style='height: 7.5px'/></div></div>");
  const std::string sheet = file("a.css", ".a { height: 10px; margin-left: 5px; width: 20px }");
  const DumpRun r = run(fmt::format("'{}' '{}' --viewport 300x200 --rects", doc, sheet));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "r 0.00 0.00 300.00 200.00\n"
            "a 5.00 0.00 20.00 10.00\n"
            "b 0.00 10.00 300.00 7.50\n");
}

TEST_F(LayoutDump, TreeShowsBoxesTextAndScrollers) {
  const std::string doc = file("doc.xml",
                               "<div><p id='p'>hi <b>there</b></p>"
                               "<div id='s' style='overflow: scroll; height: 50px'/></div>");
  const DumpRun r = run(fmt::format("'{}' --font '{}/NotoSans-Regular.ttf'", doc, ULVO_FONTS_DIR));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("box 1 <p#p> kind 0 rect 0.00 0.00 800.00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    box 2 <b> kind 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("text 0 box 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("scroll box 3 viewport 0.00 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  vertical track"), std::string::npos) << r.out;
}

TEST_F(LayoutDump, RefusesBadInput) {
  const std::string doc = file("doc.xml", "<div>");
  EXPECT_EQ(run(fmt::format("'{}' --viewport 12", doc)).status, 2);
  const DumpRun r = run(fmt::format("'{}'", doc));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ulvo-layout-dump: "), std::string::npos);
}

}  // namespace layout_dump_test

namespace layout_dump_test {

// Every page of tests/golden laid out with both embedded faces at 800 × 600, against the
// dump kept beside it. UPDATE_LAYOUT_GOLDEN=1 rewrites the kept dumps instead.
TEST_F(LayoutDump, GoldenPages) {
  const std::filesystem::path dir = std::filesystem::path(GOLDEN_DIR);
  std::vector<std::filesystem::path> pages;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".xml") pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  ASSERT_GE(pages.size(), 8u);
  const bool update = std::getenv("UPDATE_LAYOUT_GOLDEN") != nullptr;
  for (const auto& page : pages) {
    const DumpRun r = run(fmt::format("'{}' --font '{}/NotoSans-Regular.ttf' --font '{}/NotoSans-Bold.ttf'",
                                      page.string(), ULVO_FONTS_DIR, ULVO_FONTS_DIR));
    EXPECT_EQ(r.status, 0) << page;
    std::filesystem::path expected = page;
    expected.replace_extension(".expected");
    if (update) {
      std::ofstream(expected) << r.out;
      continue;
    }
    auto kept = platform::fs::read_file(expected, 1 << 22);
    ASSERT_TRUE(kept) << expected;
    EXPECT_EQ(r.out, std::string(platform::as_text(*kept))) << page;
  }
}

}  // namespace layout_dump_test
