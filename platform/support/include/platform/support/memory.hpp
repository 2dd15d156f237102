#pragma once
#include <cstddef>
#include <new>

namespace platform::memory {

// For a program that works through many blocks of a few megabytes one after another on several
// threads (capsules read, hashed and inflated): blocks up to 32 MiB come from the allocator's
// one arena, shared by every thread, which keeps up to 64 MiB of freed memory for the next block
// instead of giving it back to the system at once. Left as it is, glibc maps each such block on its own (or trims
// the arena it came from) and unmaps it on free, so every block faults fresh pages in again and
// every release flushes the TLB of all the process's threads, which on a busy or virtual machine
// costs more than the work done in the block. A process-wide setting: a program's main calls it
// first. It does nothing where the allocator is not glibc's.
void keep_freed_blocks_for_reuse();

// Memory for one large buffer that is written whole soon after it is made (a frame's pixels). On
// Linux, blocks of 512 KiB and more are mapped on their own, aligned to and rounded up to 2 MiB,
// and asked to be backed by transparent huge pages (madvise): the first writes then fault one
// page in for every 2 MiB instead of one for every 4 KiB, and a fault costs more than painting
// the pixels on a virtual machine (where the system has no such pages, the mapping is filled in
// 4 KiB pages as any other). Smaller blocks, and every block elsewhere, come from malloc. Null
// when nothing can be had; release_large takes the size the block was allocated with.
void* allocate_large(std::size_t bytes) noexcept;
void release_large(void* block, std::size_t bytes) noexcept;

// Memory that is about to be written whole for the first time (a window surface that the system
// made): on Linux its pages are faulted in together by one call (MADV_POPULATE_WRITE) instead of
// one fault at a time as the writes reach them, which costs less (on this project's virtual
// machines the pages of a 560 x 400 surface take about 60% of the time).
// The contents stay as they are. Only the whole pages inside the range are touched; nothing is
// done where the system cannot do it (older kernels, other systems) or for a null block.
void prepare_for_writing(void* block, std::size_t bytes) noexcept;

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* block = allocate_large(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t n) noexcept { release_large(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeBufferAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform::memory
