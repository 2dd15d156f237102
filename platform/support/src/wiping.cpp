/*
 * Keeps text in heap blocks that are zeroed before they are freed. Appending and pushing go
 * through insert, growth goes through reserve_wiping, and a block is given up in release, which
 * clears the full capacity and passes it to a process-wide function that set_release can swap.
 * Text that lies in the string's own block is detected first, because growing or shifting would
 * change the bytes under the view.
 */
#include "platform/support/wiping.hpp"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <new>

#include "platform/support/result.hpp"

namespace platform {

namespace wiping {

namespace {
std::atomic<Release> release_path{&default_release};
}  // namespace

void default_release(void* block, std::size_t) noexcept { ::operator delete(block); }

// Returns the function that was in force, so a caller can restore it later. Null selects
// default_release, so release_path never holds null and release can call it unchecked.
Release set_release(Release release) noexcept {
  return release_path.exchange(release != nullptr ? release : &default_release);
}

}  // namespace wiping

void secure_zero(void* p, std::size_t n) noexcept {
  // explicit_bzero is not dropped as a dead store, as a memset just before a free may be.
  if (n != 0) explicit_bzero(p, n);
}

namespace {

bool points_into(std::string_view text, const char* data, std::size_t capacity) {
  if (data == nullptr || text.empty()) return false;
  // std::less orders pointers into unrelated blocks too, where the built-in comparison is
  // unspecified. The end is exclusive: with capacity 16, offsets 0 to 15 are inside.
  std::less_equal<const char*> le;
  std::less<const char*> lt;
  return le(data, text.data()) && lt(text.data(), data + capacity);
}

}  // namespace

WipingString::WipingString(std::string_view text) { assign(text); }

WipingString::WipingString(const WipingString& other) { assign(other.view()); }

WipingString::WipingString(WipingString&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

WipingString& WipingString::operator=(const WipingString& other) {
  if (this != &other) assign(other.view());
  return *this;
}

WipingString& WipingString::operator=(WipingString&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

WipingString::~WipingString() { release(); }

void WipingString::release() noexcept {
  if (data_ != nullptr) {
    secure_zero(data_, capacity_);
    wiping::release_path.load()(data_, capacity_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void WipingString::wipe() noexcept {
  if (data_ != nullptr) secure_zero(data_, capacity_);
  size_ = 0;
}

void WipingString::reserve_wiping(std::size_t additional) {
  // Keeps both the sum and the later doubling from wrapping: capacity_ is below needed when it is
  // doubled, and needed is at most SIZE_MAX / 2.
  PEL_ASSERT(additional <= SIZE_MAX / 2 - size_);
  const std::size_t needed = size_ + additional;
  if (needed <= capacity_) return;
  const std::size_t capacity = std::max({needed, capacity_ * 2, std::size_t{16}});
  // Allocating before anything changes leaves the string intact if new throws.
  auto* fresh = static_cast<char*>(::operator new(capacity));
  if (size_ != 0) std::memcpy(fresh, data_, size_);
  // release resets size_, so the length is saved across it.
  const std::size_t size = size_;
  release();
  data_ = fresh;
  size_ = size;
  capacity_ = capacity;
}

void WipingString::assign(std::string_view text) {
  if (points_into(text, data_, capacity_)) {
    // A part of this string: move it to the front and clear the rest.
    std::memmove(data_, text.data(), text.size());
    secure_zero(data_ + text.size(), capacity_ - text.size());
    size_ = text.size();
    return;
  }
  // Wiping first sets size_ to zero, so growth copies none of the old text into the new block.
  wipe();
  reserve_wiping(text.size());
  if (!text.empty()) std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
}

void WipingString::append(std::string_view text) { insert(size_, text); }

void WipingString::push_back(char c) { insert(size_, std::string_view(&c, 1)); }

void WipingString::insert(std::size_t at, std::string_view text) {
  PEL_ASSERT(at <= size_);
  if (text.empty()) return;
  if (points_into(text, data_, capacity_)) {
    // The copy keeps the source stable while this block moves or shifts, and its own block is
    // wiped when it goes.
    const WipingString copy(text);
    insert(at, copy.view());
    return;
  }
  reserve_wiping(text.size());
  std::memmove(data_ + at + text.size(), data_ + at, size_ - at);
  std::memcpy(data_ + at, text.data(), text.size());
  size_ += text.size();
}

void WipingString::erase(std::size_t at, std::size_t count) {
  PEL_ASSERT(at <= size_ && count <= size_ - at);
  if (count == 0) return;
  std::memmove(data_ + at, data_ + at + count, size_ - at - count);
  size_ -= count;
  // The shift leaves stale bytes at the end: erase(2, 3) on "abcdefgh" gives "abfgh" and clears
  // offsets 5 to 7.
  secure_zero(data_ + size_, count);
}

void WipingString::truncate(std::size_t size) noexcept {
  if (size >= size_) return;
  secure_zero(data_ + size, size_ - size);
  size_ = size;
}

}  // namespace platform
