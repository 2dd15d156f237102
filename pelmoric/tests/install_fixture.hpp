#pragma once
// Closures for the global install tests: capsules built from small descriptions and validated
// as acquisition validates them. The application "demo" provides one command per name given,
// each an executable bin/<name>, and depends on the library "libz", which provides none.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "pelmoric/global_install.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "pelmoric/package_validation.hpp"

namespace install_fixture {

inline const std::string kOrigin = "https://hub.test:443";

inline pelmoric::testing::PackageDescription app(const std::string& version, std::initializer_list<std::string> commands) {
  pelmoric::testing::PackageDescription d;
  d.name = "demo";
  d.version = version;
  d.files.clear();
  for (const auto& command : commands) {
    d.files.push_back({"bin/" + command, "#!/bin/sh\necho " + command + " " + version + "\n", true});
    d.entrypoints[command] = "bin/" + command;
  }
  d.files.push_back({"pelmoric.toml", "[package]\nname = \"demo\"\nversion = \"" + version + "\"\n"});
  d.files.push_back({"share/doc.txt", "demo " + version + "\n"});
  d.files.push_back({"share/latest", "doc.txt", false, true});
  d.dependencies.push_back({"libz", "^0.3", std::nullopt, std::nullopt, std::nullopt});
  return d;
}

inline pelmoric::testing::PackageDescription libz() {
  pelmoric::testing::PackageDescription d;
  d.name = "libz";
  d.version = "0.3.1";
  d.files = {{"lib/libz.txt", "z\n"}, {"pelmoric.toml", "[package]\nname = \"libz\"\nversion = \"0.3.1\"\n"}};
  return d;
}

inline pelmoric::package::ValidatedPackage validated(const pelmoric::testing::PackageDescription& description) {
  const auto capsule = pelmoric::testing::build_capsule(description);
  auto package = pelmoric::package::validate_capsule(capsule);
  if (!package) {
    ADD_FAILURE() << package.error().display();
    std::abort();
  }
  return std::move(*package);
}

inline pelmoric::application::VerifiedClosure closure_of(
    std::initializer_list<pelmoric::testing::PackageDescription> descriptions) {
  pelmoric::application::VerifiedClosure closure;
  for (const auto& description : descriptions) {
    closure.packages.emplace(description.name,
                             pelmoric::application::VerifiedPackage{validated(description), {kOrigin, "id-" + description.name}});
  }
  return closure;
}

// Everything under `root`, one line per entry in path order: "path/" for a directory,
// "path -> target" for a symbolic link, "path" for anything else.
inline std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto relative = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      out.push_back(relative + " -> " + std::filesystem::read_symlink(entry.path()).string());
    } else if (entry.is_directory()) {
      out.push_back(relative + "/");
    } else {
      out.push_back(relative);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace install_fixture
