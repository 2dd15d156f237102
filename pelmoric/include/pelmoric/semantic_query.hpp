#pragma once
// The error of semantic queries over the package graph.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pelmoric::semantic_query {

struct SemanticQueryError {
  // `reason`: a constant phrase chosen where the error is raised; `text`: one built at run time.
  struct InvalidRequest {
    std::string reason;
  };
  struct InvalidVocabulary {
    std::string reason;
  };
  struct UnsupportedOperation {
    std::string reason;
  };
  struct EncodePlan {
    std::string text;
  };
  struct GenerationMismatch {
    std::string reason;
  };
  struct BudgetExhausted {
    std::uint64_t stage = 0;
  };
  struct Cancelled {
    std::string text;
  };
  struct DamagedEvidence {
    std::string text;
  };
  struct ServiceUnavailable {
    std::string text;
  };
  struct StoreRejected {
    std::string text;
  };

  using Form = std::variant<InvalidRequest, InvalidVocabulary, UnsupportedOperation, EncodePlan, GenerationMismatch,
                            BudgetExhausted, Cancelled, DamagedEvidence, ServiceUnavailable, StoreRejected>;
  Form form;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, SemanticQueryError>)
  SemanticQueryError(T value) : form(std::move(value)) {}  // NOLINT: every form converts

  std::string display() const;
};

}  // namespace pelmoric::semantic_query
