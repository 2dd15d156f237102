/*
 * Words lock file failures for the user by visiting the variant in form. File failures name the
 * path; failures on data in memory have none to name, so the same parse problem reads differently
 * depending on where the text came from.
 */
#include "pelmoric/lockfile.hpp"

#include <fmt/format.h>

namespace pelmoric::lockfile {

std::string LockError::display() const {
  using E = LockError;
  return std::visit(
      [](const auto& e) -> std::string {
        using F = std::decay_t<decltype(e)>;
        // The one case that advises as well as reports: a missing lock often means the command was
        // run outside a project, so the text names commands to try instead.
        if constexpr (std::is_same_v<F, E::NotFound>) {
          return fmt::format(
              "no lock file at {}: this command reads a Pelmoric project's lock, which `pelmoric sync` creates in "
              "the project's directory (to list installed apps, use `pelmoric installed`; a hub's packages, "
              "`pelmoric search`)",
              e.path);
        } else if constexpr (std::is_same_v<F, E::ReadFile>) {
          return fmt::format("failed to read lock file {}: {}", e.path, e.error.display());
        } else if constexpr (std::is_same_v<F, E::ParseFile>) {
          return fmt::format("failed to parse lock file {}: {}", e.path, e.error);
        } else if constexpr (std::is_same_v<F, E::ParseData>) {
          return fmt::format("failed to parse lock data: {}", e.error);
        } else if constexpr (std::is_same_v<F, E::Invalid>) {
          return fmt::format("invalid lock file: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::Encode>) {
          return fmt::format("failed to encode lock file: {}", e.error);
        } else {
          // A new alternative without its own branch fails to compile here.
          static_assert(std::is_same_v<F, E::WriteFile>);
          return fmt::format("failed to write lock file {}: {}", e.path, e.error.display());
        }
      },
      form);
}

}  // namespace pelmoric::lockfile
