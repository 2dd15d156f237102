#pragma once
// What the install flow needs of the package library: the package application of one hub
// (resolution, catalogue, acquisition of a verified closure) and the global install under a home
// (installed packages, command owners, installing a verified closure). The flow is written
// against these interfaces; the package library provides them (`make_package_library`).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmoric/resolver.hpp"
#include "platform/support/result.hpp"

namespace pelmoric_installer::core {

// One installation as the global install records it: its root package, that package's version
// text and the names of the commands it provides (ascending).
struct InstalledPackage {
  std::string package;
  std::string version;
  std::vector<std::string> commands;

  friend bool operator==(const InstalledPackage&, const InstalledPackage&) = default;
};

// One published version in a catalogue reply, with the description of its metadata.
struct CataloguePublication {
  std::string version;
  std::optional<std::string> description;
};

// One package family of a catalogue reply, in reply order; `native` tells the ecosystem.
struct CatalogueEntry {
  bool native = true;
  std::vector<CataloguePublication> publications;
};

// A failed install of a verified closure: `unmanaged` is set when a command path under the
// home's command directory is not the global install's; `text` is the error's display text.
struct GlobalInstallFailure {
  std::optional<std::filesystem::path> unmanaged;
  std::string text;
};

// A failed resolution: the error's display text, and the HTTP status when the failure is the
// hub's reply with a status outside 200-299.
struct ResolveFailure {
  std::string text;
  std::optional<std::uint16_t> http_status;

  friend bool operator==(const ResolveFailure&, const ResolveFailure&) = default;
};

// The verified packages of one acquired closure, keyed by name inside.
class VerifiedPackages {
 public:
  virtual ~VerifiedPackages() = default;
  // Installs the closure rooted at `root` into the global install under `home`, recording
  // `source` as the root's origin; the new installation, or the failure.
  virtual platform::Result<InstalledPackage, GlobalInstallFailure> install(
      std::string_view root, std::string_view source, const std::filesystem::path& home) = 0;
};

// The package application of one hub: its client, capsule cache and transfer jobs. It holds
// nothing bound to a thread, so it may be moved to another thread.
class HubApplication {
 public:
  virtual ~HubApplication() = default;
  virtual std::unique_ptr<HubApplication> clone() const = 0;
  // Resolves the request against the hub's catalogue.
  virtual platform::Result<pelmoric::resolver::Resolution, ResolveFailure> resolve(
      const pelmoric::application::ResolutionRequest& request) = 0;
  // The catalogue reply for `name`, ecosystem "native", yanked versions left out.
  virtual platform::Result<std::vector<CatalogueEntry>, std::string> catalogue_families(
      std::string_view name) = 0;
  // Downloads (or takes from the cache) and verifies every capsule of the resolution. The install
  // of the closure rooted at `root` under `home` may begin as soon as the first package is
  // verified (payloads written while the later ones are still being verified); the returned
  // packages' `install` with that root and home then finishes it, or reports how it failed.
  virtual platform::Result<std::unique_ptr<VerifiedPackages>, std::string> acquire_verified(
      const pelmoric::resolver::Resolution& resolution, std::string_view root, const std::filesystem::path& home) = 0;
};

class PackageLibrary {
 public:
  virtual ~PackageLibrary() = default;
  // The application for the hub at `address` (host:port), with its capsule cache at `cache`,
  // `transfer_jobs` parallel transfers and the optional CA bundle; the error is the hub
  // client's display text.
  virtual platform::Result<std::unique_ptr<HubApplication>, std::string> application(
      std::string_view address, const std::filesystem::path& cache,
      const std::optional<std::filesystem::path>& ca, unsigned transfer_jobs) = 0;
  // The installations under `home`, in the order of the global state.
  virtual platform::Result<std::vector<InstalledPackage>, std::string> installed(
      const std::filesystem::path& home) = 0;
  // The package of the installation under `home` that owns the command `name`; absent when none
  // does (any error counts as none).
  virtual std::optional<std::string> command_owner(const std::filesystem::path& home, std::string_view name) = 0;
};

// The package library of this build. `cancelled`, when given, is asked while hub requests and
// acquisitions run; true stops them. A hub that does not answer within `timeout` fails the
// operation.
std::shared_ptr<PackageLibrary> make_package_library(std::function<bool()> cancelled = {},
                                                     std::chrono::nanoseconds timeout = std::chrono::seconds(60));

}  // namespace pelmoric_installer::core
