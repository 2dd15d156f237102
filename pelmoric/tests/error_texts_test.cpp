// The texts of the error enumerations of the lock file, universe, manifest, workspace, source
// store, semantic query and local package modules: each form's words and argument order, and
// wrapping forms showing only the inner text.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "pelmoric/local_packages.hpp"
#include "pelmoric/lockfile.hpp"
#include "pelmoric/manifest.hpp"
#include "pelmoric/package_records.hpp"
#include "pelmoric/semantic_query.hpp"
#include "pelmoric/source_store.hpp"
#include "pelmoric/universe.hpp"
#include "pelmoric/workspace.hpp"

namespace {

using pelmoric::local_packages::LocalPackageError;
using pelmoric::lockfile::LockError;
using pelmoric::manifest::ManifestError;
using pelmoric::semantic_query::SemanticQueryError;
using pelmoric::source_store::PlaceId;
using pelmoric::source_store::SourceStoreError;
using pelmoric::universe::UniverseError;
using pelmoric::workspace::WorkspaceError;

// Error number 2 means that a file or directory doesn't exist. kIo is the text this value must
// show, so the two have to change together.
const platform::fs::IoError kNotFound = platform::fs::IoError::from_errno(2);
const std::string kIo = "No such file or directory (os error 2)";

// Rows give a single form, such as E::Invalid{"why"}, where an Error is stored, so each form must
// convert implicitly to its error type.
template <class Error>
struct Case {
  Error error;
  std::string text;
};

// Callers must name the error type, as in expect_texts<E>, because it can't be deduced from a
// braced list. The type needs a std::variant called Form and a display() method.
template <class Error>
void expect_texts(const std::vector<Case<Error>>& cases) {
  // Adding a form to an enumeration fails here until a row is added for it. Only the numbers are
  // compared, so each row must use a different form: LockError's seven rows stand for seven forms.
  // A mismatch doesn't stop the texts below from being checked.
  EXPECT_EQ(cases.size(), std::variant_size_v<typename Error::Form>);  // one case per form
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

// Sets only the two ends and leaves the bytes between them at zero, so a text made from it shows
// both the byte order and the padding.
PlaceId place(std::uint8_t first, std::uint8_t last) {
  PlaceId id;
  id.bytes.front() = first;
  id.bytes.back() = last;
  return id;
}

TEST(ErrorTexts, PlaceIdShowsTwoDigitsPerByte) {
  EXPECT_EQ(PlaceId{}.display(), std::string(64, '0'));
  // The byte 0x0a must keep its leading zero and come first: 2 digits, 60 zeros and 2 digits make
  // the 64 digits of 32 bytes.
  EXPECT_EQ(place(0x0a, 0xff).display(), "0a" + std::string(60, '0') + "ff");
}

TEST(ErrorTexts, LockFile) {
  using E = LockError;
  // Forms with a path show the path before the detail, so swapped arguments would change the text.
  // ParseFile and ParseData share the same detail and differ in whether a path is named.
  expect_texts<E>({
      {E::NotFound{"/p/pelmoric.lock"},
       "no lock file at /p/pelmoric.lock: this command reads a Pelmoric project's lock, which `pelmoric sync` "
       "creates in the project's directory (to list installed apps, use `pelmoric installed`; a hub's packages, "
       "`pelmoric search`)"},
      {E::ReadFile{"/l", kNotFound}, "failed to read lock file /l: " + kIo},
      {E::ParseFile{"/l", "bad key"}, "failed to parse lock file /l: bad key"},
      {E::ParseData{"bad key"}, "failed to parse lock data: bad key"},
      {E::Invalid{"why"}, "invalid lock file: why"},
      {E::Encode{"no"}, "failed to encode lock file: no"},
      {E::WriteFile{"/l", kNotFound}, "failed to write lock file /l: " + kIo},
  });
}

TEST(ErrorTexts, Universe) {
  using E = UniverseError;
  // Forms without arguments have fixed texts. The others place their one name, path or detail at
  // the end, except Access, which puts the system's error text after the path.
  expect_texts<E>({
      {E::MissingValidated{"a"}, "missing validated Capsule for locked package a"},
      {E::ValidatedOutsideLock{"a"}, "validated Capsule supplied for package outside the lock: a"},
      {E::ValidatedMismatch{"a"}, "validated Capsule does not match locked package a"},
      {E::InvalidIndexIdentifier{}, "candidate index identifier is invalid"},
      {E::InvalidKey{}, "candidate key is empty or too large"},
      {E::FileOutsideUniverse{}, "candidate index refers to a file outside the universe"},
      {E::DuplicateObservation{}, "candidate index contains a duplicate key/file observation"},
      {E::EncodeCanonical{"x"}, "failed to encode canonical universe data: x"},
      {E::DecodeSnapshot{"x"}, "failed to decode universe snapshot: x"},
      {E::InvalidSnapshot{"x"}, "invalid universe snapshot: x"},
      {E::Access{"/f", kNotFound}, "failed to access /f: " + kIo},
      {E::StaleFile{"/f"}, "installed file is stale or missing: /f"},
      {E::UnrecordedFile{"/f"}, "installed package contains an unrecorded file: /f"},
  });
}

TEST(ErrorTexts, ManifestWorkspaceAndSourceStore) {
  using M = ManifestError;
  // This error already shows itself as "invalid package: why". The Package row expects exactly
  // that, while the Invalid row puts "invalid manifest: " before its own detail.
  const auto package = pelmoric::package::PackageError::invalid("why");
  expect_texts<M>({
      {M::Read{"/m", kNotFound}, "failed to read /m: " + kIo},
      {M::Parse{"/m", "bad"}, "failed to parse /m: bad"},
      {M::Invalid{"why"}, "invalid manifest: why"},
      {M::Encode{"no"}, "failed to encode manifest: no"},
      {M::Write{"/m", kNotFound}, "failed to write /m: " + kIo},
      {M::AlreadyExists{"/m"}, "manifest already exists at /m"},
      {M::Package{package}, "invalid package: why"},
  });
  using S = SourceStoreError;
  // The expected id comes from display() itself, so these rows check only the words around it. The
  // digits are pinned by the PlaceId test above.
  const std::string id = place(0x0a, 1).display();
  expect_texts<S>({
      {S::MissingSource{place(0x0a, 1)}, "source " + id + " is not in the store"},
      {S::IdentityMismatch{place(0x0a, 1)}, "stored bytes for source " + id + " do not match their identity"},
      {S::Access{"/s", kNotFound}, "failed to access /s: " + kIo},
  });
  using W = WorkspaceError;
  const platform::json::JsonError json{"expected value", 2, 5};
  // The last two rows wrap an error from another enumeration in this file. Their texts equal those
  // expected from the inner errors above, with no mention of the workspace.
  expect_texts<W>({
      {W::ReadInput{"/w", kNotFound}, "failed to read workspace input /w: " + kIo},
      {W::ParseManifest{"/w", "bad"}, "failed to parse workspace manifest /w: bad"},
      {W::ParseNpmMember{"/w/package.json", json},
       "failed to parse npm member /w/package.json: expected value at line 2 column 5"},
      {W::InvalidHybrid{"why"}, "invalid hybrid workspace: why"},
      {W::SnapshotRace{"why"}, "workspace changed while its snapshot was being acquired: why"},
      {W::EncodeState{json}, "failed to encode workspace state: expected value at line 2 column 5"},
      {W::EncodeManifest{"no"}, "failed to encode workspace manifest: no"},
      {W::WriteManifest{"/w", kNotFound}, "failed to write workspace manifest /w: " + kIo},
      {W::Manifest{M::AlreadyExists{"/m"}}, "manifest already exists at /m"},
      {W::SourceStore{S::MissingSource{place(0x0a, 1)}}, "source " + id + " is not in the store"},
  });
}

TEST(ErrorTexts, SemanticQuery) {
  using E = SemanticQueryError;
  // The budget row uses the largest unsigned 64-bit number, so a stage passed through a signed or
  // narrower type would show a different value.
  expect_texts<E>({
      {E::InvalidRequest{"r"}, "semantic query request is invalid: r"},
      {E::InvalidVocabulary{"r"}, "semantic query vocabulary is invalid: r"},
      {E::UnsupportedOperation{"r"}, "semantic query operation is unsupported by this profile: r"},
      {E::EncodePlan{"t"}, "failed to encode semantic query plan: t"},
      {E::GenerationMismatch{"r"}, "semantic query is not bound to this exact graph generation: r"},
      {E::BudgetExhausted{18446744073709551615u},
       "semantic query aggregate budget was exhausted before stage 18446744073709551615"},
      {E::Cancelled{"t"}, "semantic query was cancelled: t"},
      {E::DamagedEvidence{"t"}, "semantic graph evidence is damaged: t"},
      {E::ServiceUnavailable{"t"}, "semantic graph service is unavailable: t"},
      {E::StoreRejected{"t"}, "Sennawick rejected semantic query execution: t"},
  });
}

TEST(ErrorTexts, LocalPackages) {
  using E = LocalPackageError;
  using pelmoric::package_client::PackageClientError;
  // The Resolve row compares against this object's own display(), so it checks that the wrapper
  // adds nothing and leaves the resolver's wording untested here.
  const pelmoric::resolver::ResolveError resolve{pelmoric::resolver::ResolveError::Kind::Cycle, "", "", "a -> a"};
  // Wrapping rows expect the inner text alone, while forms such as Modify add words and a path of
  // their own. The JSON error in the last row is given no line or column, and its text then ends
  // after the message.
  expect_texts<E>({
      {E::Client{PackageClientError::Cancelled{}}, "package acquisition was cancelled"},
      {E::Package{pelmoric::package::PackageError::invalid("why")}, "invalid package: why"},
      {E::Resolve{resolve}, resolve.display()},
      {E::Lock{LockError::Invalid{"why"}}, "invalid lock file: why"},
      {E::Universe{UniverseError::InvalidKey{}}, "candidate key is empty or too large"},
      {E::Cache{pelmoric::cache::CacheError::corrupt_objects(2)}, "Capsule cache verification found 2 corrupt object(s)"},
      {E::CPackage{pelmoric::c_package::CPackageError::of(pelmoric::c_package::CPackageError::Kind::DescriptorNotUtf8)},
       "C/C++ descriptor is not UTF-8"},
      {E::OfflineCacheMissing{"ab12", "demo"}, "offline cache does not contain Capsule ab12 for package demo"},
      {E::ClosureMissing{"demo"}, "verified closure does not contain resolved package demo"},
      {E::UnmanagedDirectory{"/p"}, "refusing to replace unmanaged packages directory /p"},
      {E::NotInstalled{"demo"}, "package demo is not installed"},
      {E::Modify{"/p", kNotFound}, "failed to modify /p: " + kIo},
      {E::EncodeMarker{platform::json::JsonError{"invalid UTF-8"}}, "failed to encode installation marker: invalid UTF-8"},
  });
}

// The names go in as b, a, b and come out as a, b: sorted, with the duplicate dropped.
TEST(ErrorTexts, DependencyNamesAreASortedSetOfViews) {
  std::vector<pelmoric::package::PackageDependency> dependencies(3);
  dependencies[0].name = "b";
  dependencies[1].name = "a";
  dependencies[2].name = "b";
  const auto names = pelmoric::universe::dependency_names(dependencies);
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), (std::vector<std::string_view>{"a", "b"}));
  // Comparing addresses shows that the result points into the dependency's own string and holds no
  // copy. The dependencies must therefore outlive the set, and their names must not change while
  // it is in use.
  EXPECT_EQ(names.begin()->data(), dependencies[1].name.data());
  EXPECT_TRUE(pelmoric::universe::dependency_names({}).empty());
}

}  // namespace
