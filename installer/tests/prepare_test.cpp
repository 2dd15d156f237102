/*
 * Checks what `prepare` settles before anything is installed: the home directory, the PATH plan
 * and its shell profile, the search for a command on PATH, and the offer as a whole. The first
 * tests call the helper functions directly with a hand-made Environment, some of them over a
 * temporary directory tree. The PrepareOffer tests run `prepare` itself against the scripted
 * library, whose log shows which hubs were asked and in which order. Tables of cases run inside
 * one test body, so what one row changes in shared state reaches the next row unless the loop sets
 * it again.
 */
#include "installer/core/prepare.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "flow_fixture.hpp"

using namespace pelmoric_installer::core;
namespace fs = std::filesystem;

// The rows follow the order of choice: the option as given, then quenmoss_home plus `pelmoric`,
// then home or userprofile plus `.quenmoss/pelmoric`. An empty quenmoss_home counts as unset, but
// an empty home does not: it still keeps userprofile out, so an empty home beside `/home/ada`
// gives the relative `.quenmoss/pelmoric`.
TEST(PrepareHome, FirstThatApplies) {
  struct Case {
    std::optional<fs::path> option;
    std::optional<std::string> quenmoss, home, userprofile;
    const char* want;
  };
  const Case cases[] = {
      {fs::path("rel/home"), "/q", "/home/ada", {}, "rel/home"},
      {{}, "/q", "/home/ada", {}, "/q/pelmoric"},
      {{}, "", "/home/ada", {}, "/home/ada/.quenmoss/pelmoric"},
      {{}, {}, {}, "C:/Users/ada", "C:/Users/ada/.quenmoss/pelmoric"},
      {{}, {}, "", "/home/ada", ".quenmoss/pelmoric"},
      {{}, {}, {}, {}, ".quenmoss/pelmoric"},
  };
  for (const auto& c : cases) {
    Environment env;
    env.quenmoss_home = c.quenmoss;
    env.home = c.home;
    env.userprofile = c.userprofile;
    // Compared as text, because equality of paths would let a doubled separator through.
    EXPECT_EQ(settle_home(c.option, env).string(), c.want);
  }
}

// A missing or empty shell gives `.zprofile`, and so does one that is not valid UTF-8, even when
// it ends in `/bash`. Otherwise the last component decides, and only after a slash: `/bash` gives
// `.bash_profile`, plain `bash` gives `.profile`. The name must match whole, so `bash5` falls to
// `.profile` too.
TEST(PreparePath, ProfileFromShell) {
  struct Case {
    std::optional<std::string> shell;
    const char* profile;
  };
  const Case cases[] = {
      {std::nullopt, ".zprofile"},        {"", ".zprofile"},
      {"/bin/zsh", ".zprofile"},          {"/usr/local/bin/zsh", ".zprofile"},
      {"/bin/bash", ".bash_profile"},     {"/bash", ".bash_profile"},
      {"bash", ".profile"},               {"zsh", ".profile"},
      {"/bin/fish", ".profile"},          {"/bin/bash5", ".profile"},
      {std::string("/bin/\xff/zsh"), ".zprofile"},
      {std::string("/bin/\xff/bash"), ".zprofile"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_name(c.shell), c.profile) << c.shell.value_or("(unset)");
}

class PreparePlan : public ::testing::Test {
 protected:
  TempDir dir;
  // The order of these fields matters: bin is built from home and home from dir, and members are
  // initialised in the order they are declared.
  fs::path home = dir / "ada/.quenmoss/pelmoric";
  fs::path bin = home / "bin";
  Environment env;

  void SetUp() override {
    // bin has to exist on disk, or the rows that reach it through a link would have nothing to
    // resolve to.
    fs::create_directories(bin);
    env.home = (dir / "ada").string();
    env.shell = "/bin/bash";
  }
};

// An entry counts as bin however it is spelled: with a trailing or doubled slash, a `.`, a `..`,
// or through a symbolic link. The directory above bin does not count, nor does an empty or unset
// PATH.
TEST_F(PreparePlan, OnPathByComponentsOrRealPath) {
  fs::create_symlink(bin, dir / "link-to-bin");
  // Serves two rows: `other/..` can be walked on disk only if `other` exists, and `other` alone is
  // a real directory that is not bin.
  fs::create_directories(dir / "other");
  struct Case {
    std::string path;
    bool on_path;
  };
  const Case cases[] = {
      {"/usr/bin:" + bin.string(), true},
      {bin.string() + "/", true},
      {(dir / "ada/.quenmoss/./pelmoric/bin").string(), true},
      {(dir / "ada//.quenmoss/pelmoric/bin").string(), true},
      {(dir / "link-to-bin").string(), true},
      {(dir / "other/../ada/.quenmoss/pelmoric/bin").string(), true},
      {"/usr/bin:/bin", false},
      {"", false},
      {(dir / "other").string(), false},
      {(dir / "ada/.quenmoss/pelmoric").string(), false},
  };
  for (const auto& c : cases) {
    env.path = c.path;
    bool on = std::holds_alternative<PathPlan::OnPath>(plan_path(home, env).form);
    EXPECT_EQ(on, c.on_path) << c.path;
  }
  // The table's path is a plain string and cannot say "unset", so that case is tried apart from
  // the empty one.
  env.path.reset();
  EXPECT_FALSE(std::holds_alternative<PathPlan::OnPath>(plan_path(home, env).form));
}

// With bin off the PATH, the profile decides: Edit when the marker line is not found, InProfile
// when it is, and Manual when the environment gives no home directory to look in. The steps build
// on each other, since the profile and env carry over from one to the next.
TEST_F(PreparePlan, ProfileFormsAndManual) {
  env.path = "/usr/bin";
  // No profile has been written yet, so a missing file leads to Edit as well. The first field is
  // the real path of the file; the two texts show the home directory as `~`.
  EXPECT_EQ(plan_path(home, env),
            (PathPlan{PathPlan::Edit{dir / "ada/.bash_profile", "~/.bash_profile", "~/.quenmoss/pelmoric/bin"}}));

  dir.write("ada/.bash_profile", "export A=1\n\n# Added by the Pelmoric installer\nexport PATH=...\n");
  // The marker line is enough: the export line under it does not name bin, and the plan is still
  // InProfile.
  EXPECT_EQ(plan_path(home, env), (PathPlan{PathPlan::InProfile{"~/.bash_profile"}}));

  // A profile that is not text counts as unreadable.
  dir.write("ada/.bash_profile", "\xff\n# Added by the Pelmoric installer\n");
  EXPECT_TRUE(std::holds_alternative<PathPlan::Edit>(plan_path(home, env).form));

  // A home outside the user's home directory is shown in full.
  fs::path elsewhere = dir / "srv/pelmoric";
  EXPECT_EQ(plan_path(elsewhere, env),
            (PathPlan{PathPlan::Edit{dir / "ada/.bash_profile", "~/.bash_profile", (elsewhere / "bin").string()}}));

  // As in settle_home, an empty home is taken as given and userprofile is not consulted, which
  // leaves the plan at Manual with the bin path. The relative home passed below is what
  // settle_home returns for such an environment.
  env.home = "";
  env.userprofile = (dir / "ada").string();
  EXPECT_EQ(plan_path(".quenmoss/pelmoric", env), (PathPlan{PathPlan::Manual{".quenmoss/pelmoric/bin"}}));
  // Unset instead of empty, home now gives way to userprofile, and both the profile's place and
  // the `~` texts are worked out from that.
  env.home.reset();
  EXPECT_EQ(plan_path(home, env),
            (PathPlan{PathPlan::Edit{dir / "ada/.bash_profile", "~/.bash_profile", "~/.quenmoss/pelmoric/bin"}}));
}

// The first entry with a regular file of that name wins, with links followed: a directory called
// `pelmoric` and a dangling link are passed over. The result is the path as met on the entry,
// `linked/pelmoric`, and not the link's target.
TEST(PrepareFind, FirstRegularFileOnAbsoluteEntries) {
  TempDir dir;
  dir.write("real/pelmoric", "#!/bin/sh\n");
  fs::create_directories(dir / "as-dir/pelmoric");
  fs::create_directories(dir / "linked");
  fs::create_symlink(dir / "real/pelmoric", dir / "linked/pelmoric");
  fs::create_directories(dir / "dangling");
  fs::create_symlink(dir / "missing", dir / "dangling/pelmoric");
  // Would be found if relative entries were searched, so the rows with `rel` fail should that ever
  // happen.
  dir.write("rel/pelmoric", "#!/bin/sh\n");

  // Relative entries are looked up from the working directory: run from inside the fixture.
  fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process, so it is put back at the end. The loop
  // uses EXPECT, which carries on after a failed row, so that the last chdir is still reached and
  // later tests do not start inside this fixture.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  struct Case {
    std::optional<std::string> path;
    std::optional<fs::path> found;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {(dir / "as-dir").string() + ":" + (dir / "dangling").string(), std::nullopt},
      {(dir / "as-dir").string() + ":" + (dir / "linked").string() + ":" + (dir / "real").string(),
       dir / "linked/pelmoric"},
      {"rel::.:" + (dir / "real").string(), dir / "real/pelmoric"},
      {"rel", std::nullopt},
      {":", std::nullopt},
  };
  for (const auto& c : cases) {
    Environment env;
    env.path = c.path;
    EXPECT_EQ(find_on_path("pelmoric", env), c.found) << c.path.value_or("(unset)");
  }
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

class PrepareOffer : public FlowFixture {
 protected:
  void SetUp() override {
    FlowFixture::SetUp();
    auto& hub = library->hubs["hub.test:443"];
    hub.candidates["@q/brae"] = {scripted::candidate("@q/brae", "1.4.0"), scripted::candidate("@q/brae", "1.3.0")};
    // Index 0 is 1.4.0. The older 1.3.0 has no dependency, so zlib among the downloads shows that
    // the chosen version's own needs were followed.
    hub.candidates["@q/brae"][0].dependencies = {scripted::needs("zlib", "^1")};
    hub.candidates["zlib"] = {scripted::candidate("zlib", "1.3.1")};
    hub.candidates["pelmoric"] = {scripted::candidate("pelmoric", "0.9.2")};
    hub.families = {CatalogueEntry{true, {{"1.4.0", "A braided editor"}}}};
  }

  platform::Result<Offer, std::string> prepare_for(Options options) { return prepare(options, context); }
};

// Package, dependency, manager and PATH plan land in one offer. The log holds no acquire or
// install line: prepare asks and plans, and leaves the downloading to later steps.
TEST_F(PrepareOffer, SettlesEverythingAsked) {
  auto offer = prepare_for(Options{"@q/brae", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->package, "@q/brae");
  EXPECT_EQ(offer->title, "brae");
  EXPECT_EQ(offer->version, "1.4.0");
  // Port 443 is left out of the shown address, while another port is kept, as `other.test:8443` in
  // the next test.
  EXPECT_EQ(offer->hub, "hub.test");
  EXPECT_EQ(offer->downloads, (std::vector<std::string>{"@q/brae 1.4.0", "zlib 1.3.1"}));
  EXPECT_EQ(offer->home, dir / "ada/.quenmoss/pelmoric");
  EXPECT_EQ(offer->description, "A braided editor");
  EXPECT_FALSE(offer->current);
  EXPECT_FALSE(offer->invitation);
  EXPECT_EQ(offer->manager_version, "0.9.2");
  ASSERT_TRUE(offer->manager);
  EXPECT_EQ(offer->manager->second.packages.count("pelmoric"), 1u);
  EXPECT_EQ(offer->path, (PathPlan{PathPlan::Edit{dir / "ada/.zprofile", "~/.zprofile", "~/.quenmoss/pelmoric/bin"}}));
  std::string cache = (dir / "ada/.quenmoss/pelmoric/cache").string();
  // The whole log is compared, so an added, dropped or reordered call fails. Package and manager
  // come from the same hub here, so the client is cloned for the second resolution instead of
  // being made anew.
  EXPECT_EQ(library->log, (std::vector<std::string>{
                              "application hub.test:443 cache=" + cache + " ca=- jobs=4",
                              "resolve hub.test:443 @q/brae * target=aarch64-apple-darwin",
                              "clone hub.test:443",
                              "resolve hub.test:443 pelmoric * target=aarch64-apple-darwin",
                              "catalogue hub.test:443 @q/brae",
                          }));
}

// The manager is looked up on hub.test even when the package comes from another hub. That takes a
// second client, which shares the cache directory but gets no CA file.
TEST_F(PrepareOffer, ManagerComesFromTheDefaultHubWithoutTheCa) {
  library->hubs["other.test:8443"].candidates["@q/brae"] = {scripted::candidate("@q/brae", "2.0.0")};
  library->hubs["other.test:8443"].catalogue_failure = "hub answered 500";
  auto offer = prepare_for(Options{"@q/brae", "other.test:8443", fs::path("/rel/home"), fs::path("/etc/ca.pem")});
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->hub, "other.test:8443");
  EXPECT_EQ(offer->version, "2.0.0");
  // A failing catalogue costs only the description; the offer still stands.
  EXPECT_EQ(offer->description, std::nullopt);
  EXPECT_EQ(offer->manager_version, "0.9.2");
  EXPECT_EQ(library->log[0], "application other.test:8443 cache=/rel/home/cache ca=/etc/ca.pem jobs=4");
  EXPECT_EQ(library->log[2], "application hub.test:443 cache=/rel/home/cache ca=- jobs=4");
  EXPECT_EQ(library->log[3], "resolve hub.test:443 pelmoric * target=aarch64-apple-darwin");
}

// Each row gives one reason to plan no manager: the resolved version is already installed, the
// package is the manager, an installed package lists the command, or the command is found on PATH.
// Only the first makes the offer current.
TEST_F(PrepareOffer, WhenNoManagerIsPlanned) {
  dir.write("tools/pelmoric", "#!/bin/sh\n");
  struct Case {
    const char* what;
    std::string package;
    std::vector<InstalledPackage> installations;
    std::string path;
    bool current;
  };
  const Case cases[] = {
      {"current", "@q/brae", {{"@q/brae", "1.4.0", {"brae"}}}, "/usr/bin", true},
      {"the manager itself", "pelmoric", {}, "/usr/bin", false},
      {"a receipt owns the command", "@q/brae", {{"x", "1.0.0", {"pelmoric"}}}, "/usr/bin", false},
      {"a pelmoric on PATH", "@q/brae", {}, "/usr/bin:" + (dir / "tools").string(), false},
  };
  for (const auto& c : cases) {
    library->installations = c.installations;
    context.env.path = c.path;
    auto offer = prepare_for(Options{c.package, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(offer) << c.what << ": " << offer.error();
    EXPECT_FALSE(offer->manager) << c.what;
    EXPECT_FALSE(offer->manager_version) << c.what;
    EXPECT_EQ(offer->current, c.current) << c.what;
  }

  // Same precedence but a different build: not current.
  library->installations = {{"@q/brae", "1.4.0+local", {"brae"}}};
  context.env.path = "/usr/bin";
  auto rebuilt = prepare_for(Options{"@q/brae", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(rebuilt->current);

  // Unreadable records count as none; the PATH search still decides.
  library->installed_failure = "state unreadable";
  context.env.path = (dir / "tools").string();
  // The earlier record is still in installations, but the failure is returned in its place, so the
  // tools directory alone rules the manager out.
  auto unread = prepare_for(Options{"@q/brae", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(unread);
  EXPECT_FALSE(unread->manager);
}

TEST_F(PrepareOffer, Failures) {
  struct Case {
    const char* what;
    std::optional<std::string> package;
    std::function<void(scripted::Library&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"no package", std::nullopt, [](scripted::Library&) {},
       "name the application to install, for example `installer @quenmoss/brae`"},
      {"client", "x", [](scripted::Library& l) { l.client_failures["hub.test:443"] = "bad CA"; },
       "cannot reach hub.test: bad CA"},
      {"login needed", "x", [](scripted::Library& l) { l.hubs["hub.test:443"].resolve_failure = ResolveFailure{"package API returned HTTP 401: ", 401}; },
       "x needs a login to this hub; install Pelmoric and run `pelmoric login`"},
      {"not found", "x", [](scripted::Library&) {},
       "cannot find x for this platform: cannot resolve x: "},
  };
  for (const auto& c : cases) {
    // The rows share one library. Without this, `bad CA` from the client row would end the login
    // row before its 401 was reached.
    library->client_failures.clear();
    library->hubs["hub.test:443"].resolve_failure.reset();
    c.arrange(*library);
    auto offer = prepare_for(Options{c.package, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_FALSE(offer) << c.what;
    // Only the start is compared, because in the `not found` row the resolver's own reason
    // follows.
    EXPECT_TRUE(offer.error().starts_with(c.error)) << c.what << ": " << offer.error();
  }
}

// The application itself resolves on other.test, yet a manager that is needed and cannot be had
// fails the whole prepare.
TEST_F(PrepareOffer, ManagerFailuresEndPrepare) {
  library->hubs["other.test:443"].candidates["@q/brae"] = {scripted::candidate("@q/brae", "2.0.0")};
  library->client_failures["hub.test:443"] = "no route";
  // `other.test` without a port is looked up as `other.test:443`, the key scripted above.
  auto unreachable = prepare_for(Options{"@q/brae", "other.test", std::nullopt, std::nullopt});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "cannot reach hub.test: no route");

  library->client_failures.clear();
  // hub.test answers again but no longer offers the manager, so the error moves from "cannot
  // reach" to "cannot find".
  library->hubs["hub.test:443"].candidates.erase("pelmoric");
  auto missing = prepare_for(Options{"@q/brae", "other.test", std::nullopt, std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot find pelmoric for this platform: ")) << missing.error();
}

TEST_F(PrepareOffer, LabelBesideTheExecutable) {
  dir.write("app/install.toml",
            "schema = \"pelmoric/installer-label@1\"\npackage = \"@q/brae\"\ntitle = \"Brae\"\n"
            "[invitation]\nemail = \"ada@example.com\"\nserver = \"https://id.example\"\n"
            "package_server = \"hub.test:443\"\nprofile = \"work\"\ncode = \"c0de\"\nexpires_at = 1001\n");
  // With empty options the package comes from the label, and so does the title: `Brae` replaces
  // the `brae` otherwise taken from the package name.
  auto offer = prepare_for(Options{});
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->title, "Brae");
  ASSERT_TRUE(offer->invitation);
  EXPECT_EQ(offer->invitation->code, "c0de");
  EXPECT_EQ(offer->invitation->expires_at, 1001);

  // An invitation is over at its expiry second, not one later: a clock of 1001 against expires_at
  // 1001 is refused. 1001 seconds are 16 minutes 41 seconds, shown as 00:16 with the seconds
  // dropped.
  context.clock = [] { return std::int64_t{1001}; };
  std::size_t asked = library->log.size();
  auto expired = prepare_for(Options{});
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), "this invitation expired on 1970-01-01 00:16 UTC; ask for a new one");
  EXPECT_EQ(library->log.size(), asked) << "an expired invitation stops prepare before the hub is asked";
}
