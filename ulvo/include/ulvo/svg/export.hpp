#pragma once
// The source of the rendered SVG: the retained subtrees of SVG roots copied out of a live
// document into a new, separate document, built only through ops in one transaction. Every node
// keeps its id; elements keep their local names and attributes in order, in the SVG namespace
// when the live element is in it and in the default namespace otherwise; text is copied as is.
// When the live root is an element outside the SVG namespace, the roots go under a "view"
// element that takes the live root's id.
#include <vector>

#include "ulvo/document/document.hpp"

namespace ulvo::svg::export_ {

// Every root and its subtree must be live nodes of the document, and no root may lie inside
// another root's subtree; otherwise the program stops.
document::Document capture_source(const document::Document& document, const std::vector<document::NodeId>& roots);

// The same for the document's SVG roots: its `svg` elements in the SVG namespace whose parent
// is not an SVG element, in document order.
document::Document capture_source(const document::Document& document);

// The SVG roots that the second form captures.
std::vector<document::NodeId> svg_roots(const document::Document& document);

}  // namespace ulvo::svg::export_
