// The package library as the flow sees it: the package application of a hub (its client,
// capsule cache and transfer jobs) and the global install under a home.
#include "installer/core/package_library.hpp"

#include <optional>
#include <utility>

#include "pelmoric/application.hpp"
#include "pelmoric/global_install.hpp"
#include "pelmoric/http_client.hpp"
#include "pelmoric/package_client.hpp"

namespace pelmoric_installer::core {

namespace {

namespace gi = pelmoric::global_install;

InstalledPackage installed_package(const gi::InstallationReceipt& receipt) {
  InstalledPackage out{receipt.package, receipt.version, {}};
  for (const auto& [command, path] : receipt.entrypoints) out.commands.push_back(command);
  return out;
}

GlobalInstallFailure failure_of(const gi::GlobalInstallError& error) {
  GlobalInstallFailure failure;
  if (error.kind == gi::GlobalInstallError::Kind::UnmanagedCommand) failure.unmanaged = error.path;
  failure.text = error.display();
  return failure;
}

// The install of one closure, begun while its acquisition still runs: each package goes into the
// store as soon as acquisition hands it over verified, so that writing overlaps verifying. The
// first failure ends the writing and is kept for the install to report (a failure of the
// acquisition comes first). A transaction that is never committed leaves no staging behind.
class Stager final : public pelmoric::application::VerifiedPackageSink {
 public:
  Stager(std::string_view root, std::filesystem::path home) : root_(root), home_(std::move(home)) {}
  Stager(const Stager&) = delete;
  Stager& operator=(const Stager&) = delete;
  ~Stager() override {
    if (transaction_) transaction_->abandon();
  }

  bool take(const std::string& name, const pelmoric::application::VerifiedPackage& verified) override {
    if (!transaction_) {
      auto begun = gi::InstallTransaction::begin(home_);
      if (!begun) return fail(std::move(begun.error()));
      transaction_.emplace(std::move(*begun));
    }
    if (name == root_ && verified.package.entrypoints().empty()) {
      // The install refuses it before it writes anything, so nothing written stays.
      transaction_->abandon();
      transaction_.reset();
      return fail(gi::GlobalInstallError::missing_entrypoint(name));
    }
    if (auto added = transaction_->add(name, verified.package); !added) {
      transaction_.reset();  // a failed transaction: its staging stays, its lock goes
      return fail(std::move(added.error()));
    }
    return true;
  }

  bool serves(std::string_view root, const std::filesystem::path& home) const { return root == root_ && home == home_; }
  // What the writing came to: a failure, a transaction to commit, or neither (nothing was handed
  // over).
  const std::optional<gi::GlobalInstallError>& failure() const { return failure_; }
  std::optional<gi::InstallTransaction> take_transaction() { return std::exchange(transaction_, std::nullopt); }

 private:
  bool fail(gi::GlobalInstallError error) {
    failure_ = std::move(error);
    return false;
  }

  std::string root_;
  std::filesystem::path home_;
  std::optional<gi::InstallTransaction> transaction_;
  std::optional<gi::GlobalInstallError> failure_;
};

class ClosurePackages final : public VerifiedPackages {
 public:
  ClosurePackages(pelmoric::application::VerifiedClosure closure, std::unique_ptr<Stager> stager)
      : closure_(std::move(closure)), stager_(std::move(stager)) {}

  platform::Result<InstalledPackage, GlobalInstallFailure> install(std::string_view root, std::string_view source,
                                                                   const std::filesystem::path& home) override {
    std::optional<gi::InstallTransaction> staged;
    if (stager_ && stager_->serves(root, home)) {
      if (stager_->failure()) return platform::unexpected(failure_of(*stager_->failure()));
      staged = stager_->take_transaction();
    }
    auto receipt = staged ? staged->commit(closure_, root, source) : gi::install_verified(closure_, root, source, home);
    if (!receipt) return platform::unexpected(failure_of(receipt.error()));
    return installed_package(*receipt);
  }

 private:
  pelmoric::application::VerifiedClosure closure_;
  std::unique_ptr<Stager> stager_;
};

// The catalogue reply as the flow reads it: each family's ecosystem, and for a native one the
// version and description of each publication.
std::vector<CatalogueEntry> catalogue_entries(const pelmoric::catalogue::CatalogueFamilies& reply) {
  std::vector<CatalogueEntry> out;
  for (const auto& family : reply.families) {
    CatalogueEntry entry;
    entry.native = family.ecosystem() == pelmoric::catalogue::Ecosystem::Native;
    if (const auto* native = family.native()) {
      for (const auto& publication : native->publications) {
        entry.publications.push_back({publication.identity.version, publication.metadata.description});
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The HTTP status of a failure that is the hub's reply, outside 200-299.
std::optional<std::uint16_t> http_status(const pelmoric::application::ApplicationError& error) {
  const auto* client = error.as<pelmoric::application::ApplicationError::Client>();
  if (!client) return std::nullopt;
  const pelmoric::package_client::PackageClientError* inner = &client->error;
  while (const auto* context = inner->as<pelmoric::package_client::PackageClientError::Context>()) {
    inner = context->inner.get();
  }
  if (const auto* status = inner->as<pelmoric::package_client::PackageClientError::HttpStatus>()) {
    return status->status;
  }
  return std::nullopt;
}

// The HTTP failure at the bottom of a client error, if there is one.
const pelmoric::http::HttpError* http_failure(const pelmoric::package_client::PackageClientError& error) {
  using E = pelmoric::package_client::PackageClientError;
  const E* inner = &error;
  while (const auto* context = inner->as<E::Context>()) inner = context->inner.get();
  if (const auto* request = inner->as<E::Request>()) return &request->error;
  if (const auto* invalid = inner->as<E::InvalidResponse>()) return &invalid->error;
  return nullptr;
}

// A failure's text, with what to do when the hub's certificate is not trusted.
std::string failure_text(const pelmoric::application::ApplicationError& error, std::string text) {
  const auto* client = error.as<pelmoric::application::ApplicationError::Client>();
  const pelmoric::http::HttpError* http = client ? http_failure(client->error) : nullptr;
  if (http && http->untrusted_certificate) {
    text += "; the hub's certificate is not trusted: give the certificate authority that issued it with --ca or "
            "PELMORIC_CA";
  }
  return text;
}

// The text of an acquisition's failure. A package whose download failed is named in front of
// the failure, unless it is the package the flow names already.
std::string acquisition_failure(const pelmoric::application::ApplicationError& error, std::string_view root) {
  using E = pelmoric::package_client::PackageClientError;
  const auto* client = error.as<pelmoric::application::ApplicationError::Client>();
  const auto* context = client ? client->error.as<E::Context>() : nullptr;
  if (context && context->phrase == root) return failure_text(error, context->inner->display());
  return failure_text(error, error.display());
}

// The acquisition's cancellation: the library's check, asked from the download workers too.
class CheckedCancellation final : public pelmoric::application::AcquisitionCancellation {
 public:
  explicit CheckedCancellation(const std::function<bool()>& cancelled) : cancelled_(cancelled) {}
  bool is_cancelled() const override { return cancelled_ && cancelled_(); }

 private:
  const std::function<bool()>& cancelled_;
};

class Application final : public HubApplication {
 public:
  Application(pelmoric::application::PackageApplication app, std::function<bool()> cancelled)
      : app_(std::move(app)), cancelled_(std::move(cancelled)) {}

  std::unique_ptr<HubApplication> clone() const override { return std::make_unique<Application>(app_, cancelled_); }

  platform::Result<pelmoric::resolver::Resolution, ResolveFailure> resolve(
      const pelmoric::application::ResolutionRequest& request) override {
    auto resolution = app_.resolve(request);
    if (!resolution) {
      return platform::unexpected(ResolveFailure{failure_text(resolution.error(), resolution.error().display()),
                                                 http_status(resolution.error())});
    }
    return std::move(*resolution);
  }

  platform::Result<std::vector<CatalogueEntry>, std::string> catalogue_families(std::string_view name) override {
    auto reply = app_.catalogue_families(name, pelmoric::catalogue::Ecosystem::Native, false);
    if (!reply) return platform::unexpected(failure_text(reply.error(), reply.error().display()));
    return catalogue_entries(*reply);
  }

  platform::Result<std::unique_ptr<VerifiedPackages>, std::string> acquire_verified(
      const pelmoric::resolver::Resolution& resolution, std::string_view root,
      const std::filesystem::path& home) override {
    const CheckedCancellation cancellation(cancelled_);
    auto stager = std::make_unique<Stager>(root, home);
    auto closure =
        app_.acquire_verified_with(resolution, pelmoric::application::AcquisitionLimits{}, cancellation, *stager);
    if (!closure) return platform::unexpected(acquisition_failure(closure.error(), root));
    return std::make_unique<ClosurePackages>(std::move(*closure), std::move(stager));
  }

 private:
  pelmoric::application::PackageApplication app_;
  std::function<bool()> cancelled_;
};

class LinkedLibrary final : public PackageLibrary {
 public:
  LinkedLibrary(std::function<bool()> cancelled, std::chrono::nanoseconds timeout)
      : cancelled_(std::move(cancelled)), timeout_(timeout) {}

  platform::Result<std::unique_ptr<HubApplication>, std::string> application(
      std::string_view address, const std::filesystem::path& cache, const std::optional<std::filesystem::path>& ca,
      unsigned transfer_jobs) override {
    auto client = pelmoric::package_client::PackageClient::anonymous_with_timeout(address, ca, timeout_, cancelled_);
    if (!client) return platform::unexpected(client.error().display());
    return std::make_unique<Application>(pelmoric::application::PackageApplication(std::move(*client))
                                             .with_cache(cache)
                                             .with_transfer_jobs(transfer_jobs),
                                         cancelled_);
  }

  platform::Result<std::vector<InstalledPackage>, std::string> installed(const std::filesystem::path& home) override {
    auto receipts = gi::installed(home);
    if (!receipts) return platform::unexpected(receipts.error().display());
    std::vector<InstalledPackage> out;
    for (const auto& receipt : *receipts) out.push_back(installed_package(receipt));
    return out;
  }

  std::optional<std::string> command_owner(const std::filesystem::path& home, std::string_view name) override {
    auto receipt = gi::which(home, name);
    if (!receipt) return std::nullopt;
    return receipt->package;
  }

 private:
  std::function<bool()> cancelled_;
  std::chrono::nanoseconds timeout_;
};

}  // namespace

std::unique_ptr<VerifiedPackages> verified_packages(pelmoric::application::VerifiedClosure closure) {
  return std::make_unique<ClosurePackages>(std::move(closure), nullptr);
}

std::shared_ptr<PackageLibrary> make_package_library(std::function<bool()> cancelled,
                                                     std::chrono::nanoseconds timeout) {
  return std::make_shared<LinkedLibrary>(std::move(cancelled), timeout);
}

}  // namespace pelmoric_installer::core
