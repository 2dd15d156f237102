#pragma once
// The flat run of slots behind the per-node tables (`document::IdTable`, `layout::NodeTable`):
// one slot for every node id from `lo` on, grown at either end to take a new id.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ulvo::document {

// The slot of `id`, the run grown to take it (new slots hold `absent`); null, with the run left
// as it was, when it would then span more than `limit` ids.
template <class S>
S* flat_slot(std::vector<S>& slots, std::uint64_t& lo, std::uint64_t id, std::uint64_t limit, S absent) {
  if (slots.empty()) lo = id;
  const std::uint64_t hi = lo + slots.size();
  if (id >= lo && id < hi) return &slots[static_cast<std::size_t>(id - lo)];
  const std::uint64_t new_lo = std::min(lo, id), new_hi = std::max(hi, id + 1);
  if (new_hi - new_lo > limit) return nullptr;
  if (new_lo < lo) {
    // Room below as well, so that ids met in falling order do not move the slots each time.
    const std::uint64_t room = std::min({new_lo, (new_hi - new_lo) / 2, limit - (new_hi - new_lo)});
    const std::uint64_t grown = lo - (new_lo - room);
    slots.insert(slots.begin(), static_cast<std::size_t>(grown), absent);
    lo -= grown;
  }
  if (new_hi > lo + slots.size()) slots.resize(static_cast<std::size_t>(new_hi - lo), absent);
  return &slots[static_cast<std::size_t>(id - lo)];
}

}  // namespace ulvo::document
