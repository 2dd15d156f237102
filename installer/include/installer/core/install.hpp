#pragma once
// Install: carries out an accepted offer (the package manager first when planned, then the
// application unless it is current, the invitation's login, the PATH block) and reports each
// step as an event. Steps that finished before a failure stay done.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer/core/context.hpp"
#include "installer/core/flow.hpp"
#include "platform/support/result.hpp"

namespace pelmoric_installer::core {

using EventSink = std::function<void(Event)>;

platform::Result<Outcome, std::string> install(Offer offer, bool modify_path,
                                               const EventSink& on_event);
platform::Result<Outcome, std::string> install(Offer offer, bool modify_path,
                                               const EventSink& on_event, const Context& context);

// Moves a `pelmoric` in `<home>/bin` that the global install does not own into
// `<home>/replaced` (as "pelmoric", else "pelmoric-2", "pelmoric-3", ...).
platform::Result<void, std::string> set_aside_stray_pelmoric(const std::filesystem::path& home,
                                                             const EventSink& on_event,
                                                             const Context& context);

// Installs one verified closure rooted at `name` through the global install.
platform::Result<InstalledPackage, std::string> activate(
    VerifiedPackages& verified, const pelmoric::resolver::Resolution& resolution,
    std::string_view name, const std::filesystem::path& home);

// The three lines appended to a shell profile to put `dir` on PATH. The directory is written as
// "$HOME/…" when it lies under the user's home directory; `"`, `$`, backquote and `\` in it are
// escaped so that the shell runs no part of it. A directory holding a line break is refused.
platform::Result<std::string, std::string> path_block(const std::filesystem::path& dir,
                                                      const Environment& env);

// The package manager's own command, which the login runs: `<home>/bin/pelmoric` when the
// package "pelmoric" owns it, otherwise the first `pelmoric` on PATH outside `<home>/bin` (a
// `pelmoric` there that the package manager does not own is an application's command, which
// must never receive the enrolment code). Absent when there is none.
std::optional<std::filesystem::path> login_program(const std::filesystem::path& home, const Context& context);

// Runs `pelmoric login` for the invitation with `login_program`, the enrolment code and the home
// in its environment only.
platform::Result<void, std::string> log_in(const Invitation& invitation,
                                           const std::filesystem::path& home,
                                           const Context& context);

// The text a new ~/.bash_profile starts with: bash reads only the first of ~/.bash_profile,
// ~/.bash_login and ~/.profile, so a new ~/.bash_profile reads the one that bash read before
// (nothing when there is neither).
std::string bash_profile_preamble(const std::filesystem::path& user_home);

}  // namespace pelmoric_installer::core
