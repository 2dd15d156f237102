/*
 * Turns an already parsed JSON tree into publish metadata through the generic record reader.
 */
#include "pelmoric/cargo_registry.hpp"

namespace pelmoric::cargo_registry {

platform::Result<CargoPublishMetadata, JsonError> CargoPublishMetadata::read_json(platform::json::Value value) {
  return json_records::from_tree<CargoPublishMetadata>(value);
}

}  // namespace pelmoric::cargo_registry
