#pragma once
// The file inventory as a tree: no entry where another needs a directory, pelmoric.toml a real
// file, every symlink leading through any number of links to a regular file inside the package;
// and the entrypoints, each naming an executable regular file.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pelmoric/package.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::package {

platform::Result<void, PackageError> validate_file_graph(const std::vector<FileEntry>& files);

// The package path that a link at `link` with the target text `target` names, resolved against
// the link's directory without ever climbing above the package root.
platform::Result<std::string, PackageError> resolve_link_target(std::string_view link, std::string_view target);

platform::Result<void, PackageError> validate_entrypoints(const std::map<std::string, std::string>& entrypoints,
                                                          const std::vector<FileEntry>& files);

}  // namespace pelmoric::package
