#pragma once
// Prepare: settles everything the user is asked about before anything is installed, and writes
// no file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer/core/context.hpp"
#include "installer/core/flow.hpp"
#include "platform/support/result.hpp"

namespace pelmoric_installer::core {

inline constexpr std::string_view kManagerPackage = "pelmoric";
inline constexpr std::string_view kPathMarker = "# Added by the Pelmoric installer";

platform::Result<Offer, std::string> prepare(const Options& options);
platform::Result<Offer, std::string> prepare(const Options& options, const Context& context);

// The per-user home: the option, else QUENMOSS_HOME/pelmoric, else the user's home directory
// joined with .quenmoss/pelmoric, else the relative .quenmoss/pelmoric. Neither created nor made
// absolute.
std::filesystem::path settle_home(const std::optional<std::filesystem::path>& option,
                                  const Environment& env);

// Nothing when the home `settle_home` gives is absolute; otherwise the refusal, naming what the
// user gave (--home, PELMORIC_HOME, QUENMOSS_HOME, HOME or USERPROFILE). Prepare refuses such a
// home before anything is written: a relative one would fill the working directory.
std::optional<std::string> home_fault(const std::optional<std::filesystem::path>& option, bool from_environment,
                                      const Environment& env);

// Nothing when the absolute `home` is a directory or could be made one; otherwise the refusal,
// naming the home and, when it is a parent that stands in the way, that parent. Prepare refuses
// such a home before it asks the hub anything.
std::optional<std::string> home_kind_fault(const std::filesystem::path& home);

// The first `<dir>/<name>` that is a regular file (links followed), for the directories of PATH
// in order. Empty and relative entries are skipped: a command found through them would depend on
// the working directory. So is an entry that is the directory `except` (compared as PATH entries
// are compared with the command directory).
std::optional<std::filesystem::path> find_on_path(std::string_view name, const Environment& env,
                                                  const std::optional<std::filesystem::path>& except = std::nullopt);

// Whether a regular file is at `path`, symbolic links followed.
bool regular_file(const std::filesystem::path& path);

// The shell profile file name for the SHELL value: ".zprofile", ".bash_profile" or ".profile".
std::string_view profile_name(const std::optional<std::string>& shell);

// What to do about PATH for the command directory `<home>/bin`.
PathPlan plan_path(const std::filesystem::path& home, const Environment& env);

}  // namespace pelmoric_installer::core
