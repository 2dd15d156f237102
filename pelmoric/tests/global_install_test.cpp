/*
 * Installs small made-up packages into a scratch home and compares the tree, state file, receipts
 * and command links with exact expectations. The work goes through a transaction: begin makes the
 * directories and takes the lock file, add puts a payload into the store under its digest, and
 * commit checks the root package, links its commands into bin and records the result.
 * install_verified reaches the same outcome in one call, while some tests drive the steps by hand.
 * Refusal tests also look at what is left on disk, because a failed install must not disturb the
 * state already there.
 */
#include "pelmoric/global_install.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "install_fixture.hpp"
#include "scratch_dir.hpp"

namespace {

namespace gi = pelmoric::global_install;
using gi::GlobalInstallError;
using install_fixture::app;
using install_fixture::closure_of;
using install_fixture::kOrigin;
using install_fixture::libz;
using install_fixture::tree;
namespace fs = std::filesystem;

// The fixture does not create `home`, so the installer has to. install() and the path helpers read
// the member at each call, which lets a test point it at another directory midway and carry on
// with a fresh home.
class GlobalInstall : public ::testing::Test {
 protected:
  gi::InstallResult<gi::InstallationReceipt> install(const pelmoric::application::VerifiedClosure& closure,
                                                     const std::string& origin = kOrigin,
                                                     const std::string& package = "demo") {
    return gi::install_verified(closure, package, origin, home);
  }
  std::string state_text() const { return file_text(home / "state" / "global-lock.json"); }
  std::string store(const std::string& digest) const { return (home / "store" / "sha256" / digest).string(); }

  ScratchDir dir;
  // Built from `dir`, which must stay declared before it.
  fs::path home = dir.path() / "home";
};

// The listing is complete, so it also shows what must be absent after a successful install: the
// lock file, temporary files and anything inside staging. The links in bin are absolute and lead
// into the payload named by the root's digest; libz gets a payload but no command.
TEST_F(GlobalInstall, TwoPackageClosureGivesTheTreeStateReceiptAndLinks) {
  const auto closure = closure_of({app("1.0.0", {"a", "b"}), libz()});
  const auto& demo = closure.packages.at("demo").package;
  const auto& z = closure.packages.at("libz").package;
  // Both bounds are cut to whole seconds, so installed_at may equal either one and the checks on
  // it are inclusive.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  auto receipt = install(closure);
  ASSERT_TRUE(receipt) << receipt.error().display();
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();

  const std::string& id = receipt->installation_id;
  const std::string d = demo.capsule_sha256(), l = z.capsule_sha256();
  std::vector<std::string> expected = {
      "bin/",
      "bin/a -> " + store(d) + "/bin/a",
      "bin/b -> " + store(d) + "/bin/b",
      "receipts/",
      "receipts/" + id + ".json",
      "staging/",
      "state/",
      "state/global-lock.json",
      "store/",
      "store/sha256/",
      "store/sha256/" + d + "/",
      "store/sha256/" + d + "/bin/",
      "store/sha256/" + d + "/bin/a",
      "store/sha256/" + d + "/bin/b",
      "store/sha256/" + d + "/pelmoric.toml",
      "store/sha256/" + d + "/share/",
      "store/sha256/" + d + "/share/doc.txt",
      "store/sha256/" + d + "/share/latest -> doc.txt",
      "store/sha256/" + l + "/",
      "store/sha256/" + l + "/lib/",
      "store/sha256/" + l + "/lib/libz.txt",
      "store/sha256/" + l + "/pelmoric.toml",
  };
  // Which of the two digests sorts first depends on the package contents, so the list cannot be
  // written in its final order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree(home), expected);

  // Pins the exact bytes: two-space indent, this order of keys and no newline at the end.
  EXPECT_EQ(state_text(), "{\n  \"schema_version\": 1,\n  \"installations\": {\n    \"demo\": \"" + id +
                              "\"\n  },\n  \"commands\": {\n    \"a\": \"demo\",\n    \"b\": \"demo\"\n  }\n}");

  EXPECT_EQ(id.size(), 36u);
  // The text form has groups of 8, 4, 4, 4 and 12 digits, so the version digit follows 8 + 1 + 4 +
  // 1 = 14 characters and sits at index 14.
  EXPECT_EQ(id[14], '7');  // a version 7 UUID
  auto stored = gi::read_receipt(home / "receipts" / (id + ".json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *receipt);
  EXPECT_EQ(receipt->schema_version, 2u);
  EXPECT_EQ(receipt->package, "demo");
  EXPECT_EQ(receipt->version, "1.0.0");
  EXPECT_EQ(receipt->target, std::nullopt);
  EXPECT_EQ(receipt->capsule_sha256, d);
  EXPECT_EQ(receipt->origin, kOrigin);
  EXPECT_EQ(receipt->admission_id, std::nullopt);
  EXPECT_EQ(receipt->entrypoints, (std::map<std::string, std::string>{{"a", "bin/a"}, {"b", "bin/b"}}));
  // The root package is listed in its own closure, along with its dependency.
  EXPECT_EQ(receipt->closure, (std::vector<gi::InstalledPayload>{{"demo", "1.0.0", d}, {"libz", "0.3.1", l}}));
  EXPECT_GE(receipt->installed_at, before);
  EXPECT_LE(receipt->installed_at, after);

  EXPECT_EQ(gi::which(home, "b").value(), *receipt);
  EXPECT_EQ(gi::installed(home).value(), std::vector<gi::InstallationReceipt>{*receipt});
}

// The closure of `descriptions` with every package's contents left in its capsule file under
// `dir`, as acquisition leaves the packages it took from the capsule cache.
pelmoric::application::VerifiedClosure closure_in_files(std::initializer_list<pelmoric::testing::PackageDescription> descriptions,
                                                        const fs::path& dir) {
  auto closure = closure_of(descriptions);
  fs::create_directories(dir);
  for (const auto& description : descriptions) {
    const fs::path file = dir / (description.name + ".capsule");
    // Built anew from the description, so build_capsule must give the same bytes that were
    // validated for the closure; otherwise the package would refuse the file when it reads its
    // contents back.
    const auto capsule = pelmoric::testing::build_capsule(description);
    // The stream is a temporary, flushed and closed at the end of this statement, before the
    // package is told to rely on the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(capsule.data()), capsule.size());
    closure.packages.at(description.name).package.leave_contents_in(file);
  }
  return closure;
}

// Installs one closure from memory and again from capsule files, and expects identical stores.
// expanded_size must still answer once the contents have been let go.
TEST_F(GlobalInstall, PackagesReadTheirContentsAgainFromTheirCapsuleFiles) {
  const auto held = closure_of({app("1.0.0", {"a"}), libz()});
  const auto left = closure_in_files({app("1.0.0", {"a"}), libz()}, dir.path() / "capsules");
  for (const auto& [name, verified] : left.packages) {
    EXPECT_FALSE(verified.package.holds_contents()) << name;
    EXPECT_EQ(verified.package.expanded_size(), held.packages.at(name).package.expanded_size()) << name;
  }
  ASSERT_TRUE(install(held));
  const auto installed = tree(home / "store");
  // Into a second home: the same store, and again over a store that already holds the payloads
  // (which reads every file back to compare it).
  home = dir.path() / "home2";
  ASSERT_TRUE(install(left));
  EXPECT_EQ(tree(home / "store"), installed);
  auto again = install(left);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(tree(home / "store"), installed);

  // A capsule file that no longer holds the validated capsule fails the install of its package.
  const fs::path changed = dir.path() / "capsules" / "libz.capsule";
  // Opening for both input and output keeps the existing bytes, so this replaces the single byte
  // at offset 30 and leaves the length as it was. The home set next has no stored payloads that
  // could stand in for the file.
  std::fstream(changed, std::ios::in | std::ios::out | std::ios::binary).seekp(30).put('x');
  home = dir.path() / "home3";
  auto refused = install(left);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "invalid package: " + changed.string() + " no longer holds the capsule that was validated");
  // The capsule file of demo is untouched, yet no state is written: one bad package fails the
  // whole closure.
  EXPECT_FALSE(fs::exists(home / "state" / "global-lock.json"));
}

// Installing the same closure again is not a no-op. It gets a new id and receipt, and the state
// moves to that id, since it holds one id per package. The first receipt stays on disk but is no
// longer the active one. The links do not change, because they depend on the digest and not on the
// id.
TEST_F(GlobalInstall, ReinstallFromTheSameOriginWritesASecondReceipt) {
  const auto closure = closure_of({app("1.0.0", {"a", "b"}), libz()});
  auto first = install(closure);
  ASSERT_TRUE(first);
  const auto links = tree(home / "bin");
  auto second = install(closure);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_NE(second->installation_id, first->installation_id);
  EXPECT_TRUE(fs::exists(home / "receipts" / (first->installation_id + ".json")));
  EXPECT_TRUE(fs::exists(home / "receipts" / (second->installation_id + ".json")));
  auto state = gi::read_state(home / "state" / "global-lock.json").value();
  EXPECT_EQ(state.installations, (std::map<std::string, std::string>{{"demo", second->installation_id}}));
  EXPECT_EQ(state.commands, (std::map<std::string, std::string>{{"a", "demo"}, {"b", "demo"}}));
  EXPECT_EQ(tree(home / "bin"), links);
  EXPECT_TRUE(fs::is_empty(home / "staging"));
  EXPECT_FALSE(fs::exists(home / "state" / "global-install.lock"));
}

// The first install fixes the origin of a package. The second attempt also brings another version
// and another command, so a half-done activation would show up as a changed link or state. The
// lock has to be gone as well, or the next install would be refused as busy.
TEST_F(GlobalInstall, AnotherOriginIsRefusedAndChangesNothing) {
  const auto closure = closure_of({app("1.0.0", {"a"}), libz()});
  ASSERT_TRUE(install(closure));
  const auto state = state_text();
  const auto links = tree(home / "bin");
  auto refused = install(closure_of({app("1.1.0", {"b"}), libz()}), "https://other.test:443");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "invalid global installation state: demo is already installed from https://hub.test:443; refusing source "
            "change to https://other.test:443");
  EXPECT_EQ(state_text(), state);
  EXPECT_EQ(tree(home / "bin"), links);
  EXPECT_FALSE(fs::exists(home / "state" / "global-install.lock"));
}

// Going from commands a, b to b, c removes the link a, points b at the new payload and adds c. The
// state's command map has to follow the links, since lookups start from it.
TEST_F(GlobalInstall, CommandsAbThenBcRemovesA) {
  auto first = install(closure_of({app("1.0.0", {"a", "b"}), libz()}));
  ASSERT_TRUE(first);
  const auto v2 = closure_of({app("2.0.0", {"b", "c"}), libz()});
  auto second = install(v2);
  ASSERT_TRUE(second) << second.error().display();
  const std::string d = v2.packages.at("demo").package.capsule_sha256();
  EXPECT_EQ(tree(home / "bin"), (std::vector<std::string>{"b -> " + store(d) + "/bin/b", "c -> " + store(d) + "/bin/c"}));
  EXPECT_EQ(gi::read_state(home / "state" / "global-lock.json").value().commands,
            (std::map<std::string, std::string>{{"b", "demo"}, {"c", "demo"}}));
  // Reading through the link shows that it resolves to the script of version 2.0.0.
  EXPECT_EQ(file_text(home / "bin" / "c"), "#!/bin/sh\necho c 2.0.0\n");
}

// A command belongs to the package that the state names for it. The rival comes from the same
// origin, so the refusal rests on the command alone.
TEST_F(GlobalInstall, CommandOwnedByAnotherPackage) {
  ASSERT_TRUE(install(closure_of({app("1.0.0", {"a", "b"}), libz()})));
  auto rival = app("1.0.0", {"b"});
  rival.name = "rival";
  // The name sits in the description and in the manifest, so both are changed. The index relies on
  // app() listing the manifest second.
  rival.files[1].content = "[package]\nname = \"rival\"\nversion = \"1.0.0\"\n";
  const auto state = state_text();
  auto refused = install(closure_of({rival, libz()}), kOrigin, "rival");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "global command \"b\" is already owned by demo");
  EXPECT_EQ(state_text(), state);
}

// An install replaces a path in bin only if it is a link into this home's store. Anything else is
// left for the user to deal with, and the refusal comes before a state file is written.
TEST_F(GlobalInstall, UnmanagedPathsInBin) {
  const auto closure = closure_of({app("1.0.0", {"a"}), libz()});
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"file", [](const fs::path& p) { put_file(p, "copied by hand"); }},
      {"directory", [](const fs::path& p) { fs::create_directories(p); }},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("/nonexistent/a", p); }},
      {"link elsewhere", [](const fs::path& p) { fs::create_symlink("/bin/sh", p); }},
      {"link climbing out of the store", [this](const fs::path& p) {
         // The text begins with the store's path, so a plain prefix check would accept it. Three
         // steps up from the payload directory is home, so the link really points to x in home.
         fs::create_symlink(store(std::string(64, 'e')) + "/../../../x", p);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh home holding nothing but the planted path, so a refusal cannot stem
    // from the case before.
    fs::remove_all(home);
    fs::create_directories(home / "bin");
    c.plant(home / "bin" / "a");
    auto refused = install(closure);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "global command path is unmanaged: " + (home / "bin" / "a").string());
    EXPECT_EQ(refused.error().path, home / "bin" / "a");
    EXPECT_FALSE(fs::exists(home / "state" / "global-lock.json"));
  }
}

TEST_F(GlobalInstall, LinkIntoTheStoreLeftByAnInterruptedInstallIsReplaced) {
  // A crash between activating the links and committing the state leaves links that no state
  // names; the next install takes them over.
  const auto closure = closure_of({app("1.0.0", {"a"}), libz()});
  fs::create_directories(home / "bin");
  // The payload this link names does not exist, so it dangles like one of the refused links in
  // UnmanagedPathsInBin. What makes it replaceable is where it points: inside the store of this
  // home.
  fs::create_symlink(store(std::string(64, 'e')) + "/bin/a", home / "bin" / "a");
  auto receipt = install(closure);
  ASSERT_TRUE(receipt) << receipt.error().display();
  EXPECT_EQ(fs::read_symlink(home / "bin" / "a").string(), store(receipt->capsule_sha256) + "/bin/a");
}

// An install that finds its payload already stored compares it with the package and refuses on a
// difference, leaving the damage as it is. Missing and extra entries give one message for the
// whole payload, while a changed file or link is named itself.
TEST_F(GlobalInstall, TamperedStoreFailsVerificationAndIsNotRepaired) {
  const auto closure = closure_of({app("1.0.0", {"a"}), libz()});
  // The digest follows from the contents, so the path is the same in each round and the expected
  // texts can be built before the first install.
  const std::string payload = store(closure.packages.at("demo").package.capsule_sha256());
  // One case changes a byte but not the length, another only adds to the end, so neither the size
  // nor the beginning of a file is enough to compare. The link case puts ./doc.txt in place of
  // doc.txt: both lead to the same file, so it is the link's text that counts.
  struct Case {
    const char* name;
    std::function<void()> tamper;
    std::string text;
  } cases[] = {
      {"extra file", [&] { put_file(payload + "/share/extra", ""); },
       "immutable store " + payload + " does not match Capsule inventory"},
      {"missing file", [&] { fs::remove(payload + "/share/doc.txt"); },
       "immutable store " + payload + " does not match Capsule inventory"},
      {"changed byte", [&] { put_file(payload + "/share/doc.txt", "demo 1.0.1\n"); },
       "immutable store file " + payload + "/share/doc.txt is damaged"},
      {"longer file", [&] { put_file(payload + "/share/doc.txt", "demo 1.0.0\n\n"); },
       "immutable store file " + payload + "/share/doc.txt is damaged"},
      {"changed link", [&] { fs::remove(payload + "/share/latest"); fs::create_symlink("./doc.txt", payload + "/share/latest"); },
       "immutable store symlink " + payload + "/share/latest is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    ASSERT_TRUE(install(closure));
    const auto state = state_text();
    c.tamper();
    // Taken after the tampering, so the comparison below shows that the refused install neither
    // repaired nor removed anything.
    const auto tampered = tree(payload);
    auto refused = install(closure);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "invalid global installation state: " + c.text);
    EXPECT_EQ(tree(payload), tampered);
    EXPECT_EQ(state_text(), state);
  }

  // Permission bits are not part of the payload's identity.
  fs::remove_all(home);
  ASSERT_TRUE(install(closure));
  // Takes the execute bit off the installed command; the following install still accepts the
  // payload.
  fs::permissions(payload + "/bin/a", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(install(closure));

  // A regular file where the inventory has a link cannot be read as one.
  fs::remove(payload + "/share/latest");
  // The file's text equals the link's target, so only the kind of entry differs. The error then
  // names the operation and the path instead of calling the link damaged.
  put_file(payload + "/share/latest", "doc.txt");
  auto refused = install(closure);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().operation, "verify immutable symlink");
  EXPECT_EQ(refused.error().path, fs::path(payload + "/share/latest"));
}

// The root and package checks of install_verified come before any directory is made, so home still
// does not exist after all three refusals.
TEST_F(GlobalInstall, RefusedBeforeAnythingIsCreated) {
  const auto closure = closure_of({app("1.0.0", {"a"}), libz()});
  struct Case {
    fs::path home;
    std::string package;
    std::string text;
  } cases[] = {
      {"relative/home", "demo", "global installation root is invalid: PELMORIC_HOME must resolve to an absolute path"},
      {home, "absent", "package absent is not present in the verified closure"},
      {home, "libz", "package libz does not declare an application entrypoint"},
  };
  for (const auto& c : cases) {
    // Called directly because install() would pass the fixture's home in place of the one in the
    // case.
    auto refused = gi::install_verified(closure, c.package, kOrigin, c.home);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), c.text);
  }
  EXPECT_FALSE(fs::exists(home));
  // A relative root would have been created under the working directory of the test run.
  EXPECT_FALSE(fs::exists("relative"));
}

// The refused attempt makes its directories, including a staging directory of its own, before it
// tries the lock, and leaves them behind. It stores no payload and must not delete the lock, which
// belongs to someone else.
TEST_F(GlobalInstall, SecondTransactionIsBusyAndLeavesAnEmptyStagingDirectory) {
  const auto closure = closure_of({app("1.0.0", {"a"}), libz()});
  fs::create_directories(home / "state");
  // An empty file is enough: the lock is held because the file exists, whatever it contains.
  put_file(home / "state" / "global-install.lock", "");
  auto busy = install(closure);
  ASSERT_FALSE(busy);
  // A lock that a killed installer left is named, with what to do about it.
  EXPECT_EQ(busy.error().display(), "another global installation transaction is active: its lock " +
                                        (home / "state" / "global-install.lock").string() +
                                        " exists; if no installer is running, delete it");
  EXPECT_TRUE(fs::exists(home / "state" / "global-install.lock"));
  std::vector<fs::path> staged(fs::directory_iterator(home / "staging"), fs::directory_iterator());
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(fs::is_empty(staged[0]));
  EXPECT_TRUE(fs::is_empty(home / "store" / "sha256"));
}

TEST_F(GlobalInstall, ATransactionFedPackageByPackage) {
  const auto closure = closure_of({app("1.0.0", {"a", "b"}), libz()});
  const auto& demo = closure.packages.at("demo").package;
  const auto& z = closure.packages.at("libz").package;
  // Abandoned after its first package: that payload stays in the store, the staging directory
  // and the lock go, and the state names nothing.
  {
    // The checks come after this block, so they see the disk once the transaction object is gone
    // as well.
    auto transaction = gi::InstallTransaction::begin(home);
    ASSERT_TRUE(transaction) << transaction.error().display();
    ASSERT_TRUE(transaction->add("demo", demo));
    transaction->abandon();
  }
  // A stored payload is harmless without a state that names it, and a later transaction can use it
  // again.
  EXPECT_TRUE(fs::exists(store(demo.capsule_sha256())));
  EXPECT_TRUE(fs::is_empty(home / "staging"));
  EXPECT_FALSE(fs::exists(home / "state" / "global-install.lock"));
  EXPECT_TRUE(gi::installed(home).value().empty());

  // Fed whole, it installs what install_verified installs; the payload already stored is checked
  // against the package, not written again.
  auto transaction = gi::InstallTransaction::begin(home);
  ASSERT_TRUE(transaction) << transaction.error().display();
  // The lock also keeps out a second transaction in the same process, and the error is the same
  // Busy.
  EXPECT_EQ(gi::InstallTransaction::begin(home).error().kind, GlobalInstallError::Kind::Busy);
  ASSERT_TRUE(transaction->add("demo", demo));
  ASSERT_TRUE(transaction->add("libz", z));
  auto receipt = transaction->commit(closure, "demo", kOrigin);
  ASSERT_TRUE(receipt) << receipt.error().display();
  EXPECT_EQ(receipt->closure, (std::vector<gi::InstalledPayload>{{"demo", "1.0.0", demo.capsule_sha256()},
                                                                 {"libz", "0.3.1", z.capsule_sha256()}}));
  EXPECT_EQ(gi::installed(home).value(), std::vector<gi::InstallationReceipt>{*receipt});
  EXPECT_EQ(fs::read_symlink(home / "bin" / "a"), fs::path(store(demo.capsule_sha256())) / "bin" / "a");
  // Only the empty staging directory of the busy attempt is left.
  std::vector<fs::path> staged(fs::directory_iterator(home / "staging"), fs::directory_iterator());
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(fs::is_empty(staged[0]));
  // `transaction` is still in scope, so it is the commit that releases the lock, not the
  // destructor. The begin that follows depends on this.
  EXPECT_FALSE(fs::exists(home / "state" / "global-install.lock"));

  // The root's own checks come at the commit.
  auto again = gi::InstallTransaction::begin(home);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->add("demo", demo));
  ASSERT_TRUE(again->add("libz", z));
  // install_verified gives this same refusal before it creates anything. Here the root is first
  // named at the commit, when both payloads have already been handed to the store.
  EXPECT_EQ(again->commit(closure, "libz", kOrigin).error().display(),
            "package libz does not declare an application entrypoint");
}

// A leftover is recognised by its name and its kind. global-lock.tmp- followed by an id is
// removed, while the one ending in `notes` is kept. In bin the staged link .a. with an id goes,
// but .b. stays because it is a regular file, and .c.tmp because it has no id.
TEST_F(GlobalInstall, TheLockHolderRemovesWhatDeadTransactionsLeft) {
  const auto closure = closure_of({app("1.0.0", {"a"}), libz()});
  // What installers killed at various steps leave, and files that only look alike.
  const std::string dead = "0190f3a2-1c2d-7e3f-8a4b-5c6d7e8f9a0b";
  const std::string other = "0190f3a2-1c2d-7e3f-8a4b-000000000001";
  fs::create_directories(home / "staging" / dead / "0123abcd" / "bin");
  put_file(home / "staging" / dead / "0123abcd" / "bin" / "a", "half unpacked");
  fs::create_directories(home / "staging" / other);
  put_file(home / "state" / ("global-lock.tmp-" + dead), "{}");
  put_file(home / "state" / "global-lock.tmp-notes", "kept");
  put_file(home / "state" / "notes.txt", "kept");
  fs::create_directories(home / "bin");
  fs::create_symlink(home / "store" / "sha256" / "x" / "bin" / "a", home / "bin" / (".a." + dead + ".tmp"));
  put_file(home / "bin" / (".b." + dead + ".tmp"), "a file, not a staged link");
  put_file(home / "bin" / ".c.tmp", "kept");

  // A transaction that cannot take the lock touches none of it.
  put_file(home / "state" / "global-install.lock", "");
  // This attempt leaves an empty staging directory of its own, which the successful install below
  // has to clear along with the older ones.
  ASSERT_EQ(install(closure).error().kind, GlobalInstallError::Kind::Busy);
  EXPECT_TRUE(fs::exists(home / "staging" / dead / "0123abcd" / "bin" / "a"));
  fs::remove(home / "state" / "global-install.lock");

  auto receipt = install(closure);
  ASSERT_TRUE(receipt) << receipt.error().display();
  EXPECT_TRUE(fs::is_empty(home / "staging"));
  std::vector<std::string> left;
  for (const auto& entry : tree(home)) {
    // Collects all of state, and the dot names in bin that are not links. tree() writes a link
    // with an arrow, so a surviving staged link would be filtered out here and needs the separate
    // check below.
    if (entry.starts_with("state/") || (entry.starts_with("bin/.") && entry.find("-> ") == std::string::npos)) {
      left.push_back(entry);
    }
  }
  EXPECT_EQ(left, (std::vector<std::string>{"bin/.b." + dead + ".tmp", "bin/.c.tmp", "state/", "state/global-lock.json",
                                            "state/global-lock.tmp-notes", "state/notes.txt"}));
  // is_symlink looks at the link itself. The target of this one does not exist, so exists() would
  // report false even if the link were still there.
  EXPECT_FALSE(fs::is_symlink(home / "bin" / (".a." + dead + ".tmp")));

  // A transaction that holds the lock keeps its own staging directory while another is refused.
  auto running = gi::InstallTransaction::begin(home);
  ASSERT_TRUE(running) << running.error().display();
  ASSERT_TRUE(running->add("demo", closure.packages.at("demo").package));
  // If a refused attempt cleaned up too, it could delete the staging directory that `running` is
  // still using; the add and commit that follow show that it does not.
  EXPECT_EQ(gi::InstallTransaction::begin(home).error().kind, GlobalInstallError::Kind::Busy);
  ASSERT_TRUE(running->add("libz", closure.packages.at("libz").package));
  ASSERT_TRUE(running->commit(closure, "demo", kOrigin));
}

// The error names the directory that was asked for, store/sha256, and not the regular file `store`
// that stands in its way.
TEST_F(GlobalInstall, DirectoryThatCannotBeCreated) {
  put_file(home / "store", "not a directory");
  auto refused = install(closure_of({app("1.0.0", {"a"}), libz()}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().operation, "create directory");
  EXPECT_EQ(refused.error().path, home / "store" / "sha256");
}

}  // namespace
