#pragma once
// The pieces the accessibility tree is made of: roles, accessible text and id references. The tree
// itself is InputState::accessibility_snapshot; actions come back as
// InputState::accessibility_action.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ulvo/accessibility/tree.hpp"
#include "ulvo/document/document.hpp"

namespace ulvo::layout {
struct LayoutTree;
}

namespace ulvo::input::accessibility {

using ulvo::accessibility::Role;
using document::NodeId;

// Element ids to elements: the first element in document order with a given id wins.
using IdTargets = std::unordered_map<std::string, NodeId>;
IdTargets id_targets(const document::Document& document);

// The role of an element from its role attribute (a fixed list of values), else its tag; an
// element without either is the Window when it is the tree's root, else Generic.
Role role(const document::Document& document, NodeId node, bool is_root);

// The text of a subtree: text nodes (only those whose parent is shown, unless `include_hidden`),
// image alternatives inside links and list items, nothing of head, script and style; collapsed.
std::string text(const document::Document& document, NodeId node, bool include_hidden,
                 const layout::LayoutTree& layout);

// Unicode white space runs become one space, with none at either end.
std::string collapse(std::string_view text);

// The elements an id-reference list names, in order, duplicates kept, unknown ids dropped.
std::vector<NodeId> refs(std::string_view value, const IdTargets& ids);

}  // namespace ulvo::input::accessibility
