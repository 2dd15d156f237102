#include "platform/support/memory.hpp"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform::memory {

void keep_freed_blocks_for_reuse() {
#if defined(__GLIBC__)
  // 32 MiB is the largest threshold glibc accepts on 64-bit systems.
  (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // One arena for every thread: a block that one thread frees serves the next thread that needs
  // one (with an arena per thread, each would keep its own freed blocks, and memory would grow
  // with the number of threads).
  (void)mallopt(M_ARENA_MAX, 1);
#endif
}

namespace {

constexpr std::size_t kLargeBlock = std::size_t{512} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mapped_size(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_large(std::size_t bytes) noexcept {
#if defined(__linux__)
  if (bytes >= kLargeBlock && bytes <= std::size_t{1} << 40) {
    // One huge page more than needed, so that an aligned run of them fits; the ends are returned.
    const std::size_t size = mapped_size(bytes);
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      auto* start = static_cast<char*>(mapped);
      const auto address = reinterpret_cast<std::uintptr_t>(start);
      char* aligned = start + ((kHugePage - address % kHugePage) % kHugePage);
      if (aligned > start) (void)::munmap(start, static_cast<std::size_t>(aligned - start));
      char* end = aligned + size;
      if (end < start + size + kHugePage) (void)::munmap(end, static_cast<std::size_t>(start + size + kHugePage - end));
      (void)::madvise(aligned, size, MADV_HUGEPAGE);
      return aligned;
    }
    return nullptr;
  }
#endif
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void prepare_for_writing(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
  if (!block || bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (page == 0 || page > std::uintptr_t{1} << 30) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  if (bytes > UINTPTR_MAX - begin) return;
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + bytes) / page * page;
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

void release_large(void* block, std::size_t bytes) noexcept {
  if (!block) return;
#if defined(__linux__)
  if (bytes >= kLargeBlock && bytes <= std::size_t{1} << 40) {
    (void)::munmap(block, mapped_size(bytes));
    return;
  }
#endif
  std::free(block);
}

}  // namespace platform::memory
