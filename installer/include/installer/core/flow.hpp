#pragma once
// The records that carry an installation from one step of the flow to the next, and the texts
// built from them: what the entry point hands a face (`Options`), what prepare settled
// (`Offer`), what to do about PATH (`PathPlan`), progress (`Event`) and the result (`Outcome`).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "installer/core/label.hpp"
#include "installer/core/library.hpp"
#include "pelmoric/resolver.hpp"

namespace pelmoric_installer::core {

struct Environment;

struct Options {
  std::optional<std::string> package;       // application to install
  std::optional<std::string> hub;           // "host" or "host:port"
  std::optional<std::filesystem::path> home;  // per-user home of the package manager
  std::optional<std::filesystem::path> ca;    // PEM file of a certificate authority for the hub
  bool home_from_environment = false;         // `home` came from PELMORIC_HOME, not --home

  friend bool operator==(const Options&, const Options&) = default;
};

struct PathPlan {
  // `<home>/bin` is already on PATH.
  struct OnPath {
    friend bool operator==(const OnPath&, const OnPath&) = default;
  };
  // The shell profile already holds the installer's marker line.
  struct InProfile {
    std::string shown_profile;
    friend bool operator==(const InProfile&, const InProfile&) = default;
  };
  // A block is to be appended to `profile`.
  struct Edit {
    std::filesystem::path profile;
    std::string shown_profile;
    std::string shown_dir;  // the command directory
    friend bool operator==(const Edit&, const Edit&) = default;
  };
  // No home directory is known: the user adds the command directory by hand.
  struct Manual {
    std::string dir;  // plain path text of the command directory
    friend bool operator==(const Manual&, const Manual&) = default;
  };

  std::variant<OnPath, InProfile, Edit, Manual> form;

  friend bool operator==(const PathPlan&, const PathPlan&) = default;
};

struct Event {
  struct Started {  // a step begins
    std::string text;
    friend bool operator==(const Started&, const Started&) = default;
  };
  struct Finished {  // the step that began last has ended: "verified" or "ok"
    std::string word;
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  struct Note {  // a line of information that is not a step
    std::string text;
    friend bool operator==(const Note&, const Note&) = default;
  };

  std::variant<Started, Finished, Note> value;

  friend bool operator==(const Event&, const Event&) = default;
};

struct Outcome {
  // Commands of the application's installation, ascending; empty when it was current.
  std::vector<std::string> commands;
};

struct Offer {
  std::optional<Invitation> invitation;  // only when the label names this package
  std::string package;
  std::string title;
  std::string version;                 // resolved version of the application
  std::string hub;                     // as chosen, without an added port
  std::vector<std::string> downloads;  // "{name} {version}" per package, ascending by name
  std::filesystem::path home;
  std::unique_ptr<HubApplication> application;
  std::optional<std::string> description;
  std::optional<std::string> manager_version;  // present exactly when `manager` is
  // The planned install of the package manager itself: its application and resolution.
  std::optional<std::pair<std::unique_ptr<HubApplication>, pelmoric::resolver::Resolution>> manager;
  PathPlan path;
  pelmoric::resolver::Resolution resolution;
  bool current = false;  // the installed version equals `version`

  // "Install {title} {version} from {hub}?", or "Join {host} as {email}?" with an invitation.
  std::string question() const;
  // The closing line after a successful install.
  std::string ready(const Outcome& outcome) const;
};

// The closing line for an application titled `title`; what `Offer::ready` gives.
std::string ready_text(std::string_view title, const std::optional<Invitation>& invitation,
                       const Outcome& outcome);

// The host of an invitation, as every text of both faces names it: its server (the host part of a
// URL) cut before the last ":" (the whole text when it has none).
std::string invitation_host(const Invitation& invitation);

// A path as shown to the user: "~/" and the rest when it lies under the user's home directory
// (whole components), otherwise its plain text.
std::string shown_path(const std::filesystem::path& path);
std::string shown_path(const std::filesystem::path& path, const Environment& env);

// The part of `path` below `base`, compared by whole components ("" and "." components do not
// count); absent when `path` does not lie under `base`. The result is "" for `base` itself.
std::optional<std::string> relative_below(const std::filesystem::path& path,
                                          const std::filesystem::path& base);

}  // namespace pelmoric_installer::core
