#pragma once
// The hub's catalogue reply: for one package name, the package families that carry it, one entry
// per ecosystem, each tagged by its ecosystem ("native" or "cargo") with the family as content.
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "pelmoric/enrollment_store.hpp"
#include "pelmoric/hub_storage.hpp"
#include "pelmoric/json_records.hpp"

namespace pelmoric::catalogue {

using platform::json::JsonError;

enum class Ecosystem { Native, Cargo };

// "native" or "cargo": the entry tag, and the catalogue request's query value.
std::string_view ecosystem_text(Ecosystem ecosystem);

// The schema of a reply the package library makes up itself.
inline constexpr std::string_view kFamiliesSchema = "pelmoric-catalogue-families/1";

struct CatalogueFamily {
  std::variant<hub_storage::PackageFamily, enrollment_store::CargoCatalogueFamily> family;

  Ecosystem ecosystem() const { return family.index() == 0 ? Ecosystem::Native : Ecosystem::Cargo; }
  const hub_storage::PackageFamily* native() const { return std::get_if<0>(&family); }
  const enrollment_store::CargoCatalogueFamily* cargo() const { return std::get_if<1>(&family); }
};

struct CatalogueFamilies {
  std::string schema;
  std::vector<CatalogueFamily> families;  // in the hub's order
};

// A whole reply body; its faults carry their line and column.
platform::Result<CatalogueFamilies, JsonError> read_families(std::string_view text);

}  // namespace pelmoric::catalogue

namespace pelmoric::records {

template <>
struct Table<catalogue::CatalogueFamilies> {
  using R = catalogue::CatalogueFamilies;
  static constexpr std::string_view name = "CatalogueFamilies";
  static constexpr auto fields = std::tuple(required("schema", &R::schema), required("families", &R::families));
};

}  // namespace pelmoric::records

namespace pelmoric::json_records {

template <>
struct Variants<catalogue::Ecosystem> {
  static constexpr std::array<Variant<catalogue::Ecosystem>, 2> list{
      {{"native", catalogue::Ecosystem::Native}, {"cargo", catalogue::Ecosystem::Cargo}}};
};

// An object with the tag under "ecosystem" and the content under "family", in either order
// (content before its tag is held as a tree until the tag is read), other keys skipped; or the
// array [tag, content].
template <>
struct Json<catalogue::CatalogueFamily> {
  static Result<void, JsonError> read(TextSource& source, catalogue::CatalogueFamily& out);
  static Result<void, JsonError> read(TreeSource& source, catalogue::CatalogueFamily& out);
};

}  // namespace pelmoric::json_records
