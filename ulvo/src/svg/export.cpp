// Copying the rendered SVG subtrees into a document of their own.
#include "ulvo/svg/export.hpp"

#include "ulvo/document/op.hpp"
#include "ulvo/document/txn.hpp"

namespace ulvo::svg::export_ {

using document::NodeId;
namespace op = document::op;

// Walks depth first with its own stack and stops at the first SVG element on each branch, so no
// returned root lies inside another. An SVG element that is not named svg is passed over with its
// whole subtree. A document without a root gives an empty list.
std::vector<NodeId> svg_roots(const document::Document& document) {
  std::vector<NodeId> out;
  const auto root = document.root();
  if (!root) return out;
  std::vector<NodeId> stack{*root};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const document::Node* n = document.node(id);
    if (!n || !n->element()) continue;
    const document::Element& el = *n->element();
    if (el.svg) {
      if (el.name == "svg") out.push_back(id);
      continue;  // nothing below an SVG element starts another root
    }
    // Children go on the stack backwards so that the first is popped first: A, B is pushed as B,
    // A. This keeps the roots in document order.
    for (auto it = el.children.rbegin(); it != el.children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

document::Document capture_source(const document::Document& document) {
  return capture_source(document, svg_roots(document));
}

// Collects all operations first and then applies them to an empty document in one transaction.
// Nodes keep their source ids, so an id means the same node in both documents. Each root must name
// an existing node.
document::Document capture_source(const document::Document& document, const std::vector<NodeId>& roots) {
  std::vector<op::Op> ops;
  std::optional<NodeId> wrapper;
  if (const auto root = document.root()) {
    const document::Node* n = document.node(*root);
    // A source root outside SVG is replaced by a bare view element with the same id and none of
    // its attributes, giving several svg roots one common parent. If the source root is itself
    // SVG, no wrapper is made.
    if (n && n->element() && !n->element()->svg) {
      wrapper = *root;
      ops.push_back(op::CreateElementNs{*root, "view", std::string(document::DEFAULT_NAMESPACE)});
      ops.push_back(op::Insert{*root, std::nullopt, std::nullopt});
    }
  }
  for (const NodeId root : roots) {
    std::vector<NodeId> stack{root};
    while (!stack.empty()) {
      const NodeId id = stack.back();
      stack.pop_back();
      const document::Node* n = document.node(id);
      if (!n) platform::invariant_failed("rendered source node", __FILE__, __LINE__);
      if (const document::Text* t = n->text()) {
        ops.push_back(op::CreateText{id, t->text});
      } else {
        const document::Element& el = *n->element();
        // An element of the default namespace is made as it was: its name is taken as given,
        // where a namespaced creation would hold it to the XML name rules.
        if (el.svg) {
          ops.push_back(op::CreateElementNs{id, el.name, std::string(document::SVG_NAMESPACE)});
        } else {
          ops.push_back(op::CreateElement{id, el.name});
        }
        for (const auto& a : el.attributes) ops.push_back(op::SetAttribute{id, a.name, a.value});
      }
      // Nodes are popped parent first, so the parent is already in place here. A captured root
      // goes under the wrapper, or has no parent when there is none.
      ops.push_back(op::Insert{id, id == root ? wrapper : n->parent, std::nullopt});
      const auto children = document.children(id);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
  document::Document out;
  bool valid = true;
  {
    // The inner block ends the transaction's life before out is checked and returned.
    document::txn::Transaction transaction(out);
    for (const op::Op& o : ops) {
      if (!transaction.apply_op(o)) {
        valid = false;
        break;
      }
    }
    // Commits only when each operation was accepted, so a partly built copy is never committed.
    if (valid) transaction.commit();
  }
  if (!valid) platform::invariant_failed("retained source subtree is structurally valid", __FILE__, __LINE__);
  return out;
}

}  // namespace ulvo::svg::export_
