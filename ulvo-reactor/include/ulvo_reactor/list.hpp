#pragma once
// A reactive list in a component's state: the items, one change mask per item, and whether the
// list changed since the component last rendered it. Generated code edits it through `ListMut`
// and the keyed reconciler reads the masks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ulvo_reactor::list {

// The mask of an inserted item: every field counts as changed.
inline constexpr std::uint64_t ALL_CHANGED = ~std::uint64_t{0};

template <class T>
class ListMut;

template <class T>
class List {
 public:
  std::span<const T> items() const noexcept { return items_; }
  std::span<const std::uint64_t> changes() const noexcept { return changes_; }
  bool changed() const noexcept { return changed_; }
  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }

  ListMut<T> edit() noexcept { return ListMut<T>(*this); }

  // After a successful render: every mask to zero and the list unchanged.
  void clear_changes() noexcept {
    std::fill(changes_.begin(), changes_.end(), 0);
    changed_ = false;
  }

 private:
  friend class ListMut<T>;
  std::vector<T> items_;
  std::vector<std::uint64_t> changes_;
  bool changed_ = false;
};

template <class T>
class ListMut {
 public:
  explicit ListMut(List<T>& list) noexcept : list_(&list) {}

  std::span<const T> items() const noexcept { return list_->items_; }
  std::size_t size() const noexcept { return list_->items_.size(); }

  // The item for writing; say what changed with `mark`.
  T& at(std::size_t index) { return list_->items_.at(index); }

  // Adds `bits` to the item's change mask; any bit marks the list changed.
  void mark(std::size_t index, std::uint64_t bits) {
    list_->changes_.at(index) |= bits;
    if (bits != 0) list_->changed_ = true;
  }

  // Replaces the items [from, to) by copies of `items`, each marked ALL_CHANGED.
  void splice(std::size_t from, std::size_t to, std::span<const T> items) {
    auto& v = list_->items_;
    auto& c = list_->changes_;
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(from), items.begin(), items.end());
    c.erase(c.begin() + static_cast<std::ptrdiff_t>(from), c.begin() + static_cast<std::ptrdiff_t>(to));
    c.insert(c.begin() + static_cast<std::ptrdiff_t>(from), items.size(), ALL_CHANGED);
    list_->changed_ = true;
  }

 private:
  List<T>* list_;
};

}  // namespace ulvo_reactor::list
