#pragma once
// The error of a Pelmoric project's manifest.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "pelmoric/package.hpp"
#include "platform/support/fs.hpp"

namespace pelmoric::manifest {

struct ManifestError {
  struct Read {
    std::string path;
    platform::fs::IoError error;
  };
  struct Parse {
    std::string path;
    std::string error;  // the TOML reader's message
  };
  struct Invalid {
    std::string text;
  };
  struct Encode {
    std::string error;  // the TOML writer's message
  };
  struct Write {
    std::string path;
    platform::fs::IoError error;
  };
  struct AlreadyExists {
    std::string path;
  };
  struct Package {
    package::PackageError error;
  };

  using Form = std::variant<Read, Parse, Invalid, Encode, Write, AlreadyExists, Package>;
  Form form;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, ManifestError>)
  ManifestError(T value) : form(std::move(value)) {}  // NOLINT: every form converts

  std::string display() const;
};

}  // namespace pelmoric::manifest
