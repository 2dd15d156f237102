#include "installer/entry.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The installer reads, hashes and inflates dozens of capsules of a few megabytes each, several at
// once on the download workers. Left to itself glibc gives every such block back to the system
// when it is freed (a block this large is a mapping of its own, or the top of an arena that is
// then trimmed), so the next capsule faults fresh pages in again and every release flushes the
// TLB of all the threads: on a busy or virtual machine that cost about three times the work
// itself. Blocks up to 32 MiB (the most glibc allows) come from the arenas, and an arena keeps up
// to 64 MiB free for the next capsule, so memory that one capsule used serves the next.
void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  keep_freed_memory_for_reuse();
  return installer::main(argc, argv);
}
