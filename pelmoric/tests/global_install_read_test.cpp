/*
 * Checks how the JSON records of a global installation are read or refused, and how the queries
 * built on them answer. RecordFiles writes hand-made text to a scratch directory and hands it to
 * read_receipt or read_state, which allows older keys, doubled fields and unknown schemas. Queries
 * lays out a home with a state file, mapping packages to installation ids and commands to
 * packages, and one receipt file per id, then calls which and installed. A result holds a value or
 * an error, and much of the error text is pinned exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "pelmoric/global_install.hpp"
#include "scratch_dir.hpp"

namespace {

namespace gi = pelmoric::global_install;
using gi::GlobalInstallError;
namespace fs = std::filesystem;

// A receipt file's text with `extra` members after the fixed ones (which lack target,
// provenance and admission_id).
std::string receipt_text(const std::string& extra, const std::string& schema = "2") {
  // `extra` lands just before the closing brace, so it must be empty or begin with a comma. A key
  // repeated in it comes second: `"installed_at": 1` follows the fixed 1700000000 and makes a
  // duplicate.
  return R"({"schema_version": )" + schema + R"(, "installation_id": "id-1", "package": "demo", "version": "1.0.0",
    "capsule_sha256": "cc", "origin": "https://hub.test:443", "entrypoints": {"demo": "bin/demo"},
    "closure": [{"package": "demo", "version": "1.0.0", "capsule_sha256": "cc"}], "installed_at": 1700000000)" +
         extra + "}";
}

// Each helper reuses one file name, so r.json keeps the text of the last call and a test can
// inspect it after the read.
class RecordFiles : public ::testing::Test {
 protected:
  gi::InstallResult<gi::InstallationReceipt> receipt(const std::string& text) {
    put_file(dir.path() / "r.json", text);
    return gi::read_receipt(dir.path() / "r.json");
  }
  gi::InstallResult<gi::GlobalState> state(const std::string& text) {
    put_file(dir.path() / "s.json", text);
    return gi::read_state(dir.path() / "s.json");
  }
  ScratchDir dir;
};

// `trust` is read as `provenance` and `legacy_admission_id` as `admission_id`; an absent member
// and an explicit null both give an empty optional. The words `official`, `registry_recorded` and
// `untrusted` all come back as RegistryRecorded, so the value read no longer tells which one was
// stored.
TEST_F(RecordFiles, ReceiptsReadWithTheirOlderKeysAndDefaults) {
  struct Case {
    std::string extra;
    std::optional<std::string> target;
    std::optional<std::string> admission_id;
  } cases[] = {
      {R"(, "provenance": "registry_recorded")", std::nullopt, std::nullopt},
      {R"(, "provenance": "official", "target": null)", std::nullopt, std::nullopt},
      {R"(, "trust": "untrusted", "target": "aarch64-apple-darwin")", "aarch64-apple-darwin", std::nullopt},
      {R"(, "provenance": "official", "legacy_admission_id": "adm-1")", std::nullopt, "adm-1"},
      {R"(, "provenance": "official", "admission_id": null)", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto read = receipt(receipt_text(c.extra));
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->target, c.target);
    EXPECT_EQ(read->admission_id, c.admission_id);
    EXPECT_EQ(read->provenance, gi::InstallationProvenance::RegistryRecorded);
    EXPECT_EQ(read->entrypoints, (std::map<std::string, std::string>{{"demo", "bin/demo"}}));
    EXPECT_EQ(read->closure, (std::vector<gi::InstalledPayload>{{"demo", "1.0.0", "cc"}}));
    EXPECT_EQ(read->installed_at, 1700000000);
  }
}

// An alias counts as the field it stands for, so `provenance` with `trust` is a duplicate,
// reported under the current name. The case with no extra text lacks target and admission_id too,
// but only provenance has no default.
TEST_F(RecordFiles, ReceiptRefusals) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {receipt_text(R"(, "provenance": "official", "trust": "official")"), "duplicate field `provenance`"},
      {receipt_text(R"(, "admission_id": "a", "legacy_admission_id": "b", "provenance": "official")"),
       "duplicate field `admission_id`"},
      {receipt_text(R"(, "provenance": "vendor")"),
       "unknown variant `vendor`, expected one of `official`, `registry_recorded`, `untrusted`"},
      {receipt_text(""), "missing field `provenance`"},
      {receipt_text(R"(, "provenance": "official", "extra": 1)"), "unknown field `extra`"},
      {receipt_text(R"(, "provenance": "official", "installed_at": 1)"), "duplicate field `installed_at`"},
      {receipt_text(R"(, "provenance": "official")") + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = receipt(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, GlobalInstallError::Kind::Json);
    const auto shown = read.error().display();
    // rfind from position 0 can match only at the start, which makes this a prefix check; the
    // position in the file follows the message.
    EXPECT_EQ(shown.rfind("failed to encode global installation state: " + c.message, 0), 0u) << shown;
    EXPECT_NE(shown.find(" at line "), std::string::npos) << shown;
  }
}

// Schema 1 is raised to 2 in memory only. Schema 3 is refused with the invalid-state text, not the
// JSON one, since the document itself parses.
TEST_F(RecordFiles, ReceiptSchemaVersions) {
  auto old = receipt(receipt_text(R"(, "provenance": "official")", "1"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->schema_version, 2u);
  EXPECT_NE(file_text(dir.path() / "r.json").find("\"schema_version\": 1"), std::string::npos);  // not rewritten

  auto future = receipt(receipt_text(R"(, "provenance": "official")", "3"));
  ASSERT_FALSE(future);
  EXPECT_EQ(future.error().display(), "invalid global installation state: unsupported installation receipt schema 3");
}

// target is set and admission_id is not, so a filled and an empty optional both make the round
// trip; the negative time shows that installed_at is signed.
TEST_F(RecordFiles, ReceiptAndStateReadBackWhatWasWritten) {
  gi::InstallationReceipt written;
  written.installation_id = "0190a5b2-0000-7000-8000-000000000001";
  written.package = "demo";
  written.version = "1.0.0";
  written.target = "aarch64-apple-darwin";
  written.capsule_sha256 = std::string(64, 'c');
  written.origin = "https://hub.test:443";
  written.entrypoints = {{"demo", "bin/demo"}};
  written.closure = {{"demo", "1.0.0", std::string(64, 'c')}};
  written.installed_at = -5;
  ASSERT_TRUE(gi::write_json_new(dir.path() / "r.json", written));
  EXPECT_EQ(gi::read_receipt(dir.path() / "r.json").value(), written);

  gi::GlobalState state;
  state.installations = {{"demo", "id"}};
  state.commands = {{"demo", "demo"}};
  ASSERT_TRUE(gi::write_json_new(dir.path() / "s.json", state));
  EXPECT_EQ(gi::read_state(dir.path() / "s.json").value(), state);
}

// A record may also be an array, matched by position: in the receipt null is the target,
// `untrusted` the provenance and `adm` the admission id. No position may be left off the end, not
// even one that could be absent in object form.
TEST_F(RecordFiles, RecordsInArrayForm) {
  auto read = receipt(R"([1, "id", "demo", "1.0.0", null, "cc", "o", "untrusted", "adm", {}, [["demo", "1.0.0", "cc"]], 7])");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->admission_id, "adm");
  EXPECT_EQ(read->closure, (std::vector<gi::InstalledPayload>{{"demo", "1.0.0", "cc"}}));

  auto short_receipt = receipt(R"([1, "id", "demo", "1.0.0", null, "cc", "o", "untrusted"])");
  ASSERT_FALSE(short_receipt);
  // json.message is the bare parser text, without the prefix and position that display() adds.
  EXPECT_EQ(short_receipt.error().json.message, "invalid length 8, expected struct InstallationReceipt with 12 elements");

  EXPECT_EQ(state(R"([1, {"a": "id"}, {}])").value().installations, (std::map<std::string, std::string>{{"a", "id"}}));
  auto short_state = state("[1]");
  ASSERT_FALSE(short_state);
  EXPECT_EQ(short_state.error().json.message, "invalid length 1, expected struct GlobalState with 3 elements");
}

// Only absence reads as a default, empty state. A path that exists but cannot be read is an error,
// and so is a state without one of its maps.
TEST_F(RecordFiles, StateFile) {
  EXPECT_EQ(gi::read_state(dir.path() / "absent.json").value(), gi::GlobalState{});

  auto future = state(R"({"schema_version": 2, "installations": {}, "commands": {}})");
  ASSERT_FALSE(future);
  EXPECT_EQ(future.error().display(), "invalid global installation state: unsupported global state schema 2");

  auto extra = state(R"({"schema_version": 1, "installations": {}, "commands": {}, "more": {}})");
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().kind, GlobalInstallError::Kind::Json);
  EXPECT_EQ(extra.error().display().rfind("failed to encode global installation state: unknown field `more`", 0), 0u);

  auto missing = state(R"({"schema_version": 1, "installations": {}})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().json.message, "missing field `commands`");

  // Something is there but cannot be read as a file.
  fs::create_directories(dir.path() / "dir.json");
  auto unreadable = gi::read_state(dir.path() / "dir.json");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().operation, "read");
  EXPECT_EQ(unreadable.error().path, dir.path() / "dir.json");
}

// A home whose state and receipts are written by hand.
class Queries : public ::testing::Test {
 protected:
  // Both arguments are raw JSON members, package to id and command to package, so a test can write
  // entries out of order or without a counterpart.
  void write_state(const std::string& installations, const std::string& commands) {
    put_file(home / "state" / "global-lock.json", R"({"schema_version": 1, "installations": {)" + installations +
                                                      R"(}, "commands": {)" + commands + "}}");
  }
  // The id is both file name and field. A failed ASSERT_TRUE returns only from this helper, which
  // must return void for it; the calling test goes on.
  void write_receipt(const std::string& id, const std::string& package) {
    gi::InstallationReceipt receipt;
    receipt.installation_id = id;
    receipt.package = package;
    receipt.version = "1.0.0";
    receipt.capsule_sha256 = std::string(64, 'c');
    receipt.origin = "https://hub.test:443";
    receipt.entrypoints = {{package, "bin/" + package}};
    fs::create_directories(home / "receipts");
    ASSERT_TRUE(gi::write_json_new(home / "receipts" / (id + ".json"), receipt));
  }
  ScratchDir dir;
  // Built from `dir`, so it must be declared after it.
  fs::path home = dir.path() / "home";
};

// The lookup goes from command to package to id to receipt: `z` gives zeta, then id-z. `by-hand`
// exists in bin but not in the state, so it fails at the first step; `orphan` belongs to `gone`,
// which has no installation, and fails at the second.
TEST_F(Queries, WhichFindsTheOwnersReceipt) {
  write_state(R"("zeta": "id-z", "alpha": "id-a")", R"("z": "zeta", "orphan": "gone")");
  write_receipt("id-z", "zeta");
  write_receipt("id-a", "alpha");
  EXPECT_EQ(gi::which(home, "z").value().installation_id, "id-z");

  put_file(home / "bin" / "by-hand", "");
  struct Case {
    const char* command;
    const char* text;
  } cases[] = {
      {"by-hand", "invalid global installation state: command \"by-hand\" is not managed by Pelmoric"},
      {"orphan", "invalid global installation state: command \"orphan\" has no active installation"},
      {"a\"b", "invalid global installation state: command \"a\\\"b\" is not managed by Pelmoric"},
  };
  for (const auto& c : cases) {
    auto refused = gi::which(home, c.command);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), c.text);
  }

  // The list is ordered by package name, although the state file names zeta first.
  auto listed = gi::installed(home);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].package, "alpha");
  EXPECT_EQ((*listed)[1].package, "zeta");
}

// With no home at all the list is empty and the command is unmanaged. Once the state names a
// receipt that is not on disk, both queries fail with that file's read error; the entry is not
// skipped.
TEST_F(Queries, AbsentStateMissingReceiptsAndRelativeHomes) {
  EXPECT_TRUE(gi::installed(home).value().empty());
  EXPECT_EQ(gi::which(home, "x").error().display(),
            "invalid global installation state: command \"x\" is not managed by Pelmoric");

  write_state(R"("demo": "id-1")", R"("demo": "demo")");
  // The braced list holds its own error objects for the whole loop, after the results they came
  // from are gone.
  for (const auto& error : {gi::installed(home).error(), gi::which(home, "demo").error()}) {
    EXPECT_EQ(error.kind, GlobalInstallError::Kind::Io);
    EXPECT_EQ(error.operation, "read");
    EXPECT_EQ(error.path, home / "receipts" / "id-1.json");
  }

  for (const auto& error : {gi::installed("rel/home").error(), gi::which("rel/home", "demo").error()}) {
    EXPECT_EQ(error.display(), "global installation root is invalid: PELMORIC_HOME must resolve to an absolute path");
  }
}

// Joined as it stands, the id would give receipts/../outside.json, the file planted here. That
// file is empty and would end in a JSON error, so the expected text shows that the id is refused
// by its form, before any read.
TEST_F(Queries, AnInstallationIdFromTheStateNeverNamesAFileOutsideReceipts) {
  put_file(home / "outside.json", "");
  write_receipt("id-1", "demo");
  write_state(R"("demo": "../outside")", R"("demo": "demo")");
  for (const auto& error : {gi::installed(home).error(), gi::which(home, "demo").error()}) {
    EXPECT_EQ(error.display(), "invalid global installation state: installation id \"../outside\" is not a plain file name");
  }
}

}  // namespace
