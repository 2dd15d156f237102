/*
 * Pins down the rules for talking to a hub: how its address is completed, how its failures are
 * worded, which catalogue version counts as the latest and how a package is resolved. The first
 * tests feed tables to functions that need no hub. The others run against a scripted library,
 * which answers from the hub entry a test fills in and logs the requests made to it, so they can
 * check the result as well as which requests led to it and in what order.
 */
#include "installer/core/hub.hpp"

#include <gtest/gtest.h>

#include "scripted_library.hpp"

using namespace pelmoric_installer::core;

TEST(HubRules, PortIsAddedUnlessNumeric) {
  struct Case {
    const char* hub;
    const char* address;
  };
  // Only digits after the last colon count as a port. "hub.example:" has nothing there and "84a3"
  // is not a number, so ":443" is put after the whole text, even where that gives two colons. In
  // "[::1]" the last colon is followed by "1]", so the bracketed address gets the port too.
  const Case cases[] = {
      {"hub.example", "hub.example:443"},
      {"hub.example:8443", "hub.example:8443"},
      {"127.0.0.1:1", "127.0.0.1:1"},
      {"hub.example:", "hub.example::443"},
      {"hub.example:https", "hub.example:https:443"},
      {"hub.example:84a3", "hub.example:84a3:443"},
      {"[::1]", "[::1]:443"},
      {"[::1]:9000", "[::1]:9000"},
      {"", ":443"},
  };
  for (const auto& c : cases) EXPECT_EQ(hub_address(c.hub), c.address) << c.hub;
}

TEST(HubRules, ResolutionFailureText) {
  const std::string login = "@q/brae needs a login to this hub; install Pelmoric and run `pelmoric login`";
  struct Case {
    ResolveFailure failure;
    std::string text;
  };
  // The status is a field of its own beside the text. With 401 or 403 the text is replaced as a
  // whole, so the hub's "who are you" does not reach the user; otherwise the text is passed on
  // after the prefix.
  const Case cases[] = {
      {{"package API returned HTTP 401: who are you", 401}, login},
      {{"package API returned HTTP 403: ", 403}, login},
      // Only the hub's status decides: a 401 or 403 elsewhere in the text is not a refusal.
      {{"package API request failed: error sending request for url (https://h:4032/v1): Connection refused", {}},
       "cannot find @q/brae for this platform: package API request failed: error sending request for url "
       "(https://h:4032/v1): Connection refused"},
      {{"package API returned HTTP 500: upstream said 403", 500},
       "cannot find @q/brae for this platform: package API returned HTTP 500: upstream said 403"},
      {{"no version of @q/brae matches 40.1", {}}, "cannot find @q/brae for this platform: no version of @q/brae matches 40.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolution_failure("@q/brae", c.failure), c.text) << c.failure.text;
  // The pre-release part has to survive: 1.2.0-rc.1 sorts before 1.2.0, so a floor cut down to
  // 1.2.0 would shut out the very version it was made from.
  EXPECT_EQ(floor_constraint(platform::semver::Version::parse("1.2.0-rc.1+b7").value()), ">=1.2.0-rc.1+b7");
}

TEST(HubRules, LatestVersionAndDescription) {
  using F = CatalogueEntry;
  using P = CataloguePublication;
  struct Case {
    const char* what;
    std::vector<CatalogueEntry> families;
    std::optional<std::string> latest;
    std::optional<std::string> description;
  };
  // Versions compare by number, so 1.10.0 beats 1.9.0, but build metadata compares as text, so b2
  // beats b10. The first native family with a parsable version decides, even if a later one holds
  // a greater version. The description is searched for separately: in the last case "later" is
  // passed over because it is not on a first publication, and the text comes from the second
  // family although the version comes from the first.
  const Case cases[] = {
      {"empty", {}, std::nullopt, std::nullopt},
      {"greatest of the first native family",
       {F{true, {P{"1.0.0", "first"}, P{"1.10.0", {}}, P{"1.9.0", {}}}}}, "1.10.0", "first"},
      {"pre-releases and build metadata", {F{true, {P{"2.0.0-rc.1", {}}, P{"2.0.0-rc.2", {}}}}},
       "2.0.0-rc.2", std::nullopt},
      {"build metadata compared last", {F{true, {P{"1.0.0+b2", {}}, P{"1.0.0+b10", {}}}}}, "1.0.0+b2",
       std::nullopt},
      {"non-native families skipped",
       {F{false, {P{"9.0.0", "cargo"}}}, F{true, {P{"1.0.0", "native"}}}}, "1.0.0", "native"},
      {"family of unparsable versions skipped", {F{true, {P{"latest", {}}}}, F{true, {P{"0.3.0", {}}}}},
       "0.3.0", std::nullopt},
      {"description only from a first publication",
       {F{true, {P{"1.0.0", {}}, P{"1.1.0", "later"}}}, F{true, {P{"2.0.0", "second family"}}}}, "1.1.0",
       "second family"},
  };
  for (const auto& c : cases) {
    auto latest = latest_version(c.families);
    EXPECT_EQ(latest ? std::optional<std::string>(latest->to_string()) : std::nullopt, c.latest) << c.what;
    EXPECT_EQ(description(c.families), c.description) << c.what;
  }
}

class HubResolve : public ::testing::Test {
 protected:
  scripted::Library library;
  std::filesystem::path home = "/home/ada/.quenmoss/pelmoric";

  // The key carries the port, because application() completes "hub.test" to "hub.test:443" before
  // it asks the library.
  void SetUp() override { library.hubs["hub.test:443"]; }
  scripted::Hub& hub() { return library.hub("hub.test:443"); }

  // Leaves out other log lines, such as the one written when the application is created, so that
  // tests can compare or count the requests alone.
  std::vector<std::string> resolves() const {
    std::vector<std::string> out;
    for (const auto& line : library.log) {
      if (line.starts_with("resolve ") || line.starts_with("catalogue ")) out.push_back(line);
    }
    return out;
  }
};

TEST_F(HubResolve, ApplicationForTheHub) {
  auto app = application(library, "hub.test", home, std::filesystem::path("/tmp/ca.pem"));
  ASSERT_TRUE(app);
  EXPECT_EQ(library.log.back(),
            "application hub.test:443 cache=/home/ada/.quenmoss/pelmoric/cache ca=/tmp/ca.pem jobs=4");
  library.client_failures["hub.bad:443"] = "invalid CA bundle";
  auto bad = application(library, "hub.bad", home, std::nullopt);
  ASSERT_FALSE(bad);
  // The message names the hub as the caller wrote it, without the added port, although the failure
  // is scripted under the full address.
  EXPECT_EQ(bad.error(), "cannot reach hub.bad: invalid CA bundle");
}

TEST_F(HubResolve, InstalledVersionIsTheFloor) {
  hub().candidates["brae"] = {scripted::candidate("brae", "1.1.0"), scripted::candidate("brae", "1.3.0")};
  // Of the two records for brae the first one sets the floor, 1.2.0. The 0.1.0 after it and the
  // version of the other package play no part. Candidate 1.1.0 lies below that floor, which leaves
  // 1.3.0.
  library.installations = {{"other", "9.0.0", {}}, {"brae", "1.2.0", {"brae"}}, {"brae", "0.1.0", {}}};
  auto app = application(library, "hub.test", home, std::nullopt).value();
  auto resolution = resolve(library, *app, "brae", home);
  ASSERT_TRUE(resolution) << resolution.error();
  EXPECT_EQ(resolution->packages.at("brae").version.to_string(), "1.3.0");
  EXPECT_EQ(resolves(), std::vector<std::string>{"resolve hub.test:443 brae >=1.2.0 target=aarch64-apple-darwin"});

  // No retry with an installed version: the first failure is the message.
  hub().candidates["brae"] = {scripted::candidate("brae", "1.1.0")};
  // Clearing the log makes the count below cover the second resolve only.
  library.log.clear();
  auto refused = resolve(library, *app, "brae", home);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("cannot find brae for this platform: ")) << refused.error();
  EXPECT_EQ(resolves().size(), 1u);
}

TEST_F(HubResolve, PreReleasesOnlyResolveThroughTheRetry) {
  hub().candidates["brae"] = {scripted::candidate("brae", "2.0.0-rc.1"), scripted::candidate("brae", "2.0.0-rc.2")};
  // The catalogue is scripted apart from the candidates: the retry takes its floor from here, and
  // the resolver picks from the candidates.
  hub().families = {CatalogueEntry{true, {{"2.0.0-rc.1", {}}, {"2.0.0-rc.2", {}}}}};
  auto app = application(library, "hub.test", home, std::nullopt).value();
  auto resolution = resolve(library, *app, "brae", home);
  ASSERT_TRUE(resolution) << resolution.error();
  EXPECT_EQ(resolution->packages.at("brae").version.to_string(), "2.0.0-rc.2");
  // "*" does not match a pre-release, so the first request fails. The greatest catalogue version
  // then becomes the floor of a second request, and since that constraint names a pre-release
  // itself, 2.0.0-rc.2 can match.
  EXPECT_EQ(resolves(), (std::vector<std::string>{"resolve hub.test:443 brae * target=aarch64-apple-darwin",
                                                  "catalogue hub.test:443 brae",
                                                  "resolve hub.test:443 brae >=2.0.0-rc.2 target=aarch64-apple-darwin"}));
}

TEST_F(HubResolve, FirstFailureStandsWhenTheRetryCannotRun) {
  hub().resolve_failure = ResolveFailure{"no version of brae matches *", {}};
  struct Case {
    const char* what;
    std::optional<std::string> catalogue_failure;
    std::vector<CatalogueEntry> families;
    std::size_t requests;
  };
  // Two requests are the first resolve and the catalogue lookup; a third one is the retry, made
  // only when the catalogue gave a usable version. Whichever of them fails, the user sees the
  // message of the first resolve.
  const Case cases[] = {
      {"catalogue fails", "hub answered 500", {}, 2},
      {"catalogue has no version", std::nullopt, {CatalogueEntry{true, {{"nope", {}}}}}, 2},
      {"retry fails too", std::nullopt, {CatalogueEntry{true, {{"1.0.0", {}}}}}, 3},
  };
  auto app = application(library, "hub.test", home, std::nullopt).value();
  for (const auto& c : cases) {
    hub().catalogue_failure = c.catalogue_failure;
    hub().families = c.families;
    library.log.clear();
    auto result = resolve(library, *app, "brae", home);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), "cannot find brae for this platform: no version of brae matches *") << c.what;
    EXPECT_EQ(resolves().size(), c.requests) << c.what;
  }
  // The status travels with the first failure, so a refusal still turns into the login text here.
  hub().resolve_failure = ResolveFailure{"package API returned HTTP 401: log in", 401};
  EXPECT_EQ(resolve(library, *app, "brae", home).error(),
            "brae needs a login to this hub; install Pelmoric and run `pelmoric login`");
}

TEST_F(HubResolve, InstalledVersion) {
  struct Case {
    const char* what;
    std::vector<InstalledPackage> installations;
    bool unreadable;
    std::optional<std::string> version;
  };
  // The first record of the name is final: when its version is "one", the 2.0.0 behind it is not
  // tried. Unreadable records count as nothing installed instead of raising an error, so resolving
  // can go on without a floor.
  const Case cases[] = {
      {"nothing installed", {}, false, std::nullopt},
      {"first receipt of the name decides", {{"brae", "1.0.0+b1", {}}, {"brae", "2.0.0", {}}}, false, "1.0.0+b1"},
      {"unparsable version", {{"brae", "one", {}}, {"brae", "2.0.0", {}}}, false, std::nullopt},
      {"other packages only", {{"loam", "1.0.0", {}}}, false, std::nullopt},
      {"records unreadable", {{"brae", "1.0.0", {}}}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    library.installations = c.installations;
    library.installed_failure = c.unreadable ? std::optional<std::string>("bad state") : std::nullopt;
    auto v = installed_version(library, home, "brae");
    EXPECT_EQ(v ? std::optional<std::string>(v->to_string()) : std::nullopt, c.version) << c.what;
  }
}
