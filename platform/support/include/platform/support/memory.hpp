#pragma once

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

}  // namespace platform::memory
