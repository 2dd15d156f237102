#pragma once
// The records of a package document. A capsule's header section is one Header; its payload
// holds, compressed, one Body: the manifest (identity, presentation metadata, facets,
// entrypoints, dependencies) and the file inventory. Reading checks structure and kinds only;
// what the values must obey is checked by validation.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pelmoric/facets.hpp"
#include "pelmoric/records.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::resolver {
struct DependencySpec;
}

namespace pelmoric::package {

struct PackageError;

enum class PackageFileKind : std::uint8_t { Regular, Symlink };

// "regular" or "symlink".
std::string_view file_kind_name(PackageFileKind kind);

struct PackageIdentity {
  std::string name;
  std::string version;
  std::string dialect;
  std::optional<std::string> encoding;
  std::optional<std::string> target;

  // The texts byte-equal; each optional absent in both or present and byte-equal in both.
  friend bool operator==(const PackageIdentity&, const PackageIdentity&) = default;
};

struct PackageReadme {
  std::string path;
  std::string markdown;

  friend bool operator==(const PackageReadme&, const PackageReadme&) = default;
};

struct PackageMetadata {
  std::optional<std::string> description;
  std::vector<std::string> keywords;
  std::optional<PackageReadme> readme;
  std::optional<std::string> license;
  std::vector<std::string> license_files;

  friend bool operator==(const PackageMetadata&, const PackageMetadata&) = default;
};

struct PackageDependency {
  std::string name;
  std::string version;  // the requirement, as written
  std::optional<std::string> dialect;
  std::optional<std::string> encoding;
  std::optional<std::string> target;

  // The resolver's requirement: the version text as an exact version if it is one, else as a
  // requirement; Invalid "dependency {} has invalid requirement: {}" when it is neither.
  platform::Result<resolver::DependencySpec, PackageError> dependency_spec() const;

  friend bool operator==(const PackageDependency&, const PackageDependency&) = default;
};

struct FileEntry {
  std::string path;
  PackageFileKind kind = PackageFileKind::Regular;
  bool executable = false;
  std::uint64_t size = 0;
  std::string digest_algorithm;
  platform::Bytes digest;
  platform::Bytes content;  // a symlink's target text for a symlink

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct Manifest {
  std::string name;
  std::string version;
  std::string dialect;
  std::optional<std::string> encoding;
  std::optional<std::string> target;
  std::optional<std::string> description;
  std::vector<std::string> keywords;
  std::optional<PackageReadme> readme;
  std::optional<std::string> license;
  std::vector<std::string> license_files;
  facets::Facets facets;
  std::map<std::string, std::string> entrypoints;  // name to package path, ordered by name
  std::vector<PackageDependency> dependencies;

  PackageIdentity identity() const;
  PackageMetadata metadata() const;

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct Header {
  std::string profile;
  std::uint64_t profile_version = 0;
  std::string name;
  std::string version;
  std::string dialect;
  std::optional<std::string> encoding;
  std::optional<std::string> target;
  std::string payload_format;
  std::string payload_digest_algorithm;
  platform::Bytes payload_digest;

  PackageIdentity identity() const;

  friend bool operator==(const Header&, const Header&) = default;
};

struct Body {
  std::uint64_t schema = 0;
  Manifest manifest;
  std::vector<FileEntry> files;

  friend bool operator==(const Body&, const Body&) = default;
};

// The one line of text of a document that cannot be read: a fault of the CBOR bytes (with
// " at offset {}") or of a record's shape.
struct DecodeError {
  std::string text;

  const std::string& display() const { return text; }
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// Reading a body builds every item it holds, and small items take far more room in memory than
// in CBOR; the memory the read body may take is bounded by this, twice the largest body there
// can be, which leaves room for millions of dependencies. A body that needs more is refused as
// soon as it is known ("memory limit exceeded at offset {}").
inline constexpr std::uint64_t kBodyMemoryBudget = std::uint64_t{1} << 30;

// Exactly one item spanning the whole input, each with a fresh nesting budget of 128 levels.
platform::Result<Header, DecodeError> decode_header(platform::ByteView bytes);
platform::Result<Body, DecodeError> decode_body(platform::ByteView bytes);
// The payload section as one byte-holding item: a byte string, a text string or an array of
// integers 0 to 255, tags in front ignored.
platform::Result<platform::Bytes, DecodeError> decode_payload_wrapper(platform::ByteView bytes);
// The same bytes without a copy where the item holds them in one piece (a definite-length string):
// a view of `bytes`; otherwise they are gathered into `gathered` and the view shows them there.
platform::Result<platform::ByteView, DecodeError> payload_wrapper_view(platform::ByteView bytes,
                                                                       platform::Bytes& gathered);

// The canonical encodings that stored documents must equal byte for byte. Absent optional
// fields and empty lists and maps are left out (but `dependencies` is always written); a file
// map carries `kind` only in bodies of schema 4, 5 and 6.
platform::Bytes encode_header(const Header& header);
platform::Bytes encode_body(const Body& body);
// Whether the canonical encoding equals `bytes`, compared while it is produced, without building
// it: the same as encode_header(header) == bytes, or encode_body(body) == bytes.
bool encodes_to(const Header& header, platform::ByteView bytes);
bool encodes_to(const Body& body, platform::ByteView bytes);

}  // namespace pelmoric::package

namespace pelmoric::records {

template <>
struct Table<package::Header> {
  using R = package::Header;
  static constexpr std::string_view name = "Header";
  static constexpr auto fields = std::tuple(
      required("profile", &R::profile), required("profile_version", &R::profile_version), required("name", &R::name),
      required("version", &R::version), required("dialect", &R::dialect), optional("encoding", &R::encoding),
      optional("target", &R::target), required("payload_format", &R::payload_format),
      required("payload_digest_algorithm", &R::payload_digest_algorithm),
      required("payload_digest", &R::payload_digest));
};

template <>
struct Table<package::Body> {
  using R = package::Body;
  static constexpr std::string_view name = "Body";
  static constexpr auto fields =
      std::tuple(required("schema", &R::schema), required("manifest", &R::manifest), required("files", &R::files));
};

template <>
struct Table<package::Manifest> {
  using R = package::Manifest;
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = std::tuple(
      required("name", &R::name), required("version", &R::version), required("dialect", &R::dialect),
      optional("encoding", &R::encoding), optional("target", &R::target), defaulted("description", &R::description),
      defaulted("keywords", &R::keywords), defaulted("readme", &R::readme), defaulted("license", &R::license),
      defaulted("license_files", &R::license_files), defaulted("facets", &R::facets),
      defaulted("entrypoints", &R::entrypoints), required("dependencies", &R::dependencies));
};

template <>
struct Table<package::FileEntry> {
  using R = package::FileEntry;
  static constexpr std::string_view name = "FileEntry";
  static constexpr auto fields =
      std::tuple(required("path", &R::path), defaulted("kind", &R::kind), required("executable", &R::executable),
                 required("size", &R::size), required("digest_algorithm", &R::digest_algorithm),
                 required("digest", &R::digest), required("content", &R::content));
};

template <>
struct Table<package::PackageDependency> {
  using R = package::PackageDependency;
  static constexpr std::string_view name = "PackageDependency";
  static constexpr auto fields =
      std::tuple(required("name", &R::name), required("version", &R::version), defaulted("dialect", &R::dialect),
                 defaulted("encoding", &R::encoding), defaulted("target", &R::target));
};

template <>
struct Table<package::PackageReadme> {
  using R = package::PackageReadme;
  static constexpr std::string_view name = "PackageReadme";
  static constexpr auto fields = std::tuple(required("path", &R::path), required("markdown", &R::markdown));
};

template <>
struct Table<facets::PackageFacet> {
  using R = facets::PackageFacet;
  static constexpr std::string_view name = "PackageFacet";
  static constexpr auto fields = std::tuple(required("schema", &R::schema), required("value", &R::value));
};

// The identity and the metadata as groups of keys inside an enclosing record (no array form).
template <>
struct Table<package::PackageIdentity> {
  using R = package::PackageIdentity;
  static constexpr std::string_view name = "PackageIdentity";
  static constexpr auto fields =
      std::tuple(required("name", &R::name), required("version", &R::version), required("dialect", &R::dialect),
                 optional("encoding", &R::encoding), optional("target", &R::target));
};

template <>
struct Table<package::PackageMetadata> {
  using R = package::PackageMetadata;
  static constexpr std::string_view name = "PackageMetadata";
  static constexpr auto fields =
      std::tuple(defaulted("description", &R::description), defaulted("keywords", &R::keywords),
                 defaulted("readme", &R::readme), defaulted("license", &R::license),
                 defaulted("license_files", &R::license_files));
};

}  // namespace pelmoric::records
