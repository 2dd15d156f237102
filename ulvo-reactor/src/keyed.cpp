/*
 * Finds the positions of one longest strictly increasing subsequence with a binary search per
 * value, O(n log n) in all. The inner function resets the vectors it is given, so a caller can
 * reuse their storage; the wrapper supplies fresh ones.
 */
#include "ulvo_reactor/keyed.hpp"

#include <algorithm>

namespace ulvo_reactor::keyed {

namespace detail {

void longest_increasing_into(std::span<const std::size_t> values, std::vector<std::size_t>& tails,
                             std::vector<std::size_t>& predecessors, std::vector<std::size_t>& out) {
  tails.clear();
  predecessors.assign(values.size(), NONE);
  out.clear();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The first tail whose value is not below values[i]: an equal value is replaced, so the
    // subsequence stays strictly increasing.
    std::size_t low = 0;
    std::size_t high = tails.size();
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (values[tails[mid]] < values[i]) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    // Links i to the end of the best run that is one shorter. For 3, 1, 2 the tails go [0], [1],
    // [1, 2] and position 2 links back to 1.
    if (low > 0) predecessors[i] = tails[low - 1];
    if (low == tails.size()) {
      tails.push_back(i);
    } else {
      tails[low] = i;
    }
  }
  if (tails.empty()) return;
  for (std::size_t at = tails.back(); at != NONE; at = predecessors[at]) out.push_back(at);
  std::reverse(out.begin(), out.end());
}

void broken(const char* what) { platform::invariant_failed(what, __FILE__, __LINE__); }

}  // namespace detail

std::vector<std::size_t> longest_increasing(std::span<const std::size_t> values) {
  std::vector<std::size_t> tails;
  std::vector<std::size_t> predecessors;
  std::vector<std::size_t> out;
  detail::longest_increasing_into(values, tails, predecessors, out);
  return out;
}

}  // namespace ulvo_reactor::keyed
