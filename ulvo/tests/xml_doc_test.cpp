// The tools' and tests' document reader: text kept as written, namespaces read as XML reads them,
// nesting bounded only by memory.
#include "ulvo_testing/xml_doc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace d = ulvo::document;

// The tree as text: elements as name (with "svg:" when in the SVG namespace) and attributes,
// text nodes quoted.
std::string shape(const d::Document& doc, d::NodeId id) {
  // Recurses once per level of the tree, so it suits small documents only; the deep nesting test
  // walks its tree with a loop instead.
  const d::Node* n = doc.node(id);
  if (const d::Text* t = n->text()) return "'" + t->text + "'";
  const d::Element& e = *n->element();
  // An element's own prefix is not shown, only whether it is in the SVG namespace: `s:rect` prints
  // as "svg:rect". Attributes keep their prefix as written.
  std::string out = (e.svg ? "svg:" : "") + e.name;
  for (const d::Attribute& a : e.attributes) out += " " + a.name + "=" + a.value;
  out += "(";
  for (std::size_t k = 0; k < e.children.size(); ++k) out += (k ? "," : "") + shape(doc, e.children[k]);
  return out + ")";
}

// Turns a failure into text as well, so that one table can hold both expected trees and expected
// errors.
std::string read(const std::string& xml) {
  auto doc = ulvo_testing::xml_document(xml);
  if (!doc) return "error: " + doc.error();
  return shape(*doc, *doc->root());
}

TEST(XmlDoc, EveryTextNodeIsKept) {
  // Commas in the expected tree mark node boundaries: "b(' ',' ')" means that the removed comment
  // leaves two text nodes, which are not joined.
  const struct {
    const char* name;
    const char* xml;
    const char* tree;
  } cases[] = {
      {"a space between two spans", "<p><span>one</span> <span>two</span></p>", "p(span('one'),' ',span('two'))"},
      {"whitespace under xml:space",
       "<svg xmlns='http://www.w3.org/2000/svg'><text xml:space='preserve'><tspan>Big</tspan> <tspan>bold</tspan></text></svg>",
       "svg:svg(svg:text xml:space=preserve(svg:tspan('Big'),' ',svg:tspan('bold')))"},
      {"line feeds and indentation around blocks", "<div>\n  <p>a</p>\n</div>", "div('\n  ',p('a'),'\n')"},
      {"whitespace beside a comment stays, the comment goes", "<b> <!-- c --> </b>", "b(' ',' ')"},
      {"references that decode to whitespace", "<b>&#32;&#x9;</b>", "b(' \t')"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.xml), c.tree) << c.name;
}

TEST(XmlDoc, NamespaceDeclarationsAreNotAttributes) {
  const std::string svg = "http://www.w3.org/2000/svg";
  const std::string xlink = "http://www.w3.org/1999/xlink";
  // An undeclared prefix is reported at the start of its element, a bad declaration just past its
  // closing quote. For the sibling case the offset adds 3 bytes for `<p>`, 12 up to the opening
  // quote's end, the namespace name, and 3 for the quote and `/>`. A prefix may be declared on the
  // very element that uses it, as `s:svg` does, so names can be resolved only once the whole tag
  // is read.
  const struct {
    const char* name;
    std::string xml;
    std::string tree;
  } cases[] = {
      {"a default namespace", "<svg xmlns='" + svg + "'><g/></svg>", "svg:svg(svg:g())"},
      {"a prefix declared beside it, used on an attribute",
       "<svg xmlns='" + svg + "' xmlns:xlink='" + xlink + "'><use xlink:href='#a'/></svg>",
       "svg:svg(svg:use xlink:href=#a())"},
      {"a prefixed element in the SVG namespace", "<div><s:svg xmlns:s='" + svg + "'><s:rect/><g/></s:svg></div>",
       "div(svg:svg(svg:rect(),g()))"},
      {"xml: is always declared", "<p xml:lang='en'/>", "p xml:lang=en()"},
      {"a default namespace that is not SVG's leaves it", "<svg xmlns='" + svg + "'><div xmlns='x'><p/></div></svg>",
       "svg:svg(div(p()))"},
      {"a prefix without a declaration", "<p a:b='1'/>", "error: at byte 0: attribute `a:b` has an undeclared namespace prefix"},
      {"a prefix declared on a sibling only", "<p><a xmlns:s='" + svg + "'/><s:rect/></p>",
       "error: at byte " + std::to_string(3 + 12 + svg.size() + 3) + ": element `s:rect` has an undeclared namespace prefix"},
      {"an empty prefix binding", "<p xmlns:s=''/>", "error: at byte 13: namespace prefix `s` bound to no namespace"},
      {"xml bound elsewhere", "<p xmlns:xml='x'/>", "error: at byte 16: namespace prefix `xml` cannot be bound to `x`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.xml), c.tree) << c.name;
}

TEST(XmlDoc, NestingIsBoundedOnlyByMemory) {
  constexpr std::size_t DEPTH = 100000;
  std::string xml;
  for (std::size_t k = 0; k < DEPTH; ++k) xml += "<i>";
  xml += "x";
  for (std::size_t k = 0; k < DEPTH; ++k) xml += "</i>";
  auto doc = ulvo_testing::xml_document(xml);
  ASSERT_TRUE(doc) << doc.error();
  std::size_t depth = 0;
  // Follows the first child down with a loop, since recursion over 100000 levels could exhaust the
  // stack. The text node has no children, which ends the walk after it is counted.
  for (std::optional<d::NodeId> at = doc->root(); at; ++depth) {
    const auto children = doc->children(*at);
    at = children.empty() ? std::nullopt : std::optional<d::NodeId>(children.front());
  }
  EXPECT_EQ(depth, DEPTH + 1);  // and the text
  // Byte 9 is the `>` of the closing tag, just after its name. In the next check byte 6 is the end
  // of the input, and the innermost open element is the one named.
  EXPECT_EQ(read("<a><b></a>"), "error: at byte 9: `</a>` closes `<b>`");
  EXPECT_EQ(read("<a><b>"), "error: at byte 6: element `b` is not closed");
}

}  // namespace
