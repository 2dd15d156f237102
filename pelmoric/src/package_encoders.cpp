// The canonical encodings of the header and the body. Which keys are written, and when one is
// left out, is part of the package format: stored documents must equal these bytes.
#include "pelmoric/canonical_cbor.hpp"
#include "pelmoric/package_records.hpp"

namespace pelmoric::package {

namespace {

using canonical_cbor::Value;
using Entries = std::vector<std::pair<std::string, Value>>;

void put_optional(Entries& entries, const char* key, const std::optional<std::string>& text) {
  if (text) entries.emplace_back(key, Value::text(*text));
}

Value text_list(const std::vector<std::string>& texts) {
  std::vector<Value> items;
  items.reserve(texts.size());
  for (const auto& text : texts) items.push_back(Value::text(text));
  return Value::array(std::move(items));
}

void put_list(Entries& entries, const char* key, const std::vector<std::string>& texts) {
  if (!texts.empty()) entries.emplace_back(key, text_list(texts));
}

Value dependency_value(const PackageDependency& dependency) {
  Entries entries;
  entries.emplace_back("name", Value::text(dependency.name));
  entries.emplace_back("version", Value::text(dependency.version));
  put_optional(entries, "dialect", dependency.dialect);
  put_optional(entries, "encoding", dependency.encoding);
  put_optional(entries, "target", dependency.target);
  return Value::map(std::move(entries));
}

Value manifest_value(const Manifest& manifest) {
  Entries entries;
  entries.emplace_back("name", Value::text(manifest.name));
  entries.emplace_back("version", Value::text(manifest.version));
  entries.emplace_back("dialect", Value::text(manifest.dialect));
  put_optional(entries, "encoding", manifest.encoding);
  put_optional(entries, "target", manifest.target);
  put_optional(entries, "description", manifest.description);
  put_list(entries, "keywords", manifest.keywords);
  if (manifest.readme) {
    Entries readme;
    readme.emplace_back("path", Value::text(manifest.readme->path));
    readme.emplace_back("markdown", Value::text(manifest.readme->markdown));
    entries.emplace_back("readme", Value::map(std::move(readme)));
  }
  put_optional(entries, "license", manifest.license);
  put_list(entries, "license_files", manifest.license_files);
  if (!manifest.facets.empty()) entries.emplace_back("facets", facets::facets_cbor(manifest.facets));
  if (!manifest.entrypoints.empty()) {
    Entries entrypoints;
    for (const auto& [name, path] : manifest.entrypoints) entrypoints.emplace_back(name, Value::text(path));
    entries.emplace_back("entrypoints", Value::map(std::move(entrypoints)));
  }
  std::vector<Value> dependencies;
  dependencies.reserve(manifest.dependencies.size());
  for (const auto& dependency : manifest.dependencies) dependencies.push_back(dependency_value(dependency));
  entries.emplace_back("dependencies", Value::array(std::move(dependencies)));
  return Value::map(std::move(entries));
}

// Bodies of these schemas name each file's kind.
bool writes_kind(std::uint64_t schema) {
  return schema >= 4 && schema <= 6;
}

Value file_value(const FileEntry& file, bool with_kind) {
  Entries entries;
  entries.emplace_back("path", Value::text(file.path));
  if (with_kind) entries.emplace_back("kind", Value::text(file_kind_name(file.kind)));
  entries.emplace_back("executable", Value::boolean(file.executable));
  entries.emplace_back("size", Value::uint(file.size));
  entries.emplace_back("digest_algorithm", Value::text(file.digest_algorithm));
  entries.emplace_back("digest", Value::bytes(file.digest));
  entries.emplace_back("content", Value::bytes(file.content));
  return Value::map(std::move(entries));
}

platform::Bytes encoded(const Value& value) {
  platform::Bytes out;
  canonical_cbor::encode_into(value, out);
  return out;
}

}  // namespace

platform::Bytes encode_header(const Header& header) {
  Entries entries;
  entries.emplace_back("profile", Value::text(header.profile));
  entries.emplace_back("profile_version", Value::uint(header.profile_version));
  entries.emplace_back("name", Value::text(header.name));
  entries.emplace_back("version", Value::text(header.version));
  entries.emplace_back("dialect", Value::text(header.dialect));
  put_optional(entries, "encoding", header.encoding);
  put_optional(entries, "target", header.target);
  entries.emplace_back("payload_format", Value::text(header.payload_format));
  entries.emplace_back("payload_digest_algorithm", Value::text(header.payload_digest_algorithm));
  entries.emplace_back("payload_digest", Value::bytes(header.payload_digest));
  return encoded(Value::map(std::move(entries)));
}

platform::Bytes encode_body(const Body& body) {
  const bool with_kind = writes_kind(body.schema);
  std::vector<Value> files;
  files.reserve(body.files.size());
  for (const auto& file : body.files) files.push_back(file_value(file, with_kind));
  Entries entries;
  entries.emplace_back("schema", Value::uint(body.schema));
  entries.emplace_back("manifest", manifest_value(body.manifest));
  entries.emplace_back("files", Value::array(std::move(files)));
  return encoded(Value::map(std::move(entries)));
}

}  // namespace pelmoric::package
