/*
 * Unpacks packages into a temporary directory and inspects the result on disk: modes, link texts,
 * contents, and what is left after a refusal. A description is built into a capsule, passed
 * through validate_capsule, and the resulting package writes itself with unpack_into. Regular
 * files are written before links, and existing paths are never replaced, which explains the path
 * each error names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pelmoric/package_validation.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "platform/support/fs.hpp"

namespace {

using namespace pelmoric::package;
using pelmoric::testing::PackageDescription;
namespace stdfs = std::filesystem;

class Unpack : public ::testing::Test {
 protected:
  void SetUp() override {
    // The umask belongs to the whole process. Fixing it at 022 keeps the expected modes
    // independent of the caller's shell, and TearDown puts the old value back.
    previous_umask_ = ::umask(022);
    root_ = stdfs::temp_directory_path() / ("unpack-test-" + std::to_string(::getpid()));
    // A process id can be reused, so leftovers of an earlier run may be there.
    stdfs::remove_all(root_);
    stdfs::create_directories(root_);
  }
  void TearDown() override {
    stdfs::remove_all(root_);
    ::umask(previous_umask_);
  }

  static ValidatedPackage package_of(const PackageDescription& description) {
    auto package = validate_capsule(pelmoric::testing::build_capsule(description));
    EXPECT_TRUE(package) << package.error().display();
    return std::move(*package);
  }

  // lstat reports on a link itself, not its target. The mask drops the file type but keeps the
  // setuid, setgid and sticky bits, so a stray one would fail the comparison.
  static unsigned mode_of(const stdfs::path& path) {
    struct ::stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  static std::string read(const stdfs::path& path) {
    return std::string(platform::as_text(platform::fs::read_file(path, 1 << 20).value()));
  }

  stdfs::path root_;
  mode_t previous_umask_ = 0;
};

// Three regular files and two links. bin/up climbs out of bin, yet its target stays within the
// package.
PackageDescription tool_package() {
  PackageDescription d;
  // The link comes before the file it names: links are made after every regular file.
  d.files = {{"bin/alias", "tool", false, true},
             {"bin/tool", "#!/bin/sh\necho tool\n", true},
             {"bin/up", "../share/tool/data.txt", false, true},
             {"pelmoric.toml", "[package]\n"},
             {"share/tool/data.txt", "data"}};
  d.entrypoints = {{"tool", "bin/tool"}};
  return d;
}

TEST_F(Unpack, WritesFilesWithFixedModesAndLinksAsStored) {
  const auto package = package_of(tool_package());
  // Neither level exists yet, so unpack_into has to create the parent as well.
  const auto dir = root_ / "new" / "staging";
  ASSERT_TRUE(package.unpack_into(dir));
  EXPECT_EQ(mode_of(root_ / "new"), 0755u);
  EXPECT_EQ(mode_of(dir), 0755u);
  EXPECT_EQ(mode_of(dir / "bin"), 0755u);
  EXPECT_EQ(mode_of(dir / "share" / "tool"), 0755u);
  EXPECT_EQ(mode_of(dir / "bin" / "tool"), 0755u);
  EXPECT_EQ(mode_of(dir / "pelmoric.toml"), 0644u);
  EXPECT_EQ(mode_of(dir / "share" / "tool" / "data.txt"), 0644u);
  EXPECT_EQ(read(dir / "bin" / "tool"), "#!/bin/sh\necho tool\n");
  EXPECT_EQ(stdfs::read_symlink(dir / "bin" / "alias"), "tool");
  EXPECT_EQ(stdfs::read_symlink(dir / "bin" / "up"), "../share/tool/data.txt");
  EXPECT_EQ(read(dir / "bin" / "up"), "data");
  std::size_t entries = 0;
  // Links to files count as entries, which makes three files plus two links. A forgotten temporary
  // file would raise the total.
  for (const auto& entry : stdfs::recursive_directory_iterator(dir)) entries += entry.is_directory() ? 0 : 1;
  EXPECT_EQ(entries, 5u);
}

TEST_F(Unpack, OnePackageFileMakesTheDirectoryAndTheFile) {
  const auto dir = root_ / "a" / "b";
  // A default description holds only pelmoric.toml.
  ASSERT_TRUE(package_of(PackageDescription{}).unpack_into(dir));
  EXPECT_EQ(read(dir / "pelmoric.toml"), PackageDescription{}.files[0].content);
  EXPECT_EQ(mode_of(dir / "pelmoric.toml"), 0644u);
}

TEST_F(Unpack, NeverOverwritesWhatIsThere) {
  const auto package = package_of(tool_package());
  const auto dir = root_ / "pkg";
  ASSERT_TRUE(package.unpack_into(dir));
  // bin/alias is listed first and also exists, but the error names bin/tool because links come
  // last.
  auto again = package.unpack_into(dir);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "failed to materialize " + (dir / "bin/tool").string() + ": File exists (os error 17)");
  // A file already at a later path: the earlier files are written, the clash is reported.
  const auto other = root_ / "other";
  stdfs::create_directories(other);
  ASSERT_TRUE(platform::fs::write_new_file(other / "pelmoric.toml", platform::as_bytes("mine")));
  // There is no rollback: bin/tool precedes pelmoric.toml, so it remains after the failure.
  // Callers must expect a partly filled directory.
  auto clash = package.unpack_into(other);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().display(), "failed to materialize " + (other / "pelmoric.toml").string() + ": File exists (os error 17)");
  EXPECT_EQ(read(other / "pelmoric.toml"), "mine");
  EXPECT_EQ(read(other / "bin" / "tool"), "#!/bin/sh\necho tool\n");
}

TEST_F(Unpack, APlantedSymlinkDoesNotRedirectWrites) {
  const auto package = package_of(tool_package());
  const auto elsewhere = root_ / "elsewhere";
  const auto dir = root_ / "pkg";
  stdfs::create_directories(elsewhere);
  stdfs::create_directories(dir);
  // The link leads to a real directory, so following it would succeed and write bin/tool into
  // elsewhere. The error names the directory component, not the file.
  stdfs::create_directory_symlink(elsewhere, dir / "bin");
  auto unpacked = package.unpack_into(dir);
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().display(),
            "failed to materialize " + (dir / "bin").string() + ": Not a directory (os error 20)");
  EXPECT_TRUE(stdfs::is_empty(elsewhere));
  // A planted link in place of a file is not followed either.
  const auto target = root_ / "target.txt";
  const auto second = root_ / "second";
  stdfs::create_directories(second);
  // The target does not exist, so an ordinary create would follow the link and make it. The link
  // itself has to count as an existing file.
  stdfs::create_symlink(target, second / "pelmoric.toml");
  auto refused = package.unpack_into(second);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "failed to materialize " + (second / "pelmoric.toml").string() + ": File exists (os error 17)");
  EXPECT_FALSE(stdfs::exists(target));
}

TEST_F(Unpack, ReportsADirectoryItCannotCreate) {
  const auto blocked = root_ / "file";
  // A regular file cannot be a parent directory, so creating pkg below it fails with error 20, and
  // the message names the requested directory.
  ASSERT_TRUE(platform::fs::write_new_file(blocked, platform::as_bytes("x")));
  auto unpacked = package_of(PackageDescription{}).unpack_into(blocked / "pkg");
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error().display(), "failed to materialize " + (blocked / "pkg").string() + ": Not a directory (os error 20)");
}

}  // namespace
