// Runs the built capsule-tool on small hand-made Capsules:
//   valid.capsule            header {"a": 1}, payload h'010203', CRC F39024B9
//   flipped-bit.capsule      the same with the payload's last bit flipped (CRC of the body 8497142F)
//   lowercase-magic.capsule  valid.capsule with the magic written "capsule"
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/support/fs.hpp"

namespace {

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

Run run_tool(const std::string& args) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("capsule-tool-test-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto out = dir / "out", err = dir / "err";
  const std::string command = fmt::format("'{}' {} >'{}' 2>'{}'", CAPSULE_TOOL, args, out.string(), err.string());
  const int raw = std::system(command.c_str());
  Run run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = std::string(platform::as_text(platform::fs::read_file(out, 1 << 20).value()));
  run.err = std::string(platform::as_text(platform::fs::read_file(err, 1 << 20).value()));
  std::filesystem::remove_all(dir);
  return run;
}

std::string data(const char* name) {
  return fmt::format("'{}/{}'", PEL_TEST_DATA_DIR, name);
}

TEST(CapsuleTool, InspectPrintsThePrefix) {
  const auto run = run_tool("inspect " + data("valid.capsule"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "version 1\nencoding C\nheader length 4\ncrc F39024B9\n");
  EXPECT_EQ(run.err, "");
}

TEST(CapsuleTool, InspectPrintsTheContainerError) {
  struct Case {
    const char* file;
    const char* err;
  } cases[] = {
      {"lowercase-magic.capsule", "capsule-tool: invalid magic\n"},
      {"flipped-bit.capsule", "capsule-tool: CRC mismatch: declared F39024B9 computed 8497142F\n"},
  };
  for (const auto& c : cases) {
    const auto run = run_tool(std::string("inspect ") + data(c.file));
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_EQ(run.out, "") << c.file;
    EXPECT_EQ(run.err, c.err) << c.file;
  }
}

TEST(CapsuleTool, RefusesFilesLargerThanAnyCapsule) {
  // A sparse file one byte over the 128 MiB limit.
  const auto path = std::filesystem::temp_directory_path() / fmt::format("capsule-tool-big-{}.capsule", ::getpid());
  std::filesystem::remove(path);
  { auto created = platform::fs::write_new_file(path, platform::as_bytes("CAPSULE0001C000000000000")); }
  std::filesystem::resize_file(path, 134217728 + 1);
  const auto run = run_tool(fmt::format("inspect '{}'", path.string()));
  std::filesystem::remove(path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, fmt::format("capsule-tool: \"{}\" is larger than 134217728 bytes\n", path.string()));
}

TEST(CapsuleTool, UnreadableFileAndMisuse) {
  const auto missing = run_tool("inspect " + data("no-such.capsule"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, fmt::format("capsule-tool: cannot read \"{}/no-such.capsule\": No such file or directory (os error 2)\n",
                                     PEL_TEST_DATA_DIR));
  const auto usage = run_tool("frobnicate");
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("Usage: capsule-tool inspect FILE"), std::string::npos);
}

}  // namespace
