/*
 * Builds small trees with batches of ops and reads them back through the document's accessors.
 * Several tests start from `sample`, whose ids 1 to 8 are fixed, and compare `walk` results as
 * lists of ids. Unknown ids, removed ids and text nodes are expected to give empty answers instead
 * of errors. The closing tests cover the text and hash of ids and the rules for XML names.
 */
#include "ulvo/document/document.hpp"

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "ulvo/xml.hpp"

namespace {

using namespace doc_helpers;
using ulvo::document::Document;
using ulvo::document::NodeId;

// An id without a node gives an empty list, because the first `next()` already returns nothing.
std::vector<std::uint64_t> walk(const Document& doc, std::uint64_t from) {
  std::vector<std::uint64_t> out;
  auto w = doc.walk_from(id(from));
  while (auto n = w.next()) out.push_back(n->value);
  return out;
}

// main#1 > [ div#2 > [ "a"#3, span#4 > "b"#5 ], "c"#6 ]; p#7 > "d"#8 detached
Document sample() {
  Document doc;
  // Ops run in list order, so each node is created before the insert that names it, and each
  // parent before its children. Node 7 gets no insert of its own, which leaves it and its child
  // outside the root's tree.
  EXPECT_EQ(apply(doc, {el(1, "main"), make_root(1), el(2, "div"), append(2, 1), tx(3, "a"), append(3, 2),
                        el(4, "span"), append(4, 2), tx(5, "b"), append(5, 4), tx(6, "c"), append(6, 1),
                        el(7, "p"), tx(8, "d"), append(8, 7)}),
            "");
  return doc;
}

TEST(DocumentTree, FreshDocumentAnswersAbsentEverywhere) {
  Document doc;
  EXPECT_FALSE(doc.root());
  EXPECT_EQ(doc.revision().value, 0u);
  // 0 is looked up like the other ids and is absent too.
  for (std::uint64_t n : {0u, 1u, 42u}) {
    EXPECT_EQ(doc.node(id(n)), nullptr);
    EXPECT_FALSE(doc.parent(id(n)));
    EXPECT_TRUE(doc.children(id(n)).empty());
    EXPECT_FALSE(doc.attribute(id(n), "class"));
    EXPECT_TRUE(walk(doc, n).empty());
  }
}

TEST(DocumentTree, InstancesAreDistinctAndIncreasing) {
  Document a;
  Document b;
  EXPECT_GE(a.instance(), 1u);
  // Holds only while no other document is created between the two, since instances draw on a
  // shared counter.
  EXPECT_EQ(b.instance(), a.instance() + 1);
}

TEST(DocumentTree, AccessorsByNodeKind) {
  Document doc = sample();
  EXPECT_EQ(doc.root(), opt(1));
  EXPECT_EQ(doc.parent(id(5)), opt(4));
  EXPECT_FALSE(doc.parent(id(1)));
  // Guards the index into the list on the next line.
  ASSERT_EQ(doc.children(id(2)).size(), 2u);
  EXPECT_EQ(doc.children(id(2))[1], id(4));
  // Text nodes: no children, no attributes, a walk of one.
  EXPECT_TRUE(doc.children(id(3)).empty());
  EXPECT_FALSE(doc.attribute(id(3), "class"));
  EXPECT_EQ(walk(doc, 3), (std::vector<std::uint64_t>{3}));
  EXPECT_FALSE(doc.node(id(3))->attribute("class"));
  EXPECT_FALSE(doc.node(id(3))->is_element());
}

TEST(DocumentTree, WalkIsPreOrderInChildOrder) {
  Document doc = sample();
  // 5 comes before 6 because the subtree of 2 is finished before its next sibling. 7 and 8 are
  // missing because they are detached.
  EXPECT_EQ(walk(doc, 1), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(walk(doc, 4), (std::vector<std::uint64_t>{4, 5}));
  // A detached subtree stays readable.
  EXPECT_FALSE(doc.parent(id(7)));
  EXPECT_EQ(walk(doc, 7), (std::vector<std::uint64_t>{7, 8}));
}

TEST(DocumentTree, RemovedIdsReadLikeNeverCreatedAndTheirSlotIsReusedFirst) {
  Document doc = sample();
  // Both slots have to be read before the removal, after which the live index no longer has these
  // ids.
  const std::uint32_t slot_of_span = doc.live().at(id(4));
  const std::uint32_t slot_of_b = doc.live().at(id(5));
  ASSERT_EQ(apply(doc, {rm(4)}), "");
  for (std::uint64_t n : {4u, 5u}) {
    EXPECT_EQ(doc.node(id(n)), nullptr);
    EXPECT_FALSE(doc.parent(id(n)));
    EXPECT_TRUE(doc.children(id(n)).empty());
    EXPECT_TRUE(walk(doc, n).empty());
  }
  EXPECT_EQ(walk(doc, 1), (std::vector<std::uint64_t>{1, 2, 3, 6}));
  // The subtree is retired parent first, so its last slot freed is the child's.
  ASSERT_EQ(apply(doc, {el(20, "em"), el(21, "em"), el(22, "em")}), "");
  // Freed slots are taken last in, first out. Removing 4 frees the slot of the span and then that
  // of its text, so 20 gets the text's slot and 21 the span's. Nothing is free for 22, so the slot
  // list grows by one.
  EXPECT_EQ(doc.live().at(id(20)), slot_of_b);
  EXPECT_EQ(doc.live().at(id(21)), slot_of_span);
  EXPECT_EQ(doc.live().at(id(22)), doc.slots().size() - 1);
}

TEST(DocumentTree, AttributesKeepTheirOrderAndCompareCaseSensitively) {
  Document doc = sample();
  // Setting an existing name replaces the value in place, so Class stays first. Removing id and
  // setting it again puts it at the end, after title.
  ASSERT_EQ(apply(doc, {set(2, "Class", "A"), set(2, "id", "x"), set(2, "title", "t"), set(2, "Class", "B"),
                        unset(2, "id"), set(2, "id", "y")}),
            "");
  EXPECT_FALSE(doc.attribute(id(2), "class"));
  EXPECT_EQ(doc.attribute(id(2), "Class"), "B");
  // A reference into the document, so it is read before the next batch changes these attributes.
  const auto& attrs = doc.node(id(2))->element()->attributes;
  std::vector<std::string> order;
  for (const auto& a : attrs) order.push_back(a.name + "=" + a.value);
  EXPECT_EQ(order, (std::vector<std::string>{"Class=B", "title=t", "id=y"}));
  ASSERT_EQ(apply(doc, {set(2, "", "empty names are accepted")}), "");
  EXPECT_EQ(doc.attribute(id(2), ""), "empty names are accepted");
}

TEST(DocumentTree, IdTexts) {
  using ulvo::document::debug_string;
  using ulvo::document::Revision;
  using ulvo::document::to_string;
  // The highest 64-bit value; a conversion through a signed type would print -1.
  EXPECT_EQ(to_string(id(18446744073709551615u)), "18446744073709551615");
  EXPECT_EQ(debug_string(id(5)), "NodeId(5)");
  EXPECT_EQ(debug_string(Revision{3}), "Revision(3)");
  EXPECT_EQ(ulvo::document::IdHasher{}(id(4)), 0x45f306dc9c882a54ULL);  // wraps at 64 bits
}

// The first character has a narrower set than the rest: "a-1" is a name but "-a" is not, and the
// middle dot is likewise allowed only after the start. Malformed UTF-8 makes the whole text no
// name, even after a valid first letter.
TEST(XmlName, FollowsTheNameProduction) {
  // Some literals are split, as in "\xb7" "b", because a hex escape takes in every hex digit that
  // follows and would swallow the letter.
  struct Case {
    const char* text;
    bool name;
  } cases[] = {
      {"a", true},          {"_a", true},          {"a:b", true},        {"a-1", true},
      {":", true},          {"\xc3\xa9t\xc3\xa9", true},  // "été"
      {"a\xc2\xb7" "b", true},                              // middle dot inside
      {"\xf0\x90\x80\x80", true},                           // U+10000
      {"", false},          {"1a", false},         {"-a", false},        {"a b", false},
      {".a", false},        {"\xc2\xb7" "a", false},  // middle dot first
      {"a\xc3\x97", false},                           // U+00D7 is no name character
      {"\xff", false},      {"a\xc3", false},      {"\xed\xa0\x80", false},  // bad UTF-8, surrogate
      {"\xc0\xa1", false},                                                  // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(ulvo::xml::is_xml_name(c.text), c.name) << c.text;
}

}  // namespace
