#pragma once
// A package that passed validation, and the one error of package decoding, validation and
// unpacking. Only validation makes a ValidatedPackage, so whatever installs or unpacks one works
// on a capsule that passed every check.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capsule/error.hpp"
#include "pelmoric/facets.hpp"
#include "pelmoric/package_records.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"

namespace pelmoric::package {

// No capsule is larger than this; no package body expands beyond the second.
inline constexpr std::uint64_t kCapsuleSizeLimit = 134217728;
inline constexpr std::uint64_t kExpandedSizeLimit = 536870912;

struct PackageError {
  enum class Kind {
    CapsuleTooLarge,        // "Capsule exceeds the {} byte limit"
    InvalidCapsule,         // "invalid Capsule: {}"
    InvalidHeader,          // "invalid package header: {}"
    InvalidPayloadWrapper,  // "invalid package payload wrapper: {}"
    Decompression,          // "package body decompression failed: {}"
    BodyTooLarge,           // "expanded package exceeds the {} byte limit"
    InvalidBody,            // "invalid package body: {}"
    Invalid,                // "invalid package: {}"
    Materialize,            // "failed to materialize {}: {}"
  };

  Kind kind = Kind::Invalid;
  capsule_lib::error::CapsuleError capsule;  // InvalidCapsule
  // InvalidHeader, InvalidPayloadWrapper, InvalidBody: the reader's text; Decompression: the
  // decoder's; Invalid: the reason.
  std::string text;
  std::string path;          // Materialize
  platform::fs::IoError io;  // Materialize

  std::string display() const;

  static PackageError capsule_too_large();
  static PackageError invalid_capsule(capsule_lib::error::CapsuleError error);
  static PackageError invalid_header(DecodeError error);
  static PackageError invalid_payload_wrapper(DecodeError error);
  static PackageError decompression(std::string text);
  static PackageError body_too_large();
  static PackageError invalid_body(DecodeError error);
  static PackageError invalid(std::string reason);
  static PackageError materialize(std::string path, platform::fs::IoError error);
};

// One unpackable file of a validated package.
struct PackageFile {
  std::string path;          // package-relative, "/"-separated
  // The file's bytes, or a symlink's target text; empty while its package leaves its contents
  // in its capsule file.
  platform::Bytes content;
  PackageFileKind kind = PackageFileKind::Regular;
  bool executable = false;

  // The declared size, which validation found equal to the content's.
  std::uint64_t size() const { return content.size(); }

  friend bool operator==(const PackageFile&, const PackageFile&) = default;
};

struct ValidatedPackageFactory;

class ValidatedPackage {
 public:
  const PackageIdentity& identity() const { return identity_; }
  const std::string& name() const { return identity_.name; }
  const std::string& version() const { return identity_.version; }
  const std::optional<std::string>& target() const { return identity_.target; }
  const PackageMetadata& metadata() const { return metadata_; }
  // In manifest order.
  const std::vector<PackageDependency>& dependencies() const { return dependencies_; }
  // One per regular file or symlink, in inventory order.
  const std::vector<PackageFile>& files() const { return files_; }
  const facets::Facets& facets() const { return facets_; }
  // Command name to the path of a package file.
  const std::map<std::string, std::string>& entrypoints() const { return entrypoints_; }
  // SHA-256 of the payload section and of the whole capsule, 64 lower-case hex characters.
  const std::string& payload_sha256() const { return payload_sha256_; }
  const std::string& capsule_sha256() const { return capsule_sha256_; }
  std::uint64_t capsule_size() const { return capsule_size_; }
  // The sum of the files' sizes.
  std::uint64_t expanded_size() const { return expanded_size_; }

  // Whether the files' contents are in memory. A package validated from a capsule file may leave
  // them there (leave_contents_in), so that a closure of many packages holds only their records.
  bool holds_contents() const { return !contents_file_; }
  // Drops the contents from memory; they are read again from `capsule_file`, which must hold the
  // capsule this package was validated from (its SHA-256 is checked when it is read).
  void leave_contents_in(std::filesystem::path capsule_file);
  // A copy of the package with its contents in memory, read again from its capsule file: the
  // file's SHA-256 must still be the capsule's, and its payload is inflated and the body read
  // once more, without the checks it already passed. For a package that holds its contents, a
  // plain copy.
  platform::Result<ValidatedPackage, PackageError> with_contents() const;

  // Writes the files below `directory`, which is created with its missing parents (0777 less the
  // umask): first the regular files in inventory order, each created exclusively with 0755 when
  // executable and 0644 otherwise (less the umask) and synced to storage, then the symlinks with
  // their targets exactly as stored. Everything below `directory` is reached from a descriptor
  // of it, never through a symlink found there, so nothing already in place redirects a write;
  // and as nothing is overwritten, a second unpacking into the same directory fails. A package
  // that left its contents in its capsule file reads them again first (with_contents).
  platform::Result<void, PackageError> unpack_into(const std::filesystem::path& directory) const;

 private:
  friend struct ValidatedPackageFactory;  // validation's way in
  ValidatedPackage() = default;

  PackageIdentity identity_;
  PackageMetadata metadata_;
  std::vector<PackageDependency> dependencies_;
  std::vector<PackageFile> files_;
  facets::Facets facets_;
  std::map<std::string, std::string> entrypoints_;
  std::string payload_sha256_;
  std::string capsule_sha256_;
  std::uint64_t capsule_size_ = 0;
  std::uint64_t expanded_size_ = 0;
  std::optional<std::filesystem::path> contents_file_;
};

}  // namespace pelmoric::package
