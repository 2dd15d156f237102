/*
 * Applies patches, which are lists of ops, to a small document and compares error texts, tree
 * dumps, change summaries and per-node stamps with exact expected values. A typical test takes a
 * new fixture(), remembers its dump or revision, runs apply() and compares; apply() gives an empty
 * string on success and the error message on failure. The fixture ends at revision 3, so a literal
 * Revision{4} means the first commit made by the test itself. A failed patch must leave the dump
 * as it was, while a successful one raises the revision by one and records a summary that
 * touched_since() can merge.
 */
#include "ulvo/document/op.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "doc_helpers.hpp"
#include "ulvo/document/txn.hpp"

namespace {

using namespace doc_helpers;
using ulvo::document::Document;
using ulvo::document::Revision;

// main#1 (root) > [ div#2 class=box > "hi"#3, textarea#4 > "typed"#5, style#6 > "p {}"#7 ]
// p#8 detached with input#10 value=x under it; id 9 removed; written over three patches.
Document fixture() {
  Document doc;
  // Nodes are created detached and then inserted, so each el or tx comes before the append that
  // names it. The first argument of append is the child and the second the parent. This patch
  // commits revision 1, which is the stamp later expected on textarea 4.
  EXPECT_EQ(apply(doc, {el(1, "main"), make_root(1), el(2, "div"), set(2, "class", "box"), append(2, 1),
                        tx(3, "hi"), append(3, 2), el(4, "textarea"), append(4, 1), tx(5, "typed"), append(5, 4),
                        el(6, "style"), append(6, 1), tx(7, "p {}"), append(7, 6)}),
            "");
  // Commits revision 2, which becomes the stamp of input 10 because of its value attribute.
  EXPECT_EQ(apply(doc, {el(8, "p"), el(9, "b"), append(9, 8), el(10, "input"), set(10, "value", "x"),
                        append(10, 8)}),
            "");
  // Commits revision 3 and retires id 9, so tests have an id that is neither live nor free for
  // use. It also leaves one slot on the free list.
  EXPECT_EQ(apply(doc, {rm(9)}), "");
  return doc;
}

// Some cases break two rules at once and so fix the order of the checks: creating id 2 in
// namespace "urn:other" reports the live id, not the namespace, and id 9 likewise reports the
// retired id.
TEST(Patch, EachOpErrorNamesTheOpAndChangesNothing) {
  struct Case {
    std::vector<o::Op> ops;
    const char* message;
  } cases[] = {
      {{el_ns(20, "g", "urn:other")}, "op 0 failed: unsupported namespace \"urn:other\""},
      {{el_ns(2, "g", "urn:other")}, "op 0 failed: node id 2 is already live"},
      {{el_ns(9, "g", "urn:other")}, "op 0 failed: node id 9 was removed and cannot be reused"},
      {{el_ns(20, "svg:g", "http://www.w3.org/2000/svg")}, "op 0 failed: invalid local name \"svg:g\""},
      {{el_ns(20, "1g", "ulvo:document:1")}, "op 0 failed: invalid local name \"1g\""},
      {{el(2, "div")}, "op 0 failed: node id 2 is already live"},
      {{tx(9, "again")}, "op 0 failed: node id 9 was removed and cannot be reused"},
      {{set(2, "xmlns", "urn:x")}, "op 0 failed: namespace declaration \"xmlns\" is immutable"},
      {{set(2, "xmlns:svg", "urn:x")}, "op 0 failed: namespace declaration \"xmlns:svg\" is immutable"},
      {{set(3, "class", "a")}, "op 0 failed: node 3 is not an element"},
      {{set(77, "class", "a")}, "op 0 failed: node 77 is not live"},
      {{unset(9, "class")}, "op 0 failed: node 9 is not live"},
      {{unset(2, "id")}, "op 0 failed: node 2 has no attribute \"id\""},
      {{unset(2, "xmlns:a")}, "op 0 failed: namespace declaration \"xmlns:a\" is immutable"},
      {{text(2, "x")}, "op 0 failed: node 2 is not a text node"},
      {{text(77, "x")}, "op 0 failed: node 77 is not live"},
      {{append(77, 1)}, "op 0 failed: node 77 is not live"},
      {{append(8, 77)}, "op 0 failed: node 77 is not live"},
      {{append(8, 3)}, "op 0 failed: node 3 is not an element"},
      {{before(8, 1, 3)}, "op 0 failed: node 3 is not a child of 1"},
      {{append(1, 2)}, "op 0 failed: inserting 1 under 2 would create a cycle"},
      {{append(2, 2)}, "op 0 failed: inserting 2 under 2 would create a cycle"},
      {{append(8, 10)}, "op 0 failed: inserting 8 under 10 would create a cycle"},
      {{make_root(1)}, "op 0 failed: document already has root 1"},
      {{make_root(8)}, "op 0 failed: document already has root 1"},
      {{o::Insert{id(8), {}, opt(2)}}, "op 0 failed: root insert must not name a before node (got 2)"},
      {{rm(77)}, "op 0 failed: node 77 is not live"},
      {{rm(9)}, "op 0 failed: node 9 is not live"},
  };
  // A new fixture per case keeps the cases independent, so a case that wrongly changed the
  // document could not alter the outcome of the next.
  for (const auto& c : cases) {
    Document doc = fixture();
    const std::string before = dump(doc);
    EXPECT_EQ(apply(doc, c.ops), c.message);
    EXPECT_EQ(dump(doc), before) << c.message;
  }
}

// Ops take effect one by one within a patch, so later ops see earlier ones: after rm(1) there is
// no root, and make_root(8) succeeds until the patch fails at op 5.
TEST(Patch, TheFirstFailingOpRollsBackEverythingBeforeIt) {
  // Each patch does a variety of work and then fails; the document must look untouched.
  struct Case {
    std::vector<o::Op> ops;
    const char* message;
  } cases[] = {
      // The third op fails: a removal (stamps, retired ids, free slots) and a creation that
      // reuses a freed slot and raises next_id are both undone.
      {{rm(8), el(50, "em"), text(1, "x")}, "op 2 failed: node 1 is not a text node"},
      {{el(30, "section"), set(30, "open", ""), append(30, 1), append(2, 30), text(5, "edited"), text(7, "a {}"),
        set(2, "class", "other"), unset(10, "value"), append(4, 8), rm(6), el(31, "x"), rm(31), make_root(8)},
       "op 12 failed: document already has root 1"},
      {{rm(1), make_root(8), el(40, "q"), append(40, 8), set(40, "value", "v"), append(77, 8)},
       "op 5 failed: node 77 is not live"},
      {{el(std::numeric_limits<std::uint64_t>::max(), "max"), rm(2), rm(2)}, "op 2 failed: node 2 is not live"},
      {{}, "op 3000 failed: node 77 is not live"},  // filled below: a patch large enough to reserve
  };
  // Each round adds two ops, so 1500 rounds fill indices 0 to 2999 and the failing append below
  // gets index 3000, as the message says.
  for (std::uint64_t i = 0; i < 1500; ++i) {
    cases[4].ops.push_back(el(100 + i, "li"));
    // The 40-character values are too long for the small-string buffers of the common standard
    // libraries, so they own heap memory and make the moved and the copied patch differ in how
    // they get it.
    cases[4].ops.push_back(i == 0 ? append(100, 1) : set(100 + i, "class", std::string(40, 'c')));
  }
  cases[4].ops.push_back(append(77, 1));
  for (const auto& c : cases) {
    Document doc = fixture();
    const std::string before = dump(doc);
    EXPECT_EQ(apply(doc, c.ops), c.message);
    EXPECT_EQ(dump(doc), before) << c.message;
    // The same patch given up whole, its strings moved into the document, fails alike.
    auto r = doc.apply_taking(doc.revision(), std::vector<o::Op>(c.ops));
    // The call above was given a copy of the ops, because c.ops is still needed to build the patch
    // without its last op. The earlier failure did not advance the revision, so doc.revision() is
    // still a valid base here.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.message);
    EXPECT_EQ(dump(doc), before) << c.message;
    // Without its failing op it makes the same document and change summary either way.
    std::vector<o::Op> good(c.ops.begin(), c.ops.end() - 1);
    Document copied = fixture(), moved = fixture();
    // The copying apply must run first, since the next line moves the ops out of good.
    ASSERT_TRUE(copied.apply(copied.revision(), good));
    ASSERT_TRUE(moved.apply_taking(moved.revision(), std::move(good)));
    EXPECT_EQ(dump(moved), dump(copied)) << c.message;
    // Both fixtures were at revision 3, so this asks for the summary of just the one patch.
    EXPECT_EQ(moved.touched_since(Revision{3}), copied.touched_since(Revision{3})) << c.message;
  }
  // Ids created by a rolled-back patch can be created by the next one.
  Document doc = fixture();
  // If the rollback left 50 or 51 live or retired, the next patch would fail with one of the two
  // id errors instead of succeeding.
  ASSERT_EQ(apply(doc, {el(50, "em"), el(51, "em"), rm(77)}), "op 2 failed: node 77 is not live");
  EXPECT_EQ(apply(doc, {el(50, "em"), el(51, "em")}), "");
}

// The op is valid by itself, so only the base revision can be the reason for the refusal. The
// debug form calls the document's own revision "expected" and the patch's base "got".
TEST(Patch, StaleBaseFailsBeforeAnyChange) {
  Document doc = fixture();
  const std::string before = dump(doc);
  std::vector<o::Op> ops{el(20, "p")};
  auto r = doc.apply(Revision{2}, ops);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "stale base revision: document is at 3, patch is based on 2");
  EXPECT_EQ(r.error().debug(), "StaleRevision { expected: Revision(3), got: Revision(2) }");
  EXPECT_EQ(dump(doc), before);
}

TEST(Patch, ErrorsHaveStructuredDebugForms) {
  Document doc = fixture();
  std::vector<o::Op> ops{el(20, "p"), unset(2, "a\"b"), before(8, 1, 3)};
  // The index in an error counts from the start of the span passed in: this op is at position 1 in
  // ops but is reported as index 0. The quote in its name comes out escaped in the debug form.
  auto r = doc.apply(doc.revision(), std::span<const o::Op>(ops).subspan(1, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "Op { index: 0, kind: MissingAttribute { id: NodeId(2), name: \"a\\\"b\" } }");
  r = doc.apply(doc.revision(), std::span<const o::Op>(ops).subspan(2));
  EXPECT_EQ(r.error().kind.debug(), "NotAChild { parent: NodeId(1), before: NodeId(3) }");
}

TEST(Patch, RemovalRetiresTheSubtreeAndFreesSlotsParentFirst) {
  Document doc = fixture();
  // Slots are looked up before the removal, because the removed ids are no longer in live()
  // afterwards.
  const auto slot = [&](std::uint64_t n) { return doc.live().at(id(n)); };
  // A parent comes before its descendants and siblings go last to first: 1, then 6 with its text
  // 7, then 4 with 5, then 2 with 3.
  const std::vector<std::uint32_t> expected_free{slot(1), slot(6), slot(7), slot(4), slot(5), slot(2), slot(3)};
  const auto free_before = doc.free_slots();
  ASSERT_EQ(apply(doc, {rm(1)}), "");
  EXPECT_FALSE(doc.root());
  // The fixture already freed the slot of node 9, so only the entries added after free_before are
  // compared.
  std::vector<std::uint32_t> freed(doc.free_slots().begin() + free_before.size(), doc.free_slots().end());
  EXPECT_EQ(freed, expected_free);
  // These patches fail and must leave the free list as it is, or the slot checks below would not
  // hold.
  for (std::uint64_t n = 1; n <= 7; ++n) {
    EXPECT_EQ(apply(doc, {el(n, "again")}), fmt::format("op 0 failed: node id {} was removed and cannot be reused", n));
  }
  ASSERT_EQ(apply(doc, {el(60, "x"), el(61, "x")}), "");
  // Slots are reused from the back of the free list: 60 takes the slot of node 3, freed last, and
  // 61 that of node 2.
  EXPECT_EQ(doc.live().at(id(60)), expected_free.back());
  EXPECT_EQ(doc.live().at(id(61)), expected_free[expected_free.size() - 2]);
}

TEST(Patch, NextIdFollowsTheHighestCreatedId) {
  Document doc = fixture();
  EXPECT_EQ(doc.next_id(), 11u);
  ASSERT_EQ(apply(doc, {el(5000, "x"), el(20, "y")}), "");
  // Creating 20 after 5000 does not lower the value: it is one more than the highest id, 5001.
  EXPECT_EQ(doc.next_id(), 5001u);
  ASSERT_EQ(apply(doc, {el(std::numeric_limits<std::uint64_t>::max(), "x")}), "");
  // One more than the largest 64-bit id would wrap to 0, so the value stays at the maximum.
  EXPECT_EQ(doc.next_id(), std::numeric_limits<std::uint64_t>::max());
}

TEST(Patch, InsertMovesAndPlaces) {
  Document doc = fixture();
  // Move the textarea before the div, then move the div to the end.
  ASSERT_EQ(apply(doc, {before(4, 1, 2), append(2, 1)}), "");
  // The children start as 2,4,6; the first op makes them 4,2,6 and the second 4,6,2.
  EXPECT_EQ(ids({doc.children(id(1)).begin(), doc.children(id(1)).end()}), "4,6,2");
  // Moving a node before its own next sibling within the same parent keeps the order.
  ASSERT_EQ(apply(doc, {before(4, 1, 6)}), "");
  // Node 4 is taken out first, leaving 6,2, and then put back in front of 6.
  EXPECT_EQ(ids({doc.children(id(1)).begin(), doc.children(id(1)).end()}), "4,6,2");
  // A subtree under the root can move under a detached node and leave the tree with it.
  ASSERT_EQ(apply(doc, {append(2, 8)}), "");
  // Node 8 already holds 10, since 9 was removed, so the appended div comes second.
  EXPECT_EQ(doc.parent(id(2)), opt(8));
  EXPECT_EQ(ids({doc.children(id(8)).begin(), doc.children(id(8)).end()}), "10,2");
  // Taking the root under another node leaves the document without a root; then any node may be root.
  ASSERT_EQ(apply(doc, {append(1, 8), make_root(8)}), "");
  EXPECT_EQ(doc.root(), opt(8));
  EXPECT_FALSE(doc.parent(id(8)));
}

// Within one patch the node lists are sorted and hold no duplicates: setting and unsetting on 10
// and then setting on 2 gives [2,10]. Attributes other than class and style add beyond_styling. A
// text change lists its parent under children, a move lists both parents, and a removal lists the
// parent that remains. Adding, removing or editing style content sets restyle_all, even when the
// style is deep in an inserted subtree.
TEST(Patch, ChangeSummaries) {
  struct Case {
    const char* what;
    std::vector<o::Op> ops;
    const char* touched;
  } cases[] = {
      {"empty patch", {}, "attributes=[] children=[]"},
      {"same value again", {set(2, "class", "box")}, "attributes=[2] children=[]"},
      {"styling attributes only", {set(2, "style", "color: red"), unset(2, "class"), set(10, "class", "x")},
       "attributes=[2,10] children=[]"},
      {"attribute add and remove", {set(10, "id", "a"), unset(10, "id"), set(2, "id", "b")},
       "attributes=[2,10] children=[] beyond_styling"},
      {"a removal beyond styling", {set(2, "class", "x"), unset(10, "value")},
       "attributes=[2,10] children=[] beyond_styling"},
      {"text change", {text(3, "ho")}, "attributes=[] children=[2] texts=[3]"},
      {"detached text change", {tx(20, "t"), text(20, "u")}, "attributes=[] children=[]"},
      {"move between parents", {append(10, 2)}, "attributes=[] children=[2,8] removed inserted"},
      {"append new node", {el(20, "p"), append(20, 1)}, "attributes=[] children=[1] inserted"},
      {"text inside style", {text(7, "a {}")}, "attributes=[] children=[6] restyle_all texts=[7]"},
      {"child of style", {tx(20, "b {}"), append(20, 6)}, "attributes=[] children=[6] restyle_all inserted"},
      {"subtree holding a style",
       {el(20, "div"), el(21, "style"), append(21, 20), append(20, 1)},
       "attributes=[] children=[1,20] restyle_all inserted"},
      {"style removed", {rm(6)}, "attributes=[] children=[1] restyle_all removed"},
      {"removal elsewhere", {rm(2)}, "attributes=[] children=[1] removed"},
      {"root cleared", {rm(1)}, "attributes=[] children=[] restyle_all removed"},
      {"detached removal", {rm(10)}, "attributes=[] children=[8] removed"},
  };
  for (const auto& c : cases) {
    Document doc = fixture();
    const Revision at = doc.revision();
    ASSERT_EQ(apply(doc, c.ops), "") << c.what;
    // Even the empty patch commits and uses up a revision.
    EXPECT_EQ(doc.revision().value, at.value + 1) << c.what;
    auto t = doc.touched_since(at);
    ASSERT_TRUE(t) << c.what;
    EXPECT_EQ(touched(*t), c.touched) << c.what;
  }
}

TEST(Patch, StampsMarkValueWrites) {
  Document doc = fixture();
  // Node 10 got its value attribute in the second patch; node 2 has had only class set, which
  // leaves no stamp.
  EXPECT_EQ(doc.stamp(id(10)), Revision{2});
  EXPECT_FALSE(doc.stamp(id(2)));
  // Rewriting the same value still stamps, with the revision being committed.
  ASSERT_EQ(apply(doc, {set(10, "value", "x")}), "");
  EXPECT_EQ(doc.stamp(id(10)), Revision{4});
  // Non-state attributes never stamp; every state attribute does, on set and on removal.
  ASSERT_EQ(apply(doc, {set(2, "data-value", "x"), set(2, "Value", "x")}), "");
  // Attribute names are compared whole and by case, so neither "data-value" nor "Value" counts as
  // "value".
  EXPECT_FALSE(doc.stamp(id(2)));
  for (const char* name : {"open", "value", "checked", "selected", "multiple", "selection-mode"}) {
    Document d2 = fixture();
    ASSERT_EQ(apply(d2, {set(2, name, ""), unset(2, name)}), "");
    EXPECT_EQ(d2.stamp(id(2)), Revision{4}) << name;
  }
  // A textarea is stamped when its text or its children change...
  struct Case {
    const char* what;
    std::vector<o::Op> ops;
  } textarea_cases[] = {
      {"text", {text(5, "typed!")}},
      {"child removed", {rm(5)}},
      {"child added", {tx(20, "more"), append(20, 4)}},
      {"child moved away", {append(5, 2)}},
      {"insert before itself", {before(5, 4, 5)}},
  };
  for (const auto& c : textarea_cases) {
    Document d3 = fixture();
    ASSERT_EQ(d3.stamp(id(4)), Revision{1});  // from filling it in the fixture
    ASSERT_EQ(apply(d3, c.ops), "") << c.what;
    // Moving the text away stamps the textarea as the old parent, and even inserting the text
    // before itself stamps it, though the order of children stays the same.
    EXPECT_EQ(d3.stamp(id(4)), Revision{4}) << c.what;
  }
  // ...and the stamp of a removed node goes with it and comes back on rollback.
  Document d4 = fixture();
  ASSERT_EQ(apply(d4, {rm(8), rm(77)}), "op 1 failed: node 77 is not live");
  // Removing 8 takes its child 10 along, so the rollback has to restore the stamp of a descendant,
  // not just of the node named in the op.
  EXPECT_EQ(d4.stamp(id(10)), Revision{2});
  ASSERT_EQ(apply(d4, {rm(8)}), "");
  EXPECT_FALSE(d4.stamp(id(10)));
}

TEST(Patch, InsertBeforeItselfChangesNothingButTheStamp) {
  Document doc = fixture();
  ASSERT_EQ(apply(doc, {before(5, 4, 5)}), "");
  EXPECT_EQ(ids({doc.children(id(4)).begin(), doc.children(id(4)).end()}), "5");
  // A real move would report its parents together with "removed inserted"; this one reports
  // neither, so code that relies on the summary sees no change.
  EXPECT_EQ(touched(*doc.touched_since(Revision{3})), "attributes=[] children=[]");
}

TEST(ChangeLog, KeepsTheLastSixteenCommits) {
  Document doc;
  ASSERT_EQ(apply(doc, {el(1, "main"), make_root(1)}), "");
  const Revision start = doc.revision();
  for (std::uint64_t i = 0; i < 17; ++i) ASSERT_EQ(apply(doc, {set(1, "n", std::to_string(i))}), "");
  ASSERT_EQ(doc.revision().value, start.value + 17);
  EXPECT_EQ(doc.log_size(), 16u);
  // Start is revision 1 and the document is now at 18. Going back to 1 needs seventeen summaries
  // but the log holds sixteen, so there is no answer; going back to 2 needs exactly sixteen.
  EXPECT_FALSE(doc.touched_since(start));  // seventeen commits back
  auto sixteen = doc.touched_since(Revision{start.value + 1});
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->attributes.size(), 16u);  // merged in log order, not deduplicated
  // Asking from the current revision gives an empty summary, whereas a revision still in the
  // future gives none at all.
  EXPECT_EQ(touched(*doc.touched_since(doc.revision())), "attributes=[] children=[]");
  EXPECT_FALSE(doc.touched_since(Revision{doc.revision().value + 1}));
}

TEST(ChangeLog, MergesSummariesInLogOrder) {
  Document doc = fixture();
  const Revision at = doc.revision();
  ASSERT_EQ(apply(doc, {set(10, "a", "1")}), "");
  ASSERT_EQ(apply(doc, {set(2, "a", "1"), text(3, "x")}), "");
  ASSERT_EQ(apply(doc, {set(10, "a", "2"), rm(7)}), "");
  // The lists are joined commit by commit: 10, then 2, then 10 again. A flag is set if one of the
  // merged commits set it, so restyle_all and removed come from rm(7) alone.
  EXPECT_EQ(touched(*doc.touched_since(at)), "attributes=[10,2,10] children=[2,6] restyle_all removed beyond_styling texts=[3]");
  // A failed patch leaves the log alone.
  ASSERT_NE(apply(doc, {set(2, "b", "1"), rm(77)}), "");
  // Starting two commits later leaves just the third patch. Had the failed one been logged, node 2
  // would appear among the attributes.
  EXPECT_EQ(touched(*doc.touched_since(Revision{at.value + 2})), "attributes=[10] children=[6] restyle_all removed beyond_styling");
}

TEST(Transaction, EndingWithoutCommitRollsBack) {
  Document doc = fixture();
  const std::string before = dump(doc);
  {
    // The inner scope ends this transaction without a commit, and its destructor undoes the two
    // ops that succeeded. They are visible in doc until then.
    ulvo::document::txn::Transaction t(doc);
    ASSERT_TRUE(t.apply_op(el(20, "p")));
    ASSERT_TRUE(t.apply_op(append(20, 1)));
    auto failed = t.apply_op(append(1, 20));
    ASSERT_FALSE(failed);
    // An error from a single op has no "op N failed:" prefix, as the transaction is not given a
    // position in a patch.
    EXPECT_EQ(failed.error().display(), "inserting 1 under 20 would create a cycle");
    EXPECT_EQ(doc.parent(id(20)), opt(1));  // the failing op left the earlier ones in place
  }
  EXPECT_EQ(dump(doc), before);
  ulvo::document::txn::Transaction t(doc);
  ASSERT_TRUE(t.apply_op(el(20, "p")));
  // The rolled-back transaction used up neither id 20 nor a revision, so the same id can be
  // created again and the commit gets 4.
  EXPECT_EQ(t.commit(), Revision{4});
  EXPECT_NE(doc.node(id(20)), nullptr);
}

TEST(Patch, NamespacedElements) {
  Document doc = fixture();
  ASSERT_EQ(apply(doc, {el_ns(20, "svg", "http://www.w3.org/2000/svg"), el_ns(21, "div", "ulvo:document:1"),
                        el(22, "svg:g")}),
            "");
  // The svg flag follows from the namespace address, not from the element name.
  EXPECT_TRUE(doc.node(id(20))->element()->svg);
  EXPECT_FALSE(doc.node(id(21))->element()->svg);
  // Without a namespace argument the prefix simply stays part of the name, while el_ns refuses the
  // same "svg:g" as an invalid local name.
  EXPECT_EQ(doc.node(id(22))->element()->name, "svg:g");
}

}  // namespace
