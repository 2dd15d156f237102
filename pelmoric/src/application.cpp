// The package application: its sources, resolution over the hub's catalogue and the catalogue
// families of a name.
#include "pelmoric/application.hpp"

#include <fmt/format.h>

#include "pelmoric/download_pool.hpp"
#include "pelmoric/package_names.hpp"

namespace pelmoric::application {

// Client and Resolve both fall into the last branch, so an alternative added to `form` without a
// branch of its own must have an `error` with a display(), or this stops compiling.
std::string ApplicationError::display() const {
  using E = ApplicationError;
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::InvalidRequest>) {
          return fmt::format("invalid application request: {}", e.text);
        } else if constexpr (std::is_same_v<T, E::Cancelled>) {
          return "package operation was cancelled";
        } else if constexpr (std::is_same_v<T, E::LimitExceeded>) {
          return fmt::format("package operation exceeds the {} limit of {}", e.label, e.limit);
        } else if constexpr (std::is_same_v<T, E::Read>) {
          return fmt::format("failed to read {}: {}", e.path, e.error.display());
        } else {
          return e.error.display();  // the wrapped error's own text
        }
      },
      form);
}

// client_ copies `first` before sources_ moves from it. Members are initialised in declaration
// order, so client_ must stay declared ahead of sources_.
PackageApplication::PackageApplication(package_client::PackageClient first,
                                       std::optional<package_client::PackageClient> second)
    : client_(first), sources_(std::move(first)) {
  // The comparison reads sources_.primary because `first` is already moved from. A second client
  // with the same base URL is dropped, so one hub is not consulted as two sources.
  if (second && second->base_url() != sources_.primary.base_url()) sources_.private_ = std::move(second);
}

PackageApplication PackageApplication::with_cache(std::filesystem::path root) && {
  sources_.cache = std::move(root);
  return std::move(*this);
}

PackageApplication PackageApplication::with_transfer_jobs(std::size_t jobs) && {
  sources_.transfer_jobs = package_client::clamp_transfer_jobs(jobs);
  return std::move(*this);
}

// The catalogue is gathered from the root names alone, and the resolver then gets the whole
// request. The error form tells which step failed: Client for the catalogue, Resolve for the
// resolution.
Result<resolver::Resolution, ApplicationError> PackageApplication::resolve(const ResolutionRequest& request) const {
  std::vector<std::string> roots;
  roots.reserve(request.roots.size());
  for (const auto& root : request.roots) roots.push_back(root.name);
  auto catalogue = sources_.catalogue(roots, request.locked, request.update);
  if (!catalogue) return platform::unexpected(ApplicationError::Client{std::move(catalogue.error())});
  auto resolution = resolver::resolve(request, *catalogue);
  if (!resolution) return platform::unexpected(ApplicationError::Resolve{std::move(resolution.error())});
  return std::move(*resolution);
}

// Asks client_ alone, not the private source.
Result<catalogue::CatalogueFamilies, ApplicationError> PackageApplication::catalogue_families(
    std::string_view name, std::optional<catalogue::Ecosystem> ecosystem, bool include_yanked) const {
  auto is_not_found = [](const package_client::PackageClientError& error) {
    const auto* status = error.as<package_client::PackageClientError::HttpStatus>();
    return status && status->status == 404;
  };
  auto families = client_.catalogue_families(name, include_yanked, ecosystem);
  if (families) return std::move(*families);
  // Only a 404 leads on to the fallback. Any other failure is returned, so a hub that is down is
  // not mistaken for one without the endpoint.
  if (!is_not_found(families.error())) return platform::unexpected(ApplicationError::Client{std::move(families.error())});

  // The hub has no catalogue endpoint: its package family stands in for the native entry.
  catalogue::CatalogueFamilies fallback;
  fallback.schema = std::string(catalogue::kFamiliesSchema);
  // With no ecosystem given the fallback still runs. For Cargo, or a name that does not parse as a
  // package name, the answer is a success with no families.
  if (ecosystem != catalogue::Ecosystem::Cargo && package::PackageName::parse(name)) {
    auto family = client_.package_family(name, include_yanked);
    if (family) {
      fallback.families.push_back(catalogue::CatalogueFamily{std::move(*family)});
    } else if (!is_not_found(family.error())) {
      // A 404 here means the package is unknown, which also gives an empty list and not an error.
      return platform::unexpected(ApplicationError::Client{std::move(family.error())});
    }
  }
  return fallback;
}

}  // namespace pelmoric::application
