/*
 * Turns the installer's options and environment into an Offer, a full plan of what an install
 * would do, or into one error text. The two-argument prepare leads: it settles package and hub,
 * checks and then settles the home, resolves the package, compares it with what is installed, adds
 * the package manager where it is missing, and plans the PATH change. The first step that fails
 * ends the run with its message. The helpers share no state: variables arrive in the Environment
 * argument, while directories and profiles are looked up on disk at the time of the call.
 */
#include "installer/core/prepare.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

#include "installer/core/hub.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"
#include "platform/support/utf8.hpp"

namespace pelmoric_installer::core {

using platform::Result;
using platform::unexpected;

namespace {

// Resolves links and dot segments. The result is empty for an empty path, and for one that does
// not exist or cannot be followed.
std::optional<std::string> real_path(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// Splits PATH at its colons and keeps empty entries: "/a::/b" gives "/a", "" and "/b", and an
// empty PATH gives one empty entry. The views point into the argument's string, which must outlive
// them.
std::vector<std::string_view> path_entries(const std::optional<std::string>& path) {
  std::vector<std::string_view> entries;
  if (!path) return entries;
  std::string_view rest = *path;
  while (true) {
    std::size_t colon = rest.find(':');
    entries.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return entries;
}

// The same directory: equal component by component, or the same real path when both resolve.
bool same_directory(std::string_view entry, const std::filesystem::path& dir) {
  auto a = relative_below(std::filesystem::path(entry), dir);
  auto b = relative_below(dir, std::filesystem::path(entry));
  if (a && a->empty() && b && b->empty()) return true;
  // realpath needs an existing path, so until the directory has been made only the comparison
  // above can match. Once it exists, a link to it matches here.
  auto real_entry = real_path(std::filesystem::path(entry));
  auto real_dir = real_path(dir);
  return real_entry && real_dir && *real_entry == *real_dir;
}

// A profile that is missing, unreadable or not valid UTF-8 counts as having no marker, which makes
// plan_path choose an edit.
bool profile_has_marker(const std::filesystem::path& profile) {
  auto bytes = platform::fs::read_file(profile, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return false;
  std::string_view text = platform::as_text(*bytes);
  return platform::utf8::valid(text) && text.find(kPathMarker) != std::string_view::npos;
}

// The returned reference points into the resolution, so it must not be used after that is gone.
const pelmoric::resolver::PackageCandidate& candidate_of(
    const pelmoric::resolver::Resolution& resolution, std::string_view name) {
  auto it = resolution.packages.find(std::string(name));
  // A resolution always holds the package it was asked for.
  PEL_ASSERT(it != resolution.packages.end());
  return it->second;
}

// Whether the package manager must be installed before the application.
bool manager_missing(PackageLibrary& library, const std::filesystem::path& home,
                     const Environment& env) {
  // When the installed packages cannot be listed, this is no error: the answer then rests on PATH
  // alone.
  if (auto installed = library.installed(home)) {
    for (const auto& entry : *installed) {
      for (const auto& command : entry.commands) {
        if (command == kManagerPackage) return false;
      }
    }
  }
  return !find_on_path(kManagerPackage, env);
}

}  // namespace

bool regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error code overload gives false for a missing or unreachable path where the other one
  // could throw. Links are followed, so a link to a regular file counts.
  return std::filesystem::is_regular_file(path, ec);
}

// The first source that is set wins: the option, then QUENMOSS_HOME, then the user's home. With
// QUENMOSS_HOME=/opt/q the result is /opt/q/pelmoric. An empty QUENMOSS_HOME counts as unset.
// home_fault walks the same order, so a change here needs the same change there, or the wrong
// source is checked.
std::filesystem::path settle_home(const std::optional<std::filesystem::path>& option,
                                  const Environment& env) {
  if (option) return *option;
  if (env.quenmoss_home && !env.quenmoss_home->empty()) {
    return std::filesystem::path(*env.quenmoss_home) / "pelmoric";
  }
  if (auto home = env.user_home()) return *home / ".quenmoss" / "pelmoric";
  // A relative path, reached only when no home is known. prepare does not get here in that case,
  // as home_fault has already returned an error.
  return std::filesystem::path(".quenmoss") / "pelmoric";
}

std::optional<std::string> home_fault(const std::optional<std::filesystem::path>& option, bool from_environment,
                                      const Environment& env) {
  auto relative = [](std::string_view source, const std::string& value) {
    return fmt::format("{} must be an absolute path, not {}", source, platform::quoted(value));
  };
  if (option) {
    if (option->is_absolute()) return std::nullopt;
    // The option also carries a value taken from PELMORIC_HOME, and the message must name the
    // source the user really set.
    if (from_environment) {
      return fmt::format("PELMORIC_HOME must resolve to an absolute path, not {}", platform::quoted(option->string()));
    }
    return relative("the home given with --home", option->string());
  }
  if (env.quenmoss_home && !env.quenmoss_home->empty()) {
    if (std::filesystem::path(*env.quenmoss_home).is_absolute()) return std::nullopt;
    return relative("QUENMOSS_HOME", *env.quenmoss_home);
  }
  if (auto home = env.user_home()) {
    if (home->is_absolute()) return std::nullopt;
    return relative(env.home ? "HOME" : "USERPROFILE", home->string());
  }
  return fmt::format("no home directory is known (HOME is {}); give the Pelmoric home with --home",
                     env.home ? "empty" : "not set");
}

// Walks upwards until something exists. For /a/f/pel where /a/f is a plain file, stat of the home
// fails with ENOTDIR, the next step finds /a/f, and the second message names both paths. If /a/f
// is a directory or /a is the nearest one that exists, there is no fault.
std::optional<std::string> home_kind_fault(const std::filesystem::path& home) {
  // The nearest of the home and its parents that exists must be a directory.
  for (std::filesystem::path at = home; !at.empty(); at = at.parent_path()) {
    struct ::stat info {};
    if (::stat(at.c_str(), &info) != 0) {
      // The root is its own parent, so without the second test a missing root would keep the loop
      // going for ever.
      if (errno == ENOENT && at != at.parent_path()) continue;
      if (errno == ENOENT) return std::nullopt;
      if (errno == ENOTDIR) continue;  // a parent is not a directory: found further up
      return std::nullopt;             // anything else shows when the home is used
    }
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    if (at == home) {
      return fmt::format("the Pelmoric home {} exists and is not a directory; give a directory, or a path where "
                         "one can be made, with --home",
                         platform::quoted(home.string()));
    }
    return fmt::format("the Pelmoric home {} cannot be made, since {} is not a directory; give another with --home",
                       platform::quoted(home.string()), platform::quoted(at.string()));
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name, const Environment& env,
                                                  const std::optional<std::filesystem::path>& except) {
  for (std::string_view entry : path_entries(env.path)) {
    // Relative and empty entries are skipped, so the result does not depend on the current
    // directory.
    if (entry.empty() || entry.front() != '/') continue;
    if (except && same_directory(entry, *except)) continue;
    auto candidate = std::filesystem::path(entry) / name;
    if (regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// An unset, empty or non-UTF-8 SHELL is treated as zsh. The match needs the slash:
// /usr/local/bin/bash gives .bash_profile, but a bare "bash" gives .profile. The returned views
// are literals and do not depend on the argument.
std::string_view profile_name(const std::optional<std::string>& shell) {
  std::string_view value;
  if (shell && platform::utf8::valid(*shell)) value = *shell;
  if (value.empty() || value.ends_with("/zsh")) return ".zprofile";
  if (value.size() > 4 && value.ends_with("/bash")) return ".bash_profile";
  return ".profile";
}

// Tries the outcomes from least to most work: already on PATH, no user home and so left to the
// user, marker already in the profile, and last an edit. It only plans, and the profile is not
// changed here.
PathPlan plan_path(const std::filesystem::path& home, const Environment& env) {
  std::filesystem::path dir = home / "bin";
  for (std::string_view entry : path_entries(env.path)) {
    if (same_directory(entry, dir)) return PathPlan{PathPlan::OnPath{}};
  }
  auto user_home = env.user_home();
  if (!user_home) return PathPlan{PathPlan::Manual{dir.string()}};
  std::filesystem::path profile = *user_home / profile_name(env.shell);
  if (profile_has_marker(profile)) return PathPlan{PathPlan::InProfile{shown_path(profile, env)}};
  return PathPlan{PathPlan::Edit{profile, shown_path(profile, env), shown_path(dir, env)}};
}

Result<Offer, std::string> prepare(const Options& options) {
  return prepare(options, Context::current());
}

Result<Offer, std::string> prepare(const Options& options, const Context& context) {
  PackageLibrary& library = *context.library;

  std::vector<std::filesystem::path> candidates;
  // An executable given as a bare name has no parent directory, so no label is looked for beside
  // it.
  if (context.executable && context.executable->has_parent_path()) {
    candidates = label_candidates(context.executable->parent_path());
  }
  auto choice = settle_label(candidates, options.package, options.hub, context.default_hub,
                             context.clock());
  if (!choice) return unexpected(choice.error());
  if (auto fault = hub_form_fault(choice->hub)) return unexpected(std::move(*fault));

  // This must precede settle_home, which would accept a relative home without complaint.
  if (auto fault = home_fault(options.home, options.home_from_environment, context.env)) {
    return unexpected(std::move(*fault));
  }
  std::filesystem::path home = settle_home(options.home, context.env);
  if (auto fault = home_kind_fault(home)) return unexpected(std::move(*fault));

  auto app = application(library, choice->hub, home, options.ca);
  if (!app) return unexpected(app.error());
  auto resolution = resolve(library, **app, choice->package, home);
  if (!resolution) return unexpected(resolution.error());

  const auto& candidate = candidate_of(*resolution, choice->package);
  auto installed = installed_version(library, home, choice->package);
  // Only an equal version counts as current. With 1.4.0 installed and 1.5.0 resolved this is
  // false, and it is also false when the installed version is the newer one.
  bool current = installed && *installed == candidate.version;

  std::optional<std::pair<std::unique_ptr<HubApplication>, pelmoric::resolver::Resolution>> manager;
  std::optional<std::string> manager_version;
  // The manager is resolved only when there is something to install, the package is not the
  // manager itself, and no manager was found.
  if (!current && choice->package != kManagerPackage &&
      manager_missing(library, home, context.env)) {
    std::unique_ptr<HubApplication> manager_app;
    // The manager comes from the default hub even when the application does not. On the same hub a
    // clone is used, since the offer owns both objects separately. On another hub the user's
    // certificate authority is not passed on, as it was given for the chosen hub.
    if (choice->hub == context.default_hub) {
      manager_app = (*app)->clone();
    } else {
      auto built = application(library, context.default_hub, home, std::nullopt);
      if (!built) return unexpected(built.error());
      manager_app = std::move(*built);
    }
    auto manager_resolution = resolve(library, *manager_app, kManagerPackage, home);
    if (!manager_resolution) return unexpected(manager_resolution.error());
    manager_version = candidate_of(*manager_resolution, kManagerPackage).version.to_string();
    manager.emplace(std::move(manager_app), std::move(*manager_resolution));
  }

  std::optional<std::string> about;
  // A missing description does not stop the offer; the field just stays empty.
  if (auto families = (*app)->catalogue_families(choice->package)) about = description(*families);

  std::vector<std::string> downloads;
  // Covers the application and the rest of its resolution, in entries such as "@demo/brae 1.4.0".
  // The manager's packages are not among them.
  for (const auto& [name, selected] : resolution->packages) {
    downloads.push_back(fmt::format("{} {}", name, selected.version.to_string()));
  }

  // The order counts below: the version is read through a reference into the resolution, and
  // plan_path needs the home, so both come before those values are moved away.
  Offer offer;
  offer.invitation = std::move(choice->invitation);
  offer.package = std::move(choice->package);
  offer.title = std::move(choice->title);
  offer.version = candidate.version.to_string();
  offer.hub = std::move(choice->hub);
  offer.downloads = std::move(downloads);
  offer.path = plan_path(home, context.env);
  offer.home = std::move(home);
  offer.application = std::move(*app);
  offer.description = std::move(about);
  offer.manager_version = std::move(manager_version);
  offer.manager = std::move(manager);
  offer.resolution = std::move(*resolution);
  offer.current = current;
  return offer;
}

}  // namespace pelmoric_installer::core
