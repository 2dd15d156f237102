#pragma once
// Node ids and revisions of the retained document, and the hasher of every map keyed by node id.
// Kept apart from the document so that per-node tables can name ids without the whole tree.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ulvo::document {

// The id of a document node, chosen by whoever writes the create op. Ordered as a number.
struct NodeId {
  std::uint64_t value = 0;

  friend constexpr auto operator<=>(NodeId, NodeId) = default;
};

// The document's revision: the number of committed patches (empty ones included).
struct Revision {
  std::uint64_t value = 0;

  friend constexpr auto operator<=>(Revision, Revision) = default;
};

// The bare decimal value, as ids and revisions appear in messages.
std::string to_string(NodeId id);
std::string to_string(Revision revision);
// "NodeId(5)" and "Revision(3)".
std::string debug_string(NodeId id);
std::string debug_string(Revision revision);

// The id multiplied by 0x517cc1b727220a95, wrapping at 64 bits.
struct IdHasher {
  constexpr std::size_t operator()(NodeId id) const noexcept {
    return static_cast<std::size_t>(id.value * 0x517cc1b727220a95ULL);
  }
};

}  // namespace ulvo::document
