/*
 * Keeps all state in one Library that the other classes refer back to. Library::application hands
 * out an Application bound to an address, and Application::acquire_verified hands out a Verified
 * with its own copy of the resolution; both hold a reference to the Library, which must outlive
 * them. Verified::install adds to installations and owned_commands, and installed and
 * command_owner read them back, so a later prepare sees what an earlier install did. Calls to a
 * hub are logged before their scripted failure is returned, so failed calls show in the log too.
 */
#pragma once
// A package library for the flow's tests: hubs are scripted by address, resolution runs the
// real resolver over each hub's candidates, installing records the installation and writes the
// package's commands into <home>/bin as the global install would link them. Every call is
// logged, so tests see what the flow asked for and in which order.
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/core/library.hpp"
#include "pelmoric/resolver.hpp"

namespace scripted {

using namespace pelmoric_installer::core;
using pelmoric::resolver::PackageCandidate;
using pelmoric::resolver::Resolution;

struct Command {
  std::string name;
  std::string content;  // written to <home>/bin/<name>, executable
};

// A failure set here makes its one kind of call fail until a test resets it; the other calls go on
// working.
struct Hub {
  pelmoric::package_client::RemoteCatalogue candidates;
  std::optional<ResolveFailure> resolve_failure;  // every resolution fails with this
  std::vector<CatalogueEntry> families;
  std::optional<std::string> catalogue_failure;
  std::optional<std::string> acquire_failure;
  std::optional<GlobalInstallFailure> install_failure;
  std::map<std::string, std::vector<Command>> commands;  // by package
};

inline PackageCandidate candidate(std::string name, std::string version,
                                  std::optional<std::string> source = "https://hub.test:443") {
  PackageCandidate c;
  c.name = std::move(name);
  c.dialect = "native";
  // Uses c.name because name has already been moved from. `zlib` and `1.3.1` give `zlib-1.3.1`.
  c.storage_id = c.name + "-" + version;
  // A SHA-256 digest written in hex has 64 digits, so the placeholder has the right length.
  c.capsule_sha256 = std::string(64, 'a');
  c.target = "aarch64-apple-darwin";
  c.source = std::move(source);
  c.version = platform::semver::Version::parse(version).value();
  return c;
}

// For filling a candidate's dependencies: `needs("zlib", "^1")` is met by zlib 1.3.1 but not by a
// 2.x version.
inline pelmoric::resolver::DependencySpec needs(std::string name, std::string requirement) {
  pelmoric::resolver::DependencySpec dependency;
  dependency.name = std::move(name);
  dependency.version = pelmoric::resolver::VersionConstraint::parse(requirement).value();
  return dependency;
}

// Verified and Application refer to Library, and Library creates Applications, so their members
// that use it are defined below, once Library is complete.
class Library;

class Verified final : public VerifiedPackages {
 public:
  Verified(Library& library, std::string address, Resolution resolution)
      : library_(library), address_(std::move(address)), resolution_(std::move(resolution)) {}
  platform::Result<InstalledPackage, GlobalInstallFailure> install(
      std::string_view root, std::string_view source, const std::filesystem::path& home) override;

 private:
  Library& library_;
  std::string address_;
  Resolution resolution_;
};

class Application final : public HubApplication {
 public:
  Application(Library& library, std::string address) : library_(library), address_(std::move(address)) {}
  std::unique_ptr<HubApplication> clone() const override;
  platform::Result<Resolution, ResolveFailure> resolve(
      const pelmoric::application::ResolutionRequest& request) override;
  platform::Result<std::vector<CatalogueEntry>, std::string> catalogue_families(
      std::string_view name) override;
  platform::Result<std::unique_ptr<VerifiedPackages>, std::string> acquire_verified(
      const Resolution& resolution, std::string_view root, const std::filesystem::path& home) override;

 private:
  Library& library_;
  std::string address_;
};

class Library final : public PackageLibrary {
 public:
  std::map<std::string, Hub> hubs;                       // by address (host:port)
  std::map<std::string, std::string> client_failures;    // by address
  std::vector<InstalledPackage> installations;
  std::optional<std::string> installed_failure;
  // Filled by Verified::install; a test may also set entries itself to script an owner without
  // installing anything.
  std::map<std::string, std::string> owned_commands;  // command name to owning package
  std::vector<std::string> log;

  platform::Result<std::unique_ptr<HubApplication>, std::string> application(
      std::string_view address, const std::filesystem::path& cache,
      const std::optional<std::filesystem::path>& ca, unsigned transfer_jobs) override {
    log.push_back(fmt::format("application {} cache={} ca={} jobs={}", address, cache.string(),
                              ca ? ca->string() : "-", transfer_jobs));
    // Only client_failures is consulted here. An address missing from hubs still gets a client,
    // and the lookup in hubs comes with its first resolve, catalogue, acquire or install.
    if (auto it = client_failures.find(std::string(address)); it != client_failures.end()) {
      return platform::unexpected(it->second);
    }
    return std::make_unique<Application>(*this, std::string(address));
  }
  platform::Result<std::vector<InstalledPackage>, std::string> installed(
      const std::filesystem::path&) override {
    // Hides installations without clearing them, so they are back once the failure is reset.
    if (installed_failure) return platform::unexpected(*installed_failure);
    return installations;
  }
  std::optional<std::string> command_owner(const std::filesystem::path&, std::string_view name) override {
    auto it = owned_commands.find(std::string(name));
    if (it == owned_commands.end()) return std::nullopt;
    return it->second;
  }

  // `at` throws for an address no test has scripted, where `[]` would quietly add an empty hub and
  // make the mistake look like a package that was not found.
  Hub& hub(const std::string& address) { return hubs.at(address); }
};

// The copy shares the library and the address, so it sees the same hub and writes to the same log;
// the `clone` line is what tells it apart from a client made by Library::application.
inline std::unique_ptr<HubApplication> Application::clone() const {
  library_.log.push_back(fmt::format("clone {}", address_));
  return std::make_unique<Application>(library_, address_);
}

inline platform::Result<Resolution, ResolveFailure> Application::resolve(
    const pelmoric::application::ResolutionRequest& request) {
  std::string roots;
  for (const auto& r : request.roots) {
    // One root reads like `@q/brae * target=aarch64-apple-darwin`, with `-` when the request has
    // no target. Tests compare this text exactly.
    roots += fmt::format("{} {} target={}", r.name, r.version.to_string(), r.target.value_or("-"));
  }
  library_.log.push_back(fmt::format("resolve {} {}", address_, roots));
  Hub& hub = library_.hub(address_);
  // A scripted failure comes before the resolver runs, so it wins even when the candidates would
  // resolve.
  if (hub.resolve_failure) return platform::unexpected(*hub.resolve_failure);
  auto resolved = pelmoric::resolver::resolve(request, hub.candidates);
  // The resolver's own failure carries only its text. The second field, where a test may put an
  // HTTP status such as 401, stays at its default.
  if (!resolved) return platform::unexpected(ResolveFailure{resolved.error().display(), {}});
  return std::move(*resolved);
}

// The name is only logged: the hub's families are returned whatever was asked for.
inline platform::Result<std::vector<CatalogueEntry>, std::string> Application::catalogue_families(
    std::string_view name) {
  library_.log.push_back(fmt::format("catalogue {} {}", address_, name));
  Hub& hub = library_.hub(address_);
  if (hub.catalogue_failure) return platform::unexpected(*hub.catalogue_failure);
  return hub.families;
}

// Nothing is downloaded. The resolution is copied into the result, so install can read the version
// from it after the caller's own is gone.
inline platform::Result<std::unique_ptr<VerifiedPackages>, std::string> Application::acquire_verified(
    const Resolution& resolution, std::string_view, const std::filesystem::path&) {
  std::string names;
  for (const auto& [name, c] : resolution.packages) names += (names.empty() ? "" : ",") + name;
  library_.log.push_back(fmt::format("acquire {} {}", address_, names));
  Hub& hub = library_.hub(address_);
  if (hub.acquire_failure) return platform::unexpected(*hub.acquire_failure);
  return std::make_unique<Verified>(library_, address_, resolution);
}

inline platform::Result<InstalledPackage, GlobalInstallFailure> Verified::install(
    std::string_view root, std::string_view source, const std::filesystem::path& home) {
  library_.log.push_back(fmt::format("install {} source={}", root, source));
  Hub& hub = library_.hub(address_);
  // Checked before anything is written, so a failed install leaves no files, owners or record
  // behind.
  if (hub.install_failure) return platform::unexpected(*hub.install_failure);
  InstalledPackage installed{std::string(root),
                             resolution_.packages.at(std::string(root)).version.to_string(), {}};
  // Only the root's commands are written, not those of its dependencies. A package without
  // scripted commands gets an empty list from `[]`: it is still recorded as installed, but `bin`
  // is not created for it.
  for (const auto& command : hub.commands[std::string(root)]) {
    std::filesystem::create_directories(home / "bin");
    std::filesystem::path file = home / "bin" / command.name;
    // Opening an existing symbolic link for writing would change the file it points to, so the old
    // entry goes first. Removing a file that is not there is no error.
    std::filesystem::remove(file);
    // The unnamed stream closes at the end of this statement, so the content is on file before the
    // permissions change and before a test can run the command.
    std::ofstream(file) << command.content;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    installed.commands.push_back(command.name);
    // A command installed again by another package passes to that package.
    library_.owned_commands[command.name] = std::string(root);
  }
  // Comes after the loop, so the record lists the commands that were written.
  library_.installations.push_back(installed);
  return installed;
}

}  // namespace scripted
