/*
 * Lets gtest print an Error as readable text through PrintTo.
 */
#pragma once
#include <ostream>

#include "ulvo/svg/limits.hpp"

namespace ulvo::svg {
inline void PrintTo(const Error& e, std::ostream* os) { *os << e.display(); }
}  // namespace ulvo::svg
