/*
 * Holds one plain value record and the compile-time table that ties its text keys to its members,
 * so generic record code can handle it without code written for this type.
 */
#pragma once
// The hub's record of one published version of a Cargo package.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "pelmoric/records.hpp"

namespace pelmoric::cargo_registry_store {

struct CargoPublicationRecord {
  std::string version;
  std::string version_key;
  std::string capsule_sha256;
  std::string crate_sha256;
  std::string projection_profile;
  std::int64_t published_at = 0;
  std::string published_at_rfc3339;
  bool yanked = false;
  std::optional<std::string> activation_transaction_id;

  // Compares every member, so two records of the same version stop being equal once yanked or
  // either form of the publication time differs.
  friend bool operator==(const CargoPublicationRecord&, const CargoPublicationRecord&) = default;
};

}  // namespace pelmoric::cargo_registry_store

namespace pelmoric::records {

template <>
struct Table<cargo_registry_store::CargoPublicationRecord> {
  using R = cargo_registry_store::CargoPublicationRecord;
  static constexpr std::string_view name = "CargoPublicationRecord";
  // A new member needs an entry here too. Only the activation id is defaulted; yanked and
  // published_at are required despite their initialisers in the struct.
  static constexpr auto fields = std::tuple(
      required("version", &R::version), required("version_key", &R::version_key),
      required("capsule_sha256", &R::capsule_sha256), required("crate_sha256", &R::crate_sha256),
      required("projection_profile", &R::projection_profile), required("published_at", &R::published_at),
      required("published_at_rfc3339", &R::published_at_rfc3339), required("yanked", &R::yanked),
      defaulted("activation_transaction_id", &R::activation_transaction_id));
};

}  // namespace pelmoric::records
