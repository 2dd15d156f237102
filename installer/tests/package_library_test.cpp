// The package library behind the flow, on a real global install in a temporary home.
#include "installer/core/package_library.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <iterator>

#include "pelmoric/cache.hpp"

#include "e2e/demo_hub.hpp"
#include "e2e/hub.hpp"
#include "installer/core/hub.hpp"
#include "pelmoric/package_validation.hpp"
#include "temp_dir.hpp"

using namespace pelmoric_installer::core;
namespace fs = std::filesystem;
namespace demo = e2e::demo;

namespace {

const std::string kOrigin = "https://127.0.0.1:8443";

pelmoric::application::VerifiedClosure closure_of(const std::vector<demo::Package>& packages) {
  pelmoric::application::VerifiedClosure closure;
  for (const auto& p : demo::build(packages)) {
    closure.packages.emplace(p.package.description.name,
                             pelmoric::application::VerifiedPackage{
                                 pelmoric::package::validate_capsule(p.capsule).value(), {kOrigin, p.package.storage_id}});
  }
  return closure;
}

}  // namespace

TEST(PackageLibrary, InstallsAndReadsTheGlobalInstall) {
  TempDir dir;
  fs::path home = dir / "home";
  auto library = make_package_library();
  auto nothing = library->installed(home);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_TRUE(nothing->empty());
  EXPECT_EQ(library->command_owner(home, "brae"), std::nullopt);

  const auto all = demo::brae();  // 1.4.0, 1.3.0, then the words
  auto verified = verified_packages(closure_of({all[0], all[2]}));
  auto installed = verified->install("@demo/brae", kOrigin, home);
  ASSERT_TRUE(installed) << installed.error().text;
  const InstalledPackage brae{"@demo/brae", "1.4.0", {"brae", "brae-count"}};
  EXPECT_EQ(*installed, brae);
  EXPECT_EQ(library->installed(home).value(), std::vector<InstalledPackage>{brae});
  EXPECT_EQ(library->command_owner(home, "brae-count"), "@demo/brae");
  EXPECT_EQ(library->command_owner(home, "pelmoric"), std::nullopt);

  // A hand-made file where the package manager's command goes is not the global install's.
  dir.write("home/bin/pelmoric", "#!/bin/sh\n");
  auto manager = verified_packages(closure_of({demo::manager()}))->install("pelmoric", kOrigin, home);
  ASSERT_FALSE(manager);
  EXPECT_EQ(manager.error().unmanaged, home / "bin/pelmoric");
  EXPECT_EQ(manager.error().text, "global command path is unmanaged: " + (home / "bin/pelmoric").string());
  EXPECT_EQ(library->command_owner(home, "pelmoric"), std::nullopt);

  // Other failures carry only their text.
  auto moved = verified_packages(closure_of({all[1], all[2]}))->install("@demo/brae", "https://elsewhere:443", home);
  ASSERT_FALSE(moved);
  EXPECT_FALSE(moved.error().unmanaged);
  EXPECT_EQ(moved.error().text, "invalid global installation state: @demo/brae is already installed from " + kOrigin +
                                    "; refusing source change to https://elsewhere:443");
}

TEST(PackageLibrary, TheInstallBeginsWhileTheClosureIsAcquired) {
  e2e::ScopedEnv env;
  e2e::unset_proxy_variables(env);
  e2e::Certificates certificates = e2e::Certificates::make();
  e2e::TestHub hub(certificates);
  demo::publish(hub, demo::build(demo::brae()));
  TempDir dir;
  auto library = make_package_library();
  auto app = library->application(hub.address(), dir / "cache", certificates.hub_ca, 4);
  ASSERT_TRUE(app) << app.error();
  pelmoric::application::ResolutionRequest request;
  pelmoric::resolver::DependencySpec root;
  root.name = std::string(demo::kApplication);
  root.version = pelmoric::resolver::VersionConstraint::parse("^1").value();
  request.roots = {root};
  auto resolution = (*app)->resolve(request);
  ASSERT_TRUE(resolution) << resolution.error().text;
  const std::string source = resolution->packages.at(root.name).source.value();
  const fs::path lock = dir / "home" / "state" / "global-install.lock";
  auto staged = [&](const fs::path& home) {
    std::vector<fs::path> out;
    if (fs::exists(home / "staging")) out.assign(fs::directory_iterator(home / "staging"), fs::directory_iterator());
    return out;
  };

  // Dropped without an install (an interruption between the two): the payloads written stay in
  // the store, the transaction's staging and its lock go, nothing is installed.
  {
    auto verified = (*app)->acquire_verified(*resolution, root.name, dir / "home");
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_TRUE(fs::exists(lock));
  }
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(staged(dir / "home").empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "home" / "store" / "sha256"), fs::directory_iterator()), 2);
  EXPECT_TRUE(library->installed(dir / "home").value().empty());

  // Installed: the install finishes the transaction that the acquisition began.
  auto verified = (*app)->acquire_verified(*resolution, root.name, dir / "home");
  ASSERT_TRUE(verified) << verified.error();
  auto installed = (*verified)->install(root.name, source, dir / "home");
  ASSERT_TRUE(installed) << installed.error().text;
  EXPECT_EQ(*installed, (InstalledPackage{root.name, "1.4.0", {"brae", "brae-count"}}));
  EXPECT_EQ(library->installed(dir / "home").value(), std::vector<InstalledPackage>{*installed});
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(staged(dir / "home").empty());

  // A transaction already running in the home: the acquisition succeeds, the install fails as
  // the transaction did, and the other transaction's lock stays.
  const fs::path busy = dir / "busy";
  fs::create_directories(busy / "state");
  std::ofstream(busy / "state" / "global-install.lock").close();
  auto held = (*app)->acquire_verified(*resolution, root.name, busy);
  ASSERT_TRUE(held) << held.error();
  auto refused = (*held)->install(root.name, source, busy);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text.rfind("another global installation transaction is active", 0), 0u) << refused.error().text;
  EXPECT_TRUE(fs::exists(busy / "state" / "global-install.lock"));

  // A failed acquisition reports its own failure, also after the application was written (the
  // words come after it by name): the staging and the lock go, and nothing is installed.
  const fs::path failed = dir / "failed";
  const auto& words = resolution->packages.at(std::string(demo::kWords));
  std::filesystem::remove(pelmoric::cache::CapsuleCache(dir / "cache").object_path(words.capsule_sha256).value());
  hub.set_faults({e2e::Fault::reply("/v1/packages/" + words.storage_id + "/capsule", 500, "gone")});
  auto lost = (*app)->acquire_verified(*resolution, root.name, failed);
  ASSERT_FALSE(lost);
  // The package that failed is named when it is not the one the flow names.
  EXPECT_EQ(lost.error(), "@demo/brae-words: package API returned HTTP 500: gone");
  EXPECT_FALSE(fs::exists(failed / "state" / "global-install.lock"));
  EXPECT_TRUE(staged(failed).empty());
  EXPECT_TRUE(library->installed(failed).value().empty());
}

// A hub that takes the connection and never answers fails the whole resolution once the time-out
// has passed, not each of the requests the resolution would go on to make.
TEST(PackageLibrary, ASilentHubFailsTheResolutionWithinTheTimeOut) {
  e2e::ScopedEnv env;
  e2e::unset_proxy_variables(env);
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // connections complete, and nobody reads them
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string hub = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  TempDir dir;
  auto library = make_package_library({}, std::chrono::seconds(1));
  auto app = application(*library, hub, dir / "home", std::nullopt);
  ASSERT_TRUE(app) << app.error();
  const auto start = std::chrono::steady_clock::now();
  auto resolution = resolve(*library, **app, demo::kApplication, dir / "home");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(resolution);
  EXPECT_TRUE(resolution.error().starts_with("cannot find @demo/brae for this platform: package API request failed: "
                                             "error sending request for url (https://" +
                                             hub + "/v1/packages?"))
      << resolution.error();
  EXPECT_NE(resolution.error().find("timed out: no answer within 1 second"), std::string::npos) << resolution.error();
  EXPECT_LT(took, std::chrono::milliseconds(1900));
  ::close(listener);
}

TEST(PackageLibrary, ARelativeHomeIsRefused) {
  auto library = make_package_library();
  auto installed = library->installed(".quenmoss/pelmoric");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "global installation root is invalid: PELMORIC_HOME must resolve to an absolute path");
  EXPECT_EQ(library->command_owner(".quenmoss/pelmoric", "pelmoric"), std::nullopt);
}

TEST(PackageLibrary, CatalogueOfAHub) {
  e2e::ScopedEnv env;
  e2e::unset_proxy_variables(env);
  e2e::Certificates certificates = e2e::Certificates::make();
  e2e::TestHub hub(certificates);
  const auto published = demo::build(demo::brae());
  // A cargo family first, which the flow passes over, then the native one.
  hub.put_catalogue("@demo/brae",
                    "{\"schema\": \"x\", \"families\": [{\"ecosystem\": \"cargo\", \"family\": {\"name\": \"brae\", "
                    "\"owner_account_id\": \"a\", \"versions\": []}}, {\"ecosystem\": \"native\", \"family\": "
                    "{\"schema_version\": 1, \"name\": \"@demo/brae\", \"publishers\": [], \"publications\": [" +
                        published[0].publication + ", " + published[1].publication + "]}}]}");
  TempDir dir;
  auto library = make_package_library();
  auto app = library->application(hub.address(), dir / "cache", certificates.hub_ca, 4);
  ASSERT_TRUE(app) << app.error();
  auto families = (*app)->catalogue_families("@demo/brae");
  ASSERT_TRUE(families) << families.error();
  ASSERT_EQ(families->size(), 2u);
  EXPECT_FALSE((*families)[0].native);
  EXPECT_TRUE((*families)[0].publications.empty());
  EXPECT_TRUE((*families)[1].native);
  ASSERT_EQ((*families)[1].publications.size(), 2u);
  EXPECT_EQ((*families)[1].publications[0].version, "1.4.0");
  EXPECT_EQ((*families)[1].publications[0].description, std::string(demo::kSummary));
  EXPECT_EQ((*families)[1].publications[1].version, "1.3.0");
  auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path(), "/v1/catalogue/families");
  EXPECT_EQ(requests[0].query_pairs(), (std::vector<std::pair<std::string, std::string>>{
                                           {"name", "@demo/brae"}, {"include_yanked", "false"}, {"ecosystem", "native"}}));

  // A hub that knows neither the catalogue nor the family has no entries; one that fails says so.
  auto missing = (*app)->catalogue_families("@demo/none");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_TRUE(missing->empty());
  hub.set_faults({e2e::Fault::reply("/v1/catalogue/families", 503, "busy")});
  auto failed = (*app)->catalogue_families("@demo/brae");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "package API returned HTTP 503: busy");

  auto unreadable = library->application(hub.address(), dir / "cache", dir / "no-ca.pem", 4);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "failed to read " + (dir / "no-ca.pem").string() + ": No such file or directory (os error 2)");
}
