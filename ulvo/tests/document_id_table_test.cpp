// The dense per-node tables (the document's live index, the cascade's styles and customs) against
// a hash map given the same entries, whatever the spread of the ids; erasing while iterating.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ulvo/document/id_table.hpp"

namespace document_id_table_test {

using ulvo::document::NodeId;
using Table = ulvo::document::IdTable<std::shared_ptr<const std::string>>;
using Map = std::unordered_map<std::uint64_t, std::string>;

constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

struct Step {
  std::uint64_t id;
  bool erase = false;  // else the id is given the step's number as text
};

// The table holds exactly the map's entries: every id held and the ids around it, the size, and
// one visit of each entry when iterated.
void expect_same(const Table& table, const Map& map, const std::vector<Step>& steps, const std::string& name) {
  EXPECT_EQ(table.size(), map.size()) << name;
  for (const Step& s : steps)
    for (const std::uint64_t id : {s.id - 1, s.id, s.id + 1}) {
      const auto it = map.find(id);
      const auto found = table.find(NodeId{id});
      ASSERT_EQ(found != table.end(), it != map.end()) << name << ", id " << id;
      ASSERT_EQ(table.contains(NodeId{id}), it != map.end()) << name << ", id " << id;
      if (it != map.end()) {
        EXPECT_EQ(found->first, NodeId{id}) << name;
        EXPECT_EQ(*found->second, it->second) << name << ", id " << id;
        EXPECT_EQ(*table.at(NodeId{id}), it->second) << name << ", id " << id;
      } else {
        EXPECT_EQ(table.get(NodeId{id}), nullptr) << name << ", id " << id;
      }
    }
  Map seen;
  for (const auto& [node, value] : table) EXPECT_TRUE(seen.emplace(node.value, *value).second) << name;
  EXPECT_EQ(seen, map) << name;
}

TEST(IdTable, HoldsWhatAHashMapHolds) {
  std::vector<Step> rising, falling, wide, churn;
  for (std::uint64_t i = 0; i < 300; ++i) rising.push_back({100 + i});
  for (std::uint64_t i = 300; i-- > 0;) falling.push_back({100 + 7 * i});
  for (std::uint64_t i = 0; i < 50; ++i) wide.push_back({i * 1'000'003});
  // A document whose nodes are removed and made again under new ids, over and over.
  for (std::uint64_t i = 0; i < 20'000; ++i) {
    churn.push_back({10 + i});
    if (i >= 20) churn.push_back({10 + i - 20, true});
  }
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"ids rising", rising},
      {"ids falling, room made below", falling},
      {"ids spread far apart (a hash map inside)", wide},
      {"the highest and the lowest id", {{0}, {MAX_ID}, {5}}},
      {"entries removed and given again",
       {{10}, {11}, {12}, {11, true}, {13}, {11}, {10, true}, {10, true}, {99, true}}},
      {"the last entry removed, then the first", {{1}, {2}, {3}, {3, true}, {1, true}, {4}}},
      {"all removed, then ids far away",
       {{10}, {11}, {10, true}, {11, true}, {5'000'000'000}, {5'000'000'001}, {7}}},
      {"flat, then spread wide, then removed", {{1}, {2}, {3}, {1'000'000'000}, {2, true}, {4}}},
      {"nodes made and removed many times", churn},
  };
  for (const Case& c : cases) {
    Table table;
    Map map;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Step& s = c.steps[k];
      if (s.erase) {
        EXPECT_EQ(table.erase(NodeId{s.id}), map.erase(s.id)) << c.name << ", step " << k;
      } else {
        table[NodeId{s.id}] = std::make_shared<const std::string>(std::to_string(k));
        map[s.id] = std::to_string(k);
      }
    }
    expect_same(table, map, c.steps, c.name);

    // A copy holds the same; the same entries entered in another order compare equal.
    const Table copy = table;
    expect_same(copy, map, c.steps, c.name + " (copy)");
    Table again;
    for (const auto& [id, v] : map) again.emplace(NodeId{id}, std::make_shared<const std::string>(v));
    expect_same(again, map, c.steps, c.name + " (entered again)");

    // Erasing every other entry while iterating visits each entry once and keeps the rest.
    Table halved = table;
    Map kept = map;
    bool drop = false;
    std::size_t visits = 0;
    for (auto it = halved.begin(); it != halved.end(); ++visits) {
      drop = !drop;
      if (drop) {
        kept.erase(it->first.value);
        it = halved.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_EQ(visits, map.size()) << c.name;
    expect_same(halved, kept, c.steps, c.name + " (halved while iterating)");
  }
}

// A value made by `try_emplace` is made once; a second call finds it and leaves it.
TEST(IdTable, TryEmplaceMakesOnce) {
  ulvo::document::IdTable<std::vector<int>> table;
  const auto [first, made] = table.try_emplace(NodeId{7}, 3, 1);
  EXPECT_TRUE(made);
  EXPECT_EQ(first->second, (std::vector<int>{1, 1, 1}));
  const auto [again, made_again] = table.try_emplace(NodeId{7}, 5, 2);
  EXPECT_FALSE(made_again);
  EXPECT_EQ(again->second, (std::vector<int>{1, 1, 1}));
  table.insert_or_assign(NodeId{7}, std::vector<int>{4});
  EXPECT_EQ(table.at(NodeId{7}), std::vector<int>{4});
  EXPECT_THROW((void)table.at(NodeId{8}), std::out_of_range);
}

}  // namespace document_id_table_test
