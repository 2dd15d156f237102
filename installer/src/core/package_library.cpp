// The package library as the flow sees it. The global install answers what is installed and who
// owns a command, and installs a verified closure; the hub client is not linked into the
// installer yet, so building an application for a hub fails with a text that says so, which the
// flow reports as "cannot reach {hub}: …".
#include "installer/core/package_library.hpp"

#include "pelmoric/global_install.hpp"

namespace pelmoric_installer::core {

namespace {

namespace gi = pelmoric::global_install;

InstalledPackage installed_package(const gi::InstallationReceipt& receipt) {
  InstalledPackage out{receipt.package, receipt.version, {}};
  for (const auto& [command, path] : receipt.entrypoints) out.commands.push_back(command);
  return out;
}

class ClosurePackages final : public VerifiedPackages {
 public:
  explicit ClosurePackages(pelmoric::application::VerifiedClosure closure) : closure_(std::move(closure)) {}

  platform::Result<InstalledPackage, GlobalInstallFailure> install(std::string_view root, std::string_view source,
                                                                   const std::filesystem::path& home) override {
    auto receipt = gi::install_verified(closure_, root, source, home);
    if (!receipt) {
      GlobalInstallFailure failure;
      if (receipt.error().kind == gi::GlobalInstallError::Kind::UnmanagedCommand) {
        failure.unmanaged = receipt.error().path;
      }
      failure.text = receipt.error().display();
      return platform::unexpected(std::move(failure));
    }
    return installed_package(*receipt);
  }

 private:
  pelmoric::application::VerifiedClosure closure_;
};

class LinkedLibrary final : public PackageLibrary {
 public:
  platform::Result<std::unique_ptr<HubApplication>, std::string> application(
      std::string_view, const std::filesystem::path&, const std::optional<std::filesystem::path>&,
      unsigned) override {
    return platform::unexpected(std::string("this build of the installer has no hub client"));
  }

  platform::Result<std::vector<InstalledPackage>, std::string> installed(const std::filesystem::path& home) override {
    auto receipts = gi::installed(home);
    if (!receipts) return platform::unexpected(receipts.error().display());
    std::vector<InstalledPackage> out;
    for (const auto& receipt : *receipts) out.push_back(installed_package(receipt));
    return out;
  }

  bool owns_command(const std::filesystem::path& home, std::string_view name) override {
    return gi::which(home, name).has_value();
  }
};

}  // namespace

std::unique_ptr<VerifiedPackages> verified_packages(pelmoric::application::VerifiedClosure closure) {
  return std::make_unique<ClosurePackages>(std::move(closure));
}

std::shared_ptr<PackageLibrary> make_package_library() { return std::make_shared<LinkedLibrary>(); }

}  // namespace pelmoric_installer::core
