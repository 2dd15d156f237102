/*
 * Drives keyed reconciliation through real flushes and checks both the resulting document and the
 * ops that produced it. ListComponent mounts a ul; each render runs one flush pass, then copies
 * the batch into `last` and any error into `failure`. The helpers derive moves, creations and
 * removals from `last`, so they describe the latest render alone, and whatever is compared across
 * renders must be collected before the next one. Further tests use rows without nodes, and call
 * longest_increasing and List directly.
 */
#include "ulvo_reactor/keyed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "ulvo/document/op.hpp"
#include "ulvo_reactor/list.hpp"

namespace {

namespace op = ulvo::document::op;
using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo_reactor::Cx;
using ulvo_reactor::Flush;
using ulvo_reactor::Ids;
using ulvo_reactor::keyed::longest_increasing;
using ulvo_reactor::keyed::Rows;

struct Item {
  std::int64_t key;
  std::string label;
};

// One `li` per item holding a text node with its label.
struct Row {
  NodeId li;
  NodeId text;
  // The text node hangs below the li, so placing the li places the whole row.
  std::optional<NodeId> first_node() const { return li; }
};

// A component with one keyed list under `ul`, flushed into a real document.
struct ListComponent {
  Document doc;
  Ids ids = Ids::starting_at(1);
  Flush flush;
  Rows<std::int64_t, Row> rows;
  NodeId ul{};
  std::vector<op::Op> last;  // the ops of the last flush
  std::optional<ulvo_reactor::FlushError> failure;

  // The mount only queues the create and insert of the ul; the flush with an empty update applies
  // them, so the document already holds the ul at the first render.
  ListComponent() {
    ulvo_reactor::mount_pass(flush, ids, [&](Cx& cx) {
      ul = cx.element("ul");
      cx.insert(std::nullopt, ul, std::nullopt);
    });
    EXPECT_TRUE(ulvo_reactor::flush_pass(flush, ids, doc, {}, [](Cx&) {}));
  }

  // Runs one reconcile pass as generated code would. A new row costs four ops: create li, create
  // text, join them, place the li before the anchor. A kept row goes to the second callback with
  // its mask.
  void render(const std::vector<Item>& items, std::vector<std::uint64_t> masks = {}) {
    auto r = ulvo_reactor::flush_pass(flush, ids, doc, {}, [&](Cx& cx) {
      rows.reconcile_by(
          cx, ul, items.size(), [&](std::size_t i) { return items[i].key; }, "rows", masks,
          [&](Cx& c, std::size_t i, NodeId parent, std::optional<NodeId> anchor) {
            // Braced initialisers run left to right, so the li is created before its text and
            // takes the lower id.
            Row row{c.element("li"), c.text(items[i].label)};
            c.append(row.li, row.text);
            c.insert(parent, row.li, anchor);
            return row;
          },
          [&](Cx& c, Row& row, std::size_t i, std::uint64_t mask, NodeId, std::optional<NodeId>) {
            // Mask value 2 stands for the label. With any mask lacking it the old text stays, even
            // if the item now carries another label.
            if (mask & 2) c.set_text(row.text, items[i].label);
          });
    });
    // Copied because the next begin clears the committed batch.
    last = flush.ops();
    failure = r ? std::nullopt : std::optional(r.error());
  }

  // The label is derived from the key alone, so the labels on show reveal the key order. No masks
  // are passed, so kept rows get no text update.
  void render_keys(const std::vector<std::int64_t>& keys) {
    std::vector<Item> items;
    for (auto k : keys) items.push_back({k, "k" + std::to_string(k)});
    render(items);
  }

  // The labels shown under `ul`, in document order.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (NodeId li : doc.children(ul)) {
      auto kids = doc.children(li);
      // An li without children shows as "?", which makes a label comparison fail readably instead
      // of indexing an empty list.
      out.push_back(kids.empty() ? "?" : doc.node(kids[0])->text()->text);
    }
    return out;
  }

  // Existing nodes placed by the last flush (inserts of nodes it did not create).
  std::vector<NodeId> moved() const {
    std::set<NodeId> created;
    std::vector<NodeId> out;
    // One walk is enough because a node's create op comes before its insert. New text nodes are
    // recorded too, otherwise joining a text to its new li would count as a move.
    for (const auto& o : last) {
      if (auto* c = std::get_if<op::CreateElement>(&o)) created.insert(c->id);
      if (auto* c = std::get_if<op::CreateText>(&o)) created.insert(c->id);
      if (auto* i = std::get_if<op::Insert>(&o); i && !created.contains(i->node)) out.push_back(i->node);
    }
    return out;
  }
  std::size_t created_rows() const {
    // Each new row creates exactly one element, its li, so counting elements counts rows; the text
    // nodes are a different op.
    return std::count_if(last.begin(), last.end(), [](const op::Op& o) { return std::holds_alternative<op::CreateElement>(o); });
  }
  std::vector<NodeId> removed() const {
    std::vector<NodeId> out;
    for (const auto& o : last) {
      if (auto* r = std::get_if<op::Remove>(&o)) out.push_back(r->id);
    }
    return out;
  }
  // Keys and rows are matched by position. An unknown key fails the test without stopping it, and
  // the caller gets a default NodeId.
  NodeId li_of(std::int64_t key) const {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (*rows.keys()[i] == key) return rows.rows()[i]->li;
    }
    ADD_FAILURE() << "no row for key " << key;
    return {};
  }
};

std::vector<std::string> labels(const std::vector<std::int64_t>& keys) {
  std::vector<std::string> out;
  for (auto k : keys) out.push_back("k" + std::to_string(k));
  return out;
}

// The expected moves are the kept rows minus the longest run of them already in order. For 1 2 3 4
// -> 4 7 2 1 the kept rows 4, 2, 1 had old positions 3, 1, 0; the longest increasing run is 1, so
// 2 rows move, while 7 is created and 3 removed.
TEST(Reconcile, MovesOnlyWhatMustMove) {
  struct Case {
    std::vector<std::int64_t> from;
    std::vector<std::int64_t> to;
    std::size_t moves;
    std::size_t creates;
    std::size_t removes;
  } cases[] = {
      {{1, 2, 3, 4}, {1, 3, 2, 4}, 1, 0, 0},
      {{1, 2, 3}, {3, 1, 2}, 1, 0, 0},
      {{1, 2, 3}, {3, 2, 1}, 2, 0, 0},
      {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, 4, 0, 0},
      {{1, 2, 3, 4, 5, 6}, {1, 5, 2, 3, 4, 6}, 1, 0, 0},
      {{1, 2, 3}, {1, 2, 3, 4}, 0, 1, 0},
      {{1, 2, 3}, {0, 1, 2, 3}, 0, 1, 0},
      {{1, 2, 3}, {1, 3}, 0, 0, 1},
      {{1, 2, 3}, {4, 5, 6}, 0, 3, 3},
      {{}, {1, 2}, 0, 2, 0},
      {{1, 2, 3}, {}, 0, 0, 3},
      {{1, 2, 3}, {1, 2, 3}, 0, 0, 0},
      {{1, 2, 3, 4}, {4, 7, 2, 1}, 2, 1, 1},
  };
  for (const auto& c : cases) {
    // A fresh component per case, so no rows carry over from the case before.
    ListComponent list;
    list.render_keys(c.from);
    ASSERT_EQ(list.shown(), labels(c.from));
    std::vector<NodeId> kept_before;
    for (auto k : c.from) {
      // Collected before the second render, and in the order of `from` both times, so the two
      // vectors can be compared element by element.
      if (std::find(c.to.begin(), c.to.end(), k) != c.to.end()) kept_before.push_back(list.li_of(k));
    }
    list.render_keys(c.to);
    const auto what = ::testing::PrintToString(c.from) + " -> " + ::testing::PrintToString(c.to);
    EXPECT_FALSE(list.failure) << what;
    EXPECT_EQ(list.shown(), labels(c.to)) << what;
    EXPECT_EQ(list.moved().size(), c.moves) << what;
    EXPECT_EQ(list.created_rows(), c.creates) << what;
    EXPECT_EQ(list.removed().size(), c.removes) << what;
    // Rows that stay keep their nodes.
    std::vector<NodeId> kept_after;
    for (auto k : c.from) {
      if (std::find(c.to.begin(), c.to.end(), k) != c.to.end()) kept_after.push_back(list.li_of(k));
    }
    EXPECT_EQ(kept_after, kept_before) << what;
  }
}

TEST(Reconcile, SwapInTheMiddleMovesTheLaterRowBeforeTheEarlier) {
  ListComponent list;
  list.render_keys({1, 2, 3, 4});
  list.render_keys({1, 3, 2, 4});
  ASSERT_EQ(list.last.size(), 1u);
  // This reference points into `last`, which the next render overwrites, so it must not be used
  // after that.
  const auto& insert = std::get<op::Insert>(list.last[0]);
  EXPECT_EQ(insert.node, list.li_of(3));
  // Keys 1 2 4 and 1 3 4 are equally long runs in order. The tie goes to 1 2 4, so row 3 is the
  // one that moves.
  EXPECT_EQ(insert.before, list.li_of(2));

  list.render_keys({3, 1, 2, 4});  // 3 goes before 1; 1 and 2 stay
  EXPECT_EQ(list.moved(), std::vector<NodeId>{list.li_of(3)});
  EXPECT_EQ(std::get<op::Insert>(list.last[0]).before, list.li_of(1));
}

TEST(Reconcile, EmptiedListRemovesLastRowFirst) {
  ListComponent list;
  list.render_keys({1, 2, 3});
  // Looked up before the list is emptied, since li_of needs the rows to exist.
  const std::vector<NodeId> expected{list.li_of(3), list.li_of(2), list.li_of(1)};
  list.render_keys({});
  EXPECT_EQ(list.removed(), expected);
  EXPECT_TRUE(list.rows.empty());
}

TEST(Reconcile, AppendedRowGoesAtTheEndAndTouchesNoOtherRow) {
  ListComponent list;
  list.render_keys({1, 2, 3});
  list.render_keys({1, 2, 3, 4});
  // The exact size also shows that the three kept rows emitted nothing.
  ASSERT_EQ(list.last.size(), 4u);  // create li, create text, append text, insert li
  const auto& insert = std::get<op::Insert>(list.last[3]);
  EXPECT_EQ(insert.parent, list.ul);
  EXPECT_FALSE(insert.before);
}

TEST(Reconcile, DuplicateKeysAreReportedAndTheRowsKept) {
  ListComponent list;
  list.render_keys({1, 2});
  // Copied out before the failing render, so the later comparison is against the earlier state.
  const auto keys_before = std::vector<std::optional<std::int64_t>>(list.rows.keys().begin(), list.rows.keys().end());
  list.render_keys({2, 2});
  ASSERT_TRUE(list.failure);
  EXPECT_EQ(list.failure->display(), "duplicate key 2 in list `rows`");  // a number, unquoted
  // The flush still commits after a recorded failure, so an empty batch shows that the duplicate
  // was found before any op was emitted.
  EXPECT_TRUE(list.last.empty());
  EXPECT_EQ(list.shown(), labels({1, 2}));
  EXPECT_EQ(std::vector<std::optional<std::int64_t>>(list.rows.keys().begin(), list.rows.keys().end()), keys_before);
  // The next good render works from the kept rows.
  list.render_keys({2, 1});
  EXPECT_FALSE(list.failure);
  EXPECT_EQ(list.shown(), labels({2, 1}));
  EXPECT_EQ(list.moved().size(), 1u);
}

TEST(Reconcile, ChangeMasksDecideWhichRowsAreUpdated) {
  ListComponent list;
  list.render({{1, "a"}, {2, "b"}, {3, "c"}});
  // Text of rows 1 and 3 differs, but only row 3 is marked (bit 1 = text).
  list.render({{1, "A"}, {2, "b"}, {3, "C"}}, {0, 0, 2});
  // Row 1 was given the label "A" with mask 0, so its text stays "a" and only the write for row 3
  // appears.
  ASSERT_EQ(list.last.size(), 1u);
  EXPECT_EQ(std::get<op::SetText>(list.last[0]).text, "C");
  EXPECT_EQ(list.shown(), (std::vector<std::string>{"a", "b", "C"}));
  // Masks shorter than the list count as zero.
  list.render({{1, "x"}, {2, "y"}, {3, "z"}}, {2});
  // The single mask covers row 1; rows 2 and 3 keep "b" and "C" although their items say
  // otherwise.
  EXPECT_EQ(list.shown(), (std::vector<std::string>{"x", "b", "C"}));
}

TEST(Reconcile, RandomTransitionsKeepOrderAndNodes) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(11);
  ListComponent list;
  std::vector<std::int64_t> current;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::int64_t> pool(12);
    for (std::size_t i = 0; i < pool.size(); ++i) pool[i] = static_cast<std::int64_t>(i);
    std::shuffle(pool.begin(), pool.end(), random);
    // A prefix of a shuffled pool has no repeated key, so no round can fail on duplicates. Its
    // length runs from 0 to 12, which includes the empty and the full list.
    std::vector<std::int64_t> next(pool.begin(), pool.begin() + random() % 13);
    std::map<std::int64_t, NodeId> nodes;
    for (auto k : current) nodes[k] = list.li_of(k);
    list.render_keys(next);
    ASSERT_FALSE(list.failure);
    ASSERT_EQ(list.shown(), labels(next)) << round;
    std::size_t kept = 0;
    for (auto k : next) {
      if (nodes.contains(k)) {
        ASSERT_EQ(list.li_of(k), nodes[k]) << round;
        ++kept;
      }
    }
    ASSERT_EQ(list.created_rows(), next.size() - kept) << round;
    ASSERT_EQ(list.removed().size(), current.size() - kept) << round;
    // Only an upper bound here: a kept row is placed at most once. The table test above checks
    // exact counts.
    ASSERT_LE(list.moved().size(), kept) << round;
    current = next;
  }
}

TEST(Reconcile, RowsWithoutNodesEmitNothingAndAnchorNothing) {
  // Odd keys render nothing; even keys render one `li`.
  struct Sparse {
    std::optional<NodeId> li;
    std::optional<NodeId> first_node() const { return li; }
  };
  Document doc;
  Ids ids = Ids::starting_at(1);
  Flush flush;
  Rows<std::int64_t, Sparse> rows;
  NodeId ul{};
  // No flush follows this mount, so the ops for the ul wait and go out in front of those of the
  // first render.
  ulvo_reactor::mount_pass(flush, ids, [&](Cx& cx) {
    ul = cx.element("ul");
    cx.insert(std::nullopt, ul, std::nullopt);
  });
  auto render = [&](std::vector<std::int64_t> keys) {
    auto r = ulvo_reactor::flush_pass(flush, ids, doc, {}, [&](Cx& cx) {
      rows.reconcile_by(
          cx, ul, keys.size(), [&](std::size_t i) { return keys[i]; }, "sparse", {},
          [&](Cx& c, std::size_t i, NodeId parent, std::optional<NodeId> anchor) {
            Sparse row;
            // An odd key leaves `li` empty, so first_node has nothing to offer as an anchor and a
            // neighbour must be placed before a later row that has a node.
            if (keys[i] % 2 == 0) {
              row.li = c.element("li");
              c.attr(*row.li, "id", std::to_string(keys[i]));
              c.insert(parent, *row.li, anchor);
            }
            return row;
          },
          [](Cx&, Sparse&, std::size_t, std::uint64_t, NodeId, std::optional<NodeId>) {});
    });
    EXPECT_TRUE(r);
    std::vector<std::string> shown;
    for (NodeId li : doc.children(ul)) shown.emplace_back(*doc.attribute(li, "id"));
    return shown;
  };
  EXPECT_EQ(render({2, 1, 4, 3, 6}), (std::vector<std::string>{"2", "4", "6"}));
  EXPECT_EQ(render({6, 3, 2, 5, 4}), (std::vector<std::string>{"6", "2", "4"}));
  EXPECT_EQ(render({1, 4}), (std::vector<std::string>{"4"}));
  // The row for key 1 put nothing in the document but is still tracked.
  EXPECT_EQ(rows.size(), 2u);
}

TEST(LongestIncreasing, FindsOneLongestStrictRun) {
  struct Case {
    std::vector<std::size_t> values;
    std::size_t length;
  } cases[] = {
      {{}, 0},           {{5}, 1},          {{3, 1, 2}, 2},        {{1, 2, 3}, 3}, {{3, 2, 1}, 1},
      {{2, 2, 2}, 1},    {{1, 2, 2, 3}, 3}, {{0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}, 6},
  };
  for (const auto& c : cases) {
    auto positions = longest_increasing(c.values);
    const auto what = ::testing::PrintToString(c.values);
    EXPECT_EQ(positions.size(), c.length) << what;
    for (std::size_t i = 1; i < positions.size(); ++i) {
      // The result holds positions, not values, so both must rise: the positions to be a
      // subsequence, the values to be strictly increasing.
      EXPECT_LT(positions[i - 1], positions[i]) << what;
      EXPECT_LT(c.values[positions[i - 1]], c.values[positions[i]]) << what;
    }
  }
  EXPECT_EQ(longest_increasing(std::vector<std::size_t>{3, 1, 2}), (std::vector<std::size_t>{1, 2}));
}

TEST(ReactiveList, MarksAndSplices) {
  ulvo_reactor::list::List<Item> list;
  auto edit = list.edit();
  std::vector<Item> items{{1, "a"}, {2, "b"}, {3, "c"}};
  // An empty range makes this a plain insertion at the front.
  edit.splice(0, 0, items);
  EXPECT_TRUE(list.changed());
  EXPECT_EQ(std::vector<std::uint64_t>(list.changes().begin(), list.changes().end()),
            std::vector<std::uint64_t>(3, ulvo_reactor::list::ALL_CHANGED));
  list.clear_changes();
  EXPECT_FALSE(list.changed());
  // Zero bits change no mask and leave the list unchanged.
  edit.mark(1, 0);
  EXPECT_FALSE(list.changed());
  // Writing through `at` marks nothing by itself; the change is recorded by the calls that follow.
  edit.at(1).label = "B";
  edit.mark(1, 2);
  edit.mark(1, 4);
  EXPECT_TRUE(list.changed());
  // Marks accumulate: 2 | 4 = 6.
  EXPECT_EQ(list.changes()[1], 6u);
  std::vector<Item> middle{{9, "z"}};
  // Two items give way to one, so the size goes from 3 to 2. The mask 6 leaves with its item, and
  // item 0 keeps its cleared mask.
  edit.splice(1, 3, middle);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.items()[1].key, 9);
  EXPECT_EQ(list.changes()[0], 0u);
  EXPECT_EQ(list.changes()[1], ulvo_reactor::list::ALL_CHANGED);
}

}  // namespace
