#pragma once
// A map from a node id to a value, held as one dense array of (id, value) entries and a flat
// index from id to entry: a look-up is two reads of arrays instead of a walk of hash buckets,
// and entries made in document order lie in document order. The index spans the ids held, made
// again when they move on (old nodes removed, new ones made under higher ids); where the ids
// held spread far wider than their number, it is a hash map instead, so that its size follows
// the entries either way.
//
// Its interface is the subset of `std::unordered_map` that per-node maps use. Iteration visits
// every entry once, in no particular order. Erasing moves the last entry into the erased one's
// place, so `it = table.erase(it)` still visits every entry; any insertion or erasure may move
// the entries (references to values do not survive them).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ulvo/document/flat_slots.hpp"
#include "ulvo/document/ids.hpp"

namespace ulvo::document {

template <class V>
class IdTable {
 public:
  using value_type = std::pair<NodeId, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  // The node's value; null when none is held.
  const V* get(NodeId node) const {
    const std::uint32_t at = index_of(node);
    return at == ABSENT ? nullptr : &entries_[at].second;
  }
  V* get(NodeId node) {
    const std::uint32_t at = index_of(node);
    return at == ABSENT ? nullptr : &entries_[at].second;
  }
  iterator find(NodeId node) {
    const std::uint32_t at = index_of(node);
    return at == ABSENT ? end() : begin() + at;
  }
  const_iterator find(NodeId node) const {
    const std::uint32_t at = index_of(node);
    return at == ABSENT ? end() : begin() + at;
  }
  bool contains(NodeId node) const { return index_of(node) != ABSENT; }
  std::size_t count(NodeId node) const { return contains(node) ? 1 : 0; }
  const V& at(NodeId node) const {
    const V* v = get(node);
    if (!v) throw std::out_of_range("IdTable::at: no entry for the node");
    return *v;
  }
  V& at(NodeId node) {
    V* v = get(node);
    if (!v) throw std::out_of_range("IdTable::at: no entry for the node");
    return *v;
  }

  // The entry of the node, made from `args` when it held none; the flag tells whether it was.
  template <class... Args>
  std::pair<iterator, bool> try_emplace(NodeId node, Args&&... args) {
    std::uint32_t* slot = slot_for(node);
    if (*slot != ABSENT) return {begin() + *slot, false};
    if (entries_.size() >= ABSENT) {
      // An index of 32 bits names every entry: no document comes near four billion nodes.
      std::abort();
    }
    const auto at = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(node),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    *slot = at;
    return {std::prev(end()), true};
  }
  template <class U>
  std::pair<iterator, bool> emplace(NodeId node, U&& value) {
    return try_emplace(node, std::forward<U>(value));
  }
  template <class U>
  std::pair<iterator, bool> insert_or_assign(NodeId node, U&& value) {
    auto result = try_emplace(node);
    result.first->second = std::forward<U>(value);
    return result;
  }
  V& operator[](NodeId node) { return try_emplace(node).first->second; }

  std::size_t erase(NodeId node) {
    const std::uint32_t at = index_of(node);
    if (at == ABSENT) return 0;
    remove_at(at);
    return 1;
  }
  // Erases the entry; the iterator then names the entry that took its place (or the end).
  iterator erase(const_iterator it) {
    const auto at = static_cast<std::size_t>(it - entries_.cbegin());
    remove_at(static_cast<std::uint32_t>(at));
    return begin() + static_cast<std::ptrdiff_t>(at);
  }

  // About how many entries will be held: the entries' storage and the spread of ids the flat
  // index accepts follow it.
  void reserve(std::size_t entries) {
    entries_.reserve(entries);
    hint_ = std::max(hint_, entries);
    if (wide_) sparse_.reserve(entries);
  }
  void clear() noexcept {
    entries_.clear();
    slots_.clear();
    sparse_.clear();
    lo_ = 0;
    hint_ = 0;
    wide_ = false;
  }

  // The same nodes with equal values, in whatever order either holds them.
  friend bool operator==(const IdTable& a, const IdTable& b) {
    if (a.size() != b.size()) return false;
    for (const value_type& e : a.entries_) {
      const V* w = b.get(e.first);
      if (!w || !(*w == e.second)) return false;
    }
    return true;
  }

 private:
  static constexpr std::uint32_t ABSENT = std::numeric_limits<std::uint32_t>::max();

  std::uint32_t index_of(NodeId node) const {
    if (wide_) {
      const auto it = sparse_.find(node);
      return it == sparse_.end() ? ABSENT : it->second;
    }
    if (node.value < lo_ || node.value - lo_ >= slots_.size()) return ABSENT;
    return slots_[static_cast<std::size_t>(node.value - lo_)];
  }

  void remove_at(std::uint32_t at) {
    const NodeId gone = entries_[at].first;
    const auto last = static_cast<std::uint32_t>(entries_.size() - 1);
    if (at != last) {
      entries_[at] = std::move(entries_[last]);
      *slot_for(entries_[at].first) = at;
    }
    entries_.pop_back();
    if (wide_) {
      sparse_.erase(gone);
    } else {
      slots_[static_cast<std::size_t>(gone.value - lo_)] = ABSENT;
    }
  }

  // The widest spread of ids indexed flat: four slots an entry and a few pages more.
  std::uint64_t spread_limit() const { return 4 * std::uint64_t{std::max(entries_.size() + 1, hint_)} + 4096; }

  // The index slot of the node, made room for (ABSENT when it names no entry yet).
  std::uint32_t* slot_for(NodeId node) {
    if (!wide_) {
      if (std::uint32_t* slot = place(node)) return slot;
    }
    return &sparse_.try_emplace(node, ABSENT).first->second;
  }

  // The flat slot of the node; null when the index turned into a hash map instead.
  std::uint32_t* place(NodeId node) {
    const std::uint64_t id = node.value;
    if (id == std::numeric_limits<std::uint64_t>::max()) return go_wide();
    if (std::uint32_t* slot = flat_slot(slots_, lo_, id, spread_limit(), ABSENT)) return slot;
    return rebase(id) ? place(node) : go_wide();
  }

  // Where the ids held now (and the new one) lie close together again, as when nodes are made
  // under rising ids while the old ones go, the flat index is made again over them alone; with
  // half the limit as room, this happens once for as many new ids as there are entries.
  bool rebase(std::uint64_t id) {
    std::uint64_t lo = id, hi = id;
    for (const value_type& e : entries_) {
      lo = std::min(lo, e.first.value);
      hi = std::max(hi, e.first.value);
    }
    if (hi - lo >= spread_limit() / 2) return false;
    slots_.assign(static_cast<std::size_t>(hi - lo + 1), ABSENT);
    lo_ = lo;
    for (std::size_t k = 0; k < entries_.size(); ++k)
      slots_[static_cast<std::size_t>(entries_[k].first.value - lo_)] = static_cast<std::uint32_t>(k);
    return true;
  }

  std::uint32_t* go_wide() {
    sparse_.reserve(std::max(entries_.size(), hint_));
    for (std::size_t k = 0; k < entries_.size(); ++k) sparse_.emplace(entries_[k].first, static_cast<std::uint32_t>(k));
    slots_.clear();
    slots_.shrink_to_fit();
    lo_ = 0;
    wide_ = true;
    return nullptr;
  }

  std::vector<value_type> entries_;
  std::vector<std::uint32_t> slots_;  // slot k: the entry of the node of id lo_ + k, or ABSENT
  std::uint64_t lo_ = 0;
  std::size_t hint_ = 0;
  std::unordered_map<NodeId, std::uint32_t, IdHasher> sparse_;
  bool wide_ = false;
};

}  // namespace ulvo::document
