#pragma once
#include <cstddef>

namespace platform {

// The cores this process may run on (its affinity mask, which `taskset` and container limits
// narrow), at least 1: what work split over threads should size itself to.
std::size_t usable_cores();

}  // namespace platform
