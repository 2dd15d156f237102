#pragma once
// The grammars of the names and paths a package document carries: package names (optionally
// scoped, "@scope/package"), tokens (dialects, encodings, targets) and package-relative paths.
// Every refusal is the free-text form of PackageError.
#include <optional>
#include <string>
#include <string_view>

#include "pelmoric/package.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::package {

struct PackageName {
  std::string full;                  // the whole name as given
  std::string package;               // the package component
  std::optional<std::string> scope;  // between '@' and '/' of a scoped name

  static platform::Result<PackageName, PackageError> parse(std::string_view text);
};

// 1 to 128 bytes, a lower-case ASCII letter first, then lower-case letters, digits, '.', '_'
// or '-'. `label` is "scope" or "package"; `full` is the name the message shows.
platform::Result<void, PackageError> validate_package_name_component(std::string_view component, std::string_view label,
                                                                     std::string_view full);
platform::Result<void, PackageError> validate_package_name(std::string_view name);

// Not empty; only ASCII letters, digits, '+', '-', '.', '/' and '_'. Refused as "invalid {label}".
platform::Result<void, PackageError> validate_token(std::string_view label, std::string_view token);

// Relative, "/"-separated, no empty, "." or ".." segment, no backslash or NUL, and no ':' as the
// second byte (no drive letter).
platform::Result<void, PackageError> validate_package_path(std::string_view path);

// The first three rules of a package path, refused as "{label} path must be normalized and
// package-relative".
platform::Result<void, PackageError> validate_metadata_path(std::string_view label, std::string_view path);

// Whether the path is relative and normalized: not empty, no leading '/', no backslash or NUL,
// and no empty, "." or ".." segment. Shared by the path rules of packages and descriptors.
bool is_normalized_relative_path(std::string_view path);

}  // namespace pelmoric::package
