/*
 * Checks the tree that parsing a text gives: the order of its members and elements, the place of
 * its values and keys, and copies of a subtree. The tests get their Document from parsed(), which
 * records a failure and hands back a default Document when the text does not read. They then walk
 * from root() through members() or elements(), whose iterators go from sibling to sibling.
 */
#include "platform/json/json.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parsed.hpp"

namespace {

using platform::json::Document;
using platform::json::Kind;
using platform::json::Value;

TEST(JsonTree, KeepsMembersInDocumentOrderWithRepeatedKeys) {
  Document doc = parsed(R"({"b": 1, "a": {"x": 2, "x": 3}, "b": "again", "": null})");
  Value root = doc.root();
  ASSERT_EQ(root.kind(), Kind::Object);
  // Both "b" members count: a repeated key neither replaces nor merges with the earlier one.
  EXPECT_EQ(root.size(), 4u);
  std::vector<std::string> keys;
  for (auto member : root.members()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", ""}));

  // One iterator is moved on by the ++it in the checks below, so their order matters: 1, the inner
  // object, "again", null, then the end.
  auto it = root.members().begin();
  EXPECT_EQ((*it).value().as_unsigned(), 1u);
  Value inner = (*++it).value();
  ASSERT_EQ(inner.size(), 2u);
  std::vector<std::uint64_t> xs;
  for (auto member : inner.members()) xs.push_back(member.value().as_unsigned());
  EXPECT_EQ(xs, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ((*++it).value().as_string(), "again");
  EXPECT_TRUE((*++it).value().is_null());
  EXPECT_EQ(++it, root.members().end());
}

TEST(JsonTree, StepsOverWholeSubtrees) {
  Document doc = parsed(R"([{"a": [1, 2, {"b": []}]}, "x", [[], [3]], 4, {}, [], false])");
  std::vector<Kind> kinds;
  // The seven kinds are those of the outer elements alone; an iterator that stepped into a
  // container would also give the 1, 2 and 3 nested inside.
  for (Value element : doc.root().elements()) kinds.push_back(element.kind());
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Object, Kind::String, Kind::Array, Kind::Unsigned, Kind::Object,
                                      Kind::Array, Kind::Bool}));
  EXPECT_EQ(doc.root().size(), 7u);
  auto third = *std::next(doc.root().elements().begin(), 2);
  ASSERT_EQ(third.size(), 2u);
  // std::next moves one step by default, so this is [3], the element after the empty array.
  auto last_of_third = *std::next(third.elements().begin());
  EXPECT_EQ((*last_of_third.elements().begin()).as_unsigned(), 3u);
  auto empty_object = *std::next(doc.root().elements().begin(), 4);
  EXPECT_EQ(empty_object.size(), 0u);
  EXPECT_EQ(empty_object.members().begin(), empty_object.members().end());
}

// Lines and columns count from 1, offsets from 0. The opening brace and newline take offsets 0 and
// 1, two spaces take 2 and 3, the key "name" starts at 4, and after its colon and a space the
// value stands at offset 12, column 11.
TEST(JsonTree, KnowsWhereEveryValueAndKeyStands) {
  Document doc = parsed("{\n  \"name\": \"hello\",\n\t\"list\": [\r\n    1, \"\\u00e9\", 3]\n}");
  Value root = doc.root();
  EXPECT_EQ(root.position().line, 1u);
  EXPECT_EQ(root.position().column, 1u);
  EXPECT_EQ(root.position().offset, 0u);
  auto it = root.members().begin();
  auto name = *it;
  EXPECT_EQ(name.key_position().line, 2u);
  EXPECT_EQ(name.key_position().column, 3u);
  EXPECT_EQ(name.value().position().column, 11u);
  EXPECT_EQ(name.value().position().offset, 12u);
  auto list = *++it;
  EXPECT_EQ(list.key_position().line, 3u);
  EXPECT_EQ(list.key_position().column, 2u);  // after a tab
  std::vector<std::pair<std::uint64_t, std::uint64_t>> places;
  for (Value element : list.value().elements()) places.emplace_back(element.position().line, element.position().column);
  // Columns count the text as written, not as decoded: the escaped string fills columns 8 to 15,
  // so the 3 after its comma and space is at 18. The carriage return before the newline adds no
  // line.
  EXPECT_EQ(places, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 5}, {4, 8}, {4, 18}}));
}

TEST(JsonTree, CopiesASubtreeThatOutlivesItsDocument) {
  // Declared outside the block, so the source Document is already destroyed when the copy is read.
  std::optional<Document> copy;
  {
    Document doc = parsed("[0,\n {\"keep\": [\"t\\u00e9xt\", -2, 1.50],\n  \"k\": {}}, 9]");
    copy = Document::copy_of(*std::next(doc.root().elements().begin()));
  }
  Value root = copy->root();
  ASSERT_EQ(root.kind(), Kind::Object);
  ASSERT_EQ(root.size(), 2u);
  auto keep = *root.members().begin();
  EXPECT_EQ(keep.key(), "keep");
  std::vector<Value> items(keep.value().elements().begin(), keep.value().elements().end());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].as_string(), "t\u00e9xt");
  EXPECT_EQ(items[1].as_signed(), -2);
  // The literal keeps its trailing zero, which the number alone could not give back.
  EXPECT_EQ(items[2].literal(), "1.50");
  EXPECT_EQ(items[2].position().line, 2u);
  // The copy keeps places in the text it came from, not places relative to the subtree's own
  // start.
  EXPECT_EQ(items[2].position().column, 29u);
  auto k = *std::next(root.members().begin());
  EXPECT_EQ(k.key_position().line, 3u);
  EXPECT_EQ(k.key_position().column, 3u);
  EXPECT_EQ(k.value().size(), 0u);
}

TEST(JsonTree, DefaultDocumentHoldsNull) { EXPECT_TRUE(Document().root().is_null()); }

}  // namespace
