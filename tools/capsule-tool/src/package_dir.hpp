#pragma once
// A package directory: every regular file and symbolic link below it (links not followed,
// executable files keeping their flag), described by its pelmoric.toml:
//
//   [package]
//   name = "demo"              # required, like version and dialect
//   version = "1.0.0"
//   dialect = "native/cli"
//   encoding = "..."           # optional texts: encoding, target, description, license
//   keywords = ["..."]         # optional lists of texts: keywords, license_files
//   readme = "README.md"       # optional: the README's path; its text is that file's
//   profile = 6                # optional, 6 when left out
//
//   [entrypoints]              # command name = package path
//   demo = "bin/demo"
//
//   [dependencies]             # name = requirement, or a table of version, dialect, encoding, target
//   left-pad = "^1.2"
//   zlib = { version = "1.3", dialect = "c/c99" }
//
//   [facets."example.tool"]    # schema and value; a value of texts, integers, booleans,
//   schema = "tool/config@1"   # arrays and tables
//   value = { level = 3 }
#include <filesystem>
#include <string>

#include "pelmoric/testing/capsule_builder.hpp"
#include "platform/support/result.hpp"

namespace capsule_tool {

// The description of the package in `dir`, its files sorted by path; or the reason it has none.
platform::Result<pelmoric::testing::PackageDescription, std::string> read_package_dir(const std::filesystem::path& dir);

}  // namespace capsule_tool
