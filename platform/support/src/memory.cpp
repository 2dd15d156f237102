#include "platform/support/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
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

}  // namespace platform::memory
