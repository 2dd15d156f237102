// The flat node tables of a layout tree (box_of, text_box_of) against a hash map given the same
// entries, whatever the spread of the ids; and a finished tree copied into a retired one after
// nodes were removed and others made with ids far from the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout_helpers.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/layout/node_table.hpp"

namespace layout_node_table_test {

using ulvo::document::NodeId;
using Table = ulvo::layout::NodeTable<std::size_t>;
using Map = std::unordered_map<std::uint64_t, std::size_t>;

constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

struct Step {
  std::uint64_t id;
  bool erase = false;  // else the id is given the step's number
};

// The table holds exactly the map's entries: every id held and the ids around it, and the size.
void expect_same(const Table& table, const Map& map, const std::vector<Step>& steps, const std::string& name) {
  EXPECT_EQ(table.size(), map.size()) << name;
  for (const Step& s : steps)
    for (const std::uint64_t id : {s.id - 1, s.id, s.id + 1}) {
      const auto it = map.find(id);
      const auto found = table.find(NodeId{id});
      ASSERT_EQ(found != table.end(), it != map.end()) << name << ", id " << id;
      if (it != map.end()) {
        EXPECT_EQ(found->second, it->second) << name << ", id " << id;
        EXPECT_EQ(table.at(NodeId{id}), it->second) << name << ", id " << id;
      }
    }
  std::size_t seen = 0;
  table.for_each([&](NodeId node, std::size_t v) {
    ++seen;
    const auto it = map.find(node.value);
    EXPECT_TRUE(it != map.end() && it->second == v) << name << ", id " << node.value;
  });
  EXPECT_EQ(seen, map.size()) << name;
}

TEST(NodeTable, HoldsWhatAHashMapHolds) {
  std::vector<Step> rising, falling, wide;
  for (std::uint64_t i = 0; i < 300; ++i) rising.push_back({100 + i});
  for (std::uint64_t i = 300; i-- > 0;) falling.push_back({100 + 7 * i});
  for (std::uint64_t i = 0; i < 50; ++i) wide.push_back({i * 1'000'003});
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::size_t reserve = 0;
  };
  const std::vector<Case> cases = {
      {"ids rising", rising},
      {"ids falling, room made below", falling},
      {"ids spread far apart (a hash map inside)", wide},
      {"a spread the reservation allows", {{1}, {40'000}, {20'000}, {3}}, 20'000},
      {"the highest and the lowest id", {{0}, {MAX_ID}, {5}}},
      {"entries removed and given again",
       {{10}, {11}, {12}, {11, true}, {13}, {11}, {10, true}, {10, true}, {99, true}}},
      {"all removed, then ids far away",
       {{10}, {11}, {10, true}, {11, true}, {5'000'000'000}, {5'000'000'001}, {7}}},
      {"flat, then spread wide, then removed", {{1}, {2}, {3}, {1'000'000'000}, {2, true}, {4}}},
  };
  for (const Case& c : cases) {
    Table table;
    Map map;
    table.reserve(c.reserve);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Step& s = c.steps[k];
      if (s.erase) {
        EXPECT_EQ(table.erase(NodeId{s.id}), map.erase(s.id)) << c.name << ", step " << k;
      } else {
        table[NodeId{s.id}] = k;
        map[s.id] = k;
      }
    }
    expect_same(table, map, c.steps, c.name);

    // Copies, and copies into tables of another shape, hold the same and compare equal.
    const Table copy = table;
    expect_same(copy, map, c.steps, c.name + " (copy)");
    EXPECT_TRUE(copy == table) << c.name;
    for (const std::uint64_t other : {std::uint64_t{3}, std::uint64_t{1} << 40}) {
      Table into;
      into[NodeId{other}] = 1;
      into[NodeId{other + 2'000'000}] = 2;
      into = table;
      expect_same(into, map, c.steps, c.name + " (copied into a used table)");
    }
    // The same entries entered in another order compare equal, whatever their shape inside.
    Table again;
    for (const auto& [id, v] : map) again.emplace(NodeId{id}, v);
    EXPECT_TRUE(again == table) << c.name;
    if (!map.empty()) {
      Table fewer = again;
      fewer.erase(NodeId{map.begin()->first});
      EXPECT_FALSE(fewer == table) << c.name;
      fewer[NodeId{map.begin()->first}] = map.begin()->second + 1;
      EXPECT_FALSE(fewer == table) << c.name;
    }
  }
}

// A frame finished into the tree of an earlier one after its document lost nodes and gained
// others with ids far beyond the rest: every element finds its own box and every text node its
// text box, removed nodes find none, as in a tree finished into fresh storage.
TEST(NodeTable, FinishedIntoARetiredTreeAfterNodesCameAndWent) {
  std::string xml = "<div id='root'>";
  for (int i = 0; i < 40; ++i) xml += "<p id='p" + std::to_string(i) + "'>line " + std::to_string(i) + "</p>";
  xml += "</div>";
  layout_helpers::Page page(xml);
  page.layout();
  const ulvo::layout::ControlState state;
  using ulvo::layout::base::finish_layout;
  ulvo::layout::LayoutTree retired =
      finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(), state, false, 1).first;

  namespace op = ulvo::document::op;
  std::vector<op::Op> ops;
  std::vector<NodeId> removed;
  for (int i = 0; i < 40; i += 3) {
    removed.push_back(page.id("p" + std::to_string(i)));
    removed.push_back(page.doc.children(removed.back())[0]);
    ops.push_back(op::Remove{removed[removed.size() - 2]});
  }
  const std::vector<std::uint64_t> far = {1'000'000, 1'000'000'000'000, MAX_ID - 2};
  for (const std::uint64_t id : far) {
    ops.push_back(op::CreateElement{NodeId{id}, "p"});
    ops.push_back(op::CreateText{NodeId{id + 1}, "far " + std::to_string(id)});
    ops.push_back(op::Insert{NodeId{id + 1}, NodeId{id}, std::nullopt});
    ops.push_back(op::Insert{NodeId{id}, page.id("root"), page.id("p10")});
  }
  ASSERT_TRUE(page.doc.apply(page.doc.revision(), ops));
  page.layout();

  const auto fresh = finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(), state, false, 1).first;
  const auto tree = finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(), state, false, 1, &retired).first;
  EXPECT_TRUE(tree.box_of == fresh.box_of);
  EXPECT_TRUE(tree.text_box_of == fresh.text_box_of);
  for (std::size_t b = 0; b < tree.boxes.size(); ++b)
    if (page.base.infos.at(b).pseudo == 2) EXPECT_EQ(tree.index_of(tree.boxes[b].node), b) << "box " << b;
  for (std::size_t t = 0; t < tree.text_boxes.size(); ++t)
    if (tree.text_boxes[t].node_texts)
      for (const auto& nt : *tree.text_boxes[t].node_texts) EXPECT_EQ(tree.text_box_of.at(nt.node), t) << "text " << t;
  for (const std::uint64_t id : far) {
    EXPECT_TRUE(tree.index_of(NodeId{id})) << id;
    EXPECT_TRUE(tree.text_box_of.contains(NodeId{id + 1})) << id;
  }
  for (const NodeId node : removed) {
    EXPECT_FALSE(tree.index_of(node)) << node.value;
    EXPECT_FALSE(tree.text_box_of.contains(node)) << node.value;
  }
}

}  // namespace layout_node_table_test
