/*
 * Looks up a node's pseudo-class flags; a node without an entry gets default flags.
 */
#include "ulvo/pseudo.hpp"

namespace ulvo::pseudo {

PseudoFlags PseudoMap::get(document::NodeId id) const noexcept {
  if (flags_.empty()) return PseudoFlags{};
  auto it = flags_.find(id);
  return it == flags_.end() ? PseudoFlags{} : it->second;
}

}  // namespace ulvo::pseudo
