/*
 * Turns a failure in handling local packages into one line of text by visiting the variant held in
 * form. Errors from lower layers keep their own wording, while failures that arise here get a
 * sentence with the package, path or Capsule hash concerned.
 */
#include "pelmoric/local_packages.hpp"

#include <fmt/format.h>

namespace pelmoric::local_packages {

std::string LocalPackageError::display() const {
  using E = LocalPackageError;
  return std::visit(
      [](const auto& e) -> std::string {
        using F = std::decay_t<decltype(e)>;
        // The branches must be chosen at compile time, since the alternatives have different
        // members: e.error would not compile for NotInstalled.
        if constexpr (std::is_same_v<F, E::Client> || std::is_same_v<F, E::Package> ||
                             std::is_same_v<F, E::Resolve> || std::is_same_v<F, E::Lock> ||
                             std::is_same_v<F, E::Universe> || std::is_same_v<F, E::Cache> ||
                             std::is_same_v<F, E::CPackage>) {
          return e.error.display();
        } else if constexpr (std::is_same_v<F, E::OfflineCacheMissing>) {
          return fmt::format("offline cache does not contain Capsule {} for package {}", e.capsule_sha256, e.package);
        } else if constexpr (std::is_same_v<F, E::ClosureMissing>) {
          return fmt::format("verified closure does not contain resolved package {}", e.package);
        } else if constexpr (std::is_same_v<F, E::UnmanagedDirectory>) {
          return fmt::format("refusing to replace unmanaged packages directory {}", e.path);
        } else if constexpr (std::is_same_v<F, E::NotInstalled>) {
          return fmt::format("package {} is not installed", e.package);
        } else if constexpr (std::is_same_v<F, E::Modify>) {
          return fmt::format("failed to modify {}: {}", e.path, e.error.display());
        } else {
          // Keeps the list complete: an alternative added to the variant without a branch above
          // lands here and stops the build, instead of being worded as a marker failure.
          static_assert(std::is_same_v<F, E::EncodeMarker>);
          return fmt::format("failed to encode installation marker: {}", e.error.display());
        }
      },
      form);
}

}  // namespace pelmoric::local_packages
