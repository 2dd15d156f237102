/*
 * Reads a facet value from JSON, either out of running text or out of a tree that is already
 * parsed, and leaves the conversion itself to facets::from_json in both cases.
 */
#include "pelmoric/package_json.hpp"

namespace pelmoric::json_records {

Result<void, JsonError> Json<facets::FacetValue>::read(TextSource& source, facets::FacetValue& out) {
  auto kind = source.peek();
  if (!kind) return platform::unexpected(std::move(kind.error()));
  // Checked before the tree is built, so any other kind of value is refused as a wrong type.
  if (*kind != Kind::Object) return platform::unexpected(wrong_type(source, *kind, "a map"));
  auto tree = source.tree();
  if (!tree) return platform::unexpected(std::move(tree.error()));
  auto value = facets::from_json(tree->root());
  if (!value) return platform::unexpected(source.fail(std::move(value.error())));
  // Assigned last, so a failed read leaves out unchanged.
  out = std::move(*value);
  return {};
}

Result<void, JsonError> Json<facets::FacetValue>::read(TreeSource& source, facets::FacetValue& out) {
  auto kind = source.peek();
  if (!kind) return platform::unexpected(std::move(kind.error()));
  if (*kind != Kind::Object) return platform::unexpected(wrong_type(source, *kind, "a map"));
  auto value = facets::from_json(source.json());
  if (!value) return platform::unexpected(source.fail(std::move(value.error())));
  out = std::move(*value);
  return {};
}

}  // namespace pelmoric::json_records
