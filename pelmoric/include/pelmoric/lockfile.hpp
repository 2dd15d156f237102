#pragma once
// The error of a Pelmoric project's lock file.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/support/fs.hpp"

namespace pelmoric::lockfile {

struct LockError {
  struct NotFound {
    std::string path;
  };
  struct ReadFile {
    std::string path;
    platform::fs::IoError error;
  };
  struct ParseFile {
    std::string path;
    std::string error;  // the TOML reader's message
  };
  struct ParseData {
    std::string error;  // the TOML reader's message
  };
  struct Invalid {
    std::string text;
  };
  struct Encode {
    std::string error;  // the TOML writer's message
  };
  struct WriteFile {
    std::string path;
    platform::fs::IoError error;
  };

  using Form = std::variant<NotFound, ReadFile, ParseFile, ParseData, Invalid, Encode, WriteFile>;
  Form form;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, LockError>)
  LockError(T value) : form(std::move(value)) {}  // NOLINT: every form converts

  std::string display() const;
};

}  // namespace pelmoric::lockfile
