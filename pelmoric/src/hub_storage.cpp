/*
 * Decodes hub records from JSON text through the shared json_records reader, whose error is handed
 * back unchanged.
 */
#include "pelmoric/hub_storage.hpp"

namespace pelmoric::hub_storage {

platform::Result<PackagePublication, JsonError> read_publication(std::string_view text) {
  return json_records::from_text<PackagePublication>(text);
}

platform::Result<PackageFamily, JsonError> read_family(std::string_view text) {
  return json_records::from_text<PackageFamily>(text);
}

}  // namespace pelmoric::hub_storage
