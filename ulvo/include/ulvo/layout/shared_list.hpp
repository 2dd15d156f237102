#pragma once
// Values and lists whose copies share what they hold until one copy changes it.
//
// `SharedList`: a list whose copies share its elements in chunks of 32: copying it copies one pointer a chunk,
// and a chunk is copied only when a copy that shares it changes one of its elements (`edit`,
// `push_back`). The second layout pass copies the first pass's boxes and text boxes this way, so
// that it pays for what it changes rather than for the whole tree, and a first pass changed in
// place afterwards never shows through in a finished tree made from it before.
//
// Reading is through const access only (`operator[]`, `at`, iteration); writing goes through
// `edit`. A list is owned by one thread at a time, as a vector would be; copies held by other
// threads are never written through, so a chunk they share is copied first.
//
// Every chunk carries a stamp, unique in the process, that changes whenever the chunk is made or
// handed out for writing (`stamp`): what a reader summarised from a chunk stays true while the
// stamp it read is the chunk's.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace ulvo::layout {

namespace shared_list_detail {
inline std::atomic<std::uint64_t> last_stamp{0};
inline std::uint64_t next_stamp() { return last_stamp.fetch_add(1, std::memory_order_relaxed) + 1; }
}  // namespace shared_list_detail

template <class T>
class SharedList {
  static constexpr std::size_t SHIFT = 5;
  static constexpr std::size_t CHUNK = std::size_t{1} << SHIFT;
  static constexpr std::size_t MASK = CHUNK - 1;

  // Up to CHUNK elements in place.
  class Chunk {
   public:
    Chunk() = default;
    Chunk(const Chunk& other) {
      try {
        for (std::size_t i = 0; i < other.count_; ++i) emplace(other[i]);
      } catch (...) {
        while (count_ > 0) pop();
        throw;
      }
    }
    Chunk& operator=(const Chunk&) = delete;
    ~Chunk() {
      for (std::size_t i = count_; i > 0; --i) (*this)[i - 1].~T();
    }
    T& operator[](std::size_t i) { return *std::launder(reinterpret_cast<T*>(storage_ + i * sizeof(T))); }
    const T& operator[](std::size_t i) const {
      return *std::launder(reinterpret_cast<const T*>(storage_ + i * sizeof(T)));
    }
    template <class... A>
    T& emplace(A&&... args) {
      T* t = ::new (static_cast<void*>(storage_ + count_ * sizeof(T))) T(std::forward<A>(args)...);
      ++count_;
      return *t;
    }
    void pop() { (*this)[--count_].~T(); }
    std::size_t count() const { return count_; }
    std::uint64_t stamp() const { return stamp_; }
    void restamp() { stamp_ = shared_list_detail::next_stamp(); }

   private:
    std::size_t count_ = 0;
    std::uint64_t stamp_ = shared_list_detail::next_stamp();
    alignas(T) unsigned char storage_[CHUNK * sizeof(T)];
  };

 public:
  using value_type = T;
  using size_type = std::size_t;
  // Elements a chunk holds: element i is in chunk i / CHUNK_SIZE.
  static constexpr std::size_t CHUNK_SIZE = CHUNK;
  using reference = const T&;
  using const_reference = const T&;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const T& operator*() const { return (*list_)[i_]; }
    const T* operator->() const { return &(*list_)[i_]; }
    const T& operator[](difference_type d) const { return (*list_)[i_ + static_cast<std::size_t>(d)]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator c = *this;
      ++i_;
      return c;
    }
    const_iterator& operator--() {
      --i_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator c = *this;
      --i_;
      return c;
    }
    const_iterator& operator+=(difference_type d) {
      i_ += static_cast<std::size_t>(d);
      return *this;
    }
    const_iterator& operator-=(difference_type d) {
      i_ -= static_cast<std::size_t>(d);
      return *this;
    }
    friend const_iterator operator+(const_iterator a, difference_type d) { return a += d; }
    friend const_iterator operator+(difference_type d, const_iterator a) { return a += d; }
    friend const_iterator operator-(const_iterator a, difference_type d) { return a -= d; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

   private:
    friend class SharedList;
    const_iterator(const SharedList* list, std::size_t i) : list_(list), i_(i) {}
    const SharedList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;

  SharedList() = default;
  SharedList(std::initializer_list<T> items) {
    for (const T& t : items) push_back(t);
  }
  explicit SharedList(const std::vector<T>& items) {
    reserve(items.size());
    for (const T& t : items) push_back(t);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return (*chunks_[i >> SHIFT])[i & MASK]; }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("SharedList::at: index out of range");
    return (*this)[i];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  // The element, to change: its chunk is copied first when another list shares it.
  T& edit(std::size_t i) {
    if (i >= size_) throw std::out_of_range("SharedList::edit: index out of range");
    return own(i >> SHIFT)[i & MASK];
  }
  T& edit_back() { return edit(size_ - 1); }

  void reserve(std::size_t n) { chunks_.reserve((n + MASK) >> SHIFT); }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }
  template <class... A>
  T& emplace_back(A&&... args) {
    if ((size_ & MASK) == 0) chunks_.push_back(std::make_shared<Chunk>());
    T& t = own(size_ >> SHIFT).emplace(std::forward<A>(args)...);
    ++size_;
    return t;
  }
  void push_back(const T& t) { emplace_back(t); }
  void push_back(T&& t) { emplace_back(std::move(t)); }
  void pop_back() {
    if (size_ == 0) return;
    --size_;
    own(size_ >> SHIFT).pop();
    if ((size_ & MASK) == 0) chunks_.pop_back();
  }
  // Shortens the list to n elements or lengthens it with default elements.
  void resize(std::size_t n) {
    while (size_ > n) pop_back();
    while (size_ < n) emplace_back();
  }

  // Whether the element's storage is shared with the other list (the same chunk, not a copy).
  bool shares(const SharedList& other, std::size_t i) const {
    const std::size_t c = i >> SHIFT;
    return c < chunks_.size() && c < other.chunks_.size() && chunks_[c] == other.chunks_[c];
  }
  // The stamp of chunk c (elements c * CHUNK_SIZE …): it changes whenever an element of the chunk
  // may have changed (the chunk made, copied, or handed out through `edit`, `push_back`,
  // `pop_back`), and no other chunk of any list has had it. 0 past the last chunk.
  std::uint64_t stamp(std::size_t c) const { return c < chunks_.size() ? chunks_[c]->stamp() : 0; }
  std::size_t chunks() const { return chunks_.size(); }

  // A copy of the elements as a plain vector.
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t c = 0; c < a.chunks_.size(); ++c) {
      if (a.chunks_[c] == b.chunks_[c]) continue;
      const Chunk& x = *a.chunks_[c];
      const Chunk& y = *b.chunks_[c];
      for (std::size_t i = 0; i < x.count(); ++i)
        if (!(x[i] == y[i])) return false;
    }
    return true;
  }

 private:
  Chunk& own(std::size_t c) {
    std::shared_ptr<Chunk>& p = chunks_[c];
    if (p.use_count() != 1) p = std::make_shared<Chunk>(*p);
    else p->restamp();
    return *p;
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
};

// A value (a map of the tree) whose copies share it: copying copies a pointer, and `edit` copies
// the value first when another copy shares it. Reads go through the value's const interface,
// forwarded here for the maps the tree holds; an empty value is held without storage.
template <class T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(T value) : p_(std::make_shared<T>(std::move(value))) {}

  const T& value() const { return p_ ? *p_ : empty_value(); }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  // The value, to change: copied first when another copy shares it.
  T& edit() {
    if (!p_) p_ = std::make_shared<T>();
    else if (p_.use_count() != 1) p_ = std::make_shared<T>(*p_);
    return *p_;
  }
  void clear() { p_.reset(); }
  // Whether the two share one value (not equal copies).
  bool shares(const Shared& other) const { return p_ == other.p_; }

  auto begin() const { return value().begin(); }
  auto end() const { return value().end(); }
  std::size_t size() const { return value().size(); }
  bool empty() const { return value().empty(); }
  template <class K>
  auto find(const K& key) const {
    return value().find(key);
  }
  template <class K>
  std::size_t count(const K& key) const {
    return value().count(key);
  }
  template <class K>
  bool contains(const K& key) const {
    return value().contains(key);
  }
  template <class K>
  decltype(auto) at(const K& key) const {
    return value().at(key);
  }
  template <class K>
  decltype(auto) get(const K& key) const {
    return value().get(key);
  }
  template <class F>
  void for_each(F&& f) const {
    value().for_each(std::forward<F>(f));
  }
  friend bool operator==(const Shared& a, const Shared& b) { return a.p_ == b.p_ || a.value() == b.value(); }

 private:
  static const T& empty_value() {
    static const T* const e = new T();
    return *e;
  }
  std::shared_ptr<T> p_;
};

}  // namespace ulvo::layout
