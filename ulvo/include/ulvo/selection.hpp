#pragma once
// Choice gestures on a list that allows several chosen items (the options of a multiple-choice
// select list): the chosen set and the anchor from which ranges are measured.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <type_traits>
#include <utility>

namespace ulvo::selection {

enum class Mode : std::uint8_t {
  Range = 0,     // the chosen set becomes the enabled items from the anchor to the target
  AddRange = 1,  // the chosen set gains the enabled items from the anchor to the target
  Replace = 2,   // the chosen set becomes the target alone
  Toggle = 3,    // the target leaves the set if it was in it, else joins it
};

// Applies one gesture on `target` to the chosen set and the anchor. `items` are the list's
// (id, enabled) pairs in display order. A target that is not an enabled item changes nothing.
// Modes above Toggle measure a range like Range and AddRange, keeping the set when the lowest
// bit is set. Returns whether the chosen set changed (the anchor is not compared).
template <class Id>
bool apply(std::set<Id>& chosen, std::optional<Id>& anchor,
           std::span<const std::pair<std::type_identity_t<Id>, bool>> items, std::type_identity_t<Id> target,
           Mode mode) {
  auto hit = std::find_if(items.begin(), items.end(),
                          [&](const auto& item) { return item.first == target && item.second; });
  if (hit == items.end()) return false;
  const std::size_t target_at = static_cast<std::size_t>(hit - items.begin());
  const std::set<Id> before = chosen;

  if (mode == Mode::Replace) {
    chosen.clear();
    chosen.insert(target);
    anchor = target;
  } else if (mode == Mode::Toggle) {
    if (chosen.erase(target) == 0) chosen.insert(target);
    anchor = target;
  } else {
    std::size_t anchor_at = target_at;
    if (anchor) {
      auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == *anchor; });
      if (found != items.end()) anchor_at = static_cast<std::size_t>(found - items.begin());
    }
    if ((static_cast<std::uint8_t>(mode) & 1) == 0) chosen.clear();
    const auto [low, high] = std::minmax(anchor_at, target_at);
    for (std::size_t i = low; i <= high; ++i) {
      if (items[i].second) chosen.insert(items[i].first);
    }
    anchor = items[anchor_at].first;
  }
  return chosen != before;
}

}  // namespace ulvo::selection
