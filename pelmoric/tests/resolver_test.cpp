/*
 * Runs resolve() over small in-memory catalogues and compares the chosen versions, or the exact
 * error text, with the expected ones. Cand describes a candidate through defaults, catalogue()
 * groups candidates by name, and request() wraps the root requirements. The outcome is then
 * reduced to comparable text by versions() or error_of(). The first tests cover constraint
 * parsing, requirement matching and lock comparison on their own, and the later ones cover the
 * search. Each test builds its own data, so they can run in any order.
 */
#include "pelmoric/resolver.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pelmoric::resolver;
using pelmoric::application::ResolutionRequest;
using pelmoric::package_client::RemoteCatalogue;

// The result is unwrapped unchecked, so pass only text that parses.
Version ver(std::string_view text) { return Version::parse(text).value(); }

DependencySpec spec(std::string name, std::string_view constraint) {
  DependencySpec s;
  s.name = std::move(name);
  s.version = VersionConstraint::parse(constraint).value();
  return s;
}

// The tests fill this by position, so the field order matters: {"foo", "1.0.0", {}, "c/c17", "t",
// "s", "zstd"} sets the target, the storage id and the encoding last. Add new fields at the end.
struct Cand {
  std::string name, version;
  std::vector<DependencySpec> deps = {};
  std::string dialect = "c/c17";
  std::optional<std::string> target = std::nullopt;
  std::string storage_id = "";
  std::optional<std::string> encoding = std::nullopt;
  std::optional<std::string> source = std::nullopt;

  PackageCandidate make() const {
    PackageCandidate c;
    c.name = name;
    c.version = ver(version);
    c.dependencies = deps;
    c.dialect = dialect;
    c.target = target;
    c.encoding = encoding;
    c.source = source;
    // The derived id looks like foo-1.0.0-c/c17. It leaves out target, encoding and source, so
    // candidates that differ only in those share an id unless one is given.
    c.storage_id = storage_id.empty() ? name + "-" + version + "-" + dialect : storage_id;
    // Every candidate gets the same digest, so a lock can tell two of them apart only by the other
    // fields.
    c.capsule_sha256 = std::string(64, 'a');
    return c;
  }
};

RemoteCatalogue catalogue(std::initializer_list<Cand> cands) {
  RemoteCatalogue out;
  // Candidates of one name keep the order they are listed in. The lock tests rely on this when
  // they index into the catalogue.
  for (const auto& c : cands) out[c.name].push_back(c.make());
  return out;
}

// Locks, the update set and allow_updates keep their defaults. Tests that need them set them
// afterwards.
ResolutionRequest request(std::vector<DependencySpec> roots) {
  ResolutionRequest r;
  r.roots = std::move(roots);
  return r;
}

std::map<std::string, std::string> versions(const Resolution& r) {
  std::map<std::string, std::string> out;
  for (const auto& [name, c] : r.packages) out[name] = c.version.to_string();
  return out;
}

// EXPECT is used because ASSERT needs a function returning void. After an unexpected success the
// empty string is returned, so that error() is not called on a result that holds a value.
std::string error_of(const ResolutionRequest& req, const RemoteCatalogue& cat) {
  auto r = resolve(req, cat);
  EXPECT_FALSE(r) << "resolved unexpectedly";
  return r ? std::string() : r.error().display();
}

TEST(VersionConstraint, ExactPinOrRequirement) {
  auto pin = VersionConstraint::parse("1.2.3").value();
  EXPECT_TRUE(pin.is_exact());
  EXPECT_TRUE(pin.matches(ver("1.2.3")));
  EXPECT_FALSE(pin.matches(ver("1.2.4")));
  // A pin compares build metadata as well, so 1.2.3 does not accept 1.2.3+build7.
  EXPECT_FALSE(pin.matches(ver("1.2.3+build7")));
  EXPECT_EQ(VersionConstraint::parse("1.2.3-rc.1+b5").value().to_string(), "1.2.3-rc.1+b5");

  // Only a full version without an operator is a pin. "=1.2.3" names all three parts and still
  // counts as a requirement.
  for (const char* text : {"1.2", "^1.2.3", "=1.2.3"}) EXPECT_FALSE(VersionConstraint::parse(text)->is_exact()) << text;
  // Printing normalises the text: a bare partial version gains a caret, and a list gains a space
  // after the comma.
  EXPECT_EQ(VersionConstraint::parse("1.2").value().to_string(), "^1.2");
  EXPECT_EQ(VersionConstraint::parse(">=1.0,<2.0").value().to_string(), ">=1.0, <2.0");

  auto latest = VersionConstraint::parse("latest");
  ASSERT_FALSE(latest);
  EXPECT_EQ(latest.error().message, "unexpected character 'l' while parsing major version number");
  // The requirement parser's error is the one reported, not the version parser's.
  EXPECT_EQ(VersionConstraint::parse("1.2.3 4").error().message, "unexpected character '4' after patch version number");
}

// A variant field left unset in the requirement accepts every candidate, while one that is set
// must be equal. A candidate without a target therefore fails a requirement that names one.
TEST(DependencySpec, MatchesNameVersionAndNamedVariantFields) {
  PackageCandidate plain = Cand{"foo", "1.0.0"}.make();
  PackageCandidate mac = Cand{"foo", "1.0.0", {}, "c/c17", "aarch64-apple-darwin"}.make();
  PackageCandidate linux = Cand{"foo", "1.0.0", {}, "c/c17", "x86_64-unknown-linux-gnu"}.make();
  PackageCandidate zstd = plain;
  zstd.encoding = "zstd";

  DependencySpec any = spec("foo", "^1");
  DependencySpec for_mac = any;
  for_mac.target = "aarch64-apple-darwin";
  DependencySpec with_enc = any;
  with_enc.encoding = "zstd";
  DependencySpec c11 = any;
  c11.dialect = "c/c11";

  struct Case {
    // Some cases bind these references to temporaries. Brace initialisation of an aggregate keeps
    // those alive as long as the array; giving Case a constructor would leave them dangling.
    const DependencySpec& s;
    const PackageCandidate& c;
    bool expected;
  } cases[] = {
      {any, plain, true},          {any, mac, true},           {any, linux, true},
      {for_mac, mac, true},        {for_mac, plain, false},    {for_mac, linux, false},
      {with_enc, zstd, true},      {with_enc, plain, false},   {any, zstd, true},
      {c11, plain, false},         {spec("bar", "*"), plain, false}, {spec("foo", "^2"), plain, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.s.matches(c.c), c.expected);
}

TEST(PackageCandidate, SameLockedArtifact) {
  PackageCandidate c = Cand{"foo", "1.0.0+b1"}.make();
  c.source = "https://hub.example";
  LockedSelection lock{c.name, c.dialect, c.storage_id, c.capsule_sha256, c.encoding, c.target, std::nullopt, c.version};
  EXPECT_TRUE(c.same_locked_artifact(lock));  // a lock without a source accepts any source
  lock.source = "https://hub.example";
  EXPECT_TRUE(c.same_locked_artifact(lock));
  PackageCandidate sourceless = c;
  sourceless.source.reset();
  // The source rule is one-sided: a lock that names a source refuses a candidate without one,
  // though a lock without a source accepts a candidate that has one.
  EXPECT_FALSE(sourceless.same_locked_artifact(lock));
  // Each field is put back before the next one is changed, so every refusal below has a single
  // cause.
  lock.source.reset();
  lock.version = ver("1.0.0+b2");
  EXPECT_FALSE(c.same_locked_artifact(lock));  // build metadata counts
  lock.version = c.version;
  lock.target = "aarch64-apple-darwin";
  EXPECT_FALSE(c.same_locked_artifact(lock));
  lock.target.reset();
  lock.capsule_sha256 = std::string(64, 'b');
  EXPECT_FALSE(c.same_locked_artifact(lock));
}

// app 1.1.0 is the highest and asks for lib ^1.2 and util ^0.3. lib 2.0.0 is outside the first
// range, which leaves 1.9.1. With a zero major version the caret holds the minor version fixed, so
// util 0.4.0 is out and 0.3.4 is taken.
TEST(Resolve, PicksHighestAndFollowsDependencies) {
  auto cat = catalogue({{"app", "1.0.0", {spec("lib", "^1.2")}},
                        {"app", "1.1.0", {spec("lib", "^1.2"), spec("util", "0.3")}},
                        {"lib", "1.2.0"},
                        {"lib", "1.9.1"},
                        {"lib", "2.0.0"},
                        {"util", "0.3.4"},
                        {"util", "0.4.0"}});
  auto r = resolve(request({spec("app", "*")}), cat);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(versions(*r), (std::map<std::string, std::string>{{"app", "1.1.0"}, {"lib", "1.9.1"}, {"util", "0.3.4"}}));
  // Only requested names are roots; lib and util came in as dependencies.
  EXPECT_EQ(r->roots, std::set<std::string>{"app"});
}

TEST(Resolve, EmptyRootsGiveAnEmptyResolution) {
  auto r = resolve(request({}), catalogue({{"a", "1.0.0"}}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->packages.empty());
  EXPECT_TRUE(r->roots.empty());
}

// a 2.0.0 is tried first and needs b ^2, but the catalogue has only b 1.0.0. The search then falls
// back to a 1.5.0, whose b ^1 can be met.
TEST(Resolve, BacktracksToAnOlderVersion) {
  auto cat = catalogue({{"a", "2.0.0", {spec("b", "^2")}}, {"a", "1.5.0", {spec("b", "^1")}}, {"b", "1.0.0"}});
  auto r = resolve(request({spec("a", ">=1")}), cat);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(versions(*r), (std::map<std::string, std::string>{{"a", "1.5.0"}, {"b", "1.0.0"}}));
}

// a 1.1.0 asks for d =2.0.0 and c 1.0.0 for d =1.0.0, which no d satisfies. c has no other version
// to offer, so the search has to go back beyond it and change a.
TEST(Resolve, BacktracksAcrossLevelsWhenALaterChoiceContradictsAnEarlierOne) {
  // a is chosen before c; only a 1.0.0 accepts the d that c 1.0.0 needs.
  auto cat = catalogue({{"a", "1.1.0", {spec("d", "=2.0.0")}},
                        {"a", "1.0.0", {spec("d", "^1")}},
                        {"c", "1.0.0", {spec("d", "=1.0.0")}},
                        {"d", "1.0.0"},
                        {"d", "2.0.0"}});
  auto r = resolve(request({spec("a", "^1"), spec("c", "^1")}), cat);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(versions(*r), (std::map<std::string, std::string>{{"a", "1.0.0"}, {"c", "1.0.0"}, {"d", "1.0.0"}}));
}

// A message names the package that could not be chosen and lists the requirements recorded for it
// with who made them. In the third case bar 1.0.0 satisfies the root until foo asks for =2.0.0, so
// both appear. In the fourth, a 2.0.0 fails on x and then a 1.0.0 fails on y, and the failure on y
// is reported.
TEST(Resolve, UnsatisfiedTexts) {
  struct Case {
    const char* what;
    ResolutionRequest req;
    RemoteCatalogue cat;
    std::string text;
  } cases[] = {
      {"root name not in the catalogue", request({spec("foo", "^1")}), catalogue({{"bar", "1.0.0"}}),
       "cannot resolve foo: root requires foo ^1"},
      {"both roots on one name are recorded", request({spec("foo", "^1"), spec("foo", "<1.2")}),
       catalogue({{"foo", "1.3.0"}}), "cannot resolve foo: root requires foo ^1; root requires foo <1.2"},
      {"a requirement added after the choice rejects it", request({spec("bar", "^1"), spec("foo", "*")}),
       catalogue({{"bar", "1.0.0"}, {"bar", "2.0.0"}, {"foo", "1.0.0", {spec("bar", "=2.0.0")}}}),
       "cannot resolve bar: root requires bar ^1; foo 1.0.0 requires bar =2.0.0"},
      {"the last candidate's error wins", request({spec("a", "*")}),
       catalogue({{"a", "2.0.0", {spec("x", "^1")}}, {"a", "1.0.0", {spec("y", "1.2.3")}}}),
       "cannot resolve y: a 1.0.0 requires y 1.2.3"},
      {"an exact pin shows its build metadata", request({spec("a", "1.0.0+b1")}), catalogue({{"a", "1.0.0+b2"}}),
       "cannot resolve a: root requires a 1.0.0+b1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.req, c.cat), c.text) << c.what;
}

// Variants are printed in candidate order and not as the catalogue lists them: c/c11 comes first
// although it was added second. Version 0.9.0 is below the top and is not mentioned.
TEST(Resolve, AmbiguityAtTheTopVersion) {
  auto by_dialect = catalogue({{"foo", "1.0.0", {}, "c/c17"}, {"foo", "1.0.0", {}, "c/c11"}, {"foo", "0.9.0"}});
  EXPECT_EQ(error_of(request({spec("foo", "*")}), by_dialect),
            "ambiguous package variant for foo 1.0.0: 1.0.0 dialect=c/c11 encoding=<default> target=<none>, "
            "1.0.0 dialect=c/c17 encoding=<default> target=<none>");

  // Build metadata does not affect precedence, so +a and +b tie for the top. The version text then
  // orders them, which puts +a in the heading.
  auto by_build = catalogue({{"foo", "1.0.0+b"}, {"foo", "1.0.0+a"}});
  EXPECT_EQ(error_of(request({spec("foo", "*")}), by_build),
            "ambiguous package variant for foo 1.0.0+a: 1.0.0+a dialect=c/c17 encoding=<default> target=<none>, "
            "1.0.0+b dialect=c/c17 encoding=<default> target=<none>");

  auto by_target = catalogue({{"foo", "1.0.0", {}, "c/c17", "aarch64-apple-darwin"}, {"foo", "1.0.0", {}, "c/c17"}});
  EXPECT_EQ(error_of(request({spec("foo", "*")}), by_target),
            "ambiguous package variant for foo 1.0.0: 1.0.0 dialect=c/c17 encoding=<default> target=<none>, "
            "1.0.0 dialect=c/c17 encoding=<default> target=aarch64-apple-darwin");
}

TEST(Resolve, NoAmbiguityBelowTheTopOrAcrossStorageIds) {
  // The two 1.0.0 variants would be ambiguous by themselves, but 2.0.0 stands alone above them.
  auto lower = catalogue({{"foo", "2.0.0"}, {"foo", "1.0.0", {}, "c/c11"}, {"foo", "1.0.0", {}, "c/c17"}});
  auto r = resolve(request({spec("foo", "*")}), lower);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->packages.at("foo").version.to_string(), "2.0.0");

  // These two agree in version, dialect, encoding and target, so they count as one variant. The
  // lower storage id is taken, even though it is listed second.
  auto same_variant = catalogue({{"foo", "1.0.0", {}, "c/c17", std::nullopt, "id-b"},
                                 {"foo", "1.0.0", {}, "c/c17", std::nullopt, "id-a"}});
  r = resolve(request({spec("foo", "*")}), same_variant);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->packages.at("foo").storage_id, "id-a");

  // A requirement that names the dialect removes the ambiguity before the check.
  auto by_dialect = catalogue({{"foo", "1.0.0", {}, "c/c17"}, {"foo", "1.0.0", {}, "c/c11"}});
  auto c11 = spec("foo", "*");
  c11.dialect = "c/c11";
  r = resolve(request({c11}), by_dialect);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->packages.at("foo").dialect, "c/c11");
}

// app 2.0.0 accepts every lib, and the top version 1.0.0 exists in two dialects. That ambiguity
// only rules out this choice of app and does not end the search: app 1.0.0 asks for lib =0.5.0,
// which has a single variant.
TEST(Resolve, AmbiguityFailsTheLevelAndTheSearchBacktracks) {
  auto cat = catalogue({{"app", "2.0.0", {spec("lib", "*")}},
                        {"app", "1.0.0", {spec("lib", "=0.5.0")}},
                        {"lib", "1.0.0", {}, "c/c11"},
                        {"lib", "1.0.0", {}, "c/c17"},
                        {"lib", "0.5.0"}});
  auto r = resolve(request({spec("app", "*")}), cat);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(versions(*r), (std::map<std::string, std::string>{{"app", "1.0.0"}, {"lib", "0.5.0"}}));
}

TEST(Resolve, CandidateOrder) {
  // Without a source first; then higher precedence; then version text; dialect; encoding absent
  // first; target absent first; storage id.
  PackageCandidate hosted = Cand{"foo", "9.0.0"}.make();
  hosted.source = "https://hub";
  RemoteCatalogue cat;
  cat["foo"] = {hosted, Cand{"foo", "1.0.0"}.make()};
  // 1.0.0 wins although it is listed second and is far lower, because the source is compared
  // before the version.
  EXPECT_EQ(resolve(request({spec("foo", "*")}), cat)->packages.at("foo").version.to_string(), "1.0.0");

  cat["foo"] = {Cand{"foo", "1.0.0", {}, "c/c17", "t", "s"}.make(), Cand{"foo", "1.0.0", {}, "c/c17", "t", "s", "zstd"}.make()};
  // Same version, dialect and target: ambiguity keys differ in encoding.
  EXPECT_FALSE(resolve(request({spec("foo", "*")}), cat));
}

TEST(Resolve, LockPreferenceAndFrozenMode) {
  auto cat = catalogue({{"app", "1.0.0", {spec("lib", "^1")}}, {"lib", "1.1.0"}, {"lib", "1.0.0"}});
  // Index 1 is lib 1.0.0, the older one. Locking the highest version would prove nothing, since it
  // would be chosen anyway.
  const PackageCandidate& old_lib = cat.at("lib")[1];
  LockedSelection lock{old_lib.name, old_lib.dialect, old_lib.storage_id, old_lib.capsule_sha256,
                       old_lib.encoding, old_lib.target, std::nullopt, old_lib.version};

  auto req = request({spec("app", "*")});
  req.locked["lib"] = lock;
  EXPECT_EQ(resolve(req, cat)->packages.at("lib").version.to_string(), "1.0.0");  // the lock is preferred

  // A name in the update set loses its lock preference, so the highest matching version is chosen
  // again.
  req.update.insert("lib");
  EXPECT_EQ(resolve(req, cat)->packages.at("lib").version.to_string(), "1.1.0");  // it may move

  auto frozen = request({spec("app", "*")});
  // When updates are not allowed, every package in the graph needs a matching lock. lib has one
  // but app does not, and app is decided first.
  frozen.allow_updates = false;
  frozen.locked["lib"] = lock;
  EXPECT_EQ(error_of(frozen, cat), "locked package app is unavailable or no longer matches its requirements");

  const PackageCandidate& app = cat.at("app")[0];
  frozen.locked["app"] = LockedSelection{app.name, app.dialect, app.storage_id, app.capsule_sha256,
                                         app.encoding, app.target, std::nullopt, app.version};
  auto r = resolve(frozen, cat);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->packages.at("lib").version.to_string(), "1.0.0");

  // app and lib still resolve, so the surplus locks alone cause the error. The entry under "old"
  // is a copy whose name is "gone", yet the message says "gone, old": the map keys are what gets
  // reported.
  frozen.locked["gone"] = lock;
  frozen.locked["gone"].name = "gone";
  frozen.locked["old"] = frozen.locked["gone"];
  EXPECT_EQ(error_of(frozen, cat), "frozen lock contains packages outside the resolved graph: gone, old");
}

TEST(Resolve, LockedTopVariantSkipsTheAmbiguityCheck) {
  auto cat = catalogue({{"foo", "1.0.0", {}, "c/c11"}, {"foo", "1.0.0", {}, "c/c17"}});
  const PackageCandidate& c17 = cat.at("foo")[1];
  auto req = request({spec("foo", "*")});
  // The lock picks c/c17, which sorts after c/c11. Without it the two dialects tie and the request
  // fails, as the update at the end shows.
  req.locked["foo"] = LockedSelection{c17.name, c17.dialect, c17.storage_id, c17.capsule_sha256,
                                      c17.encoding, c17.target, std::nullopt, c17.version};
  auto r = resolve(req, cat);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->packages.at("foo").dialect, "c/c17");
  req.update.insert("foo");
  EXPECT_FALSE(resolve(req, cat));
}

// The message starts and ends at the package that repeats. In the second case the root a leads
// into the loop but is not part of it, so it is left out.
TEST(Resolve, Cycles) {
  EXPECT_EQ(error_of(request({spec("a", "*")}), catalogue({{"a", "1.0.0", {spec("b", "*")}}, {"b", "1.0.0", {spec("a", "*")}}})),
            "dependency cycle: a -> b -> a");
  EXPECT_EQ(error_of(request({spec("a", "*")}), catalogue({{"a", "1.0.0", {spec("b", "*")}},
                                                            {"b", "1.0.0", {spec("c", "*")}},
                                                            {"c", "1.0.0", {spec("b", "*")}}})),
            "dependency cycle: b -> c -> b");
  EXPECT_EQ(error_of(request({spec("s", "*")}), catalogue({{"s", "1.0.0", {spec("s", "*")}}})),
            "dependency cycle: s -> s");
  // A diamond is not a cycle.
  EXPECT_TRUE(resolve(request({spec("a", "*")}), catalogue({{"a", "1.0.0", {spec("b", "*"), spec("c", "*")}},
                                                             {"b", "1.0.0", {spec("d", "*")}},
                                                             {"c", "1.0.0", {spec("d", "*")}},
                                                             {"d", "1.0.0"}})));
}

// x cannot be both =2.0.0 and =1.0.0, so the request must fail. The roots are given as a, then B,
// so the order in the message cannot come from the request.
TEST(Resolve, NamesAreOrderedByBytes) {
  // "B" (0x42) sorts before "a" (0x61); the earlier name is decided first and reported first.
  auto cat = catalogue({{"a", "1.0.0", {spec("x", "=1.0.0")}}, {"B", "1.0.0", {spec("x", "=2.0.0")}}, {"x", "1.0.0"}, {"x", "2.0.0"}});
  EXPECT_EQ(error_of(request({spec("a", "*"), spec("B", "*")}), cat),
            "cannot resolve x: B 1.0.0 requires x =2.0.0; a 1.0.0 requires x =1.0.0");
}

}  // namespace
