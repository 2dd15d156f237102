#pragma once
// How the flow reaches a hub before the install begins: the application of one hub, the
// resolution of one package for this platform with the installer's version rules, and what it
// reads of installed packages and of a catalogue.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/core/library.hpp"
#include "platform/semver/semver.hpp"

namespace pelmoric_installer::core {

inline constexpr std::string_view kTarget = "aarch64-apple-darwin";
inline constexpr unsigned kTransferJobs = 4;

// The hub text with ":443" added unless the text after its last ":" is a non-empty run of
// ASCII digits.
std::string hub_address(std::string_view hub);

// The constraint that keeps a version as the floor: ">=" and the version's canonical text.
std::string floor_constraint(const platform::semver::Version& version);

// The message for a failed resolution of `name`: the login hint when the hub answered with
// status 401 or 403, otherwise "cannot find … for this platform: " and the error's text.
std::string resolution_failure(std::string_view name, const ResolveFailure& failure);

// Nothing when `hub` has the form of a hub address (a host, or host:port); otherwise why not. A
// scheme, a path, a query or a fragment would send every request somewhere else.
std::optional<std::string> hub_form_fault(std::string_view hub);

// The application for `hub` with its cache under `home`; "cannot reach {hub}: {error}".
platform::Result<std::unique_ptr<HubApplication>, std::string> application(
    PackageLibrary& library, std::string_view hub, const std::filesystem::path& home,
    const std::optional<std::filesystem::path>& ca);

// Resolves `name` for this platform: from the installed version upwards when one is installed;
// otherwise any version, and once more from the newest catalogued version when that fails.
platform::Result<pelmoric::resolver::Resolution, std::string> resolve(
    PackageLibrary& library, HubApplication& app, std::string_view name,
    const std::filesystem::path& home);

// The version of the first installation of `name` under `home`; absent when there is none, its
// version does not parse or the installations cannot be read.
std::optional<platform::semver::Version> installed_version(PackageLibrary& library,
                                                           const std::filesystem::path& home,
                                                           std::string_view name);

// The greatest version of the first native family that lists a version that parses.
std::optional<platform::semver::Version> latest_version(const std::vector<CatalogueEntry>& families);

// The description of the first native family whose first publication carries one.
std::optional<std::string> description(const std::vector<CatalogueEntry>& families);

}  // namespace pelmoric_installer::core
