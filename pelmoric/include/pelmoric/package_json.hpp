#pragma once
// The JSON forms of package records in hub replies. Dependencies, READMEs and facets are records
// read by their tables (json_records.hpp); the identity and the metadata are read out of the
// object that embeds them; a facet's value is a typed value read through facets::from_json.
#include "pelmoric/facets.hpp"
#include "pelmoric/json_records.hpp"
#include "pelmoric/package_records.hpp"

namespace pelmoric::json_records {

// An object of "type" and "value"; any other value is the wrong type ("a map"). A fault of the
// typed value is placed after the whole object.
template <>
struct Json<facets::FacetValue> {
  static Result<void, JsonError> read(TextSource& source, facets::FacetValue& out);
  static Result<void, JsonError> read(TreeSource& source, facets::FacetValue& out);
};

}  // namespace pelmoric::json_records
