/*
 * Builds the package value that the rest of the program works with, and the errors met on the way.
 * A decoded header and body go into ValidatedPackageFactory::make, which moves the body's parts
 * into a ValidatedPackage and adds hashes and sizes. The contents can later be dropped from memory
 * with leave_contents_in, which records the file that holds them. Errors come from the named
 * constructors of PackageError, which fill the fields that display() reads for that kind.
 */
#include "pelmoric/package.hpp"

#include <fmt/format.h>

#include "pelmoric/resolver.hpp"
#include "platform/support/digest.hpp"
#include "validated_package.hpp"

namespace pelmoric::package {

// Any kind other than Symlink is named "regular", so a new enumerator would silently get that name
// too.
std::string_view file_kind_name(PackageFileKind kind) {
  return kind == PackageFileKind::Symlink ? "symlink" : "regular";
}

PackageIdentity Manifest::identity() const {
  return PackageIdentity{name, version, dialect, encoding, target};
}

PackageMetadata Manifest::metadata() const {
  return PackageMetadata{description, keywords, readme, license, license_files};
}

PackageIdentity Header::identity() const {
  return PackageIdentity{name, version, dialect, encoding, target};
}

// The version text is parsed before anything is copied, so a bad requirement yields an error that
// names the dependency and no partial spec. The other fields are taken over unchecked.
platform::Result<resolver::DependencySpec, PackageError> PackageDependency::dependency_spec() const {
  auto constraint = resolver::VersionConstraint::parse(version);
  if (!constraint) {
    return platform::unexpected(
        PackageError::invalid(fmt::format("dependency {} has invalid requirement: {}", name, constraint.error().display())));
  }
  resolver::DependencySpec dependency;
  dependency.name = name;
  dependency.dialect = dialect;
  dependency.encoding = encoding;
  dependency.target = target;
  dependency.version = std::move(*constraint);
  return dependency;
}

// The kind decides which fields count: capsule for InvalidCapsule, path and io for Materialize,
// text for most others. The two size errors use neither and print the limit constants, so their
// wording follows a changed limit.
std::string PackageError::display() const {
  switch (kind) {
    case Kind::CapsuleTooLarge: return fmt::format("Capsule exceeds the {} byte limit", kCapsuleSizeLimit);
    case Kind::InvalidCapsule: return fmt::format("invalid Capsule: {}", capsule.display());
    case Kind::InvalidHeader: return fmt::format("invalid package header: {}", text);
    case Kind::InvalidPayloadWrapper: return fmt::format("invalid package payload wrapper: {}", text);
    case Kind::Decompression: return fmt::format("package body decompression failed: {}", text);
    case Kind::BodyTooLarge: return fmt::format("expanded package exceeds the {} byte limit", kExpandedSizeLimit);
    case Kind::InvalidBody: return fmt::format("invalid package body: {}", text);
    case Kind::Invalid: return fmt::format("invalid package: {}", text);
    case Kind::Materialize: return fmt::format("failed to materialize {}: {}", path, io.display());
  }
  return {};
}

namespace {

// Common start for the named constructors; fields not set here stay at their defaults, and callers
// add capsule, path or io where the kind needs them.
PackageError of(PackageError::Kind kind, std::string text = {}) {
  PackageError error;
  error.kind = kind;
  error.text = std::move(text);
  return error;
}

}  // namespace

PackageError PackageError::capsule_too_large() {
  return of(Kind::CapsuleTooLarge);
}

PackageError PackageError::invalid_capsule(capsule_lib::error::CapsuleError error) {
  PackageError out = of(Kind::InvalidCapsule);
  out.capsule = std::move(error);
  return out;
}

PackageError PackageError::invalid_header(DecodeError error) {
  return of(Kind::InvalidHeader, std::move(error.text));
}

PackageError PackageError::invalid_payload_wrapper(DecodeError error) {
  return of(Kind::InvalidPayloadWrapper, std::move(error.text));
}

PackageError PackageError::decompression(std::string text) {
  return of(Kind::Decompression, std::move(text));
}

PackageError PackageError::body_too_large() {
  return of(Kind::BodyTooLarge);
}

PackageError PackageError::invalid_body(DecodeError error) {
  return of(Kind::InvalidBody, std::move(error.text));
}

PackageError PackageError::invalid(std::string reason) {
  return of(Kind::Invalid, std::move(reason));
}

PackageError PackageError::materialize(std::string path, platform::fs::IoError error) {
  PackageError out = of(Kind::Materialize);
  out.path = std::move(path);
  out.io = std::move(error);
  return out;
}

// For callers holding the Capsule's bytes: its hash and size are computed from them. The overload
// below trusts the caller for both, so it can serve when the bytes are not at hand.
ValidatedPackage ValidatedPackageFactory::make(const Header& header, Body body, std::string payload_sha256,
                                               platform::ByteView capsule) {
  return make(header, std::move(body), std::move(payload_sha256), platform::digest::sha256_hex(capsule), capsule.size());
}

// Takes body by value and empties it: pass an rvalue to avoid copying the file contents. The
// identity comes from the header, while metadata, dependencies, facets and entrypoints come from
// the body's manifest.
ValidatedPackage ValidatedPackageFactory::make(const Header& header, Body body, std::string payload_sha256,
                                               std::string capsule_sha256, std::uint64_t capsule_size) {
  ValidatedPackage package;
  package.identity_ = header.identity();
  Manifest& manifest = body.manifest;
  package.metadata_ = PackageMetadata{std::move(manifest.description), std::move(manifest.keywords),
                                      std::move(manifest.readme), std::move(manifest.license),
                                      std::move(manifest.license_files)};
  package.dependencies_ = std::move(manifest.dependencies);
  package.facets_ = std::move(manifest.facets);
  package.entrypoints_ = std::move(manifest.entrypoints);
  package.files_.reserve(body.files.size());
  // The size is added up before the content is moved out, as a moved-from buffer no longer reports
  // it. Files of 10 and 25 bytes give an expanded size of 35.
  for (auto& entry : body.files) {
    package.expanded_size_ += entry.content.size();
    package.files_.push_back(PackageFile{std::move(entry.path), std::move(entry.content), entry.kind, entry.executable});
  }
  package.payload_sha256_ = std::move(payload_sha256);
  package.capsule_sha256_ = std::move(capsule_sha256);
  package.capsule_size_ = capsule_size;
  return package;
}

// Swapping with an empty temporary gives the memory back, which clear() would not promise. Paths,
// kinds and the expanded size remain, so afterwards an empty content does not mean an empty file;
// contents_file_ tells where the bytes are.
void ValidatedPackage::leave_contents_in(std::filesystem::path capsule_file) {
  for (auto& file : files_) platform::Bytes().swap(file.content);
  contents_file_ = std::move(capsule_file);
}

}  // namespace pelmoric::package
