// The package library as this build has it. The hub client, the capsule cache and the global
// install are not linked into the installer yet, so building an application for a hub fails
// with a text that says so, and there are no installations to read. The flow reports the first
// as "cannot reach {hub}: …" and ends.
#include "installer/core/library.hpp"

namespace pelmoric_installer::core {

namespace {

class UnlinkedLibrary final : public PackageLibrary {
 public:
  platform::Result<std::unique_ptr<HubApplication>, std::string> application(
      std::string_view, const std::filesystem::path&, const std::optional<std::filesystem::path>&,
      unsigned) override {
    return platform::unexpected(std::string("this build of the installer has no hub client"));
  }
  platform::Result<std::vector<InstalledPackage>, std::string> installed(
      const std::filesystem::path&) override {
    return platform::unexpected(std::string("this build of the installer has no global install"));
  }
  bool owns_command(const std::filesystem::path&, std::string_view) override { return false; }
};

}  // namespace

std::shared_ptr<PackageLibrary> make_package_library() {
  return std::make_shared<UnlinkedLibrary>();
}

}  // namespace pelmoric_installer::core
