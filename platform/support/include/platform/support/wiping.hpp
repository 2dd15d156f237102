#pragma once
// Secret text (typed text, password values, enrolment codes) lives in a WipingString: a string
// whose whole allocation, length and spare capacity, is zeroed with explicit_bzero before it is
// freed or abandoned for a larger one, so that no freed block ever holds a copy of the text.
// There is no inline storage, since a short string kept inside the object would be copied
// around without being wiped.
#include <cstddef>
#include <string_view>

namespace platform {

// Zeroes n bytes at p in a way that the optimiser cannot drop.
void secure_zero(void* p, std::size_t n) noexcept;

class WipingString {
 public:
  WipingString() noexcept = default;
  explicit WipingString(std::string_view text);
  WipingString(const WipingString& other);
  WipingString(WipingString&& other) noexcept;
  WipingString& operator=(const WipingString& other);
  WipingString& operator=(WipingString&& other) noexcept;
  ~WipingString();

  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as text
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  char operator[](std::size_t i) const noexcept { return data_[i]; }

  // Zeroes every byte of the allocation and sets the length to 0; the allocation is kept.
  void wipe() noexcept;
  // Makes room for `additional` more bytes. When they do not fit, the new capacity is the largest
  // of size + additional, twice the old capacity and 16; the old block is wiped before it is freed.
  void reserve_wiping(std::size_t additional);

  // Every edit below grows through reserve_wiping and zeroes the bytes it vacates. The text
  // passed in may point into this string.
  void assign(std::string_view text);
  void append(std::string_view text);
  void push_back(char c);
  void insert(std::size_t at, std::string_view text);
  void erase(std::size_t at, std::size_t count);
  void truncate(std::size_t size) noexcept;  // keeps the first `size` bytes

  friend bool operator==(const WipingString& a, const WipingString& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const WipingString& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  void release() noexcept;  // wipe and free the block, leaving an empty string

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

namespace wiping {

// The path by which a WipingString frees its block, already wiped. The default hands it to
// ::operator delete; tests install a function that inspects the block before freeing it.
using Release = void (*)(void* block, std::size_t capacity);
Release set_release(Release release) noexcept;  // returns the one it replaces
void default_release(void* block, std::size_t capacity) noexcept;

}  // namespace wiping

}  // namespace platform
