#pragma once
// The retained document of one window: a tree of element and text nodes addressed by ids,
// stored in an arena of slots. It changes only through `Document::apply` with a patch of ops
// (ulvo/document/op.hpp); every read here is infallible and treats an id that is not live
// (never created, or removed) as absent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/document/id_table.hpp"
#include "ulvo/document/ids.hpp"

namespace ulvo::document {

template <class V>
using IdMap = std::unordered_map<NodeId, V, IdHasher>;
using IdSet = std::unordered_set<NodeId, IdHasher>;

// The two namespaces an element can be created in. Only the SVG flag is kept per element.
inline constexpr std::string_view DEFAULT_NAMESPACE = "ulvo:document:1";
inline constexpr std::string_view SVG_NAMESPACE = "http://www.w3.org/2000/svg";

struct Attribute {
  std::string name;
  std::string value;

  friend bool operator==(const Attribute&, const Attribute&) = default;
};

struct Element {
  std::string name;  // the local name
  // Names are unique within an element and compared byte for byte; new names are appended,
  // a replaced value keeps its place, a removal keeps the order of the rest.
  std::vector<Attribute> attributes;
  std::vector<NodeId> children;
  bool svg = false;  // created in the SVG namespace

  // The value of the attribute with exactly that name (linear scan, byte comparison).
  std::optional<std::string_view> attribute(std::string_view name) const noexcept;

  friend bool operator==(const Element&, const Element&) = default;
};

struct Text {
  std::string text;  // UTF-8

  friend bool operator==(const Text&, const Text&) = default;
};

using NodeKind = std::variant<Element, Text>;

struct Node {
  std::optional<NodeId> parent;  // absent for the root and for detached nodes
  NodeKind kind;
  NodeId id;

  const Element* element() const noexcept { return std::get_if<Element>(&kind); }
  Element* element() noexcept { return std::get_if<Element>(&kind); }
  const Text* text() const noexcept { return std::get_if<Text>(&kind); }
  Text* text() noexcept { return std::get_if<Text>(&kind); }
  bool is_element() const noexcept { return kind.index() == 0; }

  // The named attribute of an element; absent for a text node or a missing name.
  std::optional<std::string_view> attribute(std::string_view name) const noexcept;

  friend bool operator==(const Node&, const Node&) = default;
};

namespace op {
// Defined in ulvo/document/op.hpp.
struct CreateElement;
struct CreateElementNs;
struct CreateText;
struct SetAttribute;
struct RemoveAttribute;
struct SetText;
struct Insert;
struct Remove;
using Op = std::variant<CreateElement, CreateElementNs, CreateText, SetAttribute, RemoveAttribute, SetText,
                        Insert, Remove>;
class OpError;
class PatchError;
}  // namespace op

namespace txn {

// What one committed transaction touched.
struct Touched {
  std::vector<NodeId> attributes;  // elements whose attributes were set, added or removed
  // Elements that gained or lost a child, and parents of text nodes whose text changed.
  std::vector<NodeId> children;
  // A `style` element was inserted, removed or changed inside, or the root changed.
  bool restyle_all = false;
  bool removed = false;  // some node left the tree (removed, or taken from a parent)
  bool inserted = false;  // some node was put into a parent (new, or moved)
  std::vector<NodeId> texts;  // text nodes with a parent whose text changed
  // Some attribute other than `class` and `style` (which reach layout only through styling) was
  // set, added or removed.
  bool beyond_styling = false;

  friend bool operator==(const Touched&, const Touched&) = default;
};

struct LogEntry {
  Revision revision;
  Touched touched;

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

struct Undo;  // defined with the transaction code
class Transaction;

}  // namespace txn

class Document;

// A pre-order walk over a subtree: the start node, then each child's subtree in child order.
// It holds the document by reference, so the document must not change while it is alive.
class Walk {
 public:
  std::optional<NodeId> next();

 private:
  friend class Document;
  Walk(const Document& document, std::optional<NodeId> start);

  const Document* document_;
  std::vector<NodeId> stack_;
};

class Document {
 public:
  static constexpr std::size_t LOG_CAPACITY = 16;

  // An empty document: no root, no nodes, revision 0, and a process-unique instance number.
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  std::optional<NodeId> root() const noexcept { return root_; }
  // Per-document caches compare this to notice that they look at another document.
  std::uint64_t instance() const noexcept { return instance_; }
  Revision revision() const noexcept { return revision_; }
  // One above the highest id ever created (saturating at the largest id).
  std::uint64_t next_id() const noexcept { return next_id_; }

  const Node* node(NodeId id) const noexcept;
  std::optional<NodeId> parent(NodeId id) const noexcept;
  std::span<const NodeId> children(NodeId id) const noexcept;
  std::optional<std::string_view> attribute(NodeId id, std::string_view name) const noexcept;
  Walk walk_from(NodeId id) const;

  // The revision of the last transaction that wrote the node's value-like state, if any.
  std::optional<Revision> stamp(NodeId id) const;

  // The stores behind the accessors. A slot's index is its slot number; an empty slot is vacant.
  const std::vector<std::optional<Node>>& slots() const noexcept { return slots_; }
  const IdTable<std::uint32_t>& live() const noexcept { return live_; }
  const IdSet& retired() const noexcept { return retired_; }
  const std::vector<std::uint32_t>& free_slots() const noexcept { return free_; }
  const IdMap<Revision>& stamps() const noexcept { return stamps_; }
  // The change log, oldest entry first (at most LOG_CAPACITY entries).
  std::size_t log_size() const noexcept { return log_.size(); }
  const txn::LogEntry& log_entry(std::size_t index) const;

  // Applies a patch at `base`, all or nothing: on an error nothing observable has changed.
  platform::Result<Revision, op::PatchError> apply(Revision base, std::span<const op::Op> ops);
  // The same, the ops' names, values and texts moved into the document (the ops are used up).
  platform::Result<Revision, op::PatchError> apply_taking(Revision base, std::vector<op::Op>&& ops);

  // The merged change summaries of the commits after `since`; absent when `since` is ahead of
  // the document or the log no longer reaches back to it (the caller restyles everything).
  std::optional<txn::Touched> touched_since(Revision since) const;

 private:
  friend class txn::Transaction;
  friend class Walk;

  const Node* lookup(NodeId id) const noexcept;
  Node* lookup(NodeId id) noexcept;

  // Writes for the transaction code.
  platform::Result<Node*, op::OpError> node_mut(NodeId id);
  platform::Result<Element*, op::OpError> element_mut(NodeId id);
  Node& node_at(NodeId id);
  Element& element_at(NodeId id);
  platform::Result<void, op::OpError> apply_op(const op::Op& op);
  template <class OpRef>
  platform::Result<void, op::OpError> apply_op_taking(OpRef&& op);
  void reserve_for(std::span<const op::Op> ops);
  platform::Result<void, op::OpError> create(NodeId id, NodeKind kind);
  platform::Result<void, op::OpError> insert(NodeId node, std::optional<NodeId> parent,
                                             std::optional<NodeId> before);
  platform::Result<void, op::OpError> remove(NodeId id);
  void detach(NodeId id);
  void set_parent(NodeId id, std::optional<NodeId> parent);
  void stamp_value(NodeId id);
  void stamp_textarea(std::optional<NodeId> parent);
  void unwind(std::size_t mark);
  void reverse(txn::Undo& record);
  Revision commit();
  bool holds_style(NodeId id, IdMap<bool>& seen) const;

  std::optional<NodeId> root_;
  std::vector<std::optional<Node>> slots_;
  std::vector<std::uint32_t> free_;
  IdTable<std::uint32_t> live_;  // the slot of each live node
  IdSet retired_;
  std::uint64_t instance_ = 0;

  Revision revision_;
  std::vector<txn::Undo> undo_;
  std::vector<txn::LogEntry> log_;  // a ring: log_start_ is the oldest entry once it is full
  std::size_t log_start_ = 0;
  IdMap<Revision> stamps_;
  std::uint64_t next_id_ = 0;
};

// The state attributes whose writes stamp an element: "open", "value", "checked", "selected",
// "multiple" and "selection-mode".
bool is_state_attribute(std::string_view name) noexcept;

}  // namespace ulvo::document
