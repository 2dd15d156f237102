/*
 * Runs PackageSources against test hubs loaded with canned search pages, and checks both what it
 * returns and which searches the hubs received. A test fills a hub, builds the sources from the
 * public client, may set private_ to a second hub's client, then calls catalogue(),
 * client_for_candidate() or metadata(). Catalogue calls take root names, a lock and an update set,
 * which together decide the registry asked and the handling of yanked releases. The hubs log
 * requests as they arrive, so a check on the log counts everything since the last clear.
 */
#include "pelmoric/package_sources.hpp"

#include <gtest/gtest.h>

#include <map>

#include "hub_test.hpp"
#include "pelmoric/hub_storage.hpp"

namespace {

using namespace pelmoric::package_client;
using pelmoric::resolver::LockedSelection;
using pelmoric::resolver::PackageCandidate;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The digest is 64 characters long, like a SHA-256 in hex, and the catalogue test expects it back
// unchanged. Yanking is not a parameter: a test that needs it sets yanked_at on the result.
e2e::PublicationFixture fixture(std::string storage_id, std::string name, std::string version,
                                std::vector<e2e::DependencyFixture> dependencies = {}) {
  e2e::PublicationFixture p;
  p.storage_id = std::move(storage_id);
  p.name = std::move(name);
  p.version = std::move(version);
  p.dependencies = std::move(dependencies);
  p.capsule_sha256 = std::string(64, 'a');
  return p;
}

e2e::DependencyFixture dep(std::string name, std::string version) {
  e2e::DependencyFixture d;
  d.name = std::move(name);
  d.version = std::move(version);
  return d;
}

// Puts one search page holding `publications` as the whole answer for `name`.
void put_search(const e2e::TestHub& hub, std::string_view name, const std::vector<e2e::PublicationFixture>& publications) {
  std::vector<std::string> records;
  for (const auto& p : publications) records.push_back(e2e::publication_json(p));
  hub.put_search_page(name, std::nullopt, e2e::search_page_json(records));
}

// The names searched for, each with its include_yanked flag, in request order.
std::vector<std::string> searches(const e2e::TestHub& hub) {
  std::vector<std::string> out;
  for (const auto& r : hub.requests()) {
    if (r.path() != "/v1/packages") continue;
    std::string line;
    // Two passes keep the flag after the name whatever the order of the query parameters, giving
    // for example "brae yanked". Presence of include_yanked is enough; its value is not read.
    for (const auto& [key, value] : r.query_pairs())
      if (key == "query") line = value;
    for (const auto& [key, value] : r.query_pairs())
      if (key == "include_yanked") line += " yanked";
    out.push_back(line);
  }
  return out;
}

class Sources : public pelmoric::testing::HubTest {};

TEST_F(Sources, CatalogueWalksTheDependenciesOfThePublicHub) {
  put_search(hub_, "app",
             {fixture("app-1", "app", "1.0.0", {dep("lib", "^1"), dep("util", "1.2")}),
              fixture("app-2", "app", "1.1.0-rc.1+b7", {dep("lib", "=1.0.0")})});
  put_search(hub_, "lib", {fixture("lib-1", "lib", "1.0.0", {dep("util", ">=1, <2")})});
  put_search(hub_, "util", {fixture("util-1", "util", "1.2.0", {dep("ghost", "*")})});
  // An empty page is a successful search with no results, so ghost must drop out without failing
  // the walk.
  put_search(hub_, "ghost", {});
  PackageSources sources(client());

  // With an empty lock and update set nothing is pinned. The walk follows the dependencies of both
  // app releases: app yields lib and util, lib yields util again, util yields ghost.
  auto catalogue = sources.catalogue({"app"}, {}, {});
  ASSERT_TRUE(catalogue) << catalogue.error().display();
  // Breadth first; util, named three times, is looked up once; a name without publications
  // has no entry.
  EXPECT_EQ(searches(hub_), (std::vector<std::string>{"app", "lib", "util", "ghost"}));
  std::vector<std::string> names;
  for (const auto& [name, _] : *catalogue) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"app", "lib", "util"}));

  const auto& apps = catalogue->at("app");
  // Stops the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].storage_id, "app-1");
  EXPECT_EQ(apps[1].version.to_string(), "1.1.0-rc.1+b7");
  const PackageCandidate& app = apps[0];
  EXPECT_EQ(app.name, "app");
  EXPECT_EQ(app.dialect, "native/cli");
  EXPECT_EQ(app.encoding, std::nullopt);
  EXPECT_EQ(app.capsule_sha256, std::string(64, 'a'));
  EXPECT_EQ(app.source, hub_.url());
  ASSERT_EQ(app.dependencies.size(), 2u);
  EXPECT_EQ(app.dependencies[0].name, "lib");
  // Requirements keep their written form: "^1" and "=1.0.0" come back with their operators.
  EXPECT_EQ(app.dependencies[0].version.to_string(), "^1");
  EXPECT_FALSE(app.dependencies[1].version.is_exact()) << "1.2 is a requirement";
  EXPECT_TRUE(apps[1].dependencies[0].version.to_string() == "=1.0.0");
}

// The good 0.9.0 release stands first on the page, so these cases show that one unreadable record
// fails the whole catalogue instead of being skipped.
TEST_F(Sources, CandidatesThatDoNotParseEndTheCatalogue) {
  struct Case {
    const char* name;
    e2e::PublicationFixture publication;
    std::string error;
  };
  // Expected texts are assembled from the parsers' own errors, so only the prefix and the
  // dependency name are fixed here. "1.0" fails as a release version, although a short form such
  // as "1.2" is accepted as a requirement.
  const std::vector<Case> cases = {
      {"version without a patch number", fixture("s", "app", "1.0"),
       "invalid package: " + platform::semver::Version::parse("1.0").error().display()},
      {"dependency requirement", fixture("s", "app", "1.0.0", {dep("lib", "one or two")}),
       "invalid package: dependency lib has invalid requirement: " +
           platform::semver::VersionReq::parse("one or two").error().display()},
  };
  // Both cases share this instance, so the second expected error appears only if catalogue()
  // searches again.
  PackageSources sources(client());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_search(hub_, "app", {fixture("ok", "app", "0.9.0"), c.publication});
    auto catalogue = sources.catalogue({"app"}, {}, {});
    ASSERT_FALSE(catalogue);
    EXPECT_TRUE(catalogue.error().is<PackageClientError::Package>());
    EXPECT_EQ(catalogue.error().display(), c.error);
  }
}

TEST_F(Sources, PrivateRegistryAndLockPins) {
  e2e::TestHub private_hub(certs_);
  const std::string public_url = hub_.url(), private_url = private_hub.url();
  // Setting yanked_at is what makes this release yanked; current leaves the field alone.
  auto yanked = fixture("old", "brae", "0.9.0");
  yanked.yanked_at = 1700000001;
  const auto current = fixture("new", "brae", "1.0.0");

  // Only name and source are filled in, so the cases test where candidates come from, not which
  // release was locked. A nullopt source stands for a lock that names no registry.
  auto locked_to = [](std::optional<std::string> source) {
    LockedSelection lock;
    lock.name = "brae";
    lock.source = std::move(source);
    return std::map<std::string, LockedSelection>{{"brae", lock}};
  };
  struct Case {
    const char* name;
    bool with_private;
    std::vector<e2e::PublicationFixture> on_private, on_public;
    std::map<std::string, LockedSelection> lock;
    // A name in this set loses the lock's claim to yanked releases but keeps its source. With brae
    // locked to public_url and also listed here, the public hub alone is searched, without the
    // yanked flag.
    std::set<std::string> update;
    // Expected: the storage ids and sources of brae's candidates, or an error text.
    std::vector<std::pair<std::string, std::string>> candidates;
    // Empty means the case expects success, and candidates is compared instead.
    std::string error;
    std::vector<std::string> private_searches, public_searches;
  };
  // A private registry is searched with yanked releases included even without a lock. With only
  // "old" there, the answer shows that the name exists, the policy then drops the release, and the
  // result is empty rather than the public "new". A same-named public package therefore cannot
  // step in. An empty anonymous answer proves nothing about the name, so it is an error.
  const std::vector<Case> cases = {
      {"installer setting: the public hub, yanked releases left to the hub", false, {}, {current}, {}, {},
       {{"new", public_url}}, "", {}, {"brae"}},
      {"private releases filtered by policy; the public hub is not asked", true, {yanked, current}, {current}, {}, {},
       {{"new", private_url}}, "", {"brae yanked"}, {}},
      {"only yanked on the private registry: nothing, and the public hub is not asked", true, {yanked}, {current},
       {}, {}, {}, "", {"brae yanked"}, {}},
      {"nothing on an anonymous private registry", true, {}, {current}, {}, {}, {},
       "brae was not found on " + private_url + ", but that search was not authenticated; log in to " + private_url +
           " to allow public fallback, or select a registry with --from",
       {"brae yanked"}, {}},
      {"a binding lock without source keeps yanked private releases", true, {yanked}, {}, locked_to(std::nullopt), {},
       {{"old", private_url}}, "", {"brae yanked"}, {}},
      {"a binding lock without source asks the public hub for yanked releases", false, {}, {current},
       locked_to(std::nullopt), {}, {{"new", public_url}}, "", {}, {"brae yanked"}},
      {"a lock pinned to the public hub skips the private registry", true, {current}, {yanked, current},
       locked_to(public_url), {}, {{"old", public_url}, {"new", public_url}}, "", {}, {"brae yanked"}},
      {"a pinned name in the update set is not binding", true, {current}, {current}, locked_to(public_url), {"brae"},
       {{"new", public_url}}, "", {}, {"brae"}},
      {"a pin to the private registry", true, {current}, {current}, locked_to(private_url), {},
       {{"new", private_url}}, "", {"brae yanked"}, {}},
      {"a pinned source that offers nothing", true, {current}, {}, locked_to(public_url), {}, {},
       "brae is locked to " + public_url +
           ", which no longer offers an available release; to switch registries deliberately, run `pelmoric add "
           "brae --from <registry>`",
       {}, {"brae yanked"}},
      {"a pinned source that is not configured", true, {current}, {current}, locked_to("https://elsewhere"), {}, {},
       "locked package source https://elsewhere is not configured for this operation", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_search(private_hub, "brae", c.on_private);
    put_search(hub_, "brae", c.on_public);
    // Both hubs outlive the loop; without clearing, a case would also see the searches of earlier
    // ones.
    hub_.clear_requests();
    private_hub.clear_requests();
    PackageSources sources(client());
    if (c.with_private) sources.private_ = client_of(private_hub);
    auto catalogue = sources.catalogue({"brae"}, c.lock, c.update);
    if (!c.error.empty()) {
      ASSERT_FALSE(catalogue);
      EXPECT_EQ(catalogue.error().display(), c.error);
    } else {
      ASSERT_TRUE(catalogue) << catalogue.error().display();
      std::vector<std::pair<std::string, std::string>> got;
      // A missing entry leaves got empty, which is what the case with only a yanked private
      // release expects.
      if (catalogue->contains("brae"))
        for (const auto& candidate : catalogue->at("brae")) got.emplace_back(candidate.storage_id, *candidate.source);
      EXPECT_EQ(got, c.candidates);
    }
    // Checked after failures too: a lock to an unconfigured source must be refused before either
    // hub is asked.
    EXPECT_EQ(searches(private_hub), c.private_searches);
    EXPECT_EQ(searches(hub_), c.public_searches);
  }
}

// A candidate's source has to equal a configured base URL exactly. The same URL with a trailing
// slash is refused, and an absent source is refused with a placeholder in the message.
TEST_F(Sources, ClientsBySource) {
  e2e::TestHub private_hub(certs_);
  PackageSources sources(client());
  sources.private_ = client_of(private_hub);
  PackageCandidate candidate;
  struct Case {
    std::optional<std::string> source;
    std::string served_by;  // a base URL, or the error text
  };
  const std::vector<Case> cases = {
      {hub_.url(), hub_.url()},
      {private_hub.url(), private_hub.url()},
      {hub_.url() + "/", "locked package source " + hub_.url() + "/ is not configured for this operation"},
      {std::nullopt, "locked package source <missing source> is not configured for this operation"},
  };
  for (const auto& c : cases) {
    candidate.source = c.source;
    auto client = sources.client_for_candidate(candidate);
    EXPECT_EQ(client ? (*client)->base_url() : client.error().display(), c.served_by);
  }

  // `metadata` asks the candidate's own source for its storage id.
  private_hub.put_publication("p-1", e2e::publication_json(fixture("p-1", "brae", "1.0.0")));
  candidate.source = private_hub.url();
  candidate.storage_id = "p-1";
  auto record = sources.metadata(candidate);
  ASSERT_TRUE(record) << record.error().display();
  EXPECT_EQ(record->identity.name, "brae");
  // Covers the whole test: neither choosing clients nor fetching the metadata may contact the
  // public hub.
  EXPECT_TRUE(hub_.requests().empty());
}

}  // namespace
