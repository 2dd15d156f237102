/*
 * Words manifest failures by visiting the variant in form. Reading, parsing and writing failures
 * name the path, while invalid content and encoding failures carry just their reason.
 */
#include "pelmoric/manifest.hpp"

#include <fmt/format.h>

namespace pelmoric::manifest {

std::string ManifestError::display() const {
  using E = ManifestError;
  return std::visit(
      [](const auto& e) -> std::string {
        using F = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<F, E::Read>) {
          return fmt::format("failed to read {}: {}", e.path, e.error.display());
        } else if constexpr (std::is_same_v<F, E::Parse>) {
          return fmt::format("failed to parse {}: {}", e.path, e.error);
        } else if constexpr (std::is_same_v<F, E::Invalid>) {
          return fmt::format("invalid manifest: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::Encode>) {
          return fmt::format("failed to encode manifest: {}", e.error);
        } else if constexpr (std::is_same_v<F, E::Write>) {
          return fmt::format("failed to write {}: {}", e.path, e.error.display());
        } else if constexpr (std::is_same_v<F, E::AlreadyExists>) {
          return fmt::format("manifest already exists at {}", e.path);
        } else {
          // The last alternative is asserted, so adding one to the variant without a branch breaks
          // the build. A package error passes through without a prefix, as its own display already
          // says what failed.
          static_assert(std::is_same_v<F, E::Package>);
          return e.error.display();
        }
      },
      form);
}

}  // namespace pelmoric::manifest
