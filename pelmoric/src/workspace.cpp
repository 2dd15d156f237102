/*
 * Words the errors met while reading, parsing, snapshotting, encoding and writing a workspace.
 * Branches that wrap a lower-level error put the workspace step, and the path where there is one,
 * in front of that error's own text.
 */
#include "pelmoric/workspace.hpp"

#include <fmt/format.h>

namespace pelmoric::workspace {

std::string WorkspaceError::display() const {
  using E = WorkspaceError;
  return std::visit(
      [](const auto& e) -> std::string {
        using F = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<F, E::ReadInput>) {
          return fmt::format("failed to read workspace input {}: {}", e.path, e.error.display());
        } else if constexpr (std::is_same_v<F, E::ParseManifest>) {
          // Here and for EncodeManifest the error goes to fmt as it is, without display(), so its
          // type has to be one that fmt can format.
          return fmt::format("failed to parse workspace manifest {}: {}", e.path, e.error);
        } else if constexpr (std::is_same_v<F, E::ParseNpmMember>) {
          return fmt::format("failed to parse npm member {}: {}", e.path, e.error.display());
        } else if constexpr (std::is_same_v<F, E::InvalidHybrid>) {
          return fmt::format("invalid hybrid workspace: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::SnapshotRace>) {
          return fmt::format("workspace changed while its snapshot was being acquired: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::EncodeState>) {
          return fmt::format("failed to encode workspace state: {}", e.error.display());
        } else if constexpr (std::is_same_v<F, E::EncodeManifest>) {
          return fmt::format("failed to encode workspace manifest: {}", e.error);
        } else if constexpr (std::is_same_v<F, E::WriteManifest>) {
          return fmt::format("failed to write workspace manifest {}: {}", e.path, e.error.display());
        } else {
          // Two alternatives share this branch, and their inner message passes through without a
          // prefix. Any other unhandled type fails to compile.
          static_assert(std::is_same_v<F, E::Manifest> || std::is_same_v<F, E::SourceStore>);
          return e.error.display();
        }
      },
      form);
}

}  // namespace pelmoric::workspace
