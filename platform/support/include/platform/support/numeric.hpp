#pragma once
// Float-to-integer conversions that never invoke undefined behaviour: a value outside the
// target's range saturates to its nearest end and NaN becomes 0. Rounding is half away from zero,
// as std::round does.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace platform {

// The integer nearest to v after truncation toward zero, clamped into Int's range (NaN gives 0).
template <std::integral Int, std::floating_point F>
constexpr Int saturating_cast(F v) {
  if (v != v) return 0;
  // The ends as floats: the maximum may round up to a power of two, so compare with >=.
  constexpr F lo = static_cast<F>(std::numeric_limits<Int>::min());
  constexpr F hi = static_cast<F>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Round half away from zero, then saturate.
template <std::integral Int, std::floating_point F>
Int saturating_round(F v) {
  return saturating_cast<Int>(std::round(v));
}

template <std::integral Int, std::floating_point F>
Int saturating_floor(F v) {
  return saturating_cast<Int>(std::floor(v));
}

template <std::integral Int, std::floating_point F>
Int saturating_ceil(F v) {
  return saturating_cast<Int>(std::ceil(v));
}

// a + b for 32-bit signed values, clamped instead of wrapping.
constexpr std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t s = std::int64_t{a} + b;
  if (s > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (s < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(s);
}

}  // namespace platform
