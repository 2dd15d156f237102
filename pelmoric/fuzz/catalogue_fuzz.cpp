// libFuzzer target of the JSON record readers, through the catalogue reply (which holds families,
// publishers, publications with their package records and facets, and the Cargo records): any
// input is read or refused with a text, and a text that parses is accepted straight from the text
// exactly when it is accepted from its parsed tree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelmoric/catalogue.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto direct = pelmoric::catalogue::read_families(text);
  if (!direct) require(!direct.error().message.empty());
  auto doc = platform::json::parse(text);
  if (!doc) {
    require(!direct.has_value());
    return 0;
  }
  auto converted = pelmoric::json_records::from_tree<pelmoric::catalogue::CatalogueFamilies>(doc->root());
  if (!converted) require(!converted.error().message.empty() && converted.error().line == 0);
  require(direct.has_value() == converted.has_value());
  return 0;
}
