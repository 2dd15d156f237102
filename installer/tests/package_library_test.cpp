// The package library behind the flow, on a real global install in a temporary home.
#include "installer/core/package_library.hpp"

#include <gtest/gtest.h>

#include "e2e/demo_hub.hpp"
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
  EXPECT_FALSE(library->owns_command(home, "brae"));

  const auto all = demo::brae();  // 1.4.0, 1.3.0, then the words
  auto verified = verified_packages(closure_of({all[0], all[2]}));
  auto installed = verified->install("@demo/brae", kOrigin, home);
  ASSERT_TRUE(installed) << installed.error().text;
  const InstalledPackage brae{"@demo/brae", "1.4.0", {"brae", "brae-count"}};
  EXPECT_EQ(*installed, brae);
  EXPECT_EQ(library->installed(home).value(), std::vector<InstalledPackage>{brae});
  EXPECT_TRUE(library->owns_command(home, "brae-count"));
  EXPECT_FALSE(library->owns_command(home, "pelmoric"));

  // A hand-made file where the package manager's command goes is not the global install's.
  dir.write("home/bin/pelmoric", "#!/bin/sh\n");
  auto manager = verified_packages(closure_of({demo::manager()}))->install("pelmoric", kOrigin, home);
  ASSERT_FALSE(manager);
  EXPECT_EQ(manager.error().unmanaged, home / "bin/pelmoric");
  EXPECT_EQ(manager.error().text, "global command path is unmanaged: " + (home / "bin/pelmoric").string());
  EXPECT_FALSE(library->owns_command(home, "pelmoric"));

  // Other failures carry only their text.
  auto moved = verified_packages(closure_of({all[1], all[2]}))->install("@demo/brae", "https://elsewhere:443", home);
  ASSERT_FALSE(moved);
  EXPECT_FALSE(moved.error().unmanaged);
  EXPECT_EQ(moved.error().text, "invalid global installation state: @demo/brae is already installed from " + kOrigin +
                                    "; refusing source change to https://elsewhere:443");
}

TEST(PackageLibrary, ARelativeHomeIsRefused) {
  auto library = make_package_library();
  auto installed = library->installed(".quenmoss/pelmoric");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "global installation root is invalid: PELMORIC_HOME must resolve to an absolute path");
  EXPECT_FALSE(library->owns_command(".quenmoss/pelmoric", "pelmoric"));
}
