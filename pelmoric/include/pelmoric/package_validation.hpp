#pragma once
// The one gate through which a package enters the system: the bytes of a capsule become a
// ValidatedPackage only when every check passes, in a fixed order that decides which error a
// faulty capsule gets. Pure functions of their input; safe to call from several threads.
#include <cstdint>

#include "pelmoric/package.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::package {

inline constexpr std::size_t kMaxFiles = 100000;

platform::Result<ValidatedPackage, PackageError> validate_capsule(platform::ByteView capsule);

// The header's name, version, dialect, encoding and target.
platform::Result<void, PackageError> validate_identity(const PackageIdentity& identity);

// The rules on a body read from a capsule whose header passed.
platform::Result<void, PackageError> validate_body(const Header& header, const Body& body);

}  // namespace pelmoric::package
