#include "installer/core/hub.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/support/quote.hpp"

namespace pelmoric_installer::core {

using platform::Result;
using platform::unexpected;
using platform::semver::Version;
using pelmoric::resolver::Resolution;

std::string hub_address(std::string_view hub) {
  std::size_t colon = hub.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = hub.substr(colon + 1);
    if (!port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::string(hub);
    }
  }
  return fmt::format("{}:443", hub);
}

std::string floor_constraint(const Version& version) {
  return ">=" + version.to_string();
}

std::string resolution_failure(std::string_view name, const ResolveFailure& failure) {
  if (failure.http_status == 401 || failure.http_status == 403) {
    return fmt::format("{} needs a login to this hub; install Pelmoric and run `pelmoric login`", name);
  }
  return fmt::format("cannot find {} for this platform: {}", name, failure.text);
}

std::optional<std::string> hub_form_fault(std::string_view hub) {
  if (hub.find_first_of("/?#\\") == std::string_view::npos) return std::nullopt;
  return fmt::format("the hub {} is not a host or host:port; give it without a scheme or path, for example "
                     "hub.example.org or 127.0.0.1:8443",
                     platform::quoted(hub));
}

Result<std::unique_ptr<HubApplication>, std::string> application(
    PackageLibrary& library, std::string_view hub, const std::filesystem::path& home,
    const std::optional<std::filesystem::path>& ca) {
  auto app = library.application(hub_address(hub), home / "cache", ca, kTransferJobs);
  if (!app) return unexpected(fmt::format("cannot reach {}: {}", hub, app.error()));
  return std::move(*app);
}

namespace {

Result<Resolution, ResolveFailure> attempt(HubApplication& app, std::string_view name,
                                           const std::string& constraint) {
  auto parsed = pelmoric::resolver::VersionConstraint::parse(constraint);
  // Every text built here is "*" or ">=" and a canonical version, which always parse.
  PEL_ASSERT(parsed.has_value());
  pelmoric::resolver::DependencySpec root;
  root.name = std::string(name);
  root.target = std::string(kTarget);
  root.version = std::move(*parsed);
  pelmoric::application::ResolutionRequest request;
  request.roots.push_back(std::move(root));
  request.allow_updates = true;
  return app.resolve(request);
}

}  // namespace

Result<Resolution, std::string> resolve(PackageLibrary& library, HubApplication& app,
                                        std::string_view name, const std::filesystem::path& home) {
  Result<Resolution, ResolveFailure> result;
  if (auto installed = installed_version(library, home, name)) {
    result = attempt(app, name, floor_constraint(*installed));
  } else {
    result = attempt(app, name, "*");
    if (!result) {
      if (auto families = app.catalogue_families(name)) {
        if (auto latest = latest_version(*families)) {
          result = attempt(app, name, floor_constraint(*latest));
        }
      }
    }
  }
  if (!result) return unexpected(resolution_failure(name, result.error()));
  return std::move(*result);
}

std::optional<Version> installed_version(PackageLibrary& library, const std::filesystem::path& home,
                                         std::string_view name) {
  auto installed = library.installed(home);
  if (!installed) return std::nullopt;
  for (const auto& entry : *installed) {
    if (entry.package != name) continue;
    auto version = Version::parse(entry.version);
    if (!version) return std::nullopt;
    return std::move(*version);
  }
  return std::nullopt;
}

std::optional<Version> latest_version(const std::vector<CatalogueEntry>& families) {
  for (const auto& family : families) {
    if (!family.native) continue;
    std::optional<Version> best;
    for (const auto& publication : family.publications) {
      auto version = Version::parse(publication.version);
      if (!version) continue;
      if (!best || platform::semver::compare_full(*version, *best) > 0) best = std::move(*version);
    }
    if (best) return best;
  }
  return std::nullopt;
}

std::optional<std::string> description(const std::vector<CatalogueEntry>& families) {
  for (const auto& family : families) {
    if (!family.native || family.publications.empty()) continue;
    if (family.publications.front().description) return family.publications.front().description;
  }
  return std::nullopt;
}

}  // namespace pelmoric_installer::core
