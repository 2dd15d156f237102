// Runs the built capsule-tool on small hand-made Capsules:
//   valid.capsule            header {"a": 1}, payload h'010203', CRC F39024B9
//   flipped-bit.capsule      the same with the payload's last bit flipped (CRC of the body 8497142F)
//   lowercase-magic.capsule  valid.capsule with the magic written "capsule"
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "capsule/capsule.hpp"
#include "pelmoric/package_records.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "platform/support/digest.hpp"
#include "platform/support/fs.hpp"

namespace {

// The exit code of one invocation and both its streams. The status -1 stands for a shell that did
// not exit normally; real exit codes run from 0 to 255, so it can match none of them.
struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool through the shell with `args` pasted in as they are, so callers put single quotes
// round their paths themselves. The two streams go to files in a directory named after the process
// id: test processes running side by side do not mix their output, and within one process the
// calls have to follow each other, because each removes the directory at its end.
Run run_tool(const std::string& args) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("capsule-tool-test-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto out = dir / "out", err = dir / "err";
  const std::string command = fmt::format("'{}' {} >'{}' 2>'{}'", CAPSULE_TOOL, args, out.string(), err.string());
  const int raw = std::system(command.c_str());
  Run run;
  // std::system gives a wait status, not an exit code: on Linux an exit with 2 arrives as 512,
  // which WEXITSTATUS turns back into 2.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // Both files are there even when the tool printed nothing, because the shell creates them for
  // the redirection before it starts the command.
  run.out = std::string(platform::as_text(platform::fs::read_file(out, 1 << 20).value()));
  run.err = std::string(platform::as_text(platform::fs::read_file(err, 1 << 20).value()));
  std::filesystem::remove_all(dir);
  return run;
}

// The single quotes are part of the result, so it can be appended to a command for run_tool but is
// no path to open directly.
std::string data(const char* name) {
  return fmt::format("'{}/{}'", PEL_TEST_DATA_DIR, name);
}

TEST(CapsuleTool, InspectPrintsThePrefix) {
  const auto run = run_tool("inspect " + data("valid.capsule"));
  EXPECT_EQ(run.status, 0);
  // The report is compared whole, so a change of order or spacing fails here. The header length is
  // that of the CBOR form of {"a": 1}: one byte for the map, two for the key, one for the value.
  EXPECT_EQ(run.out, "version 1\nencoding C\nheader length 4\ncrc F39024B9\n");
  EXPECT_EQ(run.err, "");
}

// A refused Capsule leaves stdout empty, puts its reason on stderr and ends with 1. In the CRC
// case the declared value is the one stored in the file, the computed one that of the altered
// body.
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
  // A file left by an aborted run with the same process id would otherwise stand in the way of
  // creating this one.
  std::filesystem::remove(path);
  { auto created = platform::fs::write_new_file(path, platform::as_bytes("CAPSULE0001C000000000000")); }
  // 134217728 is 128 * 1024 * 1024, so one byte more is the smallest size that has to be refused.
  // resize_file fills the added range with zeros.
  std::filesystem::resize_file(path, 134217728 + 1);
  const auto run = run_tool(fmt::format("inspect '{}'", path.string()));
  std::filesystem::remove(path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, fmt::format("capsule-tool: \"{}\" is larger than 134217728 bytes\n", path.string()));
}

// Looks for fragments instead of the whole text, so the help can be reworded around them. A
// missing fragment is named in the failure, since one loop checks them all.
TEST(CapsuleTool, HelpDescribesThePackageDirectory) {
  const auto help = run_tool("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"build DIR -o FILE", "DIR/pelmoric.toml describes the package:", "[package]",
                           "dialect = \"native/cli\"     # a family and a variant", "[entrypoints]", "[dependencies]",
                           "[facets.\"example.tool\"]", "refuses with the package error"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

// Exit code 1 means that the command was understood but failed, here on a file that does not
// exist; 2 means that the command line itself made no sense. For misuse only a fragment of the
// usage text is required.
TEST(CapsuleTool, UnreadableFileAndMisuse) {
  const auto missing = run_tool("inspect " + data("no-such.capsule"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, fmt::format("capsule-tool: cannot read \"{}/no-such.capsule\": No such file or directory (os error 2)\n",
                                     PEL_TEST_DATA_DIR));
  const auto usage = run_tool("frobnicate");
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("Usage: capsule-tool inspect FILE"), std::string::npos);
}

// A fresh directory for one test, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  // Clears what an aborted run may have left under the same name and process id, so the test
  // starts with an empty directory. Two live objects of one name in one process would share a
  // directory and delete it under each other, so each needs its own name.
  explicit TempDir(const std::string& name)
      : path(std::filesystem::temp_directory_path() / fmt::format("capsule-tool-{}-{}", name, ::getpid())) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  // Runs too when an ASSERT_ ends the test early, since that is a plain return.
  ~TempDir() { std::filesystem::remove_all(path); }

  // Creates the missing parents, so "pkg/bin/demo" works in an empty directory. The mode matters
  // to the tests: build carries the executable flag into the package. ASSERT_TRUE needs a function
  // that returns void, and its failure leaves only this function, not the calling test.
  void write(const std::string& name, std::string_view content, bool executable = false) const {
    std::filesystem::create_directories((path / name).parent_path());
    ASSERT_TRUE(platform::fs::write_new_file(path / name, platform::as_bytes(content), executable ? 0755 : 0644));
  }
};

// Sets the optional [package] keys except encoding and profile, so the build test sees both given
// values and defaults. zlib stands before left-pad, so the sorted dependencies expected there
// cannot come from the written order.
const char kManifest[] = R"([package]
name = "demo"
version = "1.2.3"
dialect = "native/cli"
target = "aarch64-apple-darwin"
description = "A demo"
keywords = ["cli"]
readme = "README.md"
license = "MIT"
license_files = ["LICENSE"]

[entrypoints]
demo = "bin/demo"

[dependencies]
zlib = { version = "1.3", dialect = "c/c99" }
left-pad = "^1.2"

[facets."example.tool"]
schema = "tool/config@1"
value = { level = 3, tags = ["a", "b"], on = true }
)";

// Follows one directory into a Capsule and back. The tool builds it; then the library parses the
// container, decodes the header, unwraps and decompresses the payload and decodes the body, whose
// files and manifest are compared with what was written to disk.
TEST(CapsuleTool, BuildWritesACapsuleOfTheDirectory) {
  TempDir dir("build");
  dir.write("pkg/pelmoric.toml", kManifest);
  dir.write("pkg/bin/demo", "#!/bin/sh\necho demo\n", true);
  dir.write("pkg/README.md", "# Demo\n");
  dir.write("pkg/LICENSE", "MIT\n");
  // An empty directory leaves no trace in the package: it is missing from the paths expected
  // below.
  std::filesystem::create_directories(dir.path / "pkg/empty");
  std::filesystem::create_directories(dir.path / "pkg/share");
  // The target is relative to the link's own directory, share, and so leads to pkg/bin/demo. The
  // package keeps this text as the content of the link, not the bytes of the program it leads to.
  std::filesystem::create_symlink("../bin/demo", dir.path / "pkg/share/demo");
  const auto capsule_path = (dir.path / "demo.capsule").string();

  const auto built = run_tool(fmt::format("build '{}/pkg' -o '{}'", dir.path.string(), capsule_path));
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.out, "");
  const auto inspected = run_tool(fmt::format("inspect '{}'", capsule_path));
  EXPECT_EQ(inspected.status, 0) << inspected.err;
  // Only the first 20 characters are fixed, 10 up to the line break and 10 after it; the header
  // length and CRC that follow depend on the content built.
  EXPECT_EQ(inspected.out.substr(0, 20), "version 1\nencoding C");

  // What the capsule holds, read back with the package library.
  const auto bytes = platform::fs::read_file(capsule_path, 1 << 20).value();
  const auto parsed = capsule_lib::capsule::Capsule::parse(bytes).value();
  const auto header = pelmoric::package::decode_header(parsed.header).value();
  // The fourth value, the encoding, is empty because the manifest names none.
  EXPECT_EQ(header.identity(),
            (pelmoric::package::PackageIdentity{"demo", "1.2.3", "native/cli", std::nullopt, "aarch64-apple-darwin"}));
  // The manifest sets no profile, so this is the default.
  EXPECT_EQ(header.profile_version, 6u);
  // The layers come off from the outside in: the wrapper first, then the compression, and only the
  // result is a body that decode_body can read.
  const auto body = pelmoric::package::decode_body(
                        pelmoric::testing::zstd_decompress(pelmoric::package::decode_payload_wrapper(parsed.payload).value()))
                        .value();
  std::vector<std::string> paths;
  for (const auto& file : body.files) paths.push_back(file.path);
  // Capital letters sort before small ones, so LICENSE and README.md come before bin/demo. The
  // indexes below rely on this order: 1 is README.md, 2 is bin/demo and 4 is share/demo. The
  // manifest is packed as an ordinary file too.
  EXPECT_EQ(paths, (std::vector<std::string>{"LICENSE", "README.md", "bin/demo", "pelmoric.toml", "share/demo"}));
  EXPECT_TRUE(body.files[2].executable);
  EXPECT_FALSE(body.files[1].executable);
  EXPECT_EQ(body.files[4].kind, pelmoric::package::PackageFileKind::Symlink);
  EXPECT_EQ(body.files[4].content, platform::to_bytes("../bin/demo"));
  const auto& m = body.manifest;
  EXPECT_EQ(m.description, "A demo");
  EXPECT_EQ(m.keywords, std::vector<std::string>{"cli"});
  EXPECT_EQ(m.readme, (pelmoric::package::PackageReadme{"README.md", "# Demo\n"}));
  EXPECT_EQ(m.license, "MIT");
  EXPECT_EQ(m.license_files, std::vector<std::string>{"LICENSE"});
  EXPECT_EQ(m.entrypoints, (std::map<std::string, std::string>{{"demo", "bin/demo"}}));
  // Sorted by name. The short form "^1.2" fills only the requirement, the table form also the
  // dialect; what the manifest leaves out stays empty instead of getting a default.
  const std::vector<pelmoric::package::PackageDependency> dependencies = {
      {"left-pad", "^1.2", std::nullopt, std::nullopt, std::nullopt},
      {"zlib", "1.3", "c/c99", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(m.dependencies, dependencies);
  using pelmoric::facets::FacetValue;
  // The TOML types have to survive: 3 comes back as an integer and true as a boolean, not as
  // texts.
  const FacetValue value = FacetValue::map({{"level", FacetValue::integer(3)},
                                            {"on", FacetValue::boolean(true)},
                                            {"tags", FacetValue::array({FacetValue::text("a"), FacetValue::text("b")})}});
  EXPECT_EQ(m.facets, (pelmoric::facets::Facets{{"example.tool", {"tool/config@1", value}}}));

  // The output is created, never replaced.
  const auto again = run_tool(fmt::format("build '{}/pkg' -o '{}'", dir.path.string(), capsule_path));
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, fmt::format("capsule-tool: cannot write \"{}\": File exists (os error 17)\n", capsule_path));
}

// Each case gets a fresh directory and has to end with 1, start stderr with the expected text and
// leave no output file.
TEST(CapsuleTool, BuildRefusesWhatItCannotDescribe) {
  struct Case {
    const char* what;
    std::string manifest;  // empty: no pelmoric.toml
    // The start of the message after "capsule-tool: ", with {dir} standing for the package's path,
    // which is known only at run time. Some cases stop early: for broken TOML only the position is
    // fixed, 1:9, just past the eight characters of "[package".
    std::string err;
  } cases[] = {
      {"no manifest", "", "\"{dir}\" holds no pelmoric.toml file"},
      {"no name", "[package]\nversion = \"1\"\ndialect = \"a/b\"\n", "pelmoric.toml: [package] name is missing"},
      {"not TOML", "[package\n", "pelmoric.toml:1:9: "},
      {"unknown key", "[package]\nname = \"a\"\nversion = \"1\"\ndialect = \"a/b\"\nauthors = []\n",
       "pelmoric.toml: unknown key \"authors\" in [package]"},
      {"float facet",
       "[package]\nname = \"a\"\nversion = \"1\"\ndialect = \"a/b\"\n[facets.\"a.b\"]\nschema = \"s\"\nvalue = 1.5\n",
       "pelmoric.toml: facet \"a.b\" has a float, date or time, which no facet value holds"},
      {"missing readme", "[package]\nname = \"a\"\nversion = \"1\"\ndialect = \"a/b\"\nreadme = \"README.md\"\n",
       "pelmoric.toml: the README \"README.md\" is no regular file of the package"},
      // Described, but not a package that check would accept: refused with the package error.
      {"a dialect without a variant", "[package]\nname = \"a\"\nversion = \"1.0.0\"\ndialect = \"native\"\n",
       "invalid package: dialect must use family/variant form\n"},
      {"a version that is none", "[package]\nname = \"a\"\nversion = \"one\"\ndialect = \"a/b\"\n", "invalid package"},
  };
  for (const auto& c : cases) {
    TempDir dir("refuse");
    // Made even when no manifest follows, so the first case fails for the missing manifest and not
    // for a missing directory.
    std::filesystem::create_directories(dir.path / "pkg");
    if (!c.manifest.empty()) dir.write("pkg/pelmoric.toml", c.manifest);
    const auto run = run_tool(fmt::format("build '{}/pkg' -o '{}/out.capsule'", dir.path.string(), dir.path.string()));
    EXPECT_EQ(run.status, 1) << c.what;
    std::string err = c.err;
    if (const auto at = err.find("{dir}"); at != std::string::npos) err.replace(at, 5, (dir.path / "pkg").string());
    // 14 is the length of "capsule-tool: ". When the output is shorter, substr returns what there
    // is, and the comparison fails without reading past the end.
    EXPECT_EQ(run.err.substr(0, 14 + err.size()), "capsule-tool: " + err) << c.what;
    // Holds for the late refusals too: the bad dialect and version come to light only once the
    // directory has been described, and still nothing may remain at the output path.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "out.capsule")) << c.what;
  }
  // Neither a file, a directory nor a link: a named pipe is refused, never opened.
  TempDir dir("fifo");
  dir.write("pkg/pelmoric.toml", "[package]\nname = \"a\"\nversion = \"1\"\ndialect = \"a/b\"\n");
  // Opening a pipe to read normally blocks until a writer appears, and none does here: a tool that
  // opened it would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path / "pkg/pipe").c_str(), 0644), 0);
  const auto run = run_tool(fmt::format("build '{}/pkg' -o '{}/out.capsule'", dir.path.string(), dir.path.string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, fmt::format("capsule-tool: \"{}/pkg/pipe\" is not a regular file, directory or symbolic link\n",
                                 dir.path.string()));
}

// Only the target is set here; the name, version and dialect in the output come from the defaults
// of PackageDescription.
TEST(CapsuleTool, CheckPrintsTheIdentityOrTheRefusal) {
  TempDir dir("check");
  pelmoric::testing::PackageDescription description;
  description.target = "aarch64-apple-darwin";
  const auto capsule = pelmoric::testing::build_capsule(description);
  const auto path = (dir.path / "demo.capsule").string();
  ASSERT_TRUE(platform::fs::write_new_file(path, capsule));
  const auto run = run_tool(fmt::format("check '{}'", path));
  EXPECT_EQ(run.status, 0) << run.err;
  // The digest covers the whole Capsule as it lies on disk, so it equals the SHA-256 of the file.
  EXPECT_EQ(run.out, fmt::format("name demo\nversion 1.0.0\ndialect native/cli\ntarget aarch64-apple-darwin\nsha256 {}\n",
                                 platform::digest::sha256_hex(capsule)));
  // check goes further than inspect: valid.capsule passes there as a container but is refused
  // here, because its header is not that of a package. A container error also gets the prefix
  // "invalid Capsule", which inspect does not print.
  struct Case {
    std::string file;
    std::string err;
  } cases[] = {
      {data("flipped-bit.capsule"), "capsule-tool: invalid Capsule: CRC mismatch: declared F39024B9 computed 8497142F\n"},
      {data("valid.capsule"), "capsule-tool: invalid package header: unknown field `a`, expected one of `profile`, `profile_version`, `name`, "
                               "`version`, `dialect`, `encoding`, `target`, `payload_format`, `payload_digest_algorithm`, "
                               "`payload_digest`\n"},
  };
  // ESC [2J is the terminal sequence that clears the screen. The hex escape ends at the bracket,
  // which is no hex digit, so the name holds the single byte 1B there.
  description.name = "bad\x1b[2Jname";
  const auto bad = (dir.path / "bad.capsule").string();
  // The builder writes the bad name as given, so the refusal tested below is that of check.
  ASSERT_TRUE(platform::fs::write_new_file(bad, pelmoric::testing::build_capsule(description)));
  for (const auto& c : cases) {
    const auto refused = run_tool("check " + c.file);
    EXPECT_EQ(refused.status, 1) << c.file;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.err) << c.file;
  }
  const auto escaped = run_tool(fmt::format("check '{}'", bad));
  EXPECT_EQ(escaped.status, 1);
  EXPECT_EQ(escaped.err.find('\x1b'), std::string::npos) << escaped.err;
  EXPECT_NE(escaped.err.find("unsafe package name \"bad\\u{1b}[2Jname\""), std::string::npos) << escaped.err;
}

TEST(CapsuleTool, UnpackWritesThePackageOnce) {
  TempDir dir("unpack");
  pelmoric::testing::PackageDescription description;
  description.files = {{"bin/demo", "#!/bin/sh\n", true}, {"pelmoric.toml", "[package]\n"}};
  const auto path = (dir.path / "demo.capsule").string();
  ASSERT_TRUE(platform::fs::write_new_file(path, pelmoric::testing::build_capsule(description)));
  // Not there yet: the first run has to create it, along with out/bin.
  const auto out = dir.path / "out";
  const auto run = run_tool(fmt::format("unpack '{}' '{}'", path, out.string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::string(platform::as_text(platform::fs::read_file(out / "bin/demo", 100).value())), "#!/bin/sh\n");
  // The same command again has to stop at bin/demo, the first of the two files, instead of
  // overwriting it.
  const auto again = run_tool(fmt::format("unpack '{}' '{}'", path, out.string()));
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, fmt::format("capsule-tool: failed to materialize {}/bin/demo: File exists (os error 17)\n", out.string()));
}

}  // namespace
