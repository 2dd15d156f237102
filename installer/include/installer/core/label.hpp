#pragma once
// The installer's label: a small TOML file, install.toml, that a publisher ships beside the
// installer. It names the application, and may name the hub, a title to show and an invitation
// (the data of a hub login that the flow performs once the application is installed).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"

namespace pelmoric_installer::core {

inline constexpr std::string_view kLabelSchema = "pelmoric/installer-label@1";
inline constexpr std::string_view kLabelFileName = "install.toml";
// The largest label read; a larger candidate is refused as not a valid label.
inline constexpr std::uint64_t kLabelSizeLimit = 1 << 20;

struct Invitation {
  std::string email;
  std::string server;
  std::string package_server;
  std::string profile;
  std::string code;                       // the one-time enrolment code; never shown
  std::optional<std::int64_t> expires_at;  // seconds since 1970-01-01 00:00:00 UTC

  friend bool operator==(const Invitation&, const Invitation&) = default;
};

struct Label {
  std::string schema;
  std::string package;
  std::optional<std::string> hub;
  std::optional<std::string> title;
  std::optional<Invitation> invitation;

  friend bool operator==(const Label&, const Label&) = default;
};

// Reads a label from the whole text of its file. Undeclared keys, values of the wrong type and
// missing keys are refused. The error is the text of the first fault, with the place in the file
// when one is known (a heading with line and column, the source line, a marker); it ends with a
// line break and may span several lines.
platform::Result<Label, std::string> read_label(std::string_view text);

// The files that may hold the label, in the order they are tried: "install.toml" in the
// executable's directory, then in "../Resources" relative to it (joined, not normalised).
std::vector<std::filesystem::path> label_candidates(const std::filesystem::path& executable_dir);

// What the label steps settle for the rest of prepare.
struct LabelChoice {
  std::string package;
  std::string hub;
  std::string title;
  std::optional<Invitation> invitation;  // only when the label names the package installed
};

// Reads the first candidate that can be read as UTF-8 text (the others count as absent), checks
// it, and settles the package, hub, title and invitation; `now` is the clock in whole seconds
// since 1970 (an invitation whose `expires_at` is not later has expired). Only a regular file
// (links followed) is a candidate; it is opened without blocking (a FIFO or a device counts as
// absent) and one of more than kLabelSizeLimit bytes is refused.
platform::Result<LabelChoice, std::string> settle_label(
    const std::vector<std::filesystem::path>& candidates, const std::optional<std::string>& package,
    const std::optional<std::string>& hub, std::string_view default_hub, std::int64_t now);

// The UTC minute of a Unix time, as "2031-07-04 09:05 UTC" (proleptic Gregorian calendar; the
// year zero-filled to at least four digits).
std::string expiry_date(std::int64_t unix_seconds);

}  // namespace pelmoric_installer::core
