#pragma once
// Keyed rows of an each-block: the reconciler keeps the rendered rows in step with a list of
// items while moving as few rows as possible. Common prefixes and suffixes are left alone, rows
// on a longest increasing subsequence of old positions stay, and only the others move.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ulvo_reactor/runtime.hpp"

namespace ulvo_reactor::keyed {

// The positions (increasing) of one longest strictly increasing subsequence of `values`.
std::vector<std::size_t> longest_increasing(std::span<const std::size_t> values);

namespace detail {

inline constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// longest_increasing into `out`, with `tails` and `predecessors` as reusable scratch.
void longest_increasing_into(std::span<const std::size_t> values, std::vector<std::size_t>& tails,
                             std::vector<std::size_t>& predecessors, std::vector<std::size_t>& out);

[[noreturn]] void broken(const char* what);

}  // namespace detail

// The text of a key in a duplicate-key failure: decimal for integers, the text itself otherwise.
template <class K>
std::string key_text(const K& key) {
  if constexpr (std::is_integral_v<K>) {
    return std::to_string(key);
  } else {
    return std::string(key);
  }
}

// Rendered rows keyed by K. A row type R reports its first top-level node with
// `std::optional<NodeId> first_node() const`; that node is what moves and what is removed.
template <class K, class R>
class Rows {
 public:
  std::span<const std::optional<K>> keys() const noexcept { return keys_; }
  std::span<const std::optional<R>> rows() const noexcept { return rows_; }
  std::size_t size() const noexcept { return rows_.size(); }
  bool empty() const noexcept { return rows_.empty(); }

  // Forgets every row without emitting ops, for when the block holding them was removed.
  void clear() noexcept {
    keys_.clear();
    rows_.clear();
  }

  // Brings the rows in line with `count` items.
  //   key_of(i) -> K                                    the key of item i
  //   create(cx, i, parent, anchor) -> R                builds item i's row, placed before anchor
  //   update(cx, row, i, mask, parent, anchor)          brings a reused row in line with item i
  // `masks` holds one change mask per item (0 beyond its end). A key met twice records a
  // DuplicateKey failure naming `list` and leaves the rows and the document untouched.
  template <class KeyOf, class Create, class Update>
  void reconcile_by(Cx& cx, NodeId parent, std::size_t count, KeyOf&& key_of, std::string_view list,
                    std::span<const std::uint64_t> masks, Create&& create, Update&& update) {
    next_keys_.clear();
    for (std::size_t i = 0; i < count; ++i) next_keys_.emplace_back(key_of(i));
    reconcile(cx, parent, list, masks, create, update);
  }

 private:
  const K& old_key(std::size_t i) const {
    if (!keys_[i]) detail::broken("rendered rows have keys");
    return *keys_[i];
  }

  template <class Create, class Update>
  void reconcile(Cx& cx, NodeId parent, std::string_view list, std::span<const std::uint64_t> masks,
                 Create& create, Update& update) {
    using detail::NONE;
    const std::size_t n = keys_.size();
    const std::size_t m = next_keys_.size();

    std::size_t prefix = 0;
    while (prefix < n && prefix < m && old_key(prefix) == *next_keys_[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && old_key(n - 1 - suffix) == *next_keys_[m - 1 - suffix]) {
      ++suffix;
    }
    const std::size_t old_end = n - suffix;
    const std::size_t new_end = m - suffix;

    sources_.assign(m, NONE);
    for (std::size_t i = 0; i < prefix; ++i) sources_[i] = i;
    for (std::size_t k = 0; k < suffix; ++k) sources_[m - 1 - k] = n - 1 - k;
    moves_.assign(m, false);
    removals_.clear();

    if (prefix == new_end) {
      for (std::size_t i = prefix; i < old_end; ++i) removals_.push_back(i);
    } else {
      positions_.clear();
      for (std::size_t j = 0; j < m; ++j) {
        if (!positions_.emplace(*next_keys_[j], j).second) {
          cx.fail(FlushError::duplicate_key(list, key_text(*next_keys_[j]), !std::is_integral_v<K>));
          next_keys_.clear();
          return;
        }
      }
      for (std::size_t i = prefix; i < old_end; ++i) {
        auto found = positions_.find(old_key(i));
        if (found != positions_.end() && found->second >= prefix && found->second < new_end) {
          sources_[found->second] = i;
        } else {
          removals_.push_back(i);
        }
      }
      matched_.clear();
      matched_sources_.clear();
      for (std::size_t j = prefix; j < new_end; ++j) {
        moves_[j] = true;
        if (sources_[j] != NONE) {
          matched_.push_back(j);
          matched_sources_.push_back(sources_[j]);
        }
      }
      detail::longest_increasing_into(matched_sources_, tails_, predecessors_, staying_);
      for (std::size_t k : staying_) moves_[matched_[k]] = false;
    }

    next_rows_.clear();
    next_rows_.resize(m);

    for (auto it = removals_.rbegin(); it != removals_.rend(); ++it) {
      std::optional<R> gone = take(*it);
      if (auto first = gone->first_node()) cx.remove(*first);
    }

    std::optional<NodeId> anchor;
    for (std::size_t j = m; j-- > 0;) {
      std::optional<R> row;
      if (sources_[j] == NONE) {
        row.emplace(create(cx, j, parent, anchor));
      } else {
        row = take(sources_[j]);
        const std::uint64_t mask = j < masks.size() ? masks[j] : 0;
        update(cx, *row, j, mask, parent, anchor);
        if (moves_[j]) {
          if (auto first = row->first_node()) cx.insert(parent, *first, anchor);
        }
      }
      if (auto first = row->first_node()) anchor = first;
      next_rows_[j] = std::move(row);
    }

    keys_.swap(next_keys_);
    rows_.swap(next_rows_);
    next_keys_.clear();
    next_rows_.clear();
  }

  std::optional<R> take(std::size_t i) {
    if (!rows_[i]) detail::broken("each old row is taken once");
    std::optional<R> row = std::move(rows_[i]);
    rows_[i].reset();
    return row;
  }

  std::vector<std::optional<K>> keys_;
  std::vector<std::optional<R>> rows_;
  // Scratch, reused from one reconciliation to the next.
  std::vector<std::optional<K>> next_keys_;
  std::vector<std::optional<R>> next_rows_;
  std::vector<std::size_t> sources_;  // per new position: the old position it reuses, or NONE
  std::vector<bool> moves_;           // per new position: its row must be placed
  std::vector<std::size_t> removals_;
  std::unordered_map<K, std::size_t> positions_;
  std::vector<std::size_t> matched_;
  std::vector<std::size_t> matched_sources_;
  std::vector<std::size_t> tails_;
  std::vector<std::size_t> predecessors_;
  std::vector<std::size_t> staying_;
};

}  // namespace ulvo_reactor::keyed
