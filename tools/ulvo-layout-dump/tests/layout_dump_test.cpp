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

// Gives each test a directory for its input files and removes it afterwards, also when an
// assertion has failed. The process id in the name keeps test programs that run at the same time
// apart; tests within one process use the same path one after another.
class LayoutDump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / fmt::format("layout-dump-test-{}", ::getpid());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Replaces a file of the same name. The unnamed stream is closed at the end of its statement, so
  // the text is written out before the path is handed to a command line.
  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }

  // Only the program's path is quoted here; args is shell text in which callers quote their own
  // paths.
  DumpRun run(const std::string& args) { return tools_support::run_command(fmt::format("'{}' {}", LAYOUT_DUMP, args)); }

  std::filesystem::path dir_;
};

// The expected numbers follow from the styles: a is moved right by its 5px margin, and b sits in
// the next block, below the 10px of a, so its y is 10. The div without an id takes part in layout
// but gets no line, and gone has no box to print.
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

// Boxes are numbered from the root div: 0, then the paragraph 1, its bold text 2 and the scroller
// 3. The width of 800 comes from the default viewport.
TEST_F(LayoutDump, TreeShowsBoxesTextAndScrollers) {
  const std::string doc = file("doc.xml",
                               "<div><p id='p'>hi <b>there</b></p>"
                               "<div id='s' style='overflow: scroll; height: 50px'/></div>");
  const DumpRun r = run(fmt::format("'{}' --font '{}/NotoSans-Regular.ttf'", doc, ULVO_FONTS_DIR));
  EXPECT_EQ(r.status, 0) << r.out;
  // The text searched for stops after the width, so the height, which depends on the font, is not
  // fixed by the test.
  EXPECT_NE(r.out.find("box 1 <p#p> kind 0 rect 0.00 0.00 800.00"), std::string::npos) << r.out;
  // Four spaces stand for two ancestors, the paragraph and the root.
  EXPECT_NE(r.out.find("    box 2 <b> kind 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("text 0 box 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("scroll box 3 viewport 0.00 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  vertical track"), std::string::npos) << r.out;
}

// With --scale 2 the requested offset of 10.3 is 20.6 device pixels; it snaps to 21, which is
// 10.50 in CSS pixels. The box numbers below are the scroller 1, its paragraph 2, the popup 3, the
// input 4 and the select 5.
TEST_F(LayoutDump, StateFileRunsTheSecondPass) {
  const std::string doc = file("doc.xml",
                               "<div><div id='s' style='overflow: auto; height: 30px'><p id='p' style='height: 100px'>"
                               "some text</p></div><input id='i' value='abc'/>"
                               "<select id='c'><option>a</option><option>b</option></select>"
                               "<div popup='menu' open='' anchor='i' style='width: 50px; height: 20px'/></div>");
  // The popup's box is made when the builder meets it, before the inline run of the controls.
  const std::string state = file("state.txt",
                                 "# a scrolled page with a selection, an edited field and an open select\n"
                                 "scroll s 0 10.3\n"
                                 "selection p 0 p 4\n"
                                 "focus i\n"
                                 "edit i 2 2 xyz\n"
                                 "open c 1\n");
  const DumpRun r =
      run(fmt::format("'{}' --font '{}/NotoSans-Regular.ttf' --state '{}' --scale 2", doc, ULVO_FONTS_DIR, state));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("scrolled box 1 offset 0.00 10.50\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ncaret box 4 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nmark text 0 box 2 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nopen popup box 5 "), std::string::npos) << r.out;
  // The two rows are the options a and b. The highlight counts from 0, so the 1 given in "open c
  // 1" is the second option.
  EXPECT_NE(r.out.find(" rows 2 groups 0 offset 0.00 highlight 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nanchored box 3 kind 0 rect 0.00 "), std::string::npos) << r.out;  // below the field
}

// The first case puts a valid directive ahead of the bad one, which shows that lines are counted
// from 1 and that the faulty line is the one named. The others cover an unknown id, a missing
// second number and a word too many. Messages are searched for and not compared whole, because the
// directory comes before the file name.
TEST_F(LayoutDump, StateFileFaultsNameTheLine) {
  const std::string doc = file("doc.xml", "<div id='d'>x</div>");
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"focus d\nbogus 1\n", "state.txt:2: unknown directive bogus"},
      {"focus nobody\n", "state.txt:1: no element with id nobody"},
      {"scroll d 1\n", "state.txt:1: scroll needs a number"},
      {"focus d d\n", "state.txt:1: unexpected d"},
  };
  for (const auto& c : cases) {
    const std::string state = file("state.txt", c.text);
    const DumpRun r = run(fmt::format("'{}' --state '{}'", doc, state));
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

// The viewport is checked before any file is read, so the first run gives 2 although the document
// is broken as well. With the default viewport the unclosed div is reached and gives 1.
TEST_F(LayoutDump, RefusesBadInput) {
  const std::string doc = file("doc.xml", "<div>");
  EXPECT_EQ(run(fmt::format("'{}' --viewport 12", doc)).status, 2);
  const DumpRun r = run(fmt::format("'{}'", doc));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ulvo-layout-dump: "), std::string::npos);
}

// The depth adds up to 100001: the outer div, 99,999 inner ones and the SVG element. Comparing the
// whole output also proves that no box was printed before the refusal.
TEST_F(LayoutDump, ReadsDeepDocumentsAndRefusesToLayThemOut) {
  // 100,000 nested elements with an SVG one at the bottom whose prefix is declared at the top.
  std::string xml = "<div xmlns:s='http://www.w3.org/2000/svg'>";
  for (int k = 1; k < 100000; ++k) xml += "<div>";
  xml += "<s:svg/>";
  for (int k = 1; k < 100000; ++k) xml += "</div>";
  const std::string doc = file("deep.xml", xml + "</div>");
  const DumpRun r = run(fmt::format("'{}' 2>&1", doc));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ulvo-layout-dump: " + doc + ": elements nested 100001 deep, more than the 512 levels layout takes: not laid out\n");
  // As deep as layout takes: laid out.
  std::string ok;
  for (int k = 0; k < 512; ++k) ok += "<div>";
  for (int k = 0; k < 512; ++k) ok += "</div>";
  const DumpRun laid = run(fmt::format("'{}' --rects 2>&1", file("ok.xml", ok)));
  EXPECT_EQ(laid.status, 0) << laid.out;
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
  // A directory iterator promises no order; sorting makes the pages run in the same order each
  // time.
  std::sort(pages.begin(), pages.end());
  // Without this a wrong or empty directory would pass, as the loop would have nothing to compare.
  ASSERT_GE(pages.size(), 8u);
  // Only the presence of the variable counts, not its value.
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
    // A missing dump ends the test here, while a difference found below is recorded and the
    // remaining pages are still compared.
    ASSERT_TRUE(kept) << expected;
    EXPECT_EQ(r.out, std::string(platform::as_text(*kept))) << page;
  }
}

}  // namespace layout_dump_test
