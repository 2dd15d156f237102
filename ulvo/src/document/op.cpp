/*
 * Builds the error values for a failed patch and turns them into text. Each factory sets the
 * variant and just the fields that this variant uses, and display and debug switch on the variant
 * to read those same fields back. An OpError tells what was wrong with a single op; a PatchError
 * either wraps one with the op's position or reports that the patch was based on another revision.
 * A new OpError variant therefore needs a factory and a case in both switches.
 */
#include "ulvo/document/op.hpp"

#include <fmt/format.h>

#include <utility>

#include "platform/support/quote.hpp"

namespace ulvo::document::op {

namespace {

using Variant = OpError::Variant;

// Fields not passed here keep their defaults; the factories that need root, before, parent or
// namespace_ set them on the returned value.
OpError make(Variant variant, NodeId id = {}, std::string name = {}) {
  OpError e;
  e.variant = variant;
  e.id = id;
  e.name = std::move(name);
  return e;
}

}  // namespace

OpError OpError::unsupported_namespace(std::string namespace_) {
  auto e = make(Variant::UnsupportedNamespace);
  e.namespace_ = std::move(namespace_);
  return e;
}
OpError OpError::invalid_name(std::string name) { return make(Variant::InvalidName, {}, std::move(name)); }
// The name is that of the attribute, either xmlns itself or one starting with xmlns:, as
// apply_op_taking refuses to set or remove these.
OpError OpError::immutable_namespace(std::string name) {
  return make(Variant::ImmutableNamespace, {}, std::move(name));
}
OpError OpError::unknown_node(NodeId id) { return make(Variant::UnknownNode, id); }
OpError OpError::id_in_use(NodeId id) { return make(Variant::IdInUse, id); }
OpError OpError::id_retired(NodeId id) { return make(Variant::IdRetired, id); }
OpError OpError::not_an_element(NodeId id) { return make(Variant::NotAnElement, id); }
OpError OpError::not_a_text(NodeId id) { return make(Variant::NotAText, id); }
OpError OpError::missing_attribute(NodeId id, std::string name) {
  return make(Variant::MissingAttribute, id, std::move(name));
}
// Carries the root already in place, not the node whose insert was refused.
OpError OpError::root_exists(NodeId root) {
  auto e = make(Variant::RootExists);
  e.root = root;
  return e;
}
OpError OpError::before_without_parent(NodeId before) {
  auto e = make(Variant::BeforeWithoutParent);
  e.before = before;
  return e;
}
OpError OpError::not_a_child(NodeId parent, NodeId before) {
  auto e = make(Variant::NotAChild);
  e.parent = parent;
  e.before = before;
  return e;
}
// Here parent is the wanted new parent, which is the node itself or lies somewhere below it.
OpError OpError::cycle(NodeId id, NodeId parent) {
  auto e = make(Variant::Cycle, id);
  e.parent = parent;
  return e;
}

// Wording for people, with ids as bare numbers. The final return serves only a variant value
// outside the enumerators, since each case returns.
std::string OpError::display() const {
  switch (variant) {
    case Variant::UnsupportedNamespace:
      return fmt::format("unsupported namespace {}", platform::quoted(namespace_));
    case Variant::InvalidName:
      return fmt::format("invalid local name {}", platform::quoted(name));
    case Variant::ImmutableNamespace:
      return fmt::format("namespace declaration {} is immutable", platform::quoted(name));
    case Variant::UnknownNode:
      return fmt::format("node {} is not live", id.value);
    case Variant::IdInUse:
      return fmt::format("node id {} is already live", id.value);
    case Variant::IdRetired:
      return fmt::format("node id {} was removed and cannot be reused", id.value);
    case Variant::NotAnElement:
      return fmt::format("node {} is not an element", id.value);
    case Variant::NotAText:
      return fmt::format("node {} is not a text node", id.value);
    case Variant::MissingAttribute:
      return fmt::format("node {} has no attribute {}", id.value, platform::quoted(name));
    case Variant::RootExists:
      return fmt::format("document already has root {}", root.value);
    case Variant::BeforeWithoutParent:
      return fmt::format("root insert must not name a before node (got {})", before.value);
    case Variant::NotAChild:
      // The order is turned round from the factory's: not_a_child(3, 9) reads as node 9 is not a
      // child of 3.
      return fmt::format("node {} is not a child of {}", before.value, parent.value);
    case Variant::Cycle:
      return fmt::format("inserting {} under {} would create a cycle", id.value, parent.value);
  }
  return {};
}

// Same cases in a struct-like form, where ids keep their type: unknown_node(5) gives UnknownNode {
// id: NodeId(5) }. The doubled braces are fmt's escape for single ones.
std::string OpError::debug() const {
  auto n = [](NodeId id) { return debug_string(id); };
  switch (variant) {
    case Variant::UnsupportedNamespace:
      return fmt::format("UnsupportedNamespace {{ namespace: {} }}", platform::quoted(namespace_));
    case Variant::InvalidName:
      return fmt::format("InvalidName {{ name: {} }}", platform::quoted(name));
    case Variant::ImmutableNamespace:
      return fmt::format("ImmutableNamespace {{ name: {} }}", platform::quoted(name));
    case Variant::UnknownNode:
      return fmt::format("UnknownNode {{ id: {} }}", n(id));
    case Variant::IdInUse:
      return fmt::format("IdInUse {{ id: {} }}", n(id));
    case Variant::IdRetired:
      return fmt::format("IdRetired {{ id: {} }}", n(id));
    case Variant::NotAnElement:
      return fmt::format("NotAnElement {{ id: {} }}", n(id));
    case Variant::NotAText:
      return fmt::format("NotAText {{ id: {} }}", n(id));
    case Variant::MissingAttribute:
      return fmt::format("MissingAttribute {{ id: {}, name: {} }}", n(id), platform::quoted(name));
    case Variant::RootExists:
      return fmt::format("RootExists {{ root: {} }}", n(root));
    case Variant::BeforeWithoutParent:
      return fmt::format("BeforeWithoutParent {{ before: {} }}", n(before));
    case Variant::NotAChild:
      return fmt::format("NotAChild {{ parent: {}, before: {} }}", n(parent), n(before));
    case Variant::Cycle:
      return fmt::format("Cycle {{ id: {}, parent: {} }}", n(id), n(parent));
  }
  return {};
}

// Both arguments have the same type, so a swap compiles: expected is the document's revision, got
// the one the patch named.
PatchError PatchError::stale_revision(Revision expected, Revision got) {
  PatchError e;
  e.variant = Variant::StaleRevision;
  e.expected = expected;
  e.got = got;
  return e;
}

// The index counts from zero within the patch.
PatchError PatchError::op(std::size_t index, OpError kind) {
  PatchError e;
  e.variant = Variant::Op;
  e.index = index;
  e.kind = std::move(kind);
  return e;
}

std::string PatchError::display() const {
  if (variant == Variant::StaleRevision) {
    return fmt::format("stale base revision: document is at {}, patch is based on {}", expected.value, got.value);
  }
  // Whatever is not StaleRevision is printed as a failed op, for example op 0 failed: node 5 is
  // not live.
  return fmt::format("op {} failed: {}", index, kind.display());
}

std::string PatchError::debug() const {
  if (variant == Variant::StaleRevision) {
    return fmt::format("StaleRevision {{ expected: {}, got: {} }}", debug_string(expected), debug_string(got));
  }
  return fmt::format("Op {{ index: {}, kind: {} }}", index, kind.debug());
}

}  // namespace ulvo::document::op
