/*
 * Accepts or rejects strings by fixed ASCII rules: package names, tokens and relative paths.
 * PackageName::parse splits a name and sends its parts through validate_package_name_component,
 * and validate_package_name runs the same parse but keeps only the verdict. Both path validators
 * build on is_normalized_relative_path. Failures come back as PackageError values, and calls share
 * no state.
 */
#include "pelmoric/package_names.hpp"

#include <fmt/format.h>

#include "platform/support/quote.hpp"

namespace pelmoric::package {

namespace {

using platform::unexpected;

// Quotes the whole name even when only one component is at fault.
unexpected<PackageError> unsafe_name(std::string_view full, std::string_view reason) {
  return unexpected(PackageError::invalid(fmt::format("unsafe package name {}: {}", platform::quoted(full), reason)));
}

// Plain range tests do not depend on the locale and are false for bytes above 0x7F, even where
// char is signed.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }

}  // namespace

platform::Result<void, PackageError> validate_package_name_component(std::string_view component, std::string_view label,
                                                                     std::string_view full) {
  // The empty test must come first, since component[0] is read last. With 128 bytes per component,
  // a scoped name can reach 1 + 128 + 1 + 128 = 258 bytes.
  bool ok = !component.empty() && component.size() <= 128 && is_lower(component[0]);
  for (char c : component) {
    if (!ok) break;
    ok = is_lower(c) || is_digit(c) || c == '.' || c == '_' || c == '-';
  }
  if (ok) return {};
  return unsafe_name(full, fmt::format("{} component must begin with a lowercase ASCII letter and contain only lowercase "
                                       "ASCII letters, digits, '.', '_' or '-'",
                                       label));
}

platform::Result<PackageName, PackageError> PackageName::parse(std::string_view text) {
  PackageName name;
  name.full = std::string(text);
  if (!text.empty() && text[0] == '@') {
    // For "@a/b" the slash is at 2, giving scope "a" and package "b". "@/b" gives an empty scope,
    // which the component check refuses.
    const auto slash = text.find('/', 1);
    if (slash == std::string_view::npos) return unsafe_name(text, "expected @scope/package for a scoped name");
    const auto scope = text.substr(1, slash - 1);
    const auto package = text.substr(slash + 1);
    if (package.find('/') != std::string_view::npos) {
      return unsafe_name(text, "a scoped name must contain exactly one separator");
    }
    if (auto ok = validate_package_name_component(scope, "scope", text); !ok) return unexpected(std::move(ok.error()));
    name.scope = std::string(scope);
    name.package = std::string(package);
  } else {
    if (text.find('/') != std::string_view::npos) return unsafe_name(text, "unscoped package names cannot contain separators");
    name.package = std::string(text);
  }
  // Both forms end here, so "@a/" and an empty text fail on their empty package.
  if (auto ok = validate_package_name_component(name.package, "package", text); !ok) {
    return unexpected(std::move(ok.error()));
  }
  return name;
}

platform::Result<void, PackageError> validate_package_name(std::string_view name) {
  auto parsed = PackageName::parse(name);
  if (!parsed) return unexpected(std::move(parsed.error()));
  return {};
}

platform::Result<void, PackageError> validate_token(std::string_view label, std::string_view token) {
  bool ok = !token.empty();
  for (char c : token) {
    if (!ok) break;
    // Wider than a name component: uppercase, '+' and '/' pass, and the first character has no
    // rule of its own.
    ok = is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '_';
  }
  if (ok) return {};
  return unexpected(PackageError::invalid(fmt::format("invalid {}", label)));
}

bool is_normalized_relative_path(std::string_view path) {
  if (path.empty() || path[0] == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // "a/b" checks "a", then "b", and returns true. For "a/" start becomes 2, the size of the path,
  // where substr is still valid and yields the empty segment that rejects it.
  for (;;) {
    const auto end = path.find('/', start);
    const auto segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

platform::Result<void, PackageError> validate_package_path(std::string_view path) {
  // A colon in second place, as in the drive prefix of "C:/x", is refused although the segments
  // are normal.
  if (is_normalized_relative_path(path) && !(path.size() >= 2 && path[1] == ':')) return {};
  return unexpected(PackageError::invalid(fmt::format("unsafe package path {}", platform::quoted(path))));
}

platform::Result<void, PackageError> validate_metadata_path(std::string_view label, std::string_view path) {
  if (is_normalized_relative_path(path)) return {};
  return unexpected(PackageError::invalid(fmt::format("{} path must be normalized and package-relative", label)));
}

}  // namespace pelmoric::package
