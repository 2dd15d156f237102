#pragma once
// The hub's records of published packages: a publication (one published version, with its
// identity and metadata among its own keys, its digests, dependencies, facets and lifecycle) and
// a package family (everything the hub holds for one package name: its publishers and its
// publications). They are read strictly from JSON, straight from a reply or from a parsed tree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pelmoric/facets.hpp"
#include "pelmoric/json_records.hpp"
#include "pelmoric/package_json.hpp"
#include "pelmoric/package_records.hpp"

namespace pelmoric::hub_storage {

using platform::json::JsonError;

struct PackageDeprecation {
  std::string message;
  std::int64_t deprecated_at = 0;

  friend bool operator==(const PackageDeprecation&, const PackageDeprecation&) = default;
};

// Yank, deprecation and quarantine state; every field independent of the others.
struct PublicationLifecycle {
  std::optional<std::int64_t> yanked_at;
  std::optional<PackageDeprecation> deprecation;
  std::optional<std::int64_t> quarantined_at;
  std::optional<std::string> quarantine_reason;

  friend bool operator==(const PublicationLifecycle&, const PublicationLifecycle&) = default;
};

struct PackagePublication {
  std::string storage_id;  // the hub's identifier of the publication, in its request paths
  facets::Facets facets;
  std::string payload_sha256;
  std::string capsule_sha256;
  std::uint64_t capsule_size = 0;
  std::int64_t published_at = 0;
  std::string owner_account_id;
  std::vector<package::PackageDependency> dependencies;
  PublicationLifecycle lifecycle;
  package::PackageIdentity identity;
  package::PackageMetadata metadata;

  friend bool operator==(const PackagePublication&, const PackagePublication&) = default;
};

struct PackagePublisher {
  std::string account_id;
  std::optional<std::string> namespace_;  // the key "namespace"

  friend bool operator==(const PackagePublisher&, const PackagePublisher&) = default;
};

struct PackageFamily {
  std::uint32_t schema_version = 0;
  std::string name;
  std::vector<PackagePublisher> publishers;
  std::vector<PackagePublication> publications;

  friend bool operator==(const PackageFamily&, const PackageFamily&) = default;
};

// A whole reply body holding one record; faults carry their line and column.
platform::Result<PackagePublication, JsonError> read_publication(std::string_view text);
platform::Result<PackageFamily, JsonError> read_family(std::string_view text);

}  // namespace pelmoric::hub_storage

namespace pelmoric::records {

template <>
struct Table<hub_storage::PackageDeprecation> {
  using R = hub_storage::PackageDeprecation;
  static constexpr std::string_view name = "PackageDeprecation";
  static constexpr auto fields = std::tuple(required("message", &R::message), required("deprecated_at", &R::deprecated_at));
};

template <>
struct Table<hub_storage::PublicationLifecycle> {
  using R = hub_storage::PublicationLifecycle;
  static constexpr std::string_view name = "PublicationLifecycle";
  static constexpr auto fields =
      std::tuple(defaulted("yanked_at", &R::yanked_at), defaulted("deprecation", &R::deprecation),
                 defaulted("quarantined_at", &R::quarantined_at), defaulted("quarantine_reason", &R::quarantine_reason));
};

// The publication's own keys; its identity and metadata keys stand beside them.
template <>
struct Table<hub_storage::PackagePublication> {
  using R = hub_storage::PackagePublication;
  static constexpr std::string_view name = "PackagePublication";
  static constexpr auto fields = std::tuple(
      required("storage_id", &R::storage_id), defaulted("facets", &R::facets),
      required("payload_sha256", &R::payload_sha256), required("capsule_sha256", &R::capsule_sha256),
      required("capsule_size", &R::capsule_size), required("published_at", &R::published_at),
      required("owner_account_id", &R::owner_account_id), required("dependencies", &R::dependencies),
      defaulted("lifecycle", &R::lifecycle));
};

template <>
struct Table<hub_storage::PackagePublisher> {
  using R = hub_storage::PackagePublisher;
  static constexpr std::string_view name = "PackagePublisher";
  static constexpr auto fields = std::tuple(required("account_id", &R::account_id), defaulted("namespace", &R::namespace_));
};

template <>
struct Table<hub_storage::PackageFamily> {
  using R = hub_storage::PackageFamily;
  static constexpr std::string_view name = "PackageFamily";
  static constexpr auto fields =
      std::tuple(required("schema_version", &R::schema_version), required("name", &R::name),
                 required("publishers", &R::publishers), required("publications", &R::publications));
};

}  // namespace pelmoric::records

namespace pelmoric::json_records {

template <>
struct Rules<hub_storage::PackagePublication> {
  static constexpr auto embedded =
      std::tuple(&hub_storage::PackagePublication::identity, &hub_storage::PackagePublication::metadata);
};

}  // namespace pelmoric::json_records
