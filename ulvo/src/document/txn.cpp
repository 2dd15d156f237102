/*
 * Applies patches to the document all or nothing and logs what each one touched. Changes to the
 * tree leave records in undo_, which serves twice: a failure plays them backwards to restore the
 * earlier state, and commit reads them forwards to work out the touched nodes and whether
 * everything needs restyling. apply and apply_taking check the base revision, open a Transaction,
 * run the ops in order and commit; leaving early lets the Transaction's destructor unwind. Records
 * hold positions and slots, so they fit only when undone strictly last to first, and new code that
 * changes the tree must add a matching record.
 */
#include "ulvo/document/txn.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "document/check.hpp"
#include "document/undo.hpp"
#include "ulvo/xml.hpp"

namespace ulvo::document {

using op::OpError;
using platform::Result;
using platform::unexpected;

namespace {

// Attributes that reach layout only through the cascade.
bool styling_attribute(std::string_view name) { return name == "class" || name == "style"; }

constexpr std::uint64_t SLOT_LIMIT = std::uint64_t{1} << 32;

bool is_element_named(const Node* n, std::string_view name) {
  const Element* e = n ? n->element() : nullptr;
  return e && e->name == name;
}

std::size_t position_of(const std::vector<NodeId>& list, NodeId id) {
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), id) - list.begin());
}

void sort_unique(std::vector<NodeId>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

// --- lookups for writing -------------------------------------------------------------------

Result<Node*, OpError> Document::node_mut(NodeId id) {
  auto it = live_.find(id);
  if (it == live_.end()) return unexpected(OpError::unknown_node(id));
  auto& slot = slots_[it->second];
  // An unknown id is the patch's error and comes back as a value, but a live_ entry that leads to
  // an empty slot means the bookkeeping is broken, so it stops the program.
  ULVO_CHECK(slot.has_value(), "index points at a live slot");
  return &*slot;
}

Result<Element*, OpError> Document::element_mut(NodeId id) {
  auto n = node_mut(id);
  if (!n) return unexpected(n.error());
  Element* e = (*n)->element();
  if (!e) return unexpected(OpError::not_an_element(id));
  return e;
}

Node& Document::node_at(NodeId id) {
  auto it = live_.find(id);
  ULVO_CHECK(it != live_.end(), "no entry found for key");
  auto& slot = slots_[it->second];
  ULVO_CHECK(slot.has_value(), "live slot");
  return *slot;
}

Element& Document::element_at(NodeId id) {
  Element* e = node_at(id).element();
  ULVO_CHECK(e != nullptr, "logged element is an element");
  return *e;
}

// --- applying ops --------------------------------------------------------------------------

Result<Revision, op::PatchError> Document::apply(Revision base, std::span<const op::Op> ops) {
  if (base != revision_) return unexpected(op::PatchError::stale_revision(revision_, base));
  txn::Transaction transaction(*this);
  reserve_for(ops);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto applied = transaction.apply_op(ops[i]);
    // The transaction's destructor unwinds what the earlier ops did.
    if (!applied) return unexpected(op::PatchError::op(i, std::move(applied.error())));
  }
  return transaction.commit();
}

// Room for what a large patch (a document read whole) makes, in one step rather than by
// doubling: a create makes a slot and two undo records, an insert two, most other ops one.
void Document::reserve_for(std::span<const op::Op> ops) {
  if (ops.size() > 1024) {
    std::size_t creates = 0, inserts = 0;
    for (const op::Op& o : ops) {
      creates += std::holds_alternative<op::CreateElement>(o) || std::holds_alternative<op::CreateElementNs>(o) ||
                 std::holds_alternative<op::CreateText>(o);
      inserts += std::holds_alternative<op::Insert>(o);
    }
    undo_.reserve(ops.size() + creates + inserts);
    // Reserving at least double the capacity keeps growth geometric over a run of large patches.
    // With 3000 slots, a capacity of 4000 and 1500 creates, the spare 1000 is too little and the
    // request is max(4500, 8000) = 8000.
    if (slots_.capacity() - slots_.size() < creates) slots_.reserve(std::max(slots_.size() + creates, slots_.capacity() * 2));
    live_.reserve(live_.size() + creates);
  }
}

// Works like apply but consumes the ops. It calls apply_op_taking directly because
// Transaction::apply_op takes a const op and would copy the strings. After a failure the ops up to
// the failing one may have been emptied, while a stale base leaves them untouched.
Result<Revision, op::PatchError> Document::apply_taking(Revision base, std::vector<op::Op>&& ops) {
  if (base != revision_) return unexpected(op::PatchError::stale_revision(revision_, base));
  txn::Transaction transaction(*this);
  reserve_for(ops);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto applied = apply_op_taking(std::move(ops[i]));
    if (!applied) return unexpected(op::PatchError::op(i, std::move(applied.error())));
  }
  std::vector<op::Op>().swap(ops);
  return transaction.commit();
}

Result<void, OpError> Document::apply_op(const op::Op& operation) { return apply_op_taking(operation); }

// With an op given as an rvalue, its names, values and texts move into the document.
template <class OpRef>
Result<void, OpError> Document::apply_op_taking(OpRef&& operation) {
  // Marks where this op's records begin. An op that fails is undone back to here, and the records
  // of earlier ops stay for the transaction to commit or unwind.
  const std::size_t mark = undo_.size();
  auto result = std::visit(
      [&](auto&& o) -> Result<void, OpError> {
        using T = std::decay_t<decltype(o)>;
        using Ref = decltype(o);
        if constexpr (std::is_same_v<T, op::CreateElement>) {
          return create(o.id, Element{std::forward<Ref>(o).name, {}, {}, false});
        } else if constexpr (std::is_same_v<T, op::CreateElementNs>) {
          // create repeats these two checks; they come first here so that a bad id is reported
          // ahead of a bad namespace or name.
          if (live_.contains(o.id)) return unexpected(OpError::id_in_use(o.id));
          if (retired_.contains(o.id)) return unexpected(OpError::id_retired(o.id));
          bool svg;
          if (o.namespace_ == DEFAULT_NAMESPACE) {
            svg = false;
          } else if (o.namespace_ == SVG_NAMESPACE) {
            svg = true;
          } else {
            return unexpected(OpError::unsupported_namespace(o.namespace_));
          }
          // XML itself allows a colon in a name, so it has to be refused separately to keep the
          // name local.
          if (o.name.find(':') != std::string::npos || !xml::is_xml_name(o.name)) {
            return unexpected(OpError::invalid_name(o.name));
          }
          return create(o.id, Element{std::forward<Ref>(o).name, {}, {}, svg});
        } else if constexpr (std::is_same_v<T, op::CreateText>) {
          return create(o.id, Text{std::forward<Ref>(o).text});
        } else if constexpr (std::is_same_v<T, op::SetAttribute> || std::is_same_v<T, op::RemoveAttribute>) {
          auto found = element_mut(o.id);
          if (!found) return unexpected(found.error());
          Element& e = **found;
          std::string_view name = o.name;
          if (name == "xmlns" || name.starts_with("xmlns:")) {
            return unexpected(OpError::immutable_namespace(o.name));
          }
          auto it = std::find_if(e.attributes.begin(), e.attributes.end(),
                                 [&](const Attribute& a) { return a.name == name; });
          auto index = static_cast<std::size_t>(it - e.attributes.begin());
          if constexpr (std::is_same_v<T, op::SetAttribute>) {
            if (it != e.attributes.end()) {
              // The old value moves into the record as the new one takes its place. Setting an
              // equal value is not skipped, so it still counts as a touch.
              undo_.push_back(
                  {txn::AttributeReplaced{o.id, index, std::exchange(it->value, std::forward<Ref>(o).value),
                                          styling_attribute(name)}});
            } else {
              // New attributes go at the end, which is what lets the undo of AttributeAdded be a
              // plain pop_back.
              e.attributes.push_back(Attribute{std::forward<Ref>(o).name, std::forward<Ref>(o).value});
              name = e.attributes.back().name;  // the op's own name may have moved
              undo_.push_back({txn::AttributeAdded{o.id, styling_attribute(name)}});
            }
          } else {
            if (it == e.attributes.end()) return unexpected(OpError::missing_attribute(o.id, o.name));
            Attribute removed = std::move(*it);
            e.attributes.erase(it);
            undo_.push_back({txn::AttributeRemoved{o.id, index, std::make_unique<Attribute>(std::move(removed))}});
          }
          if (is_state_attribute(name)) stamp_value(o.id);
          return {};
        } else if constexpr (std::is_same_v<T, op::SetText>) {
          auto found = node_mut(o.id);
          if (!found) return unexpected(found.error());
          Text* t = (*found)->text();
          if (!t) return unexpected(OpError::not_a_text(o.id));
          undo_.push_back({txn::TextChanged{o.id, std::exchange(t->text, std::forward<Ref>(o).text)}});
          stamp_textarea((*found)->parent);
          return {};
        } else if constexpr (std::is_same_v<T, op::Insert>) {
          return insert(o.node, o.parent, o.before);
        } else {
          static_assert(std::is_same_v<T, op::Remove>);
          return remove(o.id);
        }
      },
      std::forward<OpRef>(operation));
  if (!result) unwind(mark);
  return result;
}

// Puts the node in the arena under its id, without a parent and not as the root; a later insert
// places it. Both live and removed ids are refused, so an id does not come to mean a second node.
Result<void, OpError> Document::create(NodeId id, NodeKind kind) {
  if (live_.contains(id)) return unexpected(OpError::id_in_use(id));
  if (retired_.contains(id)) return unexpected(OpError::id_retired(id));
  std::uint32_t slot;
  bool reused = !free_.empty();
  // Freed slots are taken from the back of free_, the same end reverse puts them back on. The
  // record notes which way the slot was got, as the undo either frees it again or shrinks the
  // arena.
  if (reused) {
    slot = free_.back();
    free_.pop_back();
    ULVO_CHECK(!slots_[slot].has_value(), "index points at a live slot");
  } else {
    ULVO_CHECK(slots_.size() < SLOT_LIMIT, "node arena exceeds u32 slots");
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slots_[slot] = Node{std::nullopt, std::move(kind), id};
  live_.emplace(id, slot);
  undo_.push_back({txn::Created{id, slot, reused}});
  // next_id_ stays above the ids created so far, except that it stops at the largest 64-bit value
  // rather than wrapping to 0. With next_id_ at 5, creating 9 makes it 10 and creating 3 leaves it
  // alone.
  if (id.value >= next_id_) {
    undo_.push_back({txn::NextIdChanged{next_id_}});
    next_id_ = id.value == std::numeric_limits<std::uint64_t>::max() ? id.value : id.value + 1;
  }
  return {};
}

// Places a new node or moves one already in the tree. The checks run before the first change, so
// an error leaves nothing to undo. Without a before node the child goes last; without a parent the
// node becomes the root, which works only while there is none.
Result<void, OpError> Document::insert(NodeId node, std::optional<NodeId> parent, std::optional<NodeId> before) {
  const Node* moved = lookup(node);
  if (!moved) return unexpected(OpError::unknown_node(node));
  const std::optional<NodeId> previous = moved->parent;
  if (parent) {
    const Node* p = lookup(*parent);
    if (!p) return unexpected(OpError::unknown_node(*parent));
    if (!p->element()) return unexpected(OpError::not_an_element(*parent));
    const auto& siblings = p->element()->children;
    if (before && position_of(siblings, *before) == siblings.size()) {
      return unexpected(OpError::not_a_child(*parent, *before));
    }
    // Climbs from the new parent towards the top; meeting the node on the way means it would end
    // up inside itself. Starting at the parent covers a node inserted under itself.
    for (NodeId at = *parent;;) {
      if (at == node) return unexpected(OpError::cycle(node, *parent));
      const Node* up = lookup(at);
      if (!up->parent) break;
      if (!lookup(*up->parent)) return unexpected(OpError::unknown_node(*up->parent));
      at = *up->parent;
    }
    // Inserting a node before itself under its own parent changes nothing. It must skip the move,
    // because after detach the before node would be missing from the list and the check below
    // would fail.
    if (!(before == node && previous == parent)) {
      detach(node);
      auto& children = element_at(*parent).children;
      std::size_t index = children.size();
      if (before) {
        // The position is looked up only after detach, which may have shifted it. Moving a before
        // c in a, b, c: detach leaves b, c, so c is at 1 and the result is b, a, c.
        index = position_of(children, *before);
        ULVO_CHECK(index < children.size(), "before checked above and is not id");
      }
      children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), node);
      undo_.push_back({txn::ChildInserted{*parent, index, node}});
      set_parent(node, parent);
    }
  } else {
    if (before) return unexpected(OpError::before_without_parent(*before));
    if (root_) return unexpected(OpError::root_exists(*root_));
    detach(node);
    undo_.push_back({txn::RootChanged{root_}});
    root_ = node;
  }
  // previous was read at the start since detach clears the parent field. A textarea that lost the
  // child and one that gained it both get stamped.
  stamp_textarea(previous);
  stamp_textarea(parent);
  return {};
}

// Takes out the node and everything below it. Only the top is unlinked from its parent; the nodes
// beneath keep their parent and children fields inside their undo records, so putting them back
// restores the links without more records.
Result<void, OpError> Document::remove(NodeId id) {
  const Node* top = lookup(id);
  if (!top) return unexpected(OpError::unknown_node(id));
  stamp_textarea(top->parent);
  detach(id);
  std::vector<NodeId> stack{id};
  while (!stack.empty()) {
    NodeId at = stack.back();
    stack.pop_back();
    auto it = live_.find(at);
    ULVO_CHECK(it != live_.end(), "subtree node is live");
    const std::uint32_t slot = it->second;
    ULVO_CHECK(slots_[slot].has_value(), "live slot");
    live_.erase(it);
    Node gone = std::move(*slots_[slot]);
    slots_[slot].reset();
    free_.push_back(slot);
    retired_.insert(at);
    std::optional<Revision> stamp;
    if (auto s = stamps_.find(at); s != stamps_.end()) {
      stamp = s->second;
      stamps_.erase(s);
    }
    if (const Element* e = gone.element()) stack.insert(stack.end(), e->children.begin(), e->children.end());
    undo_.push_back({txn::Removed{std::make_unique<Node>(std::move(gone)), slot, stamp}});
  }
  return {};
}

void Document::detach(NodeId id) {
  auto it = live_.find(id);
  ULVO_CHECK(it != live_.end() && slots_[it->second].has_value(), "detach of live node");
  Node& n = *slots_[it->second];
  if (n.parent) {
    const NodeId parent = *n.parent;
    Node* p = lookup(parent);
    ULVO_CHECK(p && p->element(), "parent is a live element");
    auto& children = p->element()->children;
    const std::size_t index = position_of(children, id);
    ULVO_CHECK(index < children.size(), "child is in its parent's list");
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    undo_.push_back({txn::ChildRemoved{parent, index, id}});
    set_parent(id, std::nullopt);
  } else if (root_ == id) {
    undo_.push_back({txn::RootChanged{root_}});
    root_.reset();
  }
}

void Document::set_parent(NodeId id, std::optional<NodeId> parent) {
  Node& n = node_at(id);
  undo_.push_back({txn::ParentChanged{id, n.parent}});
  n.parent = parent;
}

void Document::stamp_value(NodeId id) {
  std::optional<Revision> previous;
  if (auto it = stamps_.find(id); it != stamps_.end()) previous = it->second;
  undo_.push_back({txn::StampChanged{id, previous}});
  // Names the revision that commit will reach, as commit adds exactly one: a change made at
  // revision 7 is stamped 8. Undoing the patch brings back the previous stamp, or none.
  stamps_[id] = Revision{revision_.value + 1};
}

// A textarea's stamp also follows its direct children; a text changed deeper down does not reach
// it.
void Document::stamp_textarea(std::optional<NodeId> parent) {
  if (parent && is_element_named(lookup(*parent), "textarea")) stamp_value(*parent);
}

// --- rollback ------------------------------------------------------------------------------

void Document::unwind(std::size_t mark) {
  // Last record first, since each one describes the tree as it was just after its own change.
  // Unwinding to 0 drops the whole transaction.
  while (undo_.size() > mark) {
    reverse(undo_.back());
    undo_.pop_back();
  }
}

void Document::reverse(txn::Undo& record) {
  std::visit(
      [&](auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, txn::Created>) {
          live_.erase(r.id);
          if (r.reused) {
            slots_[r.slot].reset();
            free_.push_back(r.slot);
          } else {
            // Slots added later have already been popped by now, so this one must be the last.
            ULVO_CHECK(r.slot + 1 == slots_.size(), "live slot");
            slots_.pop_back();
          }
        } else if constexpr (std::is_same_v<T, txn::Removed>) {
          // remove pushed this slot last among the changes still to be undone, so it must be at
          // the back.
          ULVO_CHECK(!free_.empty() && free_.back() == r.slot, "live slot");
          free_.pop_back();
          const NodeId id = r.node->id;
          retired_.erase(id);
          if (r.stamp) stamps_[id] = *r.stamp;
          live_[id] = r.slot;
          slots_[r.slot] = std::move(*r.node);
        } else if constexpr (std::is_same_v<T, txn::ParentChanged>) {
          node_at(r.node).parent = r.previous;
        } else if constexpr (std::is_same_v<T, txn::RootChanged>) {
          root_ = r.previous;
        } else if constexpr (std::is_same_v<T, txn::ChildInserted>) {
          auto& children = element_at(r.parent).children;
          ULVO_CHECK(r.index < children.size() && children[r.index] == r.child, "child is in its parent's list");
          children.erase(children.begin() + static_cast<std::ptrdiff_t>(r.index));
        } else if constexpr (std::is_same_v<T, txn::ChildRemoved>) {
          auto& children = element_at(r.parent).children;
          children.insert(children.begin() + static_cast<std::ptrdiff_t>(r.index), r.child);
        } else if constexpr (std::is_same_v<T, txn::AttributeReplaced>) {
          element_at(r.node).attributes[r.index].value = std::move(r.previous);
        } else if constexpr (std::is_same_v<T, txn::AttributeAdded>) {
          element_at(r.node).attributes.pop_back();
        } else if constexpr (std::is_same_v<T, txn::AttributeRemoved>) {
          auto& attributes = element_at(r.node).attributes;
          attributes.insert(attributes.begin() + static_cast<std::ptrdiff_t>(r.index), std::move(*r.attribute));
        } else if constexpr (std::is_same_v<T, txn::TextChanged>) {
          Text* t = node_at(r.node).text();
          ULVO_CHECK(t != nullptr, "live node");
          t->text = std::move(r.previous);
        } else if constexpr (std::is_same_v<T, txn::StampChanged>) {
          if (r.previous) {
            stamps_[r.node] = *r.previous;
          } else {
            stamps_.erase(r.node);
          }
        } else {
          static_assert(std::is_same_v<T, txn::NextIdChanged>);
          next_id_ = r.previous;
        }
      },
      record.record);
}

// --- commit and the change log -------------------------------------------------------------

bool Document::holds_style(NodeId id, IdMap<bool>& seen) const {
  // Subtrees looked at before in this commit hold none (else the commit would restyle all and
  // ask no more), so a patch that builds a tree from the bottom up costs its size, not its size
  // times its depth.
  std::vector<NodeId> stack{id};
  while (!stack.empty()) {
    const NodeId at = stack.back();
    stack.pop_back();
    if (!seen.emplace(at, true).second) continue;
    const Node* n = lookup(at);
    if (is_element_named(n, "style")) return true;
    if (const Element* e = n ? n->element() : nullptr) stack.insert(stack.end(), e->children.rbegin(), e->children.rend());
  }
  return false;
}

// Turns the undo records into the lists of touched nodes, then drops them, which makes the patch
// final. Lookups here see the tree as the whole patch left it, so a recorded node may no longer be
// live. Records of creation, parents, stamps and the next id add nothing by themselves.
Revision Document::commit() {
  txn::Touched touched;
  IdMap<bool> looked_at;  // nodes whose subtrees holds_style went through
  for (const auto& record : undo_) {
    std::visit(
        [&](const auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, txn::Removed>) {
            touched.removed = true;
            // The node is gone from the arena, so its name is read from the record that owns it.
            if (is_element_named(r.node.get(), "style")) touched.restyle_all = true;
          } else if constexpr (std::is_same_v<T, txn::RootChanged>) {
            touched.restyle_all = true;
          } else if constexpr (std::is_same_v<T, txn::ChildInserted> || std::is_same_v<T, txn::ChildRemoved>) {
            touched.children.push_back(r.parent);
            if constexpr (std::is_same_v<T, txn::ChildRemoved>) touched.removed = true;
            if constexpr (std::is_same_v<T, txn::ChildInserted>) touched.inserted = true;
            // Either a style element's own content changed, or a subtree with a style element in
            // it came, went or moved. A child removed later in the patch has no live node to
            // search, but its Removed record is checked on its own.
            if (is_element_named(lookup(r.parent), "style")) {
              touched.restyle_all = true;
            } else if (!touched.restyle_all && lookup(r.child) && holds_style(r.child, looked_at)) {
              touched.restyle_all = true;
            }
          } else if constexpr (std::is_same_v<T, txn::AttributeReplaced> || std::is_same_v<T, txn::AttributeAdded>) {
            touched.attributes.push_back(r.node);
            if (!r.styling) touched.beyond_styling = true;
          } else if constexpr (std::is_same_v<T, txn::AttributeRemoved>) {
            touched.attributes.push_back(r.node);
            if (!styling_attribute(r.attribute->name)) touched.beyond_styling = true;
          } else if constexpr (std::is_same_v<T, txn::TextChanged>) {
            const Node* text = lookup(r.node);
            // A text without a parent at the end of the patch is in no element's children, so it
            // is not reported.
            if (text && text->parent) {
              touched.children.push_back(*text->parent);
              touched.texts.push_back(r.node);
              if (is_element_named(lookup(*text->parent), "style")) touched.restyle_all = true;
            }
          }
        },
        record.record);
  }
  sort_unique(touched.attributes);
  sort_unique(touched.children);
  sort_unique(touched.texts);
  undo_.clear();
  // A large transaction (a whole document read) leaves no large buffer behind.
  if (undo_.capacity() > 4096) undo_.shrink_to_fit();
  revision_.value += 1;
  txn::LogEntry entry{revision_, std::move(touched)};
  if (log_.size() < LOG_CAPACITY) {
    log_.push_back(std::move(entry));
  } else {
    log_[log_start_] = std::move(entry);
    log_start_ = (log_start_ + 1) % LOG_CAPACITY;
  }
  return revision_;
}

// Merges the entries after a given revision, or returns nothing when the log no longer reaches
// back that far, so the caller cannot mistake a gap for no change. Asking for the current revision
// gives a result that is present but empty.
std::optional<txn::Touched> Document::touched_since(Revision since) const {
  if (since > revision_) return std::nullopt;
  txn::Touched merged;
  std::uint64_t expected = since.value + 1;
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const auto& entry = log_entry(i);
    if (entry.revision <= since) continue;
    // With 7 to 10 in the log, asking since 5 expects 6, meets 7 and gives up; asking since 8
    // takes 9 and 10.
    if (entry.revision.value != expected) return std::nullopt;
    merged.attributes.insert(merged.attributes.end(), entry.touched.attributes.begin(),
                             entry.touched.attributes.end());
    merged.children.insert(merged.children.end(), entry.touched.children.begin(), entry.touched.children.end());
    merged.restyle_all = merged.restyle_all || entry.touched.restyle_all;
    merged.removed = merged.removed || entry.touched.removed;
    merged.inserted = merged.inserted || entry.touched.inserted;
    merged.beyond_styling = merged.beyond_styling || entry.touched.beyond_styling;
    merged.texts.insert(merged.texts.end(), entry.touched.texts.begin(), entry.touched.texts.end());
    ++expected;
  }
  if (expected - 1 != revision_.value) return std::nullopt;
  sort_unique(merged.texts);
  return merged;
}

// --- the transaction -----------------------------------------------------------------------

namespace txn {

// The list must be empty because unwind(0) and commit treat all records in undo_ as belonging to
// this transaction.
Transaction::Transaction(Document& document) : document_(document) { PEL_ASSERT(document_.undo_.empty()); }

Transaction::~Transaction() {
  if (open_) document_.unwind(0);
}

Result<void, OpError> Transaction::apply_op(const op::Op& operation) {
  PEL_ASSERT(open_);
  return document_.apply_op(operation);
}

Revision Transaction::commit() {
  PEL_ASSERT(open_);
  // Cleared first so that the destructor does not unwind.
  open_ = false;
  return document_.commit();
}

}  // namespace txn

}  // namespace ulvo::document
