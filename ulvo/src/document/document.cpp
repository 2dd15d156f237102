/*
 * Answers read queries on a tree of elements and texts held in an arena of slots. An id goes
 * through live_ to a slot index and from there to the node; the queries on parents, children and
 * attributes take that path through lookup and give an empty answer for an id that is not live.
 * Walk uses the same lookup to yield a subtree depth first. Views and pointers handed out point
 * into the document's own storage, so they must not be kept across a change.
 */
#include "ulvo/document/document.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include "document/check.hpp"
#include "document/undo.hpp"

namespace ulvo::document {

// The process-wide document counter; the first document gets instance 1.
constinit std::atomic<std::uint64_t> INSTANCES{1};

std::string to_string(NodeId id) { return std::to_string(id.value); }
std::string to_string(Revision revision) { return std::to_string(revision.value); }
std::string debug_string(NodeId id) { return "NodeId(" + std::to_string(id.value) + ")"; }
std::string debug_string(Revision revision) { return "Revision(" + std::to_string(revision.value) + ")"; }

namespace {

std::optional<std::string_view> find_attribute(const std::vector<Attribute>& attributes,
                                               std::string_view name) noexcept {
  for (const auto& attribute : attributes) {
    if (attribute.name == name) return std::string_view(attribute.value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> Element::attribute(std::string_view name) const noexcept {
  return find_attribute(attributes, name);
}

std::optional<std::string_view> Node::attribute(std::string_view name) const noexcept {
  const Element* e = element();
  return e ? e->attribute(name) : std::nullopt;
}

// Setting or removing one of these makes apply_op_taking stamp the element with the coming
// revision.
bool is_state_attribute(std::string_view name) noexcept {
  return name == "open" || name == "value" || name == "checked" || name == "selected" || name == "multiple" ||
         name == "selection-mode";
}

// Relaxed order is enough because only the uniqueness of the number matters.
Document::Document() : instance_(INSTANCES.fetch_add(1, std::memory_order_relaxed)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const Node* Document::lookup(NodeId id) const noexcept {
  const std::uint32_t* at = live_.get(id);
  if (!at) return nullptr;
  const auto& slot = slots_[*at];
  return slot ? &*slot : nullptr;
}

Node* Document::lookup(NodeId id) noexcept {
  return const_cast<Node*>(static_cast<const Document*>(this)->lookup(id));
}

const Node* Document::node(NodeId id) const noexcept { return lookup(id); }

std::optional<NodeId> Document::parent(NodeId id) const noexcept {
  const Node* n = lookup(id);
  return n ? n->parent : std::nullopt;
}

std::span<const NodeId> Document::children(NodeId id) const noexcept {
  const Node* n = lookup(id);
  const Element* e = n ? n->element() : nullptr;
  return e ? std::span<const NodeId>(e->children) : std::span<const NodeId>();
}

std::optional<std::string_view> Document::attribute(NodeId id, std::string_view name) const noexcept {
  const Node* n = lookup(id);
  return n ? n->attribute(name) : std::nullopt;
}

Walk Document::walk_from(NodeId id) const {
  // An id that is not live gives a walk that ends at once.
  return Walk(*this, lookup(id) ? std::optional<NodeId>(id) : std::nullopt);
}

std::optional<Revision> Document::stamp(NodeId id) const {
  auto it = stamps_.find(id);
  if (it == stamps_.end()) return std::nullopt;
  return it->second;
}

const txn::LogEntry& Document::log_entry(std::size_t index) const {
  PEL_ASSERT(index < log_.size());
  // Index 0 is the oldest entry. With four entries and log_start_ at 1, index 3 wraps to position
  // 0, the newest.
  return log_[(log_start_ + index) % log_.size()];
}

Walk::Walk(const Document& document, std::optional<NodeId> start) : document_(&document) {
  if (start) stack_.push_back(*start);
}

std::optional<NodeId> Walk::next() {
  if (stack_.empty()) return std::nullopt;
  NodeId id = stack_.back();
  stack_.pop_back();
  if (const Node* n = document_->lookup(id)) {
    // Children go on in reverse so that the first comes off next: for children 2 and 3 the stack
    // gets 3, then 2, and all of 2's subtree comes before 3.
    if (const Element* e = n->element()) stack_.insert(stack_.end(), e->children.rbegin(), e->children.rend());
  }
  return id;
}

}  // namespace ulvo::document
