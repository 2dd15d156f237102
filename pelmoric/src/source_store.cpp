/*
 * Gives source ids and source store errors their readable form, with the error messages built on
 * the display of the id or of the underlying access error.
 */
#include "pelmoric/source_store.hpp"

#include <fmt/format.h>

#include "platform/support/hex.hpp"

namespace pelmoric::source_store {

// Two hexadecimal digits per byte, so a byte 0x0A contributes two characters.
std::string PlaceId::display() const { return platform::hex::encode(bytes); }

std::string SourceStoreError::display() const {
  using E = SourceStoreError;
  return std::visit(
      [](const auto& e) -> std::string {
        using F = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<F, E::MissingSource>) {
          return fmt::format("source {} is not in the store", e.id.display());
        } else if constexpr (std::is_same_v<F, E::IdentityMismatch>) {
          return fmt::format("stored bytes for source {} do not match their identity", e.id.display());
        } else {
          // Keeps the chain exhaustive: a further alternative fails to compile until it has a
          // branch.
          static_assert(std::is_same_v<F, E::Access>);
          return fmt::format("failed to access {}: {}", e.path, e.error.display());
        }
      },
      form);
}

}  // namespace pelmoric::source_store
