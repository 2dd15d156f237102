/*
 * Prints the broken condition and its place to stderr, then aborts without running destructors.
 */
#include "platform/support/result.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform {

void invariant_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "internal error: %s (%s:%d)\n", what, file, line);
  std::abort();
}

}  // namespace platform
