#pragma once
// The package library's facade for one hub: it resolves a version requirement over the catalogue
// gathered from the hub, lists the catalogue families of a name, and acquires the capsules of a
// resolution (from the cache or the hub) as verified packages within fixed limits.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "pelmoric/c_package.hpp"
#include "pelmoric/cache.hpp"
#include "pelmoric/catalogue.hpp"
#include "pelmoric/local_packages.hpp"
#include "pelmoric/lockfile.hpp"
#include "pelmoric/manifest.hpp"
#include "pelmoric/package.hpp"
#include "pelmoric/package_client.hpp"
#include "pelmoric/package_sources.hpp"
#include "pelmoric/resolver.hpp"
#include "pelmoric/universe.hpp"
#include "pelmoric/verified_closure.hpp"
#include "pelmoric/workspace.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::application {

using platform::Result;

struct ApplicationError {
  struct Package {
    package::PackageError error;
  };
  struct Client {
    package_client::PackageClientError error;
  };
  struct Cache {
    cache::CacheError error;
  };
  struct LocalPackage {
    local_packages::LocalPackageError error;
  };
  struct Resolve {
    resolver::ResolveError error;
  };
  struct Lock {
    lockfile::LockError error;
  };
  struct Manifest {
    manifest::ManifestError error;
  };
  struct Universe {
    universe::UniverseError error;
  };
  struct CPackage {
    c_package::CPackageError error;
  };
  struct Workspace {
    workspace::WorkspaceError error;
  };
  struct InvalidRequest {
    std::string text;  // "invalid application request: {}"
  };
  struct Cancelled {};  // "package operation was cancelled"
  struct LimitExceeded {
    std::string label;
    std::uint64_t limit = 0;  // "package operation exceeds the {} limit of {}"
  };
  struct Read {
    std::string path;
    platform::fs::IoError error;  // "failed to read {}: {}"
  };

  using Form = std::variant<Package, Client, Cache, LocalPackage, Resolve, Lock, Manifest, Universe, CPackage,
                            Workspace, InvalidRequest, Cancelled, LimitExceeded, Read>;
  Form form;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, ApplicationError>)
  ApplicationError(T value) : form(std::move(value)) {}  // NOLINT: every form converts

  template <class T>
  const T* as() const {
    return std::get_if<T>(&form);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(form);
  }

  // The inner error's text unchanged for the forms that wrap one.
  std::string display() const;
};

// The limits of one acquisition, each with the label its messages use. A caller may lower them
// and raise them up to the ceilings; none may be 0.
struct AcquisitionLimits {
  std::uint64_t packages = 1024;                  // "packages"
  std::uint64_t per_capsule_bytes = 134217728;    // "per-Capsule bytes"
  std::uint64_t total_capsule_bytes = 2147483648;  // "total Capsule bytes"
  std::uint64_t files = 500000;                   // "files"
  std::uint64_t expanded_bytes = 8589934592;      // "expanded bytes"

  static constexpr std::uint64_t kPackagesCeiling = 4096;
  static constexpr std::uint64_t kPerCapsuleBytesCeiling = 134217728;
  static constexpr std::uint64_t kTotalCapsuleBytesCeiling = 4294967296;
  static constexpr std::uint64_t kFilesCeiling = 1000000;
  static constexpr std::uint64_t kExpandedBytesCeiling = 17179869184;
};

// Asked before each step of an acquisition, from the calling thread and from the download
// workers at once: an implementation must be safe to call from several threads.
class AcquisitionCancellation {
 public:
  virtual ~AcquisitionCancellation() = default;
  virtual bool is_cancelled() const = 0;
};

class NeverCancelAcquisition final : public AcquisitionCancellation {
 public:
  bool is_cancelled() const override { return false; }
};

// Takes each package of an acquisition as soon as it has been verified, in ascending name order,
// with its contents in memory: on the acquisition's calling thread, while the packages after it
// are still being fetched and validated. What it is given is only what the acquisition returns
// if it succeeds; when the acquisition fails, nothing it was given counts.
class VerifiedPackageSink {
 public:
  virtual ~VerifiedPackageSink() = default;
  // false: no more packages are wanted (the acquisition goes on to its end all the same).
  virtual bool take(const std::string& name, const VerifiedPackage& package) = 0;
};

class PackageApplication {
 public:
  // The first client serves the catalogue families and is the public hub of the sources; the
  // second, a private registry, is dropped when its base URL equals the first's. No cache; four
  // transfer jobs.
  explicit PackageApplication(package_client::PackageClient first,
                              std::optional<package_client::PackageClient> second = std::nullopt);

  // The cache root (replacing any earlier one); the directory is not touched here.
  PackageApplication with_cache(std::filesystem::path root) &&;
  // The number of parallel capsule downloads, held to 1..64.
  PackageApplication with_transfer_jobs(std::size_t jobs) &&;

  const package_client::PackageClient& client() const { return client_; }
  const package_client::PackageSources& sources() const { return sources_; }

  // The catalogue of the request's root names from the sources, resolved.
  Result<resolver::Resolution, ApplicationError> resolve(const ResolutionRequest& request) const;

  // The hub's catalogue families of `name`. A hub without the catalogue endpoint (HTTP 404) is
  // asked for the package family instead, unless the ecosystem is cargo or the name is not a
  // valid package name: zero or one native family.
  Result<catalogue::CatalogueFamilies, ApplicationError> catalogue_families(
      std::string_view name, std::optional<catalogue::Ecosystem> ecosystem, bool include_yanked) const;

  // `acquire_verified_with` the default limits and no cancellation.
  Result<VerifiedClosure, ApplicationError> acquire_verified(const resolver::Resolution& resolution) const;
  // Every package of the resolution downloaded (or taken from the cache), validated and verified
  // against its candidate, within the limits; the limits are checked before any work.
  Result<VerifiedClosure, ApplicationError> acquire_verified_with(const resolver::Resolution& resolution,
                                                                  const AcquisitionLimits& limits,
                                                                  const AcquisitionCancellation& cancellation) const;
  // The same, each package handed to `sink` as soon as it and the ones before it are verified.
  // The result and its error are the same as without a sink; a package handed over keeps only
  // its records in the result when it can read its contents again from its capsule file.
  Result<VerifiedClosure, ApplicationError> acquire_verified_with(const resolver::Resolution& resolution,
                                                                  const AcquisitionLimits& limits,
                                                                  const AcquisitionCancellation& cancellation,
                                                                  VerifiedPackageSink& sink) const;

 private:
  package_client::PackageClient client_;
  package_client::PackageSources sources_;
};

// Cancellation first; then each limit in table order must be positive ("acquisition {} limit
// must be positive") and within its ceiling (`LimitExceeded` with the ceiling); then the package
// count within its limit.
Result<void, ApplicationError> validate_acquisition_request(std::uint64_t package_count, const AcquisitionLimits& limits,
                                                            const AcquisitionCancellation& cancellation);

// The validated package must be the candidate: identity, capsule digest, and its dependencies in
// order (requirements compared by their canonical text on both sides).
Result<void, ApplicationError> verify_candidate(const resolver::PackageCandidate& candidate,
                                                const package::ValidatedPackage& validated);

}  // namespace pelmoric::application
