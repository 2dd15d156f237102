#pragma once
// What the flow reads of the process it runs in: the environment variables it looks at, the
// package library, the default hub, the path of the running executable, the clock and whether
// the process was interrupted. Tests build their own; the faces use `Context::current()`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelmoric_installer::core {

class PackageLibrary;

struct Environment {
  std::optional<std::string> home;           // HOME
  std::optional<std::string> userprofile;    // USERPROFILE
  std::optional<std::string> quenmoss_home;  // QUENMOSS_HOME
  std::optional<std::string> shell;          // SHELL
  std::optional<std::string> path;           // PATH

  static Environment current();

  // The user's home directory: HOME, or USERPROFILE when HOME is not set at all; only a
  // non-empty value counts (an empty HOME does not fall back to USERPROFILE).
  std::optional<std::filesystem::path> user_home() const;
};

struct Context {
  Environment env;
  std::shared_ptr<PackageLibrary> library;
  std::string default_hub;
  std::optional<std::filesystem::path> executable;  // absent when it cannot be found
  std::function<std::int64_t()> clock;             // whole seconds since 1970, 0 before it
  std::function<bool()> interrupted;               // the process was interrupted; empty: never

  // The process's environment, this build's package library and default hub, the running
  // executable, the system clock and the process's interruption (interruption.hpp).
  static Context current();

  bool was_interrupted() const { return interrupted && interrupted(); }
};

// The hub host used when neither the command line nor the label names one (a build setting).
std::string_view default_hub_host();

// The system clock in whole seconds since 1970-01-01 00:00:00 UTC; 0 for a clock before it.
std::int64_t system_seconds();

}  // namespace pelmoric_installer::core
