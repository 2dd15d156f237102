#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace platform::uuid {

using Uuid = std::array<std::uint8_t, 16>;

// A version 7 UUID: 48 bits of Unix milliseconds, then random bits (RFC 9562).
Uuid v7();
Uuid v7_at(std::uint64_t unix_millis, const std::array<std::uint8_t, 10>& random);

// Lower-case hyphenated form, 8-4-4-4-12.
std::string to_string(const Uuid& id);

}  // namespace platform::uuid
