/*
 * Gathers what the flow takes from the running process: environment variables, the package
 * library, the default hub, the executable's path, a clock and an interruption test. The result is
 * a plain snapshot passed to the flow, which can therefore be given another one.
 */
#include "installer/core/context.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "installer/core/interruption.hpp"
#include "installer/core/library.hpp"

namespace pelmoric_installer::core {

namespace {

// Keeps an unset variable (nothing) apart from an empty one (an empty string).
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace

Environment Environment::current() {
  return Environment{variable("HOME"), variable("USERPROFILE"), variable("QUENMOSS_HOME"),
                     variable("SHELL"), variable("PATH")};
}

std::optional<std::filesystem::path> Environment::user_home() const {
  // HOME decides whenever it is set, even if empty: with HOME empty and USERPROFILE set, the
  // result is still nothing.
  const std::optional<std::string>& chosen = home ? home : userprofile;
  if (!chosen || chosen->empty()) return std::nullopt;
  return std::filesystem::path(*chosen);
}

Context Context::current() {
  // The library and the context get the same test, so hub requests and the flow's own checks stop
  // on the same condition.
  auto interrupted = [] { return interruption() != 0; };
  return Context{Environment::current(), make_package_library(interrupted), std::string(default_hub_host()),
                 running_executable(), &system_seconds, interrupted};
}

std::int64_t system_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 counts as 0, so callers do not see a negative time.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace pelmoric_installer::core
