// The capture of rendered SVG subtrees into a document of their own.
#include <gtest/gtest.h>

#include "ulvo/document/txn.hpp"
#include "ulvo/svg/export.hpp"
#include "ulvo_testing/xml_doc.hpp"

namespace {

using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo::svg::export_::capture_source;
namespace op = ulvo::document::op;

Document doc(std::string_view xml) {
  auto d = ulvo_testing::xml_document(xml);
  EXPECT_TRUE(d) << d.error();
  return std::move(*d);
}

NodeId id(const Document& d, std::string_view name) { return *ulvo_testing::by_id(d, name); }

// One svg sits inside a div and the other directly under the view, and an element of the document
// namespace lies inside svg text, so a capture has to cross both levels and namespaces.
constexpr const char* PAGE = R"X(<view id="page"><div id="a"><svg xmlns="http://www.w3.org/2000/svg" id="s" width="10">
  <rect id="r" x="1" y="2"/><text id="t">hi<p xmlns="ulvo:document:1" id="h">x</p></text></svg></div>
  <svg xmlns="http://www.w3.org/2000/svg" id="s2"/></view>)X";

TEST(SvgCapture, HtmlPageWrapsRootsInAView) {
  Document live = doc(PAGE);
  const NodeId s = id(live, "s"), s2 = id(live, "s2");
  // The roots are passed against document order, and the copy must keep the order given.
  Document cap = capture_source(live, {s2, s});
  EXPECT_NE(cap.instance(), live.instance());
  EXPECT_EQ(cap.revision().value, 1u);
  const NodeId view = *cap.root();
  // The wrapper takes the node id of the live root but none of its attributes.
  EXPECT_EQ(view, *live.root());
  const auto* root = cap.node(view)->element();
  EXPECT_EQ(root->name, "view");
  EXPECT_FALSE(root->svg);
  EXPECT_TRUE(root->attributes.empty());
  EXPECT_EQ(std::vector<NodeId>(cap.children(view).begin(), cap.children(view).end()), (std::vector<NodeId>{s2, s}));
  const auto* svg = cap.node(s)->element();
  EXPECT_TRUE(svg->svg);
  EXPECT_EQ(svg->attributes, live.node(s)->element()->attributes);
  const NodeId r = id(live, "r"), h = id(live, "h");
  EXPECT_EQ(cap.node(r)->parent, s);
  EXPECT_EQ(cap.node(r)->element()->attributes, live.node(r)->element()->attributes);
  EXPECT_FALSE(cap.node(h)->element()->svg);  // HTML inside SVG keeps the default namespace
  EXPECT_EQ(cap.node(cap.children(id(live, "t"))[0])->text()->text, "hi");
  EXPECT_FALSE(cap.node(id(live, "a")));  // only the requested subtrees
  // The second form finds the same roots, in document order.
  EXPECT_EQ(ulvo::svg::export_::svg_roots(live), (std::vector<NodeId>{s, s2}));
  Document all = capture_source(live);
  EXPECT_EQ(all.node(s)->element()->attributes, svg->attributes);
  EXPECT_EQ(std::vector<NodeId>(all.children(view).begin(), all.children(view).end()), (std::vector<NodeId>{s, s2}));
}

TEST(SvgCapture, SvgRootDocumentAndLaterEdits) {
  Document live = doc(R"X(<svg xmlns="http://www.w3.org/2000/svg" id="s"><rect id="r"/></svg>)X");
  const NodeId s = id(live, "s"), r = id(live, "r");
  {
    ulvo::document::txn::Transaction t(live);
    // Text made of white space alone must reach the copy unchanged.
    ASSERT_TRUE(t.apply_op(op::CreateText{NodeId{100}, "  \n "}));
    ASSERT_TRUE(t.apply_op(op::Insert{NodeId{100}, s, std::nullopt}));
    t.commit();
  }
  // The live root is itself the requested svg, so it becomes the root of the copy and no view is
  // wrapped around it.
  Document cap = capture_source(live, {s});
  EXPECT_EQ(cap.root(), s);
  EXPECT_EQ(cap.node(s)->element()->name, "svg");
  EXPECT_EQ(cap.node(NodeId{100})->text()->text, "  \n ");
  {
    ulvo::document::txn::Transaction t(live);
    // The capture is a snapshot: an edit made to the live document afterwards must not show in it.
    ASSERT_TRUE(t.apply_op(op::SetAttribute{r, "width", "5"}));
    t.commit();
  }
  EXPECT_FALSE(cap.node(r)->element()->attribute("width"));
  // No roots: only the wrapper, or nothing at all.
  EXPECT_FALSE(capture_source(live, {}).root());
  // This page's root is no svg, so an empty list still gives a wrapper, whereas the svg document
  // above gives a document with no root.
  Document page = doc(PAGE);
  Document empty = capture_source(page, {});
  ASSERT_TRUE(empty.root());
  EXPECT_TRUE(empty.children(*empty.root()).empty());
}

TEST(SvgCapture, DefaultNamespaceNamesAreCopiedAsGiven) {
  // A default-namespace element's name is not held to the XML name rules when it is made, so
  // the copy must not hold it to them either (it stopped the program before).
  Document live = doc(R"X(<svg xmlns="http://www.w3.org/2000/svg" id="s"><text id="t"/></svg>)X");
  const NodeId s = id(live, "s"), t = id(live, "t");
  // "1x" starts with a digit and "\xf0" opens a UTF-8 sequence that is never finished, so neither
  // is an XML name; "a:b" looks like a prefixed one but must stay a plain name.
  const std::vector<std::string> names{"a:b", "1x", "\xf0", ""};
  {
    ulvo::document::txn::Transaction txn(live);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const NodeId e{200 + i};
      ASSERT_TRUE(txn.apply_op(op::CreateElement{e, names[i]}));
      ASSERT_TRUE(txn.apply_op(op::Insert{e, t, std::nullopt}));
    }
    txn.commit();
  }
  Document cap = capture_source(live, {s});
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto* el = cap.node(NodeId{200 + i})->element();
    ASSERT_TRUE(el) << i;
    EXPECT_EQ(el->name, names[i]);
    // The elements were made in the default namespace and must stay there, even though their
    // parent is an svg text.
    EXPECT_FALSE(el->svg);
    EXPECT_EQ(cap.node(NodeId{200 + i})->parent, t);
  }
}

// A bad root ends the program instead of returning an error, so callers must check their ids
// first. EXPECT_DEATH runs each call in a child process and matches its message.
TEST(SvgCaptureDeathTest, BrokenPreconditionsStop) {
  Document live = doc(PAGE);
  EXPECT_DEATH(capture_source(live, {NodeId{999}}), "rendered source node");
  // The rect lies inside the svg that is also requested, so one node would need two places in the
  // copy; requested roots must not contain one another.
  EXPECT_DEATH(capture_source(live, {id(live, "s"), id(live, "r")}), "retained source subtree is structurally valid");
}

}  // namespace
