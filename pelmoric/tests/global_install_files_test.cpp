/*
 * Covers the file layer under a global install piece by piece, in scratch folders: error texts,
 * the JSON of receipts and state, exclusive creation, replacing files, removing trees, the install
 * lock, command links and the check on plain names. The CommandLinks tests share a fixture with a
 * bin and a store folder and look at what bin holds after activate_entrypoints, which stages links
 * under temporary names before giving them their final ones. Several expected texts contain the
 * system's own error wording for errno 2 and 17.
 */
#include <gtest/gtest.h>

#include <string>

#include "global_install_steps.hpp"
#include "pelmoric/global_install.hpp"
#include "scratch_dir.hpp"

namespace {

namespace gi = pelmoric::global_install;
using gi::GlobalInstallError;
namespace fs = std::filesystem;

TEST(GlobalInstallError, DisplayTexts) {
  const auto eexist = platform::fs::IoError::from_errno(EEXIST);
  platform::json::JsonError json{"unknown field `extra`, expected one of `schema_version`, `installations`, `commands`",
                                 3, 10};
  // busy() has two texts: without a path it only says that another transaction is active, with one
  // it also names the lock file and how to recover from a leftover. command_owned escapes the
  // command it quotes.
  struct Case {
    GlobalInstallError error;
    const char* text;
  } cases[] = {
      {GlobalInstallError::relative_home(),
       "global installation root is invalid: PELMORIC_HOME must resolve to an absolute path"},
      {GlobalInstallError::missing_package("demo"), "package demo is not present in the verified closure"},
      {GlobalInstallError::missing_entrypoint("demo"), "package demo does not declare an application entrypoint"},
      {GlobalInstallError::command_owned("to\"ol", "other"), R"(global command "to\"ol" is already owned by other)"},
      {GlobalInstallError::unmanaged_command("/h/bin/tool"), "global command path is unmanaged: /h/bin/tool"},
      {GlobalInstallError::busy(), "another global installation transaction is active"},
      {GlobalInstallError::busy("/h/state/global-install.lock"),
       "another global installation transaction is active: its lock /h/state/global-install.lock exists; if no "
       "installer is running, delete it"},
      {GlobalInstallError::io_error("create", "/h/receipts/x.json", eexist),
       "failed to create /h/receipts/x.json: File exists (os error 17)"},
      {GlobalInstallError::invalid_state("unsupported global state schema 2"),
       "invalid global installation state: unsupported global state schema 2"},
      {GlobalInstallError::package_error(pelmoric::package::PackageError::invalid("payload digest mismatch")),
       "invalid package: payload digest mismatch"},
      {GlobalInstallError::json_error(json),
       "failed to encode global installation state: unknown field `extra`, expected one of `schema_version`, "
       "`installations`, `commands` at line 3 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

// admission_id is filled in so that its absence from the JSON proves something, and the
// entrypoints are listed out of order so that sorting shows. target stays unset and is written as
// null.
gi::InstallationReceipt sample_receipt() {
  gi::InstallationReceipt receipt;
  receipt.installation_id = "0190a5b2-0000-7000-8000-000000000001";
  receipt.package = "demo";
  receipt.version = "1.2.0";
  receipt.capsule_sha256 = std::string(64, 'c');
  receipt.origin = "https://hub.test:443";
  receipt.admission_id = "kept in memory only";
  receipt.entrypoints = {{"zeta", "bin/zeta"}, {"alpha", "bin/alpha"}};
  receipt.closure = {{"demo", "1.2.0", std::string(64, 'c')}, {"lib", "0.1.0", std::string(64, 'd')}};
  receipt.installed_at = 1700000000;
  return receipt;
}

TEST(GlobalInstallFiles, ReceiptIsWrittenInKeyOrderWithoutAdmissionId) {
  auto receipt = sample_receipt();
  EXPECT_EQ(gi::to_json(receipt).value(), R"({
  "schema_version": 2,
  "installation_id": "0190a5b2-0000-7000-8000-000000000001",
  "package": "demo",
  "version": "1.2.0",
  "target": null,
  "capsule_sha256": "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
  "origin": "https://hub.test:443",
  "provenance": "registry_recorded",
  "entrypoints": {
    "alpha": "bin/alpha",
    "zeta": "bin/zeta"
  },
  "closure": [
    {
      "package": "demo",
      "version": "1.2.0",
      "capsule_sha256": "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"
    },
    {
      "package": "lib",
      "version": "0.1.0",
      "capsule_sha256": "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
    }
  ],
  "installed_at": 1700000000
})");
  receipt.target = "aarch64-apple-darwin";
  // The line breaks, indent and comma in the pattern also fix the member's place: at the top
  // level, on its own line and not last.
  EXPECT_NE(gi::to_json(receipt).value().find("\n  \"target\": \"aarch64-apple-darwin\",\n"), std::string::npos);
}

TEST(GlobalInstallFiles, StateIsWrittenWithMapsInByteOrder) {
  gi::GlobalState state;
  EXPECT_EQ(gi::to_json(state).value(), "{\n  \"schema_version\": 1,\n  \"installations\": {},\n  \"commands\": {}\n}");
  // Byte order puts upper case before lower, so "Zed" precedes "zed", and the first byte of "été",
  // 0xC3, is greater than "b", so that command goes last.
  state.installations = {{"zed", "id-2"}, {"Zed", "id-1"}};
  state.commands = {{"\xc3\xa9t\xc3\xa9", "zed"}, {"b", "Zed"}};
  EXPECT_EQ(gi::to_json(state).value(), R"({
  "schema_version": 1,
  "installations": {
    "Zed": "id-1",
    "zed": "id-2"
  },
  "commands": {
    "b": "Zed",
    "été": "zed"
  }
})");
  // The byte 0xFF occurs in no UTF-8 text; encoding must fail as a whole instead of replacing it.
  state.commands = {{"bad\xff", "zed"}};
  auto refused = gi::to_json(state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, GlobalInstallError::Kind::Json);
}

TEST(GlobalInstallFiles, NewFilesAreExclusive) {
  ScratchDir dir;
  const auto file = dir.path() / "state.json";
  ASSERT_TRUE(gi::write_json_new(file, gi::GlobalState{}));
  // The text ends at the closing brace, with no line break after it.
  EXPECT_EQ(file_text(file).back(), '}');
  gi::GlobalState other;
  // Different content, so that an overwrite would show in the comparison below.
  other.commands["x"] = "y";
  auto again = gi::write_json_new(file, other);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "failed to create " + file.string() + ": File exists (os error 17)");
  EXPECT_EQ(file_text(file), gi::to_json(gi::GlobalState{}).value());

  // A missing parent folder is an error; it is not created on the way.
  auto missing = gi::write_json_new(dir.path() / "no" / "r.json", sample_receipt());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().operation, "create");
}

TEST(GlobalInstallFiles, ReplaceAndRemoveTree) {
  ScratchDir dir;
  put_file(dir.path() / "next", "new");
  put_file(dir.path() / "state", "old");
  ASSERT_TRUE(gi::replace_file(dir.path() / "next", dir.path() / "state", "commit global installation state"));
  EXPECT_EQ(file_text(dir.path() / "state"), "new");
  // The first call moved "next" away, so this one has no source. The error names the destination
  // path all the same.
  auto gone = gi::replace_file(dir.path() / "next", dir.path() / "state", "commit global installation state");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "failed to commit global installation state " + (dir.path() / "state").string() +
                                        ": No such file or directory (os error 2)");

  // A link inside the tree goes, what it points at stays.
  put_file(dir.path() / "outside" / "keep", "kept");
  put_file(dir.path() / "tree" / "a" / "b", "x");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "tree" / "a" / "link");
  ASSERT_TRUE(gi::remove_dir_all(dir.path() / "tree"));
  EXPECT_FALSE(fs::exists(dir.path() / "tree"));
  EXPECT_EQ(file_text(dir.path() / "outside" / "keep"), "kept");
  EXPECT_TRUE(gi::remove_dir_all(dir.path() / "tree"));  // nothing there
}

TEST(InstallGuard, ExclusiveAndNeverWaits) {
  ScratchDir dir;
  const auto lock = dir.path() / "global-install.lock";
  {
    // The existence of the file is the lock; it has no content. A second attempt, even in the same
    // process, is refused as Busy while held lives, and its destructor deletes the file at the end
    // of the block.
    auto held = gi::InstallGuard::acquire(lock);
    ASSERT_TRUE(held);
    EXPECT_EQ(fs::file_size(lock), 0u);
    auto second = gi::InstallGuard::acquire(lock);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, GlobalInstallError::Kind::Busy);
  }
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(gi::InstallGuard::acquire(lock));

  // A missing folder is reported as an I/O failure with its cause and not as Busy, which would
  // point at another installer.
  auto nowhere = gi::InstallGuard::acquire(dir.path() / "none" / "global-install.lock");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().display(), "failed to acquire global installation lock " +
                                           (dir.path() / "none" / "global-install.lock").string() +
                                           ": No such file or directory (os error 2)");
}

// bin and store of a home, and receipts that provide some commands.
class CommandLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(store);
  }
  // Fills only what these tests need: the digest picks the folder in the store, the id goes into
  // the staged name, and the commands become link names with targets under bin.
  static gi::InstallationReceipt providing(std::string digest, std::string id,
                                           std::initializer_list<std::string> commands) {
    gi::InstallationReceipt receipt;
    receipt.installation_id = std::move(id);
    receipt.capsule_sha256 = std::move(digest);
    for (const auto& command : commands) receipt.entrypoints[command] = "bin/" + command;
    return receipt;
  }
  // read_symlink throws on an entry that is not a symlink, so a regular file left in bin fails the
  // test. Staged leftovers appear as extra entries, so comparing the whole map also proves that
  // none remain.
  std::map<std::string, std::string> links() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(bin)) {
      out[entry.path().filename().string()] = fs::read_symlink(entry.path()).string();
    }
    return out;
  }
  std::string target(const std::string& digest, const std::string& command) const {
    return (store / digest / "bin" / command).string();
  }

  // dir has to stay declared before bin and store, since members are initialised in declaration
  // order and both use its path.
  ScratchDir dir;
  fs::path bin = dir.path() / "bin";
  fs::path store = dir.path() / "store" / "sha256";
  std::string old_digest = std::string(64, 'a');
  std::string new_digest = std::string(64, 'b');
};

TEST_F(CommandLinks, ReplacingAbByBcRemovesA) {
  const auto before = providing(old_digest, "id-1", {"a", "b"});
  ASSERT_TRUE(gi::activate_entrypoints(before, bin, store, nullptr));
  EXPECT_EQ(links(), (std::map<std::string, std::string>{{"a", target(old_digest, "a")},
                                                         {"b", target(old_digest, "b")}}));

  const auto after = providing(new_digest, "id-2", {"b", "c"});
  // Passing the old receipt is what gets "a" removed: it is in before but not in after. "b" is in
  // both and now points into the new digest's folder.
  ASSERT_TRUE(gi::activate_entrypoints(after, bin, store, &before));
  EXPECT_EQ(links(), (std::map<std::string, std::string>{{"b", target(new_digest, "b")},
                                                         {"c", target(new_digest, "c")}}));
}

TEST_F(CommandLinks, ActivationReplacesWhatHasTheNameAndSkipsObsoleteCommandsAlreadyGone) {
  put_file(bin / "b", "a copy made by hand");
  const auto previous = providing(old_digest, "id-1", {"gone", "b"});
  // "b" is a regular file here and gets replaced by the link, while "gone" is obsolete but has no
  // link, which is no error.
  ASSERT_TRUE(gi::activate_entrypoints(providing(new_digest, "id-2", {"b"}), bin, store, &previous));
  EXPECT_EQ(links(), (std::map<std::string, std::string>{{"b", target(new_digest, "b")}}));
}

TEST_F(CommandLinks, FailuresNameTheStagedOrFinalPath) {
  // A leftover of an earlier run under the staged name stops staging.
  const auto receipt = providing(new_digest, "id-2", {"a", "b"});
  // The staged name is a dot, the command, a dot, the installation id and .tmp. "a" comes before
  // "b", so its staged link already exists when "b" fails.
  put_file(bin / ".b.id-2.tmp", "");
  auto staged = gi::activate_entrypoints(receipt, bin, store, nullptr);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().display(),
            "failed to stage global command " + (bin / ".b.id-2.tmp").string() + ": File exists (os error 17)");
  EXPECT_TRUE(fs::is_symlink(bin / ".a.id-2.tmp"));  // staged so far, left in place
  // Both leftovers have to go, or the next call would stop at staging again and not reach
  // activation.
  fs::remove(bin / ".a.id-2.tmp");
  fs::remove(bin / ".b.id-2.tmp");

  // A directory that is not empty cannot be replaced by a link.
  put_file(bin / "b" / "inside", "");
  auto activated = gi::activate_entrypoints(receipt, bin, store, nullptr);
  ASSERT_FALSE(activated);
  EXPECT_EQ(activated.error().operation, "activate global command");
  EXPECT_EQ(activated.error().path, bin / "b");
  // Links are activated one by one without rollback: "a" already has its final name, and the
  // staged link for "b" remains.
  EXPECT_TRUE(fs::is_symlink(bin / "a"));
  EXPECT_TRUE(fs::is_symlink(bin / ".b.id-2.tmp"));
}

TEST_F(CommandLinks, ObsoleteCommandThatIsNotAFileNameIsRefusedBeforeAnyLinkChanges) {
  put_file(dir.path() / "victim", "keep me");
  // "../victim" leads from bin to the file created above, so removing an obsolete command by that
  // name would delete it. The entrypoint's path is an ordinary one; only the command name is at
  // fault. An empty bin afterwards shows that not even a staged link was made.
  for (const std::string command : {"../victim", "..", "a/b"}) {
    SCOPED_TRACE(command);
    gi::InstallationReceipt previous = providing(old_digest, "id-1", {});
    previous.entrypoints[command] = "bin/x";
    auto refused = gi::activate_entrypoints(providing(new_digest, "id-2", {"b"}), bin, store, &previous);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "invalid global installation state: command \"" + command + "\" is not a plain file name");
    EXPECT_TRUE(links().empty());
  }
  EXPECT_EQ(file_text(dir.path() / "victim"), "keep me");
}

TEST(PlainNames, WhatMayNameAFileInsideAFolder) {
  for (const char* name : {"tool", ".tool", "0190a5b2-0000-7000-8000-000000000001", "a..b"}) {
    EXPECT_TRUE(gi::detail::is_plain_name(name)) << name;
  }
  // The NUL case needs a std::string with an explicit length; as a plain C string it would end
  // after "a" and look like a valid name. Dots are refused only as whole names, so "a..b" and
  // ".tool" pass above.
  for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("/abs"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(gi::detail::is_plain_name(name)) << name;
  }
}

}  // namespace
