#pragma once
// Capsules built from a small description, for tests and tools. The document is written with
// the system's own canonical encoders and compressed with zstd; nothing is validated, so a
// description that breaks a package rule gives a capsule that validation refuses. For bytes that
// no encoder writes, build the body or header with RawCbor and put it together with `assemble`
// and `container`.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pelmoric/facets.hpp"
#include "pelmoric/package_records.hpp"
#include "platform/support/bytes.hpp"

namespace pelmoric::testing {

struct FileDescription {
  std::string path;
  std::string content;  // a symlink's target text for a symlink
  bool executable = false;
  bool symlink = false;
};

// By default a valid profile-6 package "demo" 1.0.0 holding only pelmoric.toml.
struct PackageDescription {
  std::uint64_t profile = 6;  // the header's profile_version and the body's schema
  std::string name = "demo";
  std::string version = "1.0.0";
  std::string dialect = "native/cli";
  std::optional<std::string> encoding;
  std::optional<std::string> target;
  package::PackageMetadata metadata;
  // In inventory order (validation wants them sorted by path).
  std::vector<FileDescription> files = {{"pelmoric.toml", "[package]\nname = \"demo\"\nversion = \"1.0.0\"\n"}};
  std::map<std::string, std::string> entrypoints;
  // In manifest order (validation wants them sorted by name).
  std::vector<package::PackageDependency> dependencies;
  facets::Facets facets;
};

// The body: schema = profile, the manifest from the description, one file entry per file with
// its size, "sha256" and the content's SHA-256.
package::Body body_of(const PackageDescription& description);

// The header for a payload section: profile "pelmoric/package", the description's identity,
// payload format "pelmoric/package-body+cbor+zstd", "sha256" and the section's SHA-256.
package::Header header_of(const PackageDescription& description, platform::ByteView payload_section);

// The whole capsule of a description: version 1, encoding C.
platform::Bytes build_capsule(const PackageDescription& description);

// A capsule around body bytes of any form: the payload section of `body`, `header` with its
// payload digest set to that section's SHA-256 and encoded canonically, and the container.
platform::Bytes assemble(package::Header header, platform::ByteView body);

// The payload section: one canonical CBOR byte string holding zstd of `body`.
platform::Bytes payload_section(platform::ByteView body);

// The container: "CAPSULE", the version and header length as four and the CRC-32 of both
// sections as eight upper-case hexadecimal digits, the encoding letter, then the sections.
platform::Bytes container(platform::ByteView header, platform::ByteView payload, std::uint16_t version = 1,
                          char encoding = 'C');

// `size` bytes that do not compress (xorshift from `seed`), for contents as large in a capsule
// as on disk.
std::string incompressible(std::size_t size, std::uint64_t seed);

// One zstd frame of `bytes` at the given level.
platform::Bytes zstd_compress(platform::ByteView bytes, int level = 3);

// The inflated bytes of zstd frames, for checking what a builder wrote; aborts on bad input or
// beyond `limit` bytes.
platform::Bytes zstd_decompress(platform::ByteView frames, std::size_t limit = std::size_t{1} << 26);

}  // namespace pelmoric::testing
