#pragma once
// A map from a node to an index (of a box, of a text box) held flat: one slot for every node id
// between the lowest and the highest held, so that a look-up is one read and a copy one copy of
// an array. Where the ids held spread far wider than their number (a document whose nodes were
// made and removed many times over), the table holds a hash map instead, so that its size
// follows its entries either way. The value's maximum marks an empty slot and is never held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ulvo/document/flat_slots.hpp"
#include "ulvo/document/ids.hpp"

namespace ulvo::layout {

template <class V>
class NodeTable {
  static_assert(std::is_unsigned_v<V>);

 public:
  static constexpr V ABSENT = std::numeric_limits<V>::max();

  // What `find` gives: the node and its value, read-only.
  struct Entry {
    document::NodeId first;
    V second = ABSENT;
  };
  class const_iterator {
   public:
    const_iterator() = default;
    const Entry& operator*() const { return entry_; }
    const Entry* operator->() const { return &entry_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.entry_.second == b.entry_.second && (a.entry_.second == ABSENT || a.entry_.first == b.entry_.first);
    }

   private:
    friend class NodeTable;
    explicit const_iterator(Entry e) : entry_(e) {}
    Entry entry_;
  };
  using iterator = const_iterator;

  const_iterator end() const { return const_iterator(); }
  const_iterator find(document::NodeId node) const {
    const V* v = get(node);
    return v ? const_iterator(Entry{node, *v}) : end();
  }
  // The value held for the node; null when none is.
  const V* get(document::NodeId node) const {
    if (wide_) {
      const auto it = sparse_.find(node);
      return it == sparse_.end() ? nullptr : &it->second;
    }
    if (node.value < lo_ || node.value - lo_ >= slots_.size()) return nullptr;
    const V& v = slots_[node.value - lo_];
    return v == ABSENT ? nullptr : &v;
  }
  bool contains(document::NodeId node) const { return get(node) != nullptr; }
  std::size_t count(document::NodeId node) const { return contains(node) ? 1 : 0; }
  const V& at(document::NodeId node) const {
    const V* v = get(node);
    if (!v) throw std::out_of_range("NodeTable::at: no entry for the node");
    return *v;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The node's value, made (0) when it held none. Never store ABSENT through it.
  V& operator[](document::NodeId node) {
    if (!wide_)
      if (V* slot = place(node)) {
        if (*slot == ABSENT) {
          *slot = V{};
          ++size_;
        }
        return *slot;
      }
    const auto [it, added] = sparse_.try_emplace(node, V{});
    if (added) ++size_;
    return it->second;
  }
  std::pair<const_iterator, bool> emplace(document::NodeId node, V value) {
    if (const V* v = get(node)) return {const_iterator(Entry{node, *v}), false};
    (*this)[node] = value;
    return {find(node), true};
  }
  void insert_or_assign(document::NodeId node, V value) { (*this)[node] = value; }
  std::size_t erase(document::NodeId node) {
    if (wide_) {
      const std::size_t gone = sparse_.erase(node);
      size_ -= gone;
      return gone;
    }
    if (node.value < lo_ || node.value - lo_ >= slots_.size() || slots_[node.value - lo_] == ABSENT) return 0;
    slots_[node.value - lo_] = ABSENT;
    --size_;
    return 1;
  }
  void erase(const_iterator it) {
    if (it != end()) erase(it->first);
  }
  // About how many entries will be held: the spread of ids the flat form accepts follows it.
  void reserve(std::size_t entries) {
    hint_ = std::max(hint_, entries);
    if (wide_) sparse_.reserve(entries);
  }
  void clear() {
    slots_.clear();
    sparse_.clear();
    lo_ = 0;
    size_ = 0;
    hint_ = 0;
    wide_ = false;
  }

  // Calls f(node, value) for every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    if (wide_) {
      for (const auto& [node, v] : sparse_) f(node, v);
      return;
    }
    for (std::size_t k = 0; k < slots_.size(); ++k)
      if (slots_[k] != ABSENT) f(document::NodeId{lo_ + k}, slots_[k]);
  }

  friend bool operator==(const NodeTable& a, const NodeTable& b) {
    if (a.size_ != b.size_) return false;
    if (!a.wide_ && !b.wide_ && a.lo_ == b.lo_ && a.slots_ == b.slots_) return true;
    bool same = true;
    a.for_each([&](document::NodeId node, V v) {
      const V* w = b.get(node);
      same = same && w && *w == v;
    });
    return same;
  }

 private:
  // The widest spread of ids held flat: four slots an entry and a few pages more.
  std::uint64_t spread_limit() const { return 4 * std::uint64_t{std::max(size_ + 1, hint_)} + 4096; }

  // The node's slot, made room for; null when the table turned into a hash map instead.
  V* place(document::NodeId node) {
    const std::uint64_t id = node.value;
    if (id == std::numeric_limits<std::uint64_t>::max()) return go_wide();
    if (V* slot = document::flat_slot(slots_, lo_, id, spread_limit(), ABSENT)) return slot;
    return go_wide();
  }
  V* go_wide() {
    sparse_.reserve(std::max(size_, hint_));
    for (std::size_t k = 0; k < slots_.size(); ++k)
      if (slots_[k] != ABSENT) sparse_.emplace(document::NodeId{lo_ + k}, slots_[k]);
    slots_.clear();
    slots_.shrink_to_fit();
    lo_ = 0;
    wide_ = true;
    return nullptr;
  }

  std::vector<V> slots_;  // slot k: the node of id lo_ + k
  std::uint64_t lo_ = 0;
  std::size_t size_ = 0;
  std::size_t hint_ = 0;
  std::unordered_map<document::NodeId, V, document::IdHasher> sparse_;
  bool wide_ = false;
};

}  // namespace ulvo::layout
