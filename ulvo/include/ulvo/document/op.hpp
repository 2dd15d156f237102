#pragma once
// The operations of a patch and the errors of applying one.
#include <cstddef>
#include <optional>
#include <string>

#include "ulvo/document/document.hpp"

namespace ulvo::document::op {

// A detached element in the default namespace; the name is not checked.
struct CreateElement {
  NodeId id;
  std::string name;
  friend bool operator==(const CreateElement&, const CreateElement&) = default;
};

// A detached element in a named namespace (the default or the SVG one); the name must be an
// XML name without ":".
struct CreateElementNs {
  NodeId id;
  std::string name;
  std::string namespace_;
  friend bool operator==(const CreateElementNs&, const CreateElementNs&) = default;
};

struct CreateText {
  NodeId id;
  std::string text;
  friend bool operator==(const CreateText&, const CreateText&) = default;
};

struct SetAttribute {
  NodeId id;
  std::string name;
  std::string value;
  friend bool operator==(const SetAttribute&, const SetAttribute&) = default;
};

struct RemoveAttribute {
  NodeId id;
  std::string name;
  friend bool operator==(const RemoveAttribute&, const RemoveAttribute&) = default;
};

struct SetText {
  NodeId id;
  std::string text;
  friend bool operator==(const SetText&, const SetText&) = default;
};

// Inserts or moves `node` under `parent` before `before` (at the end without it); with no
// parent the node becomes the root.
struct Insert {
  NodeId node;
  std::optional<NodeId> parent;
  std::optional<NodeId> before;
  friend bool operator==(const Insert&, const Insert&) = default;
};

// Removes a node and its whole subtree; their ids can never be created again.
struct Remove {
  NodeId id;
  friend bool operator==(const Remove&, const Remove&) = default;
};

// The error of one op. Only the fields that the variant names are meaningful.
class OpError {
 public:
  enum class Variant : unsigned char {
    UnsupportedNamespace,  // namespace_
    InvalidName,           // name
    ImmutableNamespace,    // name
    UnknownNode,           // id
    IdInUse,               // id
    IdRetired,             // id
    NotAnElement,          // id
    NotAText,              // id
    MissingAttribute,      // id, name
    RootExists,            // root
    BeforeWithoutParent,   // before
    NotAChild,             // parent, before
    Cycle,                 // id, parent
  };

  static OpError unsupported_namespace(std::string namespace_);
  static OpError invalid_name(std::string name);
  static OpError immutable_namespace(std::string name);
  static OpError unknown_node(NodeId id);
  static OpError id_in_use(NodeId id);
  static OpError id_retired(NodeId id);
  static OpError not_an_element(NodeId id);
  static OpError not_a_text(NodeId id);
  static OpError missing_attribute(NodeId id, std::string name);
  static OpError root_exists(NodeId root);
  static OpError before_without_parent(NodeId before);
  static OpError not_a_child(NodeId parent, NodeId before);
  static OpError cycle(NodeId id, NodeId parent);

  Variant variant = Variant::UnknownNode;
  NodeId id;
  NodeId parent;
  NodeId before;
  NodeId root;
  std::string name;
  std::string namespace_;

  // "node 5 is not live", "node 3 has no attribute \"class\"", ...
  std::string display() const;
  // The structured form: UnknownNode { id: NodeId(5) }.
  std::string debug() const;

  friend bool operator==(const OpError&, const OpError&) = default;
};

class PatchError {
 public:
  enum class Variant : unsigned char { StaleRevision, Op };

  static PatchError stale_revision(Revision expected, Revision got);
  static PatchError op(std::size_t index, OpError kind);

  Variant variant = Variant::StaleRevision;
  Revision expected;  // StaleRevision: the document's revision
  Revision got;       // StaleRevision: the patch's base
  std::size_t index = 0;  // Op: position of the failing op, from 0
  OpError kind;           // Op: its error

  // "stale base revision: document is at 3, patch is based on 2" or "op 2 failed: ...".
  std::string display() const;
  std::string debug() const;

  friend bool operator==(const PatchError&, const PatchError&) = default;
};

}  // namespace ulvo::document::op
