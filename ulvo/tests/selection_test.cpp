/*
 * Tests how one selection gesture edits a set of chosen ids and an anchor in place, and when it
 * reports a change. A table runs the gestures over a shared list of eight options, comparing the
 * returned flag, the set and the anchor with expected values. Two further tests cover targets that
 * must be ignored and a toggle that undoes itself.
 */
#include "ulvo/selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo/document/ids.hpp"

namespace {

using ulvo::document::NodeId;
using ulvo::selection::Mode;

// Eight options with ids 10, 11, ... 17 in display order; 13 and 16 are disabled.
std::vector<std::pair<NodeId, bool>> options() {
  std::vector<std::pair<NodeId, bool>> items;
  // The flag in each pair means enabled: i = 3 gives id 13 and i = 6 gives id 16, both with false.
  for (std::uint64_t i = 0; i < 8; ++i) items.emplace_back(NodeId{10 + i}, i != 3 && i != 6);
  return items;
}

std::set<NodeId> set_of(std::initializer_list<std::uint64_t> values) {
  std::set<NodeId> out;
  for (auto v : values) out.insert(NodeId{v});
  return out;
}

std::optional<NodeId> at(std::uint64_t v) { return NodeId{v}; }

TEST(Selection, Gestures) {
  const std::optional<NodeId> none;
  struct Case {
    const char* what;
    std::set<NodeId> chosen;
    std::optional<NodeId> anchor;
    std::uint64_t target;
    Mode mode;
    // Reports a change of the set alone: replacing {14} with 14 gives false although the anchor
    // moves from 11 to 14.
    bool changed;
    std::set<NodeId> chosen_after;
    // Replace and Toggle move the anchor to the target, even when toggling out. A range keeps its
    // anchor, even a disabled one such as 16, but takes the target when the anchor is absent or
    // not in the list, as with 99.
    std::optional<NodeId> anchor_after;
  } cases[] = {
      {"replace", set_of({11, 12}), at(11), 14, Mode::Replace, true, set_of({14}), at(14)},
      {"replace with the only chosen item", set_of({14}), at(11), 14, Mode::Replace, false, set_of({14}), at(14)},
      {"toggle in", set_of({11}), at(11), 14, Mode::Toggle, true, set_of({11, 14}), at(14)},
      {"toggle out", set_of({11, 14}), at(11), 14, Mode::Toggle, true, set_of({11}), at(14)},
      {"range without anchor", set_of({11}), none, 14, Mode::Range, true, set_of({14}), at(14)},
      {"range backwards skips disabled", set_of({10}), at(15), 12, Mode::Range, true, set_of({12, 14, 15}), at(15)},
      {"range forwards", set_of({}), at(11), 14, Mode::Range, true, set_of({11, 12, 14}), at(11)},
      {"range from an unknown anchor", set_of({11}), at(99), 14, Mode::Range, true, set_of({14}), at(14)},
      {"range from a disabled anchor", set_of({}), at(16), 17, Mode::Range, true, set_of({17}), at(16)},
      {"range that changes nothing", set_of({11, 12}), at(11), 12, Mode::Range, false, set_of({11, 12}), at(11)},
      {"add range keeps the rest", set_of({10, 17}), at(14), 12, Mode::AddRange, true, set_of({10, 12, 14, 17}),
       at(14)},
      {"add range already chosen", set_of({11, 12, 14}), at(11), 14, Mode::AddRange, false, set_of({11, 12, 14}),
       at(11)},
      // Modes beyond Toggle measure ranges; the lowest bit keeps the set.
      {"mode 4 is a range", set_of({17}), at(11), 12, Mode{4}, true, set_of({11, 12}), at(11)},
      {"mode 5 adds a range", set_of({17}), at(11), 12, Mode{5}, true, set_of({11, 12, 17}), at(11)},
  };
  const auto items = options();
  for (const auto& c : cases) {
    // Work on copies, since the call edits both in place and the table row is const.
    auto chosen = c.chosen;
    auto anchor = c.anchor;
    EXPECT_EQ(ulvo::selection::apply<NodeId>(chosen, anchor, items, NodeId{c.target}, c.mode), c.changed) << c.what;
    EXPECT_EQ(chosen, c.chosen_after) << c.what;
    EXPECT_EQ(anchor, c.anchor_after) << c.what;
  }
}

TEST(Selection, DisabledOrUnknownTargetsChangeNothingInAnyMode) {
  const auto items = options();
  for (std::uint64_t target : {13u, 16u, 99u}) {
    for (Mode mode : {Mode::Range, Mode::AddRange, Mode::Replace, Mode::Toggle}) {
      // 13 is both disabled and already chosen, so toggling or replacing it must not drop it from
      // the set.
      auto chosen = set_of({11, 13});
      auto anchor = at(12);
      EXPECT_FALSE(ulvo::selection::apply<NodeId>(chosen, anchor, items, NodeId{target}, mode));
      EXPECT_EQ(chosen, set_of({11, 13}));
      EXPECT_EQ(anchor, at(12));
    }
  }
  // With an empty option list even id 10 is unknown, so Replace must leave the anchor unset.
  std::set<NodeId> chosen;
  std::optional<NodeId> anchor;
  EXPECT_FALSE(ulvo::selection::apply<NodeId>(chosen, anchor, {}, NodeId{10}, Mode::Replace));
  EXPECT_FALSE(anchor);
}

TEST(Selection, ToggleTwiceRestoresTheSet) {
  const auto items = options();
  auto chosen = set_of({10});
  std::optional<NodeId> anchor;
  // The set goes {10}, {10, 12}, {10}. Both calls report a change, and the anchor stays on 12
  // after the item is toggled out.
  EXPECT_TRUE(ulvo::selection::apply<NodeId>(chosen, anchor, items, NodeId{12}, Mode::Toggle));
  EXPECT_TRUE(ulvo::selection::apply<NodeId>(chosen, anchor, items, NodeId{12}, Mode::Toggle));
  EXPECT_EQ(chosen, set_of({10}));
  EXPECT_EQ(anchor, at(12));
}

}  // namespace
