/*
 * Words the errors of the package universe, from lock mismatches and bad candidate indexes to
 * snapshots and installed files, and collects the names a dependency list mentions. The two
 * functions share no state.
 */
#include "pelmoric/universe.hpp"

#include <fmt/format.h>

#include "pelmoric/package_records.hpp"

namespace pelmoric::universe {

std::string UniverseError::display() const {
  using E = UniverseError;
  // The lambda spells out its std::string return type because some branches return literals and
  // others formatted strings, while std::visit needs the same type from every alternative.
  return std::visit(
      [](const auto& e) -> std::string {
        using F = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<F, E::MissingValidated>) {
          return fmt::format("missing validated Capsule for locked package {}", e.package);
        } else if constexpr (std::is_same_v<F, E::ValidatedOutsideLock>) {
          return fmt::format("validated Capsule supplied for package outside the lock: {}", e.package);
        } else if constexpr (std::is_same_v<F, E::ValidatedMismatch>) {
          return fmt::format("validated Capsule does not match locked package {}", e.package);
        } else if constexpr (std::is_same_v<F, E::InvalidIndexIdentifier>) {
          return "candidate index identifier is invalid";
        } else if constexpr (std::is_same_v<F, E::InvalidKey>) {
          return "candidate key is empty or too large";
        } else if constexpr (std::is_same_v<F, E::FileOutsideUniverse>) {
          return "candidate index refers to a file outside the universe";
        } else if constexpr (std::is_same_v<F, E::DuplicateObservation>) {
          return "candidate index contains a duplicate key/file observation";
        } else if constexpr (std::is_same_v<F, E::EncodeCanonical>) {
          return fmt::format("failed to encode canonical universe data: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::DecodeSnapshot>) {
          return fmt::format("failed to decode universe snapshot: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::InvalidSnapshot>) {
          return fmt::format("invalid universe snapshot: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::Access>) {
          return fmt::format("failed to access {}: {}", e.path, e.error.display());
        } else if constexpr (std::is_same_v<F, E::StaleFile>) {
          return fmt::format("installed file is stale or missing: {}", e.path);
        } else {
          // The last branch takes whatever is left, so the assertion pins it to one type. An
          // alternative added without a branch breaks the build here.
          static_assert(std::is_same_v<F, E::UnrecordedFile>);
          return fmt::format("installed package contains an unrecorded file: {}", e.path);
        }
      },
      form);
}

// The set sorts the names and drops repeats: dependencies named "b", "a", "b" give {"a", "b"}. The
// views borrow the characters of each dependency's name, so the result must not outlive the
// dependencies, nor be used after their names change.
std::set<std::string_view> dependency_names(std::span<const package::PackageDependency> dependencies) {
  std::set<std::string_view> names;
  for (const auto& dependency : dependencies) names.insert(dependency.name);
  return names;
}

}  // namespace pelmoric::universe
