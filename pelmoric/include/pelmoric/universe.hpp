#pragma once
// The error of the resolved package universe: a locked set of packages with their validated
// capsules, candidate indexes, universe snapshots and installed-file records.
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/support/fs.hpp"

namespace pelmoric::package {
struct PackageDependency;
}

namespace pelmoric::universe {

struct UniverseError {
  struct MissingValidated {
    std::string package;
  };
  struct ValidatedOutsideLock {
    std::string package;
  };
  struct ValidatedMismatch {
    std::string package;
  };
  struct InvalidIndexIdentifier {};
  struct InvalidKey {};
  struct FileOutsideUniverse {};
  struct DuplicateObservation {};
  struct EncodeCanonical {
    std::string text;
  };
  struct DecodeSnapshot {
    std::string text;
  };
  struct InvalidSnapshot {
    std::string text;
  };
  struct Access {
    std::string path;
    platform::fs::IoError error;
  };
  struct StaleFile {
    std::string path;
  };
  struct UnrecordedFile {
    std::string path;
  };

  using Form = std::variant<MissingValidated, ValidatedOutsideLock, ValidatedMismatch, InvalidIndexIdentifier,
                            InvalidKey, FileOutsideUniverse, DuplicateObservation, EncodeCanonical, DecodeSnapshot,
                            InvalidSnapshot, Access, StaleFile, UnrecordedFile>;
  Form form;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, UniverseError>)
  UniverseError(T value) : form(std::move(value)) {}  // NOLINT: every form converts

  std::string display() const;
};

// The names of the dependencies, each once, in byte order; views of the dependencies' own texts.
std::set<std::string_view> dependency_names(std::span<const package::PackageDependency> dependencies);

}  // namespace pelmoric::universe
