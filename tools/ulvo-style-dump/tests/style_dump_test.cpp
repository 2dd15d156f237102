// Runs the built ulvo-style-dump on a small document and sheet.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"

namespace style_dump_test {

// Each test writes its document, sheet or font into a scratch directory, runs the ulvo-style-dump
// binary through the shell and checks the exit status and text that come back in a DumpRun. The
// status is -1 when the tool did not exit by itself, for example on a signal. The tests expect 0
// for a finished dump, even one with diagnostics, 1 for a document or font that cannot be loaded
// and 2 for a bad option value.
struct DumpRun {
  int status = -1;
  std::string out;
};

class StyleDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / fmt::format("style-dump-test-{}", ::getpid());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the tool gets its path.
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }

  DumpRun run(const std::string& args) {
    const auto out = dir_ / "out";
    // The shell sees args as they are, so callers quote their own paths. 2>&1 follows the
    // redirection to the file, which puts errors and dump into the same text.
    const std::string command = fmt::format("'{}' {} >'{}' 2>&1", STYLE_DUMP, args, out.string());
    const int raw = std::system(command.c_str());
    DumpRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = std::string(platform::as_text(platform::fs::read_file(out, 1 << 20).value()));
    return r;
  }

  std::filesystem::path dir_;
};

TEST_F(StyleDump, PrintsChangedFieldsAndDiagnostics) {
  const std::string doc = file("doc.xml", "<div id='r' class='a'><p style='colr: red'>hi</p><b/></div>");
  const std::string sheet = file("a.css", ".a { width: 10px } p { color: #00f } } ");
  const DumpRun r = run(fmt::format("'{}' '{}'", doc, sheet));
  EXPECT_EQ(r.status, 0);
  // Column 38 is the sheet's last brace, counted from 1. Node 3 does not appear: the text "hi"
  // takes that number.
  EXPECT_EQ(r.out,
            "sheet " + sheet + ": 1:38 [code 7] }: unexpected `}`\n"
            "node 1 <div#r .a>\n"
            "  width: 10px\n"
            "  selection_color: rgba(76, 141, 255, 89)\n"
            "  highlight_color: rgba(255, 214, 0, 115)\n"
            "  highlight_current_color: rgba(255, 140, 0, 166)\n"
            "node 2 <p>\n"
            "  color: rgba(0, 0, 255, 255)\n"
            "node 4 <b>\n"
            "  display: inline\n"
            "  font_weight: 700\n"
            "diagnostic [code 2] colr: unknown property (node 2)\n");
}

TEST_F(StyleDump, AllFieldsAndErrors) {
  const std::string doc = file("doc.xml", "<div/>");
  DumpRun r = run(fmt::format("--all '{}'", doc));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  display: block\n"), std::string::npos);
  EXPECT_NE(r.out.find("  font_size: 16\n"), std::string::npos);

  r = run(fmt::format("'{}'", file("bad.xml", "<div><p></div>")));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("`</div>` closes `<p>`"), std::string::npos) << r.out;
  r = run(fmt::format("--viewport wide '{}'", doc));
  EXPECT_EQ(r.status, 2);
}

TEST_F(StyleDump, FontUnitsAndSvgPaintAsTheFrameworkComputesThem) {
  // `ch` is the width of the registered font's zero, and `fill` an SVG presentation property.
  const std::string doc = file("doc.xml",
                               "<div style='width: 30ch; font-family: \"Noto Sans\"'><svg xmlns='http://www.w3.org/2000/svg'>"
                               "<rect style='fill: #00f; stroke: red'/></svg></div>");
  const std::string font = std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf";
  DumpRun r = run(fmt::format("--font '{}' '{}'", font, doc));
  EXPECT_EQ(r.status, 0);
  // 274.56 / 30 makes one ch 9.152px, which is 0.572 of the 16px font size.
  EXPECT_NE(r.out.find("  width: 274.56px\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("diagnostic"), std::string::npos) << r.out;

  r = run(fmt::format("--font '{}' '{}'", file("nofont", "not a font"), doc));
  EXPECT_EQ(r.status, 1);
}

}  // namespace style_dump_test
