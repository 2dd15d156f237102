/*
 * Nests the registry's records into one value: a family owns a vector of versions, and each
 * version owns its metadata and publication by value. The tables at the end describe only this
 * nesting, since both inner records bring their own tables.
 */
#pragma once
// A Cargo package's family as the hub's Cargo registry holds it: its owner and its versions, each
// pairing the publish metadata with the hub's publication record.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pelmoric/cargo_registry.hpp"
#include "pelmoric/cargo_registry_store.hpp"
#include "pelmoric/records.hpp"

namespace pelmoric::enrollment_store {

// The version text sits in both halves, as metadata.vers and publication.version, two independent
// strings.
struct CargoCatalogueVersion {
  cargo_registry::CargoPublishMetadata metadata;
  cargo_registry_store::CargoPublicationRecord publication;
  std::uint32_t projection = 0;
};

struct CargoCatalogueFamily {
  std::string name;
  std::string owner_account_id;
  std::vector<CargoCatalogueVersion> versions;
};

}  // namespace pelmoric::enrollment_store

namespace pelmoric::records {

template <>
struct Table<enrollment_store::CargoCatalogueVersion> {
  using R = enrollment_store::CargoCatalogueVersion;
  static constexpr std::string_view name = "CargoCatalogueVersion";
  // Because projection is a defaulted plain integer starting at 0, an absent key and an explicit 0
  // look alike afterwards.
  static constexpr auto fields = std::tuple(required("metadata", &R::metadata),
                                            required("publication", &R::publication),
                                            defaulted("projection", &R::projection));
};

template <>
struct Table<enrollment_store::CargoCatalogueFamily> {
  using R = enrollment_store::CargoCatalogueFamily;
  static constexpr std::string_view name = "CargoCatalogueFamily";
  // The versions key is required, yet the vector itself may be empty.
  static constexpr auto fields = std::tuple(required("name", &R::name),
                                            required("owner_account_id", &R::owner_account_id),
                                            required("versions", &R::versions));
};

}  // namespace pelmoric::records
