#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace pelmoric::npm_package {

// A 32-byte digest as 64 lower-case hexadecimal characters, most significant digit first.
std::string hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace pelmoric::npm_package
