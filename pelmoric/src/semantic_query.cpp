/*
 * Turns a semantic query error into one line of English. The error holds one of a closed set of
 * alternatives in `form`, and the visitor selects the branch for the held type at compile time,
 * adding the reason, text or stage that the alternative carries.
 */
#include "pelmoric/semantic_query.hpp"

#include <fmt/format.h>

namespace pelmoric::semantic_query {

std::string SemanticQueryError::display() const {
  using E = SemanticQueryError;
  return std::visit(
      [](const auto& e) -> std::string {
        using F = std::decay_t<decltype(e)>;
        // `F` is the alternative without const or reference. is_same_v compares exact types, so
        // without the decay no branch would match.
        if constexpr (std::is_same_v<F, E::InvalidRequest>) {
          return fmt::format("semantic query request is invalid: {}", e.reason);
        } else if constexpr (std::is_same_v<F, E::InvalidVocabulary>) {
          return fmt::format("semantic query vocabulary is invalid: {}", e.reason);
        } else if constexpr (std::is_same_v<F, E::UnsupportedOperation>) {
          return fmt::format("semantic query operation is unsupported by this profile: {}", e.reason);
        } else if constexpr (std::is_same_v<F, E::EncodePlan>) {
          return fmt::format("failed to encode semantic query plan: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::GenerationMismatch>) {
          return fmt::format("semantic query is not bound to this exact graph generation: {}", e.reason);
        } else if constexpr (std::is_same_v<F, E::BudgetExhausted>) {
          return fmt::format("semantic query aggregate budget was exhausted before stage {}", e.stage);
        } else if constexpr (std::is_same_v<F, E::Cancelled>) {
          return fmt::format("semantic query was cancelled: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::DamagedEvidence>) {
          return fmt::format("semantic graph evidence is damaged: {}", e.text);
        } else if constexpr (std::is_same_v<F, E::ServiceUnavailable>) {
          return fmt::format("semantic graph service is unavailable: {}", e.text);
        } else {
          // Instantiated only for a type that no branch above names. A new alternative without its
          // own branch therefore stops the build here instead of being reported as a store
          // rejection.
          static_assert(std::is_same_v<F, E::StoreRejected>);
          return fmt::format("Sennawick rejected semantic query execution: {}", e.text);
        }
      },
      form);
}

}  // namespace pelmoric::semantic_query
