#pragma once
// The one way to make a ValidatedPackage, for capsule validation only: this header stands beside
// the library's sources, outside its public headers.
#include "pelmoric/package.hpp"

namespace pelmoric::package {

struct ValidatedPackageFactory {
  // The package of a capsule whose every check passed: the identity from the header; metadata,
  // dependencies, facets and entrypoints from the manifest; the files from the inventory, each
  // reduced to path, content, kind and executable flag; the SHA-256 and length of the capsule's
  // bytes.
  static ValidatedPackage make(const Header& header, Body body, std::string payload_sha256, platform::ByteView capsule);
  // The same with the capsule's SHA-256 (64 lower-case hex characters) and length already known.
  static ValidatedPackage make(const Header& header, Body body, std::string payload_sha256, std::string capsule_sha256,
                               std::uint64_t capsule_size);
};

}  // namespace pelmoric::package
