// Runs the built ulvo-css-probe on small blocks.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"

namespace {

// status stays -1 when the probe did not exit normally, for example when a signal ended it.
struct ProbeRun {
  int status = -1;
  std::string out;
};

// Collects the output in a file under a directory named after the process id, and reads it back
// before the directory is removed. args reach the shell as they are, so callers put single quotes
// round each block; without them the shell would act on the semicolons and parentheses.
ProbeRun probe(const std::string& args) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("css-probe-test-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto out = dir / "out";
  // 2>&1 has to follow the redirection to the file: the other way round, error messages would go
  // to the test's own output.
  const std::string command = fmt::format("'{}' {} >'{}' 2>&1", CSS_PROBE, args, out.string());
  const int raw = std::system(command.c_str());
  ProbeRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = std::string(platform::as_text(platform::fs::read_file(out, 1 << 20).value()));
  std::filesystem::remove_all(dir);
  return run;
}

// The offset 16 is where colr begins, as "margin:1px 2px; " is 16 characters long. The two margin
// values expand to four sides: 1px above and below, 2px left and right.
TEST(CssProbe, PrintsKeptRefusedAndComputed) {
  const ProbeRun run = probe("'margin:1px 2px; colr:red'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "declaration margin: 1px 2px\n"
            "error at 16 colr (UnknownProperty): unknown property\n"
            "computed margin: 1px 2px 1px 2px\n");
}

// The context supplies the numbers: 10vw of a 1000 px viewport is 100px, and 1em is the parent's
// 20px because the element sets no font size. The error for height comes before the border line
// because each block is listed and applied before the next is parsed.
TEST(CssProbe, AppliesWithTheElementContext) {
  const ProbeRun run = probe("--var '--gap=4px' --parent-font-size 20 --viewport 1000x500 "
                        "'padding: var(--gap) 1em; width: 10vw; height: var(--none)' 'border: none'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "declaration padding: var(--gap) 1em (var)\n"
            "declaration width: 10vw\n"
            "declaration height: var(--none) (var)\n"
            "apply error height (Substitution): undefined custom property `--none`\n"
            "declaration border: none\n"
            "computed width: 100px\n"
            "computed padding: 4px 20px 4px 20px\n"
            "computed border_style: none none none none\n"
            "computed font_size: 20\n");
}

// SVG presentation properties parse as the renderer parses them, not as unknown ones.
TEST(CssProbe, KeepsSvgPresentationProperties) {
  // Both properties are reported under the one computed name svg, as set and not by value.
  const ProbeRun run = probe("'fill: #00f; stroke: red'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "declaration fill: #00f\ndeclaration stroke: red\ncomputed svg: set\n");
}

TEST(CssProbe, RefusesABadVariable) {
  // The name x lacks the leading dashes. Variables are checked before any block is parsed, so no
  // declaration line is printed.
  const ProbeRun run = probe("--var 'x=1' 'color: red'");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "ulvo-css-probe: --var needs --name=value, got x=1\n");
}

}  // namespace
