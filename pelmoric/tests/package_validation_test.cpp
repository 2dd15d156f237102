/*
 * Tests validate_capsule from the outside: capsules are built in memory, handed in as bytes, and
 * the verdict or the returned package is compared with what went in. Valid input starts from a
 * PackageDescription that the builder encodes, while broken input is made lower down, by altering
 * a Header or Body, patching encoded CBOR bytes, or composing payload and container by hand. The
 * lower a test works, the more digests and checksums it has to make right itself, or an earlier
 * check answers in place of the one it aims at. Many expected messages are exact, so they also pin
 * which rule is reported first. The later tests cover size and memory limits, measuring peak
 * memory through getrusage and /proc.
 */
#include "pelmoric/package_validation.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include <functional>
#include <string>

#include "capsule/capsule.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "pelmoric/testing/raw_cbor.hpp"
#include "platform/support/digest.hpp"
#include "platform/support/hex.hpp"

namespace {

using namespace pelmoric::package;
using pelmoric::testing::FileDescription;
using pelmoric::testing::PackageDescription;
using pelmoric::testing::RawCbor;
namespace testing = pelmoric::testing;

// A dependency of a name and a requirement, with the optional fields given.
PackageDependency dependency(std::string name, std::string version, std::optional<std::string> dialect = std::nullopt,
                             std::optional<std::string> target = std::nullopt) {
  PackageDependency out;
  out.name = std::move(name);
  out.version = std::move(version);
  out.dialect = std::move(dialect);
  out.target = std::move(target);
  return out;
}

// Folds both results into one string, "ok" or the displayed error, so a table can hold accepted
// and refused inputs alike and a failed comparison prints the actual reason.
std::string outcome(platform::ByteView capsule) {
  auto validated = validate_capsule(capsule);
  return validated ? std::string("ok") : validated.error().display();
}

// Goes through build_capsule, which packs the description as given: wrong names, unsorted files
// and the like reach validate_capsule unrepaired.
std::string outcome(const PackageDescription& description) {
  return outcome(testing::build_capsule(description));
}

// A capsule around a header and a body of any content, the digests made right.
platform::Bytes capsule_of(const Header& header, const Body& body) {
  // Only the payload is digested anew. The size and digest recorded for a file inside the body
  // stay as the caller left them, which is what lets a test break one of them and still get past
  // the payload digest.
  return testing::assemble(header, encode_body(body));
}

// A package that uses the optional parts together: README, licenses, an executable, a symlink, an
// entrypoint, dependencies and a facet. The parts depend on each other, so the README text must
// equal the README.md content and the license files must be in the inventory. The content of a
// symlink entry is its target, read from the link's own directory: bin/alias holds "demo" and so
// leads to bin/demo.
PackageDescription full_package() {
  PackageDescription d;
  d.metadata.description = "A demo package";
  d.metadata.keywords = {"cli", "demo"};
  d.metadata.readme = PackageReadme{"README.md", "# Demo\n"};
  d.metadata.license = "MIT OR Apache-2.0";
  d.metadata.license_files = {"LICENSE-APACHE", "LICENSE-MIT"};
  d.files = {{"LICENSE-APACHE", "apache"},
             {"LICENSE-MIT", "mit"},
             {"README.md", "# Demo\n"},
             {"bin/demo", "#!/bin/sh\n", true},
             {"bin/alias", "demo", false, true},
             {"pelmoric.toml", "[package]\n"}};
  // Files must be sorted by path or the package is refused, and the list above has bin/demo ahead
  // of bin/alias. Comparison is by byte, so the uppercase names come before "bin/".
  std::sort(d.files.begin(), d.files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  d.entrypoints = {{"demo", "bin/demo"}};
  // These must be sorted by name as well; '@' (0x40) comes before 'l' (0x6C).
  d.dependencies = {dependency("@acme/base", "^1.2", "native/cli"), dependency("left-pad", "1.3.0")};
  pelmoric::facets::Facets facets;
  facets["example.tool"] = {"tool/config@1", pelmoric::facets::FacetValue::integer(3)};
  d.facets = facets;
  return d;
}

TEST(ValidateCapsule, AcceptsValidPackagesOfEveryProfile) {
  // Profile 2 is left out because validate_capsule does not support it;
  // ChecksTheBodyAgainstItsHeader expects its refusal.
  for (std::uint64_t profile : {1, 3, 4, 5, 6}) {
    PackageDescription d;
    d.profile = profile;
    EXPECT_EQ(outcome(d), "ok") << profile;
  }
  EXPECT_EQ(outcome(full_package()), "ok");
  PackageDescription c;
  // A c/ dialect brings in the check of pelmoric-c.toml, so this package needs a complete
  // descriptor whose header pattern finds include/x.h. The files are already in order: '-' (0x2D)
  // puts pelmoric-c.toml before pelmoric.toml ('.' is 0x2E).
  c.dialect = "c/c11";
  c.files = {{"include/x.h", "int x;"},
             {"pelmoric-c.toml", "schema = \"pelmoric/c-package@1\"\n[components.x]\nkind = \"header-only\"\n"
                                 "public_headers = [\"include/*.h\"]\ninclude_roots = [\"include\"]\n"},
             {"pelmoric.toml", "[package]\n"}};
  EXPECT_EQ(outcome(c), "ok");
}

TEST(ValidateCapsule, YieldsThePackageWithoutDigests) {
  const auto capsule = testing::build_capsule(full_package());
  auto package = validate_capsule(capsule);
  ASSERT_TRUE(package) << package.error().display();
  // Name, version and dialect are the builder's defaults, since full_package sets none of them,
  // and the two optional parts stay empty.
  EXPECT_EQ(package->identity(), (PackageIdentity{"demo", "1.0.0", "native/cli", std::nullopt, std::nullopt}));
  EXPECT_EQ(package->capsule_sha256(), platform::digest::sha256_hex(capsule));
  EXPECT_EQ(package->capsule_size(), capsule.size());
  // An assertion rather than an expectation, because the lines below index up to 4.
  ASSERT_EQ(package->files().size(), 6u);
  EXPECT_EQ(package->files()[0].path, "LICENSE-APACHE");
  EXPECT_EQ(package->files()[1].path, "LICENSE-MIT");
  EXPECT_EQ(package->files()[2].path, "README.md");
  // The symlink keeps its target as content and comes back as not executable. It stands at index
  // 3, before bin/demo, because of the sort in full_package.
  EXPECT_EQ(package->files()[3], (PackageFile{"bin/alias", platform::to_bytes("demo"), PackageFileKind::Symlink, false}));
  EXPECT_EQ(package->files()[4], (PackageFile{"bin/demo", platform::to_bytes("#!/bin/sh\n"), PackageFileKind::Regular, true}));
  EXPECT_EQ(package->entrypoints().at("demo"), "bin/demo");
  EXPECT_EQ(package->dependencies().size(), 2u);
  EXPECT_EQ(package->metadata().license, "MIT OR Apache-2.0");
  // The payload digest is the header's.
  auto parsed = capsule_lib::capsule::Capsule::parse(capsule);
  EXPECT_EQ(package->payload_sha256(), platform::hex::encode(decode_header(parsed->header)->payload_digest));
}

// Every case starts from the builder's default package, which is valid, and changes it so that the
// named rule is the one to answer. Where a change needs more entries to be plausible, they are
// added too, so that no other rule refuses first.
TEST(ValidateCapsule, RefusesByTheFirstBrokenRule) {
  const std::string invalid = "invalid package: ";
  // An empty message means that only a refusal is required. The two cases that use it, version and
  // dependency requirement, have the start of their messages checked after the loop.
  struct Case {
    const char* what;
    std::function<void(PackageDescription&)> change;
    std::string message;
  } cases[] = {
      {"name", [](auto& d) { d.name = "Demo"; },
       invalid + "unsafe package name \"Demo\": package component must begin with a lowercase ASCII letter and contain "
                 "only lowercase ASCII letters, digits, '.', '_' or '-'"},
      {"version", [](auto& d) { d.version = "1.0"; }, ""},
      {"dialect token", [](auto& d) { d.dialect = "native cli"; }, invalid + "invalid dialect"},
      {"dialect form", [](auto& d) { d.dialect = "native"; }, invalid + "dialect must use family/variant form"},
      {"encoding", [](auto& d) { d.encoding = ""; }, invalid + "invalid encoding"},
      {"target", [](auto& d) { d.target = "x y"; }, invalid + "invalid target"},
      {"description", [](auto& d) { d.metadata.description = ""; },
       invalid + "description must contain 1 to 512 bytes without control characters"},
      {"readme missing", [](auto& d) { d.metadata.readme = PackageReadme{"README.md", "# Demo\n"}; },
       invalid + "README is not in the package inventory"},
      {"readme text",
       [](auto& d) {
         // The packaged file says "# Demo" and the metadata "# Other", so the path is found and
         // only the text differs.
         d.metadata.readme = PackageReadme{"README.md", "# Other\n"};
         // Inserting at the front keeps the list sorted, as 'R' comes before the 'p' of
         // pelmoric.toml; otherwise the order rule would be broken as well.
         d.files.insert(d.files.begin(), FileDescription{"README.md", "# Demo\n"});
       },
       invalid + "README metadata does not match its packaged regular file"},
      {"readme symlink",
       [](auto& d) {
         // The metadata text equals the link's target, "docs.md", so comparing contents alone
         // would accept it. The refusal has to come from the entry not being a regular file.
         d.metadata.readme = PackageReadme{"README.md", "docs.md"};
         d.files.insert(d.files.begin(), FileDescription{"README.md", "docs.md", false, true});
       },
       invalid + "README metadata does not match its packaged regular file"},
      {"license file missing", [](auto& d) { d.metadata.license_files = {"LICENSE"}; },
       invalid + "license file LICENSE is not in the package inventory"},
      {"license file symlink",
       [](auto& d) {
         // The link leads to a file that exists, which leaves its kind as the only thing wrong
         // with the license entry.
         d.metadata.license_files = {"LICENSE"};
         d.files.insert(d.files.begin(), FileDescription{"LICENSE", "pelmoric.toml", false, true});
       },
       invalid + "license file LICENSE must be a regular file"},
      {"readme in profile 5",
       [](auto& d) {
         // The README is packaged and matches its metadata, so the same package would pass this
         // rule in profile 6; only the profile is at fault.
         d.profile = 5;
         d.metadata.readme = PackageReadme{"README.md", "# Demo\n"};
         d.files.insert(d.files.begin(), FileDescription{"README.md", "# Demo\n"});
       },
       invalid + "only package profile 6 may contain presentation metadata"},
      {"license in profile 4",
       [](auto& d) {
         d.profile = 4;
         d.metadata.license = "MIT";
       },
       invalid + "only package profile 6 may contain presentation metadata"},
      {"entrypoint in profile 4",
       [](auto& d) {
         // Points at a file that is in the inventory, so the entrypoint is not refused for a
         // missing target.
         d.profile = 4;
         d.entrypoints = {{"demo", "pelmoric.toml"}};
       },
       invalid + "only package profiles 5 and 6 may contain entrypoints"},
      {"facet in profile 1",
       [](auto& d) {
         d.profile = 1;
         d.facets["example.tool"] = {"tool/config@1", pelmoric::facets::FacetValue::null()};
       },
       invalid + "profile-1 package must not contain facets"},
      {"facet name", [](auto& d) { d.facets["example"] = {"tool/config@1", pelmoric::facets::FacetValue::null()}; },
       invalid + "facets: facet name \"example\" is not a lowercase dotted identifier with at least two segments"},
      {"dependency name", [](auto& d) { d.dependencies = {dependency("Left-pad", "1")}; },
       invalid + "unsafe package name \"Left-pad\": package component must begin with a lowercase ASCII letter and "
                 "contain only lowercase ASCII letters, digits, '.', '_' or '-'"},
      {"dependency requirement", [](auto& d) { d.dependencies = {dependency("left-pad", "^^1")}; }, ""},
      {"dependency dialect", [](auto& d) { d.dependencies = {dependency("left-pad", "1", "c c")}; },
       invalid + "invalid dependency dialect"},
      {"dependency target",
       [](auto& d) { d.dependencies = {dependency("left-pad", "1", std::nullopt, "")}; },
       invalid + "invalid dependency target"},
      {"dependency order", [](auto& d) { d.dependencies = {dependency("b", "1"), dependency("a", "1")}; },
       invalid + "dependencies must be uniquely sorted by name"},
      {"dependency twice", [](auto& d) { d.dependencies = {dependency("a", "1"), dependency("a", "2")}; },
       invalid + "dependencies must be uniquely sorted by name"},
      {"unsafe path", [](auto& d) { d.files.insert(d.files.begin(), FileDescription{"../x", "x"}); },
       invalid + "unsafe package path \"../x\""},
      {"files out of order", [](auto& d) { d.files = {{"pelmoric.toml", "x"}, {"a", "a"}}; },
       invalid + "files must be uniquely sorted by path"},
      {"file twice", [](auto& d) { d.files = {{"a", "a"}, {"a", "a"}, {"pelmoric.toml", "x"}}; },
       invalid + "files must be uniquely sorted by path"},
      {"executable symlink", [](auto& d) { d.files.insert(d.files.begin(), FileDescription{"link", "pelmoric.toml", true, true}); },
       invalid + "symlink link must not carry an executable mode"},
      {"no pelmoric.toml", [](auto& d) { d.files = {{"README.md", "x"}}; },
       invalid + "file inventory must contain pelmoric.toml"},
      {"entrypoint names collide",
       [](auto& d) {
         // Both names lead to the same executable, so nothing but their case tells them apart. The
         // message names the second of the two, the one found to collide.
         d.files.insert(d.files.begin(), FileDescription{"bin/tool", "x", true});
         d.entrypoints = {{"Tool", "bin/tool"}, {"tool", "bin/tool"}};
       },
       invalid + "invalid or case-colliding entrypoint name \"tool\""},
      {"link escapes", [](auto& d) { d.files.insert(d.files.begin(), FileDescription{"bin/up", "../../etc/passwd", false, true}); },
       invalid + "symlink bin/up escapes the package root"},
      {"link cycle",
       [](auto& d) {
         // a leads to b and b back to a. The cycle is reported for a, the first link in path
         // order.
         d.files.insert(d.files.begin(), {{"a", "b", false, true}, {"b", "a", false, true}});
       },
       invalid + "symlink a forms a cycle"},
      {"ancestor", [](auto& d) { d.files.insert(d.files.begin(), {{"a", "x"}, {"a/b", "y"}}); },
       invalid + "package entry \"a\" conflicts with descendant \"a/b\""},
      {"C/C++ descriptor",
       [](auto& d) {
         // The [components] table is present but empty: zero components, one below the minimum.
         // The message shows the descriptor's own error wrapped in the package's prefix.
         d.dialect = "c/c11";
         d.files.insert(d.files.begin(), {"pelmoric-c.toml", "schema = \"pelmoric/c-package@1\"\n[components]\n"});
       },
       invalid + "C/C++ descriptor: invalid C/C++ package: descriptor must contain 1 to 256 components"},
  };
  for (const auto& c : cases) {
    // A fresh description for each case, so changes do not add up from one case to the next.
    PackageDescription d;
    c.change(d);
    const auto message = outcome(d);
    if (c.message.empty()) {
      EXPECT_NE(message, "ok") << c.what;
    } else {
      EXPECT_EQ(message, c.message) << c.what;
    }
  }
  // rfind with position 0 returns 0 only if the text starts with the given prefix. The rest of the
  // message, which explains the version error itself, is left open.
  PackageDescription bad_version;
  bad_version.version = "1.0";
  EXPECT_EQ(outcome(bad_version).rfind(invalid + "invalid package version: ", 0), 0u);
  PackageDescription bad_requirement;
  bad_requirement.dependencies = {dependency("left-pad", "^^1")};
  EXPECT_EQ(outcome(bad_requirement).rfind(invalid + "dependency left-pad has invalid version requirement: ", 0), 0u);
}

// Header and body are made from one description and then altered separately, which a
// PackageDescription cannot express. capsule_of digests the altered body again, so the refusals
// come from comparing the two, or from the file records, and not from a payload digest mismatch.
TEST(ValidateCapsule, ChecksTheBodyAgainstItsHeader) {
  PackageDescription d;
  struct Case {
    const char* what;
    std::function<void(Header&, Body&)> change;
    std::string message;
  } cases[] = {
      {"schema differs", [](Header& h, Body& b) { h.profile_version = 4; b.schema = 3; },
       "invalid package: unsupported package-body schema 3"},
      {"unknown schema", [](Header& h, Body& b) { h.profile_version = 6; b.schema = 7; },
       "invalid package: unsupported package-body schema 7"},
      {"target only in header", [](Header& h, Body&) { h.target = "aarch64-apple-darwin"; },
       "invalid package: header and packaged-manifest identities differ"},
      {"size", [](Header&, Body& b) { b.files[0].size += 1; }, "invalid package: invalid size or digest for pelmoric.toml"},
      {"digest", [](Header&, Body& b) { b.files[0].digest[0] ^= 1; }, "invalid package: invalid size or digest for pelmoric.toml"},
      {"digest length", [](Header&, Body& b) { b.files[0].digest.pop_back(); }, "invalid package: invalid size or digest for pelmoric.toml"},
      {"algorithm", [](Header&, Body& b) { b.files[0].digest_algorithm = "sha1"; }, "invalid package: invalid size or digest for pelmoric.toml"},
      {"profile version 2", [](Header& h, Body&) { h.profile_version = 2; }, "invalid package: unsupported Pelmoric package profile"},
      {"profile name", [](Header& h, Body&) { h.profile = "pelmoric/pkg"; }, "invalid package: unsupported Pelmoric package profile"},
      {"payload format", [](Header& h, Body&) { h.payload_format = "pelmoric/package-body+cbor"; },
       "invalid package: unsupported Pelmoric package profile"},
      {"digest algorithm", [](Header& h, Body&) { h.payload_digest_algorithm = "SHA256"; },
       "invalid package: unsupported Pelmoric package profile"},
  };
  for (const auto& c : cases) {
    // The payload is still unknown here, so an empty one is given; assemble sets the digest once
    // the body is encoded.
    Header header = testing::header_of(d, {});
    Body body = testing::body_of(d);
    c.change(header, body);
    EXPECT_EQ(outcome(capsule_of(header, body)), c.message) << c.what;
  }
}

// Works from the container inward: Capsule version and encoding, CRC, header fields, payload
// digest, CBOR wrapper and zstd frame. Each layer has its own message prefix, which shows how far
// the reading got.
TEST(ValidateCapsule, RefusesContainersAndPayloadsItCannotRead) {
  PackageDescription d;
  const Header header = testing::header_of(d, {});
  const auto body = encode_body(testing::body_of(d));
  const auto section = testing::payload_section(body);
  Header digest_short = header;
  // One byte short of a SHA-256 digest. The length counts as part of the profile, so the answer is
  // an unsupported profile and not a mismatch.
  digest_short.payload_digest = platform::Bytes(31, 0);
  Header wrong_digest = header;
  // The right length this time, so the header is accepted and the comparison with the payload is
  // what fails.
  wrong_digest.payload_digest = platform::Bytes(32, 0);
  // Puts any CBOR payload under a header that carries its true digest, so the digest check passes
  // and the wrapper or the decompression has to give the verdict.
  const auto wrapped = [&](RawCbor payload) {
    Header h = header;
    const auto bytes = payload.take();
    const auto digest = platform::digest::sha256(bytes);
    h.payload_digest.assign(digest.begin(), digest.end());
    return testing::container(encode_header(h), bytes);
  };
  const auto frame = testing::zstd_compress(body);
  // Without its last 3 bytes the frame still starts correctly but ends early, so the decoder runs
  // out of input.
  platform::Bytes truncated(frame.begin(), frame.end() - 3);
  platform::Bytes garbage = platform::to_bytes("not zstd at all");
  struct Case {
    const char* what;
    platform::Bytes capsule;
    std::string message;
  } cases[] = {
      {"version 2", testing::container(encode_header(header), section, 2), "invalid package: expected Capsule version 1 with CBOR encoding"},
      {"ascii", testing::container(platform::to_bytes("a=1\n"), platform::to_bytes("x"), 1, 'A'),
       "invalid package: expected Capsule version 1 with CBOR encoding"},
      {"crc", [&] {
         auto c = testing::build_capsule(d);
         // The CRC covers everything from byte 24 to the end, so changing the last byte without
         // writing a new CRC is enough to break it.
         c.back() ^= 1;
         return c;
       }(),
       ""},
      {"header shape", testing::container(RawCbor().map(1).text("a").uint(1).take(), section),
       "invalid package header: unknown field `a`, expected one of `profile`, `profile_version`, `name`, `version`, "
       "`dialect`, `encoding`, `target`, `payload_format`, `payload_digest_algorithm`, `payload_digest`"},
      {"digest length", testing::container(encode_header(digest_short), section), "invalid package: unsupported Pelmoric package profile"},
      {"digest mismatch", testing::container(encode_header(wrong_digest), section), "invalid package: payload digest mismatch"},
      {"wrapper", wrapped(std::move(RawCbor().map(0))), "invalid package payload wrapper: invalid type: map, expected byte array"},
      {"empty content", wrapped(std::move(RawCbor().bytes(std::string_view()))),
       "package body decompression failed: incomplete frame"},
      {"truncated frame", wrapped(std::move(RawCbor().bytes(truncated))), "package body decompression failed: incomplete frame"},
      {"not zstd", wrapped(std::move(RawCbor().bytes(garbage))), "package body decompression failed: Unknown frame descriptor"},
      {"tagged wrapper in profile 6", wrapped(std::move(RawCbor().tag(24).tag(2).bytes(frame))), "ok"},
  };
  for (auto& c : cases) {
    const auto message = outcome(c.capsule);
    // Unlike in the tables above, an empty message still requires a prefix: the refusal must come
    // from reading the Capsule container.
    if (c.message.empty()) {
      EXPECT_EQ(message.rfind("invalid Capsule: ", 0), 0u) << c.what << ": " << message;
    } else {
      EXPECT_EQ(message, c.message) << c.what;
    }
  }
  // The wrapper may also be an array with one integer per byte. Profile 6 accepts this, as it does
  // the tagged wrapper above, because the canonical comparison covers the header and the body but
  // not the wrapper around the frame.
  RawCbor bytes_as_integers;
  bytes_as_integers.array(frame.size());
  for (auto b : frame) bytes_as_integers.uint(b);
  EXPECT_EQ(outcome(wrapped(std::move(bytes_as_integers))), "ok");
}

// Profile 1 accepts any readable encoding, whereas from profile 3 on the header and body must
// equal their canonical encoding byte for byte. The two halves break that once in the header and
// once in the body.
TEST(ValidateCapsule, ComparesProfilesThreeToSixWithTheCanonicalEncoding) {
  for (std::uint64_t profile : {1, 3}) {
    PackageDescription d;
    d.profile = profile;
    const Body body = testing::body_of(d);
    const auto payload = testing::payload_section(encode_body(body));
    // The real payload is needed here: the header is written by hand below and does not pass
    // through assemble, which would set the digest.
    Header h = testing::header_of(d, payload);
    // The header map with `name` written first instead of in canonical order.
    RawCbor header;
    // The map's head announces 8 entries, so exactly eight pairs must follow. encoding and target
    // are not set in this package and are left out.
    header.map(8).text("name").text(h.name).text("profile").text(h.profile).text("dialect").text(h.dialect);
    header.text("version").text(h.version).text("payload_digest").bytes(h.payload_digest);
    header.text("payload_format").text(h.payload_format).text("profile_version").uint(h.profile_version);
    header.text("payload_digest_algorithm").text(h.payload_digest_algorithm);
    EXPECT_EQ(outcome(testing::container(header.take(), payload)),
              profile == 1 ? "ok" : "invalid package: package header or body is not canonical CBOR");
  }
  // A body whose integer is written with a wider head than needed.
  PackageDescription d;
  Body body = testing::body_of(d);
  auto bytes = encode_body(body);
  const auto schema = std::search(bytes.begin(), bytes.end(), std::begin("schema") , std::end("schema") - 1);
  ASSERT_NE(schema, bytes.end());
  // Six letters after the start of "schema" lies its value, which is 6 for the default profile and
  // fits into the single byte 0x06.
  const auto at = schema + 6;
  ASSERT_EQ(*at, 0x06);
  *at = 0x18;
  // 0x18 says that the integer follows in the next byte, so 0x18 0x06 still reads as 6 but takes
  // two bytes where one is enough. The insertion invalidates the iterators, so it comes last.
  bytes.insert(at + 1, 0x06);
  EXPECT_EQ(outcome(testing::assemble(testing::header_of(d, {}), bytes)), "invalid package: package header or body is not canonical CBOR");
}

TEST(ValidateCapsule, RefusesSymlinksBeforeProfileFour) {
  // Bodies of schema 3 carry no file kinds in their canonical form: write the schema-4 form and
  // mark it schema 3, so the symlink is read and refused before the canonical comparison.
  for (std::uint64_t profile : {1, 3}) {
    PackageDescription d;
    d.profile = 4;
    d.files.insert(d.files.begin(), FileDescription{"link", "pelmoric.toml", false, true});
    auto bytes = encode_body(testing::body_of(d));
    // 0x66 is the head of a text of 6 bytes, followed by the letters and the value 4. The pattern
    // is 8 bytes long, which puts the value to overwrite at offset 7. Including head and value
    // keeps the search from stopping at the same letters elsewhere.
    const std::string_view key = "\x66schema\x04";
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(at, bytes.end());
    *(at + 7) = static_cast<std::uint8_t>(profile);
    // Set only after the body was encoded as profile 4. The header made below must name the
    // patched schema, or the difference between header and body would be reported instead of the
    // symlink.
    d.profile = profile;
    EXPECT_EQ(outcome(testing::assemble(testing::header_of(d, {}), bytes)),
              fmt::format("invalid package: package profile {} cannot contain a symlink entry", profile));
  }
}

TEST(ValidateCapsule, BoundsTheCapsuleSize) {
  // At exactly 134217728 bytes (128 MiB) the size is accepted and the zeros fail as a container.
  // With one byte more the size is refused first.
  platform::Bytes at_limit(kCapsuleSizeLimit, 0);
  EXPECT_EQ(outcome(at_limit), "invalid Capsule: invalid magic");
  at_limit.push_back(0);
  EXPECT_EQ(outcome(at_limit), "Capsule exceeds the 134217728 byte limit");
}

TEST(ValidateCapsule, CountsFilesAgainstTheLimit) {
  for (std::size_t count : {kMaxFiles, kMaxFiles + 1}) {
    PackageDescription d;
    d.files.clear();
    // Starting at 1 leaves room for pelmoric.toml, so the total is exactly count. Six padded
    // digits make text order equal numeric order up to 100000, the highest number used, and "f/"
    // comes before "pelmoric.toml", so the list is sorted without a sort.
    for (std::size_t i = 1; i < count; ++i) d.files.push_back({fmt::format("f/{:06}", i), ""});
    d.files.push_back({"pelmoric.toml", "x"});
    EXPECT_EQ(outcome(d), count == kMaxFiles ? "ok" : "invalid package: package contains more than 100000 files");
  }
}

// A capsule whose payload is `frames` zstd frames, each of one MiB of zeros.
platform::Bytes zero_frames(std::size_t frames) {
  // Compressed once and then repeated: zstd frames placed one after another decompress to their
  // joined contents, so a huge inflated size costs the test little time and memory.
  const auto frame = testing::zstd_compress(platform::Bytes(1 << 20, 0), 19);
  platform::Bytes content;
  for (std::size_t i = 0; i < frames; ++i) content.insert(content.end(), frame.begin(), frame.end());
  PackageDescription d;
  Header h = testing::header_of(d, {});
  // The digest is taken over the CBOR byte string, head included, since that is the payload
  // section as stored. It must match here so that the inflated size decides the verdict.
  const auto payload = RawCbor().bytes(content).take();
  const auto digest = platform::digest::sha256(payload);
  h.payload_digest.assign(digest.begin(), digest.end());
  return testing::container(encode_header(h), payload);
}

// The highest resident memory of the process so far, which Linux gives in KiB. It never falls, so
// a difference of two readings shows only growth beyond the earlier peak.
long peak_rss_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ValidateCapsule, StopsInflatingOneBytePastTheLimit) {
  // 512 frames of 1 MiB are exactly 536870912 bytes, which is still allowed. The body is then
  // read, and its first byte, 0x00, is the CBOR integer 0 named in the message. One frame more
  // crosses the limit.
  EXPECT_EQ(outcome(zero_frames(512)), "invalid package body: invalid type: integer `0`, expected struct Body");
  EXPECT_EQ(outcome(zero_frames(513)), "expanded package exceeds the 536870912 byte limit");
}

TEST(ValidateCapsule, RefusesADecompressionBombWithoutInflatingIt) {
  // 16 GiB of zeros in a capsule of about a megabyte: inflating stops at the limit, so the peak
  // stays far below the inflated size.
  const auto capsule = zero_frames(16384);
  // The bomb has to stay far below the 128 MiB capsule limit, or its size would be refused before
  // anything is inflated.
  ASSERT_LT(capsule.size(), 2u << 20);
  const long before = peak_rss_kib();
  EXPECT_EQ(outcome(capsule), "expanded package exceeds the 536870912 byte limit");
  // 2 << 20 KiB is 2 GiB: room for the 512 MiB allowed plus overhead, but an eighth of the 16 GiB
  // that full inflation would take.
  EXPECT_LT(peak_rss_kib() - before, 2L << 20);
}

// The peak of this process's resident memory in KiB since the last reset_peak_rss().
long peak_rss_since_reset_kib() {
  // Returns -1 if the file cannot be opened or has no VmHWM line.
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long peak = -1;
  while (std::fgets(line, sizeof line, status)) {
    // sscanf yields 1 only where the line starts with the label and a number follows; other lines
    // fail to match and the loop goes on.
    if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
  }
  std::fclose(status);
  return peak;
}

// Writing 5 to clear_refs makes Linux set the peak back to the current resident size. The text
// sits in the stdio buffer until fclose, so the file is closed before the new peak is read as the
// baseline. If the file cannot be opened, the old peak is returned unchanged.
long reset_peak_rss_kib() {
  FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (clear) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
  return peak_rss_since_reset_kib();
}

TEST(ValidateCapsule, InflatesLittleOfAPayloadWhoseDigestDoesNotMatch) {
  // Gigabytes of zeros under a header naming another payload. A small capsule's payload is not
  // inflated at all; a large one's is read beside its digest, but only to a few times its size.
  for (const std::size_t frames : {512, 4608}) {  // capsules of half a megabyte and of four and a half
    SCOPED_TRACE(frames);
    auto capsule = zero_frames(frames);
    const auto parsed = capsule_lib::capsule::Capsule::parse(capsule);
    ASSERT_TRUE(parsed);
    auto header = decode_header(parsed->header_raw);
    ASSERT_TRUE(header);
    // One bit of the stored digest changes while the payload stays as it was, so the payload would
    // inflate normally if it were not for the mismatch.
    header->payload_digest[0] ^= 1;
    // The new container is complete before the assignment replaces the old bytes, so parsed is
    // used only while the capsule it was read from still exists.
    capsule = testing::container(encode_header(*header), parsed->payload_raw);
    const long before = reset_peak_rss_kib();
    EXPECT_EQ(outcome(capsule), "invalid package: payload digest mismatch");
    // 64 << 10 KiB is 64 MiB, against 512 MiB and 4.5 GiB of zeros in the two payloads.
    EXPECT_LT(peak_rss_since_reset_kib() - before, 64L << 10);
  }
}

TEST(ValidateCapsule, ReadsABodyThatInflatesFarOnceItsDigestMatched) {
  // A capsule of four megabytes whose body is four and a half times that: more than is inflated
  // before the digest is known, so the body is read in full after it.
  PackageDescription d;
  // 4194304 + 16384 bytes that do not compress keep the capsule above 4 MiB. The 14 MiB of zeros
  // below add almost nothing to it but bring the body to about 18.9 million bytes.
  d.files.push_back({"data/noise.bin", testing::incompressible((1 << 22) + (1 << 14), 5)});
  d.files.push_back({"data/zeros.bin", std::string(14 << 20, '\0')});
  std::sort(d.files.begin(), d.files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  const auto capsule = testing::build_capsule(d);
  ASSERT_GT(capsule.size(), 4u << 20);
  auto package = validate_capsule(capsule);
  ASSERT_TRUE(package) << package.error().display();
  ASSERT_EQ(package->files().size(), 3u);
  EXPECT_EQ(package->files()[1].content, platform::to_bytes(d.files[1].content));
  // And a zero more in the body than its file's digest covers is still found.
  Body body = testing::body_of(d);
  ASSERT_EQ(body.files[1].path, "data/zeros.bin");
  // Only the content grows; the recorded size and digest still describe the file without the extra
  // zero. The payload digest is made right again, so the file's own record has to reveal it.
  body.files[1].content.push_back(0);
  EXPECT_EQ(outcome(capsule_of(testing::header_of(d, {}), body)), "invalid package: invalid size or digest for data/zeros.bin");
}

// A body whose one facet value is an array of `count` nulls.
platform::Bytes body_with_null_array(std::size_t count, PackageDescription& d) {
  // Changes the caller's description too, so a header made from it afterwards carries the same
  // profile as this body.
  d.profile = 3;
  Body body = testing::body_of(d);
  body.manifest.facets["a.b"] = {"s", pelmoric::facets::FacetValue::integer(0)};
  auto bytes = encode_body(body);
  // Replace the facet's value (the integer 0 after "value") by the array.
  const std::string_view key = "\x65value";
  // The key is the text head 0x65 (5 bytes) and the letters, 6 bytes in all, so the value starts
  // right behind it. Expectations are used because gtest's fatal assertions cannot stand in a
  // function that returns a value.
  const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
  EXPECT_NE(at, bytes.end());
  const auto value = at + static_cast<std::ptrdiff_t>(key.size());
  EXPECT_EQ(*value, 0x00);
  const auto head = RawCbor().array(count).take();
  platform::Bytes replaced(bytes.begin(), value);
  replaced.insert(replaced.end(), head.begin(), head.end());
  // 0xF6 is CBOR's null, one byte per element, so count copies fill the array that the head
  // announced. The next line skips the single byte of the old integer 0 and keeps the rest of the
  // body.
  replaced.insert(replaced.end(), count, 0xF6);
  replaced.insert(replaced.end(), value + 1, bytes.end());
  return replaced;
}

TEST(ValidateCapsule, RefusesBodiesTooLargeToReadInMemory) {
  // Ten million nulls in a facet value: a few kilobytes compressed, gigabytes once read. The
  // room for them is refused at the array's head, before any of them is read.
  PackageDescription d;
  // The body comes first because making it sets d to profile 3, which header_of then reads.
  const auto body = body_with_null_array(10'000'000, d);
  const auto capsule = testing::assemble(testing::header_of(d, {}), body);
  EXPECT_LT(capsule.size(), 4096u);
  // Six bytes for the key and five for the array's head: ten million does not fit into 16 bits, so
  // the head is one byte plus a 4-byte count. The expected offset is thus right after the head,
  // before the first null.
  const auto array_end = static_cast<std::size_t>(
      std::search(body.begin(), body.end(), "\x65value", "\x65value" + 6) - body.begin()) + 6 + 5;
  EXPECT_EQ(outcome(capsule), fmt::format("invalid package body: memory limit exceeded at offset {}", array_end));
  // Thousands are read, and the facet rules refuse them.
  PackageDescription small;
  EXPECT_EQ(outcome(testing::assemble(testing::header_of(small, {}), body_with_null_array(5000, small))),
            "invalid package: facets: facet \"a.b\" exceeds a structural limit: array is too large");
}

TEST(ValidateCapsule, AcceptsBodiesOfManySmallItems) {
  // A file of 4.2 million bytes given as an array of that many small integers (a form that
  // profile 1 keeps): millions of CBOR items in a valid package.
  PackageDescription d;
  d.profile = 1;
  std::string content(4'200'000, '\0');
  // Values 0 to 23 are the ones CBOR writes as a single byte equal to the value, so the same
  // content bytes can be read either as raw bytes or as integers.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 24);
  // data.bin goes in front of pelmoric.toml to keep the order. The old first entry is copied into
  // the new list before the assignment replaces it.
  d.files = {{"data.bin", content}, d.files.front()};
  auto bytes = encode_body(testing::body_of(d));
  // Bytes 0 to 23 are the CBOR integers 0 to 23: the byte string becomes an array by its head.
  const platform::Bytes head = {0x5A, 0x00, 0x40, 0x16, 0x40};
  // The head is a byte string with a 4-byte length, 0x00401640 = 4200000. Changing 0x5A to 0x9A
  // makes it an array with the same count, so no other byte has to move, and the file's recorded
  // size and digest stay right.
  const auto at = std::search(bytes.begin(), bytes.end(), head.begin(), head.end());
  ASSERT_NE(at, bytes.end());
  *at = 0x9A;
  auto package = validate_capsule(testing::assemble(testing::header_of(d, {}), bytes));
  ASSERT_TRUE(package) << package.error().display();
  EXPECT_EQ(package->files().front().content, platform::to_bytes(content));
}

TEST(ValidateCapsule, LargeCapsulesGetTheSameVerdicts) {
  // Large enough that the digests, the CRC and the canonical comparison run on threads of their
  // own, and the payload section is read where it stands in the capsule.
  PackageDescription d;
  for (int i = 0; i < 6; ++i) {
    // Six files of 1.5 MiB (3 << 19 bytes) plus 0 to 5 bytes come to just over 9 MiB. As they do
    // not compress, the capsule stays above the size asserted below.
    d.files.push_back({fmt::format("data/{}.bin", i), testing::incompressible((3 << 19) + i, 7 + i)});
  }
  std::sort(d.files.begin(), d.files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  const auto capsule = testing::build_capsule(d);
  ASSERT_GT(capsule.size(), 9u << 20);
  {
    auto package = validate_capsule(capsule);
    ASSERT_TRUE(package) << package.error().display();
    ASSERT_EQ(package->files().size(), d.files.size());
    for (std::size_t i = 0; i < d.files.size(); ++i) {
      EXPECT_EQ(package->files()[i].path, d.files[i].path);
      EXPECT_EQ(package->files()[i].content, platform::to_bytes(d.files[i].content)) << d.files[i].path;
    }
    EXPECT_EQ(package->capsule_sha256(), platform::digest::sha256_hex(capsule));
  }

  // One byte of one file's content changed, every digest and the CRC made right for it: the
  // file's own digest finds it.
  Body body = testing::body_of(d);
  // Makes sure that index 2 after sorting is the file named in the expected message.
  ASSERT_EQ(body.files[2].path, "data/2.bin");
  body.files[2].content.back() ^= 0x01;
  EXPECT_EQ(outcome(capsule_of(testing::header_of(d, {}), body)), "invalid package: invalid size or digest for data/2.bin");
  // The same body written with a wider head than needed is refused by the comparison.
  body = testing::body_of(d);
  auto bytes = encode_body(body);
  const auto schema = std::search(bytes.begin(), bytes.end(), std::begin("schema"), std::end("schema") - 1);
  ASSERT_NE(schema, bytes.end());
  const auto at = schema + 6;
  ASSERT_EQ(*at, 0x06);
  *at = 0x18;
  // As in the canonical encoding test: 0x18 0x06 has the same value as 0x06, so reading succeeds
  // and only the comparison can refuse it.
  bytes.insert(at + 1, 0x06);
  EXPECT_EQ(outcome(testing::assemble(testing::header_of(d, {}), bytes)),
            "invalid package: package header or body is not canonical CBOR");
  // A flipped payload byte with a correct CRC: the digest mismatch outranks whatever reading the
  // damaged payload found.
  auto damaged = capsule;
  // With more than 9 MiB of payload behind a small header, the middle of the capsule lies in the
  // payload.
  damaged[damaged.size() / 2] ^= 0x01;
  const auto crc = fmt::format("{:08X}", platform::digest::crc32(platform::ByteView(damaged).subspan(24)));
  // The CRC is stored as eight uppercase hex digits in bytes 16 to 23 and covers everything from
  // byte 24. It is computed after the flip, and the padding to eight digits fills the field
  // exactly.
  std::copy(crc.begin(), crc.end(), damaged.begin() + 16);
  EXPECT_EQ(outcome(damaged), "invalid package: payload digest mismatch");
}

TEST(ValidateCapsule, ABodyLargerThanTheAllocatorServesIsReadWhole) {
  // Inflated into a mapping of its own, which is given back as the contents are copied out of it:
  // every content, the last piece of each included, is what was packed.
  PackageDescription d;
  // None of the three sizes is a multiple of 4096; this one ends one byte into a page. The end of
  // each content therefore shares a page with what follows it, which is where giving memory back
  // too early would show.
  d.files.push_back({"data/a.bin", testing::incompressible((24 << 20) + 4097, 11)});
  d.files.push_back({"data/b.bin", testing::incompressible((9 << 20) + 1, 12)});
  d.files.push_back({"data/c.bin", testing::incompressible(70000, 13)});
  std::sort(d.files.begin(), d.files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  const auto capsule = testing::build_capsule(d);
  auto package = validate_capsule(capsule);
  ASSERT_TRUE(package) << package.error().display();
  ASSERT_EQ(package->files().size(), d.files.size());
  for (std::size_t i = 0; i < d.files.size(); ++i) {
    // Compared inside EXPECT_TRUE so that a failure names the path instead of printing the
    // contents.
    EXPECT_TRUE(package->files()[i].content == platform::to_bytes(d.files[i].content)) << d.files[i].path;
  }
}

TEST(ValidateCapsule, ReadsAWrapperGivenInChunks) {
  PackageDescription d;
  d.files.insert(d.files.begin(), {"data.bin", testing::incompressible(3000, 3)});
  const Body body = testing::body_of(d);
  const auto frame = testing::zstd_compress(encode_body(body));
  // The first chunk below takes 1000 bytes, so the frame has to be longer. The 3000 incompressible
  // bytes in data.bin see to that.
  ASSERT_GT(frame.size(), 1000u);
  // The frame in three chunks of an indefinite-length byte string, the last of them empty.
  RawCbor chunks;
  // 0x5F opens a byte string of unknown length. The chunks that follow are ordinary byte strings,
  // and end() closes the sequence; their joined contents are the frame.
  chunks.raw(platform::Bytes{0x5F});
  chunks.bytes(platform::ByteView(frame).first(1000));
  chunks.bytes(platform::ByteView(frame).subspan(1000));
  chunks.bytes(std::string_view());
  chunks.end();
  const auto section = chunks.take();
  // The header is made from the finished section because its digest covers the chunk heads too,
  // not just the frame.
  auto package = validate_capsule(testing::container(encode_header(testing::header_of(d, section)), section));
  ASSERT_TRUE(package) << package.error().display();
  EXPECT_EQ(package->files().front().content, platform::to_bytes(d.files.front().content));
}

}  // namespace
