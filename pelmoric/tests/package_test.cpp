/*
 * Checks the package value types without any hub: error texts, identity equality, the conversion
 * of a written dependency into a resolver spec, the assembly of a ValidatedPackage, and hex
 * output. An assembled package takes its identity from the header, its files, metadata and
 * dependencies from the body, and its capsule digest and size from the raw bytes. Dependency
 * errors pass through the resolver's own parser, so the expected text is built from that parser's
 * message.
 */
#include "pelmoric/package.hpp"

#include <gtest/gtest.h>

#include "pelmoric/npm_package.hpp"
#include "pelmoric/resolver.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "platform/support/digest.hpp"
#include "validated_package.hpp"

namespace {

using pelmoric::package::PackageDependency;
using pelmoric::package::PackageError;
using pelmoric::package::PackageIdentity;

// Most factories put a fixed prefix before the inner error's text. The two limits are 128 MiB for
// a capsule and 512 MiB for the expanded package, and changing either constant changes these
// strings. The argument of file_too_short is the size found, here 3. Error number 17 is EEXIST on
// Linux and macOS.
TEST(PackageError, DisplayTexts) {
  struct Case {
    PackageError error;
    const char* text;
  } cases[] = {
      {PackageError::capsule_too_large(), "Capsule exceeds the 134217728 byte limit"},
      {PackageError::invalid_capsule(capsule_lib::error::CapsuleError::file_too_short(3)),
       "invalid Capsule: file too short: expected at least 24 bytes, got 3"},
      {PackageError::invalid_header({"missing field `profile`"}), "invalid package header: missing field `profile`"},
      {PackageError::invalid_payload_wrapper({"trailing data at offset 5"}),
       "invalid package payload wrapper: trailing data at offset 5"},
      {PackageError::decompression("incomplete frame"), "package body decompression failed: incomplete frame"},
      {PackageError::body_too_large(), "expanded package exceeds the 536870912 byte limit"},
      {PackageError::invalid_body({"unsupported facet value: non-text map key"}),
       "invalid package body: unsupported facet value: non-text map key"},
      {PackageError::invalid("payload digest mismatch"), "invalid package: payload digest mismatch"},
      {PackageError::materialize("/tmp/x/bin/tool", platform::fs::IoError::from_errno(EEXIST)),
       "failed to materialize /tmp/x/bin/tool: File exists (os error 17)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(PackageIdentity, EqualityTellsAbsentFromEmpty) {
  const PackageIdentity base{"demo", "1.0.0", "native/cli", std::nullopt, std::nullopt};
  PackageIdentity empty_target = base;
  // An empty string is a present value, so it must not equal the nullopt in base. Treating the two
  // alike would merge packages with different identities.
  empty_target.target = "";
  PackageIdentity other_encoding = base;
  other_encoding.encoding = "utf-8";
  EXPECT_EQ(base, base);
  EXPECT_NE(base, empty_target);
  EXPECT_NE(base, other_encoding);
  // Compares two present, equal encodings, the case that the checks above do not reach.
  PackageIdentity same_encoding = other_encoding;
  EXPECT_EQ(same_encoding, other_encoding);
}

TEST(PackageDependency, DependencySpec) {
  // A bare full version is an exact pin here, not a caret range, and its build part "+build.5"
  // survives the conversion.
  const PackageDependency exact{"left-pad", "1.2.3+build.5", "native/cli", "utf-8", "aarch64-apple-darwin"};
  auto resolved = exact.dependency_spec();
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->name, "left-pad");
  EXPECT_TRUE(resolved->version.is_exact());
  EXPECT_EQ(resolved->version.to_string(), "1.2.3+build.5");
  EXPECT_EQ(resolved->dialect, "native/cli");
  EXPECT_EQ(resolved->encoding, "utf-8");
  EXPECT_EQ(resolved->target, "aarch64-apple-darwin");

  // An operator makes it a requirement, and absent fields stay absent instead of gaining defaults.
  const PackageDependency requirement{"left-pad", "^1.2", std::nullopt, std::nullopt, std::nullopt};
  resolved = requirement.dependency_spec();
  ASSERT_TRUE(resolved.has_value());
  EXPECT_FALSE(resolved->version.is_exact());
  EXPECT_EQ(resolved->version, pelmoric::resolver::VersionConstraint::parse("^1.2").value());
  EXPECT_EQ(resolved->dialect, std::nullopt);

  // The failure must name the dependency, since the parser's message alone would not tell which
  // entry is wrong.
  const PackageDependency broken{"left-pad", "one point two", std::nullopt, std::nullopt, std::nullopt};
  resolved = broken.dependency_spec();
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error().display(),
            "invalid package: dependency left-pad has invalid requirement: " +
                pelmoric::resolver::VersionConstraint::parse("one point two").error().display());
}

TEST(ValidatedPackage, MadeFromTheDocumentAndTheCapsule) {
  pelmoric::testing::PackageDescription description;
  description.target = "aarch64-apple-darwin";
  description.metadata.description = "A demo";
  // These entries go after the pelmoric.toml that a new description already holds, so bin/demo is
  // files[1]. The two flags are executable and symlink; for a link the content is its target text.
  description.files.push_back({"bin/demo", "#!/bin/sh\n", true, false});
  description.files.push_back({"bin/link", "demo", false, true});
  description.entrypoints = {{"demo", "bin/demo"}};
  description.dependencies = {{"left-pad", "^1", std::nullopt, std::nullopt, std::nullopt}};
  description.facets = {{"a.b", {"s", pelmoric::facets::FacetValue::boolean(true)}}};
  const auto capsule = pelmoric::testing::build_capsule(description);
  const auto body = pelmoric::testing::body_of(description);
  const auto header = pelmoric::testing::header_of(description, pelmoric::testing::payload_section({}));

  // 'p' is not a hex digit, so this value could not come from hashing. It shows that the payload
  // digest is taken as given, while the capsule digest is compared with one computed from the
  // bytes.
  const auto package = pelmoric::package::ValidatedPackageFactory::make(header, body, std::string(64, 'p'), capsule);
  EXPECT_EQ(package.identity(), header.identity());
  EXPECT_EQ(package.name(), "demo");
  EXPECT_EQ(package.version(), "1.0.0");
  EXPECT_EQ(package.target(), "aarch64-apple-darwin");
  EXPECT_EQ(package.metadata(), body.manifest.metadata());
  EXPECT_EQ(package.dependencies(), body.manifest.dependencies);
  EXPECT_EQ(package.facets(), description.facets);
  EXPECT_EQ(package.entrypoints(), description.entrypoints);
  const std::vector<pelmoric::package::PackageFile> files = {
      {"pelmoric.toml", platform::to_bytes(description.files[0].content), pelmoric::package::PackageFileKind::Regular, false},
      {"bin/demo", platform::to_bytes("#!/bin/sh\n"), pelmoric::package::PackageFileKind::Regular, true},
      {"bin/link", platform::to_bytes("demo"), pelmoric::package::PackageFileKind::Symlink, false},
  };
  EXPECT_EQ(package.files(), files);
  // "#!/bin/sh" is nine bytes and the newline makes ten.
  EXPECT_EQ(package.files()[1].size(), 10u);
  EXPECT_EQ(package.payload_sha256(), std::string(64, 'p'));
  EXPECT_EQ(package.capsule_sha256(), platform::digest::sha256_hex(capsule));
  EXPECT_EQ(package.capsule_size(), capsule.size());
}

TEST(NpmPackage, HexOfDigests) {
  // Zero bytes must print as two digits each, so 32 bytes give 64 characters with no leading zeros
  // lost.
  std::array<std::uint8_t, 32> digest{};
  EXPECT_EQ(pelmoric::npm_package::hex(digest), std::string(64, '0'));
  // 0xAB has its high bit set and needs letters: the output must be lower case and still two
  // digits per byte.
  digest.fill(0xAB);
  std::string ab;
  for (int i = 0; i < 32; ++i) ab += "ab";
  EXPECT_EQ(pelmoric::npm_package::hex(digest), ab);
}

}  // namespace
