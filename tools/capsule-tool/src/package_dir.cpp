/*
 * Turns a directory into the PackageDescription from which a capsule is built. The tree is read
 * into a sorted file list first, then pelmoric.toml is picked out of that list and parsed, and its
 * tables fill in the description. The manifest readers look into the file list, for instance for
 * the README's text, so the list is moved into the description after they are done. Errors travel
 * upwards as finished messages, and the first one ends the reading.
 */
#include "package_dir.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <toml++/toml.h>

#include "pelmoric/package.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"

namespace capsule_tool {

namespace {

using platform::unexpected;
using pelmoric::facets::FacetValue;
using pelmoric::testing::FileDescription;
using pelmoric::testing::PackageDescription;

// The error is a complete sentence for the user; callers pass it on unchanged.
template <class T>
using Result = platform::Result<T, std::string>;

// Compared with whole package paths, so a file of this name in a subdirectory is ordinary content.
// It also opens the messages about the manifest.
constexpr std::string_view kManifest = "pelmoric.toml";

// Every regular file and symbolic link below `dir`, by package path.
Result<std::vector<FileDescription>> read_files(const std::filesystem::path& dir) {
  std::vector<FileDescription> files;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(dir, ec), end;
  // A failed increment also makes the iterator equal to end, so ec is what tells a failure from a
  // finished walk. Each break below leaves ec set for the check after the loop.
  for (; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    // The path is relative to dir and uses forward slashes: with dir "pkg", the file pkg/bin/demo
    // is named "bin/demo".
    const std::string name = path.lexically_relative(dir).generic_string();
    // symlink_status describes the link itself. Following it would pack the target's content and
    // hide that the entry is a link.
    const auto status = it->symlink_status(ec);
    if (ec) break;
    // Directories get no entry of their own, so an empty one leaves no trace in the package.
    if (std::filesystem::is_directory(status)) continue;
    if (std::filesystem::is_symlink(status)) {
      auto target = std::filesystem::read_symlink(path, ec);
      if (ec) break;
      // A link's content is the text of its target, which is not opened; a link that leads nowhere
      // is listed all the same.
      files.push_back({name, target.string(), false, true});
    } else if (std::filesystem::is_regular_file(status)) {
      // As with capsules, the extra byte separates a file exactly at the limit from one beyond it.
      auto content = platform::fs::read_file(path, pelmoric::package::kExpandedSizeLimit + 1);
      if (!content) return unexpected(fmt::format("cannot read {}: {}", platform::quoted(path.string()), content.error().display()));
      if (content->size() > pelmoric::package::kExpandedSizeLimit) {
        return unexpected(fmt::format("{} is larger than {} bytes", platform::quoted(path.string()),
                                      pelmoric::package::kExpandedSizeLimit));
      }
      // The owner's execute bit alone decides: mode 0755 sets the flag, while 0655 does not,
      // although group and others may execute the file.
      const bool executable = (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
      files.push_back({name, std::string(platform::as_text(*content)), executable, false});
    } else {
      return unexpected(fmt::format("{} is not a regular file, directory or symbolic link", platform::quoted(path.string())));
    }
  }
  if (ec) return unexpected(fmt::format("cannot read {}: {}", platform::quoted(dir.string()), ec.message()));
  // Directory iteration has no fixed order; sorting gives the same list for the same tree wherever
  // it is read.
  std::sort(files.begin(), files.end(), [](const FileDescription& a, const FileDescription& b) { return a.path < b.path; });
  return files;
}

// Names the place of an error: where("package", "name") gives "pelmoric.toml: [package] name", and
// an empty table leaves out the brackets.
std::string where(std::string_view table, std::string_view key) {
  return table.empty() ? fmt::format("{}: {}", kManifest, key) : fmt::format("{}: [{}] {}", kManifest, table, key);
}

// Converts nothing: version = 1.0 without quotes is a TOML float and is refused.
Result<std::string> text_of(const toml::node& node, std::string_view table, std::string_view key) {
  if (const auto* text = node.as_string()) return text->get();
  return unexpected(where(table, key) + " must be a string");
}

// An empty array is accepted and gives an empty list. One item that is not a string refuses the
// whole array.
Result<std::vector<std::string>> texts_of(const toml::node& node, std::string_view table, std::string_view key) {
  const auto* array = node.as_array();
  if (!array) return unexpected(where(table, key) + " must be an array of strings");
  std::vector<std::string> out;
  for (const auto& item : *array) {
    const auto* text = item.as_string();
    if (!text) return unexpected(where(table, key) + " must be an array of strings");
    out.push_back(text->get());
  }
  return out;
}

// Calls itself for array items and table entries, so { level = 3 } becomes a map with the integer
// 3 under "level". The first unsupported value at whatever depth ends the conversion; `facet` is
// passed down just to name the facet in that message.
Result<FacetValue> facet_value_of(const toml::node& node, std::string_view facet) {
  if (const auto* text = node.as_string()) return FacetValue::text(text->get());
  if (const auto* integer = node.as_integer()) return FacetValue::integer(integer->get());
  if (const auto* flag = node.as_boolean()) return FacetValue::boolean(flag->get());
  if (const auto* array = node.as_array()) {
    FacetValue::Array items;
    for (const auto& item : *array) {
      auto value = facet_value_of(item, facet);
      if (!value) return value;
      items.push_back(std::move(*value));
    }
    return FacetValue::array(std::move(items));
  }
  if (const auto* table = node.as_table()) {
    FacetValue::Map entries;
    for (const auto& [key, item] : *table) {
      auto value = facet_value_of(item, facet);
      if (!value) return value;
      entries.emplace(std::string(key.str()), std::move(*value));
    }
    return FacetValue::map(std::move(entries));
  }
  return unexpected(fmt::format("{}: facet {} has a float, date or time, which no facet value holds", kManifest,
                                platform::quoted(facet)));
}

// Needs the complete file list, since readme is looked up in it. Required keys are checked before
// the loop, so a missing one is reported ahead of mistakes in the others.
Result<void> read_package_table(const toml::table& package, const std::vector<FileDescription>& files, PackageDescription& description) {
  for (const char* key : {"name", "version", "dialect"}) {
    if (!package.contains(key)) return unexpected(where("package", key) + " is missing");
  }
  for (const auto& entry : package) {
    const std::string_view key = entry.first.str();
    const toml::node& node = entry.second;
    // Holds the outcome of whichever branch runs, for the one check at the end of the loop.
    Result<void> done;
    auto text = [&](std::string& out) -> Result<void> {
      auto value = text_of(node, "package", key);
      if (!value) return unexpected(std::move(value.error()));
      out = std::move(*value);
      return {};
    };
    // Reads into a local string first, so a failure leaves the field unset. An empty string in the
    // manifest still sets it, which is not the same as leaving the key out.
    auto optional = [&](std::optional<std::string>& out) -> Result<void> {
      std::string value;
      if (auto read = text(value); !read) return read;
      out = std::move(value);
      return {};
    };
    auto list = [&](std::vector<std::string>& out) -> Result<void> {
      auto value = texts_of(node, "package", key);
      if (!value) return unexpected(std::move(value.error()));
      out = std::move(*value);
      return {};
    };
    if (key == "name") {
      done = text(description.name);
    } else if (key == "version") {
      done = text(description.version);
    } else if (key == "dialect") {
      done = text(description.dialect);
    } else if (key == "encoding") {
      done = optional(description.encoding);
    } else if (key == "target") {
      done = optional(description.target);
    } else if (key == "description") {
      done = optional(description.metadata.description);
    } else if (key == "license") {
      done = optional(description.metadata.license);
    } else if (key == "keywords") {
      done = list(description.metadata.keywords);
    } else if (key == "license_files") {
      done = list(description.metadata.license_files);
    } else if (key == "profile") {
      const auto* profile = node.as_integer();
      // Negative numbers must be stopped before the cast to unsigned, where -1 would become
      // 18446744073709551615.
      if (!profile || profile->get() < 0) return unexpected(where("package", key) + " must be a whole number");
      description.profile = static_cast<std::uint64_t>(profile->get());
    } else if (key == "readme") {
      std::string path;
      done = text(path);
      if (done) {
        // The match is exact, so "./README.md" does not find "README.md". A link is refused
        // because its content here is the target's path, not the text of a README.
        const auto file = std::find_if(files.begin(), files.end(), [&](const FileDescription& f) { return f.path == path; });
        if (file == files.end() || file->symlink) {
          return unexpected(fmt::format("{}: the README {} is no regular file of the package", kManifest,
                                        platform::quoted(path)));
        }
        description.metadata.readme = pelmoric::package::PackageReadme{path, file->content};
      }
    } else {
      // Refusing unknown keys makes a misspelt one, such as "licence", an error instead of a
      // silently lost value.
      return unexpected(fmt::format("{}: unknown key {} in [package]", kManifest, platform::quoted(key)));
    }
    if (!done) return done;
  }
  return {};
}

// Accepts two forms: a plain string is the version requirement, and a table must hold version and
// may add dialect, encoding and target.
Result<pelmoric::package::PackageDependency> dependency_of(std::string_view name, const toml::node& node) {
  pelmoric::package::PackageDependency dependency;
  dependency.name = std::string(name);
  const std::string table = fmt::format("dependencies.{}", name);
  if (const auto* requirement = node.as_string()) {
    dependency.version = requirement->get();
    return dependency;
  }
  const auto* fields = node.as_table();
  if (!fields) return unexpected(where("dependencies", name) + " must be a requirement string or a table");
  if (!fields->contains("version")) return unexpected(where(table, "version") + " is missing");
  for (const auto& [key_name, value] : *fields) {
    const std::string_view key = key_name.str();
    // The type is tested before the key is recognised, so an unknown key holding a number is
    // reported as not being a string.
    auto text = text_of(value, table, key);
    if (!text) return unexpected(std::move(text.error()));
    if (key == "version") {
      dependency.version = std::move(*text);
    } else if (key == "dialect") {
      dependency.dialect = std::move(*text);
    } else if (key == "encoding") {
      dependency.encoding = std::move(*text);
    } else if (key == "target") {
      dependency.target = std::move(*text);
    } else {
      return unexpected(fmt::format("{}: unknown key {} in [{}]", kManifest, platform::quoted(key), table));
    }
  }
  return dependency;
}

// Reads [package] first wherever it stands in the file, then the other tables, each of which may
// be absent.
Result<void> read_manifest(const toml::table& doc, const std::vector<FileDescription>& files, PackageDescription& description) {
  const auto* package = doc["package"].as_table();
  if (!package) return unexpected(fmt::format("{}: [package] is missing", kManifest));
  if (auto read = read_package_table(*package, files, description); !read) return read;
  for (const auto& [key_name, node] : doc) {
    const std::string_view key = key_name.str();
    if (key == "package") continue;
    const auto* table = node.as_table();
    // as_table gives null for anything but a table, so an array of tables such as [[dependencies]]
    // is refused here as well.
    if (!table || (key != "entrypoints" && key != "dependencies" && key != "facets")) {
      return unexpected(fmt::format("{}: unknown key {}", kManifest, platform::quoted(key)));
    }
    for (const auto& [entry_name, value] : *table) {
      const std::string name(entry_name.str());
      if (key == "entrypoints") {
        auto path = text_of(value, "entrypoints", name);
        if (!path) return unexpected(std::move(path.error()));
        // TOML forbids repeated keys within a table, so emplace does not meet a name that is
        // already present.
        description.entrypoints.emplace(name, std::move(*path));
      } else if (key == "dependencies") {
        auto dependency = dependency_of(name, value);
        if (!dependency) return unexpected(std::move(dependency.error()));
        description.dependencies.push_back(std::move(*dependency));
      } else {
        const auto* facet = value.as_table();
        const std::string facet_table = fmt::format("facets.\"{}\"", name);
        // Both keys present and a size of two together rule out a third key. They also guarantee
        // that the two get() calls below return a node to dereference.
        if (!facet || !facet->contains("schema") || !facet->contains("value") || facet->size() != 2) {
          return unexpected(fmt::format("{}: [{}] must hold exactly schema and value", kManifest, facet_table));
        }
        auto schema = text_of(*facet->get("schema"), facet_table, "schema");
        if (!schema) return unexpected(std::move(schema.error()));
        auto facet_value = facet_value_of(*facet->get("value"), name);
        if (!facet_value) return unexpected(std::move(facet_value.error()));
        description.facets.emplace(name, pelmoric::facets::PackageFacet{std::move(*schema), std::move(*facet_value)});
      }
    }
  }
  return {};
}

}  // namespace

Result<PackageDescription> read_package_dir(const std::filesystem::path& dir) {
  // lstat does not follow links, so a symbolic link to a directory is refused too. A failed lookup
  // gets the same message as a path that is no directory.
  const auto info = platform::fs::lstat_path(dir);
  if (!info || !*info || !S_ISDIR((*info)->st_mode)) {
    return unexpected(fmt::format("{} is not a directory", platform::quoted(dir.string())));
  }
  auto files = read_files(dir);
  if (!files) return unexpected(std::move(files.error()));
  const auto manifest = std::find_if(files->begin(), files->end(), [](const FileDescription& f) { return f.path == kManifest; });
  // A linked manifest is refused because its content in the list is the link's target, which would
  // be parsed as TOML.
  if (manifest == files->end() || manifest->symlink) {
    return unexpected(fmt::format("{} holds no {} file", platform::quoted(dir.string()), kManifest));
  }
  PackageDescription description;
  // toml::parse reports syntax errors by throwing; they are turned into the same kind of result as
  // other errors, with position, as in "pelmoric.toml:3:9: ...".
  try {
    const toml::table doc = toml::parse(manifest->content, kManifest);
    if (auto read = read_manifest(doc, *files, description); !read) return unexpected(std::move(read.error()));
  } catch (const toml::parse_error& error) {
    return unexpected(fmt::format("{}:{}:{}: {}", kManifest, error.source().begin.line, error.source().begin.column,
                                  error.description()));
  }
  // Must come after the parsing and reading above, because `manifest` points into this vector and
  // the readers search it.
  description.files = std::move(*files);
  return description;
}

}  // namespace capsule_tool
