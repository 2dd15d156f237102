#pragma once
// Cargo registry publish metadata, as the hub returns it for each version of a Cargo package.
// Values stay text exactly as received; keys the records do not declare are kept with their
// JSON values rather than refused.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pelmoric/json_records.hpp"

namespace pelmoric::cargo_registry {

using platform::json::Document;
using platform::json::JsonError;

struct CargoDependency {
  std::string name;
  std::string version_req;
  std::vector<std::string> features;
  bool optional = false;
  bool default_features = true;
  std::optional<std::string> target;
  std::optional<std::string> kind;
  std::optional<std::string> registry;
  std::optional<std::string> explicit_name_in_toml;
  std::map<std::string, Document> extra;  // undeclared keys; the later of repeated keys
};

struct CargoPublishMetadata {
  std::string name;
  std::string vers;
  std::vector<CargoDependency> deps;
  std::map<std::string, std::vector<std::string>> features;
  std::vector<std::string> authors;
  std::optional<std::string> description;
  std::optional<std::string> documentation;
  std::optional<std::string> homepage;
  std::optional<std::string> readme;
  std::optional<std::string> readme_file;
  std::vector<std::string> keywords;
  std::vector<std::string> categories;
  std::optional<std::string> license;
  std::optional<std::string> license_file;
  std::optional<std::string> repository;
  std::map<std::string, std::map<std::string, std::string>> badges;
  std::optional<std::string> links;
  std::optional<std::string> rust_version;
  std::map<std::string, Document> extra;  // undeclared keys; the later of repeated keys

  // From a parsed tree; straight from a text it is read as a member of its enclosing record.
  static platform::Result<CargoPublishMetadata, JsonError> read_json(platform::json::Value value);
};

}  // namespace pelmoric::cargo_registry

namespace pelmoric::records {

template <>
struct Table<cargo_registry::CargoDependency> {
  using R = cargo_registry::CargoDependency;
  static constexpr std::string_view name = "CargoDependency";
  static constexpr auto fields = std::tuple(
      required("name", &R::name), required("version_req", &R::version_req), defaulted("features", &R::features),
      defaulted("optional", &R::optional), defaulted("default_features", &R::default_features),
      defaulted("target", &R::target), defaulted("kind", &R::kind), defaulted("registry", &R::registry),
      defaulted("explicit_name_in_toml", &R::explicit_name_in_toml));
};

template <>
struct Table<cargo_registry::CargoPublishMetadata> {
  using R = cargo_registry::CargoPublishMetadata;
  static constexpr std::string_view name = "CargoPublishMetadata";
  static constexpr auto fields = std::tuple(
      required("name", &R::name), required("vers", &R::vers), defaulted("deps", &R::deps),
      defaulted("features", &R::features), defaulted("authors", &R::authors),
      defaulted("description", &R::description), defaulted("documentation", &R::documentation),
      defaulted("homepage", &R::homepage), defaulted("readme", &R::readme), defaulted("readme_file", &R::readme_file),
      defaulted("keywords", &R::keywords), defaulted("categories", &R::categories), defaulted("license", &R::license),
      defaulted("license_file", &R::license_file), defaulted("repository", &R::repository),
      defaulted("badges", &R::badges), defaulted("links", &R::links), defaulted("rust_version", &R::rust_version));
};

}  // namespace pelmoric::records

namespace pelmoric::json_records {

template <>
struct Rules<cargo_registry::CargoDependency> {
  static constexpr auto extra = &cargo_registry::CargoDependency::extra;
};

template <>
struct Rules<cargo_registry::CargoPublishMetadata> {
  static constexpr auto extra = &cargo_registry::CargoPublishMetadata::extra;
};

}  // namespace pelmoric::json_records
