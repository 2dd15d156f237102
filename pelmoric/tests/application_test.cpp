/*
 * Drives the package application against a test hub: it resolves roots into a closure, downloads
 * the capsules, checks them against the resolved candidates and, where a sink is given, hands each
 * one over. The fixture publishes capsules on the hub and builds applications over one cache
 * directory; the tests then compare closures, exact error texts and the requests the hub recorded.
 * Publishing has to come before resolving or acquiring. The hub's faults and its request log are
 * state shared by the calls of a test, so the log is cleared just before a step whose requests are
 * counted.
 */
#include "pelmoric/application.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <utility>

#include "hub_test.hpp"
#include "pelmoric/package_validation.hpp"

namespace {

using namespace pelmoric::application;
using pelmoric::catalogue::Ecosystem;
using pelmoric::package::PackageDependency;
using pelmoric::package_client::PackageClient;
using pelmoric::resolver::DependencySpec;
using pelmoric::resolver::Resolution;
using pelmoric::resolver::VersionConstraint;
using pelmoric::testing::package_of;
using pelmoric::testing::PackageDescription;
using pelmoric::testing::publish_capsule;
using pelmoric::testing::PublishedCapsule;

// Sets just the name and the version and leaves the other fields at their defaults. A case that
// needs a dialect sets it on the returned value, and that difference alone is then enough to make
// a capsule disagree with its listing.
PackageDependency dependency(std::string name, std::string version) {
  PackageDependency d;
  d.name = std::move(name);
  d.version = std::move(version);
  return d;
}

// The parse result is taken without a check, so the requirement text has to be valid; these tests
// pass plain caret requirements such as "^1" and "^9".
DependencySpec root(std::string name, std::string requirement) {
  DependencySpec spec;
  spec.name = std::move(name);
  spec.version = VersionConstraint::parse(requirement).value();
  return spec;
}

// Answers true from its `after`-th question on; safe to ask from several threads.
class CancelAfter final : public AcquisitionCancellation {
 public:
  explicit CancelAfter(int after) : after_(after) {}
  // Counts first and compares afterwards, so `after` is numbered from one. CancelAfter(1) is true
  // at the very first question; CancelAfter(2) gives 1 >= 2, false, and then 2 >= 2, true. Once
  // true it stays true, because the count just grows.
  bool is_cancelled() const override { return ++asked_ >= after_; }
  int asked() const { return asked_.load(); }

 private:
  int after_;
  // Mutable because is_cancelled is const yet has to count, and atomic because parallel downloads
  // may ask at the same time: each increment then yields its own number, and no question is lost.
  mutable std::atomic<int> asked_{0};
};

// Records what an acquisition hands over: each name, and whether the package held its contents
// then; wants no more after `wanted` packages.
class RecordingSink final : public VerifiedPackageSink {
 public:
  // With the default, the count of names cannot reach the limit in practice, so take goes on
  // answering true.
  explicit RecordingSink(std::size_t wanted = SIZE_MAX) : wanted_(wanted) {}
  // The name is recorded before the answer is worked out, so the package in hand counts towards
  // the limit. With `wanted_` at 1, the first call compares 1 < 1 and answers false: that package
  // is kept and no further one is asked for.
  bool take(const std::string& name, const VerifiedPackage& verified) override {
    names.push_back(name);
    if (!verified.package.holds_contents()) ++without_contents;
    // Emplace keeps the first contents if a name were handed over twice; the repeat would still
    // show in `names`, which is a plain list.
    contents.emplace(name, verified.package.files());
    return names.size() < wanted_;
  }
  std::vector<std::string> names;
  std::size_t without_contents = 0;
  std::map<std::string, std::vector<pelmoric::package::PackageFile>> contents;

 private:
  std::size_t wanted_;
};

class Application : public pelmoric::testing::HubTest {
 protected:
  // app 1.2.0 needs lib and util; lib needs util (written "1.2" in its capsule and "^1.2" by the
  // hub, which mean the same requirement); util needs nothing. Each name has one search page.
  void publish_closure() {
    // The requirements leave one answer for each name: "^2" admits lib 2.0.1, and util 1.3.0 meets
    // both ">=1.2.0, <2" from app and "^1.2" from lib. A change of version here has to keep all of
    // them satisfiable, or the tests that resolve app will fail.
    auto app = package_of("app", "1.2.0", 300);
    app.dependencies = {dependency("lib", "^2"), dependency("util", ">=1.2.0, <2")};
    auto lib = package_of("lib", "2.0.1", 200);
    lib.dependencies = {dependency("util", "1.2")};
    auto lib_listed = lib;
    lib_listed.dependencies = {dependency("util", "^1.2")};
    auto util = package_of("util", "1.3.0", 100);
    // The extra argument for lib is what the hub lists, while the capsule itself is built from
    // `lib`. The two therefore differ in the text of one requirement, and acquiring this closure
    // also shows that requirements are compared by meaning.
    published_ = {publish_capsule(hub_, app, "app-120"), publish_capsule(hub_, lib, "lib-201", &lib_listed),
                  publish_capsule(hub_, util, "util-130")};
    for (const auto& p : published_) hub_.put_search_page(p.candidate.name, std::nullopt, e2e::search_page_json({p.json}));
  }

  // Each call builds a new application, but all of them use the same directory under `cache_`.
  // What one acquisition stores is therefore found by the next one in the same test; a test that
  // must download afresh has to use an application without this cache.
  PackageApplication application() const {
    return PackageApplication(client()).with_cache(cache_.path() / "cache").with_transfer_jobs(4);
  }
  // The acquisition on both roads, with and without a sink: they must come to the same result.
  // The display of the failure, or an empty text and the names acquired.
  static std::pair<std::string, std::vector<std::string>> acquired(const PackageApplication& app,
                                                                   const Resolution& resolution,
                                                                   const AcquisitionLimits& limits = {}) {
    // Reduces a closure to something comparable: the error text on failure, or the package names
    // on success. One half of the pair stays empty, so callers can test `first` for emptiness to
    // tell success from failure.
    auto outcome = [](const Result<VerifiedClosure, ApplicationError>& closure) {
      std::pair<std::string, std::vector<std::string>> out;
      if (!closure) out.first = closure.error().display();
      if (closure) {
        for (const auto& [name, package] : closure->packages) out.second.push_back(name);
      }
      return out;
    };
    RecordingSink sink;
    // The call without a sink runs first. When the application has a cache, the call with a sink
    // may then find the capsules already stored, so equal results also mean that the limits and
    // checks do not depend on where the bytes came from.
    auto plain = outcome(app.acquire_verified_with(resolution, limits, NeverCancelAcquisition{}));
    auto handed = outcome(app.acquire_verified_with(resolution, limits, NeverCancelAcquisition{}, sink));
    EXPECT_EQ(handed, plain) << "with a sink";
    return plain;
  }
  // A resolution of exactly the given published packages.
  static Resolution resolution_of(const std::vector<PublishedCapsule>& packages) {
    // Builds the resolution by hand, with each package as a root, so no search page is needed and
    // the resolver takes no part. That lets a test acquire candidates whose capsules disagree with
    // their listing. A repeated name would keep its first candidate.
    Resolution r;
    for (const auto& p : packages) {
      r.roots.insert(p.candidate.name);
      r.packages.emplace(p.candidate.name, p.candidate);
    }
    return r;
  }
  std::size_t capsule_requests() const {
    std::size_t n = 0;
    // The comparison yields a bool that adds 0 or 1. Paths such as "/v1/packages/util-100/capsule"
    // count, while search and family requests do not.
    for (const auto& r : hub_.requests()) n += r.path().ends_with("/capsule");
    return n;
  }

  // GoogleTest builds a new fixture for each test, so each test starts with its own directory and
  // no stored capsules.
  e2e::TempDir cache_;
  std::vector<PublishedCapsule> published_;
};

TEST_F(Application, ResolvesAcquiresAndVerifiesAClosure) {
  publish_closure();
  auto app = application();
  ResolutionRequest request;
  request.roots = {root("app", "^1")};
  auto resolution = app.resolve(request);
  ASSERT_TRUE(resolution) << resolution.error().display();
  ASSERT_EQ(resolution->packages.size(), 3u);

  auto closure = app.acquire_verified(*resolution);
  ASSERT_TRUE(closure) << closure.error().display();
  EXPECT_EQ(closure->resolution.packages, resolution->packages);
  std::vector<std::string> names;
  // The packages come out in name order, so `names` can be compared with a fixed list after the
  // loop. That comparison also catches a missing package, which the checks inside the loop would
  // not notice.
  for (const auto& [name, verified] : closure->packages) {
    names.push_back(name);
    const auto& candidate = resolution->packages.at(name);
    EXPECT_EQ(verified.package.name(), name);
    EXPECT_EQ(verified.package.version(), candidate.version.to_string());
    EXPECT_EQ(verified.package.capsule_sha256(), candidate.capsule_sha256);
    EXPECT_EQ(verified.source.source, hub_.url());
    EXPECT_EQ(verified.source.storage_id, candidate.storage_id);
    // A second cache object on the same directory works out where a capsule with this digest
    // belongs. The file must be there after the acquisition, since the closure relies on it when
    // the contents are asked for later.
    EXPECT_TRUE(std::filesystem::exists(pelmoric::cache::CapsuleCache(cache_.path() / "cache")
                                            .object_path(candidate.capsule_sha256)
                                            .value()));
    // The closure holds the packages' records; their contents stay in the cached capsules.
    EXPECT_FALSE(verified.package.holds_contents());
    // The record carries no contents, so this reads them again from the stored capsule. They are
    // compared with a direct validation of the published bytes, which shows that going through the
    // cache changes neither the files nor the expanded size.
    auto loaded = verified.package.with_contents();
    ASSERT_TRUE(loaded) << loaded.error().display();
    // The reference points into an element of `published_`, so that vector must not change while
    // it is in use. The search result is used unchecked, which relies on each name of the closure
    // having been published by publish_closure.
    const auto& published = std::find_if(published_.begin(), published_.end(), [&](const auto& p) {
                              return p.candidate.name == name;
                            })->bytes;
    const auto direct = pelmoric::package::validate_capsule(published).value();
    EXPECT_EQ(loaded->files(), direct.files());
    EXPECT_EQ(verified.package.expanded_size(), direct.expanded_size());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"app", "lib", "util"}));
  EXPECT_EQ(capsule_requests(), 3u);

  // A second acquisition, by another application on the same cache, reads only the cache.
  hub_.clear_requests();
  // The resolution from above is used again, so no search is needed; with the log just cleared,
  // the capsule count of zero covers this acquisition alone.
  auto again = application().acquire_verified(*resolution);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->packages.size(), 3u);
  EXPECT_EQ(capsule_requests(), 0u);
}

TEST_F(Application, AcquisitionLimitsBeforeAnyWork) {
  struct Case {
    const char* name;
    std::function<void(AcquisitionLimits&)> change;
    std::uint64_t packages;
    std::string error;  // empty: accepted
  };
  using L = AcquisitionLimits;
  const std::string invalid = "invalid application request: ", exceeds = "package operation exceeds the ";
  // The limits are checked one after another: packages, per-capsule bytes, total bytes, files,
  // expanded bytes. For each, zero and the ceiling are both looked at before the next limit. So
  // packages 5000 with files 0 reports the packages ceiling, and files 0 with total bytes 0
  // reports the total, whichever was assigned first. The number of packages asked for is compared
  // with an accepted limit, as in 3 against 2.
  const std::vector<Case> cases = {
      {"defaults", [](L&) {}, 3, ""},
      {"every limit at its ceiling", [](L& l) {
         // Each ceiling is itself allowed, and the cases below go one higher, such as 134217729
         // against 134217728. The largest values do not fit in 32 bits (4294967296 is 2^32), so
         // these fields have to be 64 bits wide; in a narrower one they would wrap to a smaller
         // value and the refusals would not happen.
         l.packages = 4096, l.per_capsule_bytes = 134217728, l.total_capsule_bytes = 4294967296, l.files = 1000000,
         l.expanded_bytes = 17179869184;
       }, 4096, ""},
      {"zero packages", [](L& l) { l.packages = 0; }, 0, invalid + "acquisition packages limit must be positive"},
      {"zero per-capsule bytes", [](L& l) { l.per_capsule_bytes = 0; }, 0,
       invalid + "acquisition per-Capsule bytes limit must be positive"},
      {"zero total bytes", [](L& l) { l.total_capsule_bytes = 0; }, 0,
       invalid + "acquisition total Capsule bytes limit must be positive"},
      {"zero files", [](L& l) { l.files = 0; }, 0, invalid + "acquisition files limit must be positive"},
      {"zero expanded bytes", [](L& l) { l.expanded_bytes = 0; }, 0,
       invalid + "acquisition expanded bytes limit must be positive"},
      {"the first zero in table order", [](L& l) { l.files = 0, l.total_capsule_bytes = 0; }, 0,
       invalid + "acquisition total Capsule bytes limit must be positive"},
      {"a zero before a limit above its ceiling", [](L& l) { l.packages = 5000, l.files = 0; }, 0,
       exceeds + "packages limit of 4096"},
      {"packages above the ceiling", [](L& l) { l.packages = 5000; }, 0, exceeds + "packages limit of 4096"},
      {"per-capsule above the ceiling", [](L& l) { l.per_capsule_bytes = 134217729; }, 0,
       exceeds + "per-Capsule bytes limit of 134217728"},
      {"total above the ceiling", [](L& l) { l.total_capsule_bytes = 4294967297; }, 0,
       exceeds + "total Capsule bytes limit of 4294967296"},
      {"files above the ceiling", [](L& l) { l.files = 1000001; }, 0, exceeds + "files limit of 1000000"},
      {"expanded above the ceiling", [](L& l) { l.expanded_bytes = 17179869185; }, 0,
       exceeds + "expanded bytes limit of 17179869184"},
      {"packages at the limit", [](L& l) { l.packages = 2; }, 2, ""},
      {"one package over the limit", [](L& l) { l.packages = 2; }, 3, exceeds + "packages limit of 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AcquisitionLimits limits;
    c.change(limits);
    // The check takes a number of packages, not a resolution, so the whole table runs without
    // publishing anything.
    auto checked = validate_acquisition_request(c.packages, limits, NeverCancelAcquisition{});
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().display();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().display(), c.error);
    }
  }
  AcquisitionLimits zero;
  zero.files = 0;
  // The files limit of zero would be refused by itself, but the cancellation is asked about first
  // and its error wins. A check that read the limits first would return the invalid request text
  // here.
  auto cancelled = validate_acquisition_request(1, zero, CancelAfter(1));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().display(), "package operation was cancelled");

  // A refused request makes no request of the hub.
  publish_closure();
  hub_.clear_requests();
  AcquisitionLimits two;
  two.packages = 2;
  // Three packages against a limit of two can be refused from the resolution alone. The empty
  // request log below shows that this happens before a download begins.
  auto refused = application().acquire_verified_with(resolution_of(published_), two, NeverCancelAcquisition{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "package operation exceeds the packages limit of 2");
  EXPECT_TRUE(hub_.requests().empty());
}

TEST_F(Application, LimitsOnWhatIsAcquired) {
  publish_closure();
  const auto resolution = resolution_of(published_);
  std::uint64_t files = 0, expanded = 0, largest = 0, total = 0;
  std::string largest_name;
  // Measures the published capsules so that the cases can sit exactly on a limit and one below it,
  // whatever sizes the test packages happen to have. On equal sizes the first capsule would remain
  // the largest, and its name is the one the per-capsule error is expected to show.
  for (const auto& p : published_) {
    auto validated = pelmoric::package::validate_capsule(p.bytes).value();
    files += validated.files().size();
    for (const auto& f : validated.files()) expanded += f.size();
    if (p.bytes.size() > largest) largest = p.bytes.size(), largest_name = p.candidate.name;
    total += p.bytes.size();
  }
  struct Case {
    const char* name;
    std::function<void(AcquisitionLimits&)> change;
    std::string error;
  };
  using L = AcquisitionLimits;
  // The lambdas capture the measured totals by reference, which is sound because those variables
  // outlive the loop below. The texts differ by stage: files and expanded bytes say "package
  // operation", capsule bytes say "package acquisition", and the per-capsule one starts with the
  // package's name because a single capsule is to blame.
  const std::vector<Case> cases = {
      {"files at the limit", [&](L& l) { l.files = files; }, ""},
      {"one file over, counted over every package", [&](L& l) { l.files = files - 1; },
       fmt::format("package operation exceeds the files limit of {}", files - 1)},
      {"expanded bytes at the limit", [&](L& l) { l.expanded_bytes = expanded; }, ""},
      {"one expanded byte over", [&](L& l) { l.expanded_bytes = expanded - 1; },
       fmt::format("package operation exceeds the expanded bytes limit of {}", expanded - 1)},
      {"the files limit is looked at first", [&](L& l) { l.files = 1, l.expanded_bytes = 1; },
       "package operation exceeds the files limit of 1"},
      {"per-capsule bytes at the largest capsule", [&](L& l) { l.per_capsule_bytes = largest; }, ""},
      {"per-capsule bytes one under", [&](L& l) { l.per_capsule_bytes = largest - 1; },
       fmt::format("{}: package acquisition exceeds the per-Capsule bytes limit of {}", largest_name, largest - 1)},
      {"total capsule bytes at the sum", [&](L& l) { l.total_capsule_bytes = total; }, ""},
      {"total capsule bytes one under", [&](L& l) { l.total_capsule_bytes = total - 1; },
       fmt::format("package acquisition exceeds the total Capsule bytes limit of {}", total - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AcquisitionLimits limits;
    c.change(limits);
    // The application is new for each case but the cache is shared, and the first case succeeds
    // and fills it. The later byte limits therefore have to hold for stored capsules as well as
    // for downloads.
    auto [error, names] = acquired(application(), resolution, limits);
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(names.size(), 3u);
    }
  }
}

TEST_F(Application, CapsulesMustBeWhatTheHubPublished) {
  struct Case {
    const char* name;
    std::function<void(PackageDescription&)> capsule;  // how the capsule differs from the publication
    std::vector<PackageDependency> published_dependencies;
    std::string error;  // empty: verified
  };
  const std::string identity = "invalid application request: acquired Capsule does not match resolved package brae";
  const std::string dependencies =
      "invalid application request: acquired Capsule dependencies do not match resolved package brae";
  // Dependencies are compared as an ordered list. "1.2" equals "^1.2" because both mean the same
  // requirement, while "^1.3" against "^1.2", a swapped order or a dialect on one side is refused.
  // Differences in the package's own version, dialect or target give the identity text instead.
  const std::vector<Case> cases = {
      {"the same package", [](PackageDescription&) {}, {}, ""},
      {"another header version", [](PackageDescription& d) { d.version = "1.0.1"; }, {}, identity},
      {"another dialect", [](PackageDescription& d) { d.dialect = "native/lib"; }, {}, identity},
      {"a target the hub does not name", [](PackageDescription& d) { d.target = "aarch64-apple-darwin"; }, {}, identity},
      {"a dependency the hub does not list", [](PackageDescription& d) { d.dependencies = {dependency("util", "^1")}; },
       {}, dependencies},
      {"dependencies in another order",
       [](PackageDescription& d) { d.dependencies = {dependency("lib", "^1"), dependency("util", "^1")}; },
       {dependency("util", "^1"), dependency("lib", "^1")}, dependencies},
      {"another requirement", [](PackageDescription& d) { d.dependencies = {dependency("util", "^1.3")}; },
       {dependency("util", "^1.2")}, dependencies},
      {"a requirement written another way", [](PackageDescription& d) { d.dependencies = {dependency("util", "1.2")}; },
       {dependency("util", "^1.2")}, ""},
      {"an exact version on both sides", [](PackageDescription& d) { d.dependencies = {dependency("util", "1.2.0")}; },
       {dependency("util", "1.2.0")}, ""},
      {"a dialect only the capsule names",
       [](PackageDescription& d) {
         auto util = dependency("util", "^1");
         util.dialect = "native/lib";
         d.dependencies = {util};
       },
       {dependency("util", "^1")}, dependencies},
  };
  // Gives each case its own storage name, brae-0, brae-1 and so on, so that one case's publication
  // does not take the place of another's on the hub.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hub lists "brae" 1.0.0 native/cli with its own dependencies.
    auto listed = package_of("brae", "1.0.0", 100);
    listed.dependencies = c.published_dependencies;
    // Starts out equal to `listed` apart from the dependencies. The case then changes this copy
    // alone, so what the hub says stays fixed and the capsule is the side that departs from it.
    auto description = package_of("brae", "1.0.0", 100);
    c.capsule(description);
    auto published = publish_capsule(hub_, description, fmt::format("brae-{}", n++), &listed);
    EXPECT_EQ(acquired(application(), resolution_of({published})).first, c.error);
  }

  // A capsule whose digest is not the candidate's.
  auto published = publish_capsule(hub_, package_of("brae", "1.0.0", 50), "brae-digest");
  auto candidate = published.candidate;
  auto validated = pelmoric::package::validate_capsule(published.bytes).value();
  EXPECT_TRUE(verify_candidate(candidate, validated));
  // Sixty-four characters is the length of a SHA-256 digest in hexadecimal, so the value has the
  // right form and is merely wrong. Nothing else in the candidate changes and the same pair passed
  // just before, so the refusal can come from the digest alone.
  candidate.capsule_sha256 = std::string(64, 'c');
  auto mismatch = verify_candidate(candidate, validated);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().display(), identity);
}

TEST_F(Application, ASinkIsHandedEachPackageOnceVerified) {
  publish_closure();
  const auto resolution = resolution_of(published_);
  // One transfer at a time and four at once must give the same hand-over order: the sink follows
  // the names, not the order in which downloads finish.
  for (std::size_t jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    RecordingSink sink;
    auto closure = application().with_transfer_jobs(jobs).acquire_verified_with(resolution, AcquisitionLimits{},
                                                                                  NeverCancelAcquisition{}, sink);
    ASSERT_TRUE(closure) << closure.error().display();
    // In name order, each with its contents; the closure keeps the records, the contents stay in
    // the cached capsules.
    EXPECT_EQ(sink.names, (std::vector<std::string>{"app", "lib", "util"}));
    EXPECT_EQ(sink.without_contents, 0u);
    for (const auto& p : published_) {
      EXPECT_EQ(sink.contents.at(p.candidate.name), pelmoric::package::validate_capsule(p.bytes).value().files());
      EXPECT_FALSE(closure->packages.at(p.candidate.name).package.holds_contents());
    }
  }
  // A sink that wants no more is handed nothing more, and the acquisition goes on to its end.
  RecordingSink one(1);
  auto closure = application().acquire_verified_with(resolution, AcquisitionLimits{}, NeverCancelAcquisition{}, one);
  ASSERT_TRUE(closure) << closure.error().display();
  EXPECT_EQ(one.names, std::vector<std::string>{"app"});
  EXPECT_EQ(closure->packages.size(), 3u);

  // Without a cache there is no file to read the contents from again: the closure keeps them.
  RecordingSink uncached;
  // Built straight from the client, without with_cache. Dropping the contents after the hand-over
  // would lose them here, so the closure has to hold them in memory.
  auto direct = PackageApplication(client()).acquire_verified_with(resolution, AcquisitionLimits{},
                                                                   NeverCancelAcquisition{}, uncached);
  ASSERT_TRUE(direct) << direct.error().display();
  EXPECT_EQ(uncached.names.size(), 3u);
  for (const auto& [name, verified] : direct->packages) EXPECT_TRUE(verified.package.holds_contents());
}

TEST_F(Application, ADownloadFailureWinsOverAnEarlierMismatch) {
  // "app" is not what the hub lists (checked first, by name), and the capsule of "util", the last
  // one, cannot be fetched: as when every download ends before the first check, the download's
  // failure is the one reported, on both roads, and the sink has nothing after "app"'s turn.
  auto listed = package_of("app", "1.0.0", 100);
  auto other = package_of("app", "1.0.1", 100);
  auto app = publish_capsule(hub_, other, "app-100", &listed);
  auto lib = publish_capsule(hub_, package_of("lib", "1.0.0", 100), "lib-100");
  auto util = publish_capsule(hub_, package_of("util", "1.0.0", 100), "util-100");
  const auto resolution = resolution_of({app, lib, util});
  // Shows that the mismatch is reported when all downloads succeed. It must run without the cache:
  // a stored util capsule would let the later acquisitions skip the request that is about to fail,
  // and they would report the mismatch instead.
  EXPECT_EQ(acquired(PackageApplication(client()), resolution).first,  // no cache: nothing kept
            "invalid application request: acquired Capsule does not match resolved package app");
  hub_.set_faults({e2e::Fault::reply("/v1/packages/util-100/capsule", 500, "gone")});
  for (std::size_t jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    // Even with one transfer at a time, util is fetched before app is checked. Handing packages
    // over as they arrive would break this: the mismatch of app would be returned before the
    // failure of util was known.
    EXPECT_EQ(acquired(application().with_transfer_jobs(jobs), resolution).first,
              "util: package API returned HTTP 500: gone");
    RecordingSink sink;
    auto closure = application().with_transfer_jobs(jobs).acquire_verified_with(resolution, AcquisitionLimits{},
                                                                                  NeverCancelAcquisition{}, sink);
    ASSERT_FALSE(closure);
    EXPECT_TRUE(sink.names.empty());
  }
}

TEST_F(Application, CancellationAndEmptyResolutions) {
  publish_closure();
  const auto resolution = resolution_of(published_);
  struct Case {
    int after;  // the question from which on the answer is yes
    std::string error;
  };
  // Questions: the request check (1), around each of three downloads (2-7), before each of
  // three verifications (8-10), and at the end (11).
  const std::vector<Case> cases = {
      {1, "package operation was cancelled"},
      {2, "package acquisition was cancelled"},
      {7, "package acquisition was cancelled"},
      {8, "package operation was cancelled"},
      {11, "package operation was cancelled"},
      {12, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    CancelAfter cancel(c.after);
    // A single transfer job keeps the questions in one fixed order, which the numbers in the table
    // depend on. Question 7 still belongs to the downloads and 8 to the verifications, hence the
    // different texts. At 12 the eleven questions run out before the answer turns to yes. The
    // cases share a cache, so stored capsules must ask as many questions as fetched ones.
    auto closure = application().with_transfer_jobs(1).acquire_verified_with(resolution, AcquisitionLimits{}, cancel);
    if (c.error.empty()) {
      EXPECT_TRUE(closure) << closure.error().display();
    } else {
      ASSERT_FALSE(closure);
      EXPECT_EQ(closure.error().display(), c.error);
    }
  }

  hub_.clear_requests();
  // A resolution with no packages is accepted and gives an empty closure, unlike a packages limit
  // of zero, which is refused as an invalid request.
  auto empty = application().acquire_verified(Resolution{});
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_TRUE(empty->packages.empty());
  EXPECT_TRUE(hub_.requests().empty());
}

TEST_F(Application, ResolutionFailuresKeepTheirTexts) {
  publish_closure();
  ResolutionRequest request;
  request.roots = {root("app", "^9")};
  auto unsatisfied = application().resolve(request);
  ASSERT_FALSE(unsatisfied);
  ASSERT_TRUE(unsatisfied.error().is<ApplicationError::Resolve>());
  // The resolver's error is shown as it is, without a prefix from the application. The form is
  // asserted first because the pointer from as() is used here unchecked.
  EXPECT_EQ(unsatisfied.error().display(), unsatisfied.error().as<ApplicationError::Resolve>()->error.display());
  EXPECT_TRUE(unsatisfied.error().display().starts_with("cannot resolve app: "));

  hub_.set_faults({e2e::Fault::reply("/v1/packages", 403, "forbidden")});
  request.roots = {root("app", "^1")};
  auto refused = application().resolve(request);
  ASSERT_FALSE(refused);
  // An HTTP refusal during resolving comes out as a client error, not wrapped as a resolve error,
  // so a caller can tell a hub that refuses from requirements that cannot be met.
  EXPECT_TRUE(refused.error().is<ApplicationError::Client>());
  EXPECT_EQ(refused.error().display(), "package API returned HTTP 403: forbidden");
}

TEST_F(Application, CatalogueFamiliesAndTheFallback) {
  const std::string family =
      "{\"schema_version\": 1, \"name\": \"@team/brae\", \"publishers\": [], \"publications\": []}";
  // The hub has this family but no catalogue reply until the end of the test, so the table runs
  // against a hub on which the fallback to the family request is needed.
  hub_.put_package_family("@team/brae", family);
  struct Case {
    const char* name;
    std::string package;
    std::optional<Ecosystem> ecosystem;
    std::vector<e2e::Fault> faults;
    std::size_t families;  // native families of the fallback
    std::string error = {};
    bool asks_family = true;
  };
  const std::vector<Case> cases = {
      {"a scoped name the hub has", "@team/brae", Ecosystem::Native, {}, 1},
      {"without an ecosystem", "@team/brae", std::nullopt, {}, 1},
      {"a name the hub lacks", "other", Ecosystem::Native, {}, 0},
      {"not a package name", "Not A Name", Ecosystem::Native, {}, 0, "", false},
      {"cargo", "@team/brae", Ecosystem::Cargo, {}, 0, "", false},
      {"the family request fails otherwise", "@team/brae", Ecosystem::Native,
       {e2e::Fault::reply("/v1/package-family", 500, "down")}, 0, "package API returned HTTP 500: down"},
      {"the catalogue request fails otherwise", "@team/brae", Ecosystem::Native,
       {e2e::Fault::reply("/v1/catalogue/families", 502, "gateway")}, 0, "package API returned HTTP 502: gateway", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hub_.set_faults(c.faults);
    hub_.clear_requests();
    auto families = application().catalogue_families(c.package, c.ecosystem, false);
    // The count of family requests shows whether the fallback ran. It is expected for a valid name
    // with the native ecosystem or none; Cargo, an invalid name and a 502 from the catalogue must
    // not lead to it. A name the hub lacks is asked for once and gives an empty list, not an
    // error.
    EXPECT_EQ(requests_to(hub_, "/v1/package-family").size(), c.asks_family ? 1u : 0u);
    if (!c.error.empty()) {
      ASSERT_FALSE(families);
      EXPECT_EQ(families.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(families) << families.error().display();
    EXPECT_EQ(families->schema, "pelmoric-catalogue-families/1");
    ASSERT_EQ(families->families.size(), c.families);
    if (c.families) {
      EXPECT_EQ(families->families[0].native()->name, "@team/brae");
    }
  }

  // A hub with the endpoint: its reply unchanged, and no fallback.
  hub_.clear_faults();
  // The schema text differs from the fallback's and the list is empty although the hub has the
  // family. Either value would change if the fallback ran or the reply were rewritten.
  hub_.put_catalogue("@team/brae", "{\"schema\": \"hub-schema/7\", \"families\": []}");
  hub_.clear_requests();
  auto served = application().catalogue_families("@team/brae", Ecosystem::Native, false);
  ASSERT_TRUE(served) << served.error().display();
  EXPECT_EQ(served->schema, "hub-schema/7");
  EXPECT_TRUE(served->families.empty());
  EXPECT_TRUE(requests_to(hub_, "/v1/package-family").empty());
}

TEST_F(Application, Construction) {
  auto first = PackageClient::anonymous_with_timeout(hub_.address() + "/", certs_.hub_ca, std::chrono::seconds(5));
  auto same = PackageClient::anonymous_with_timeout("https://" + hub_.address() + "//", certs_.hub_ca, std::chrono::seconds(5));
  auto other = PackageClient::anonymous_with_timeout(hub_.url() + "/x", certs_.hub_ca, std::chrono::seconds(5));
  auto plain = PackageClient::anonymous_with_timeout(hub_.address(), certs_.hub_ca, std::chrono::seconds(5));
  ASSERT_TRUE(first && same && other && plain);
  // "host/" keeps its slash, so it differs from "https://host//" made into "https://host".
  EXPECT_TRUE(PackageApplication(*first, *same).sources().private_.has_value());
  EXPECT_FALSE(PackageApplication(*plain, *same).sources().private_.has_value());
  EXPECT_TRUE(PackageApplication(*plain, *other).sources().private_.has_value());

  PackageApplication app(*plain);
  EXPECT_EQ(app.client().base_url(), hub_.url());
  EXPECT_EQ(app.sources().primary.base_url(), hub_.url());
  EXPECT_EQ(app.sources().transfer_jobs, 4u);
  EXPECT_FALSE(app.sources().cache.has_value());
  // The calls are chained on a moved application, so the result has to be assigned back. The later
  // cache path replaces the earlier one.
  app = std::move(app).with_cache("/a").with_cache("/b");
  EXPECT_EQ(app.sources().cache, std::filesystem::path("/b"));
  // The number of jobs is brought into the range 1 to 64 without an error: 0 becomes 1, since no
  // job would mean no transfer, and 65 becomes 64.
  for (auto [jobs, kept] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 1}, {4, 4}, {64, 64}, {65, 64}}) {
    EXPECT_EQ(PackageApplication(*plain).with_transfer_jobs(jobs).sources().transfer_jobs, kept) << jobs;
  }
}

TEST(ApplicationErrorDisplay, EveryForm) {
  using E = ApplicationError;
  using pelmoric::package_client::PackageClientError;
  const pelmoric::resolver::ResolveError resolve{pelmoric::resolver::ResolveError::Kind::Cycle, "", "", "a -> a"};
  struct Case {
    ApplicationError error;
    std::string display;
  };
  const std::vector<Case> cases = {
      {E::Package{pelmoric::package::PackageError::invalid("why")}, "invalid package: why"},
      {E::Client{PackageClientError::HttpStatus{401, "login"}}, "package API returned HTTP 401: login"},
      {E::Cache{pelmoric::cache::CacheError::lock_timeout("/c/l.lock")},
       "timed out waiting for Capsule cache population lock /c/l.lock; if no installer is running, delete it"},
      {E::LocalPackage{pelmoric::local_packages::LocalPackageError::NotInstalled{"demo"}}, "package demo is not installed"},
      {E::Resolve{resolve}, "dependency cycle: a -> a"},
      {E::Lock{pelmoric::lockfile::LockError::Invalid{"why"}}, "invalid lock file: why"},
      {E::Manifest{pelmoric::manifest::ManifestError::Invalid{"why"}}, "invalid manifest: why"},
      {E::Universe{pelmoric::universe::UniverseError::InvalidKey{}}, "candidate key is empty or too large"},
      {E::CPackage{pelmoric::c_package::CPackageError::invalid("why")}, "invalid C/C++ package: why"},
      {E::Workspace{pelmoric::workspace::WorkspaceError::InvalidHybrid{"why"}}, "invalid hybrid workspace: why"},
      {E::InvalidRequest{"why"}, "invalid application request: why"},
      {E::Cancelled{}, "package operation was cancelled"},
      {E::LimitExceeded{"files", 500000}, "package operation exceeds the files limit of 500000"},
      {E::Read{"/r", platform::fs::IoError::from_errno(ENOENT)}, "failed to read /r: No such file or directory (os error 2)"},
  };
  // Ties the table to the error's variant: a new form makes this fail until a case is added. It
  // compares counts alone, so each case has to use a form of its own; a duplicate could hide a
  // missing one.
  ASSERT_EQ(cases.size(), std::variant_size_v<ApplicationError::Form>);
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

}  // namespace
