#pragma once
// The undo records of a transaction, one per elementary change, in the order made.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ulvo/document/document.hpp"

namespace ulvo::document::txn {

struct Created {
  NodeId id;
  std::uint32_t slot;
  bool reused;  // the slot came from the free list
};
// The rare records that keep a whole node or attribute hold it on the heap, so that the common
// ones (a transaction that builds a document makes several per node) stay small.
struct Removed {
  std::unique_ptr<Node> node;
  std::uint32_t slot;
  std::optional<Revision> stamp;
};
struct ParentChanged {
  NodeId node;
  std::optional<NodeId> previous;
};
struct RootChanged {
  std::optional<NodeId> previous;
};
struct ChildInserted {
  NodeId parent;
  std::size_t index;
  NodeId child;
};
struct ChildRemoved {
  NodeId parent;
  std::size_t index;
  NodeId child;
};
// `styling`: the attribute reaches layout only through the cascade (class, style).
struct AttributeReplaced {
  NodeId node;
  std::size_t index;
  std::string previous;
  bool styling = false;
};
struct AttributeAdded {
  NodeId node;
  bool styling = false;
};
struct AttributeRemoved {
  NodeId node;
  std::size_t index;
  std::unique_ptr<Attribute> attribute;
};
struct TextChanged {
  NodeId node;
  std::string previous;
};
struct StampChanged {
  NodeId node;
  std::optional<Revision> previous;
};
struct NextIdChanged {
  std::uint64_t previous;
};

struct Undo {
  std::variant<Created, Removed, ParentChanged, RootChanged, ChildInserted, ChildRemoved, AttributeReplaced,
               AttributeAdded, AttributeRemoved, TextChanged, StampChanged, NextIdChanged>
      record;
};

}  // namespace ulvo::document::txn
