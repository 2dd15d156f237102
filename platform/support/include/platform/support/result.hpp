#pragma once
// Results are values: every fallible operation returns Result<T, SomeError>.
#include <tl/expected.hpp>

namespace platform {

template <class T, class E>
using Result = tl::expected<T, E>;

using tl::unexpected;

// Stops the program on a broken invariant or a misuse of an interface (never for bad data).
[[noreturn]] void invariant_failed(const char* what, const char* file, int line);

}  // namespace platform

#define PEL_ASSERT(cond)                                                   \
  do {                                                                     \
    if (!(cond)) ::platform::invariant_failed(#cond, __FILE__, __LINE__);  \
  } while (0)
