/*
 * Writes a 32-byte digest as 64 hexadecimal characters, two per byte.
 */
#include "pelmoric/npm_package.hpp"

#include "platform/support/hex.hpp"

namespace pelmoric::npm_package {

std::string hex(const std::array<std::uint8_t, 32>& digest) {
  return platform::hex::encode(digest);
}

}  // namespace pelmoric::npm_package
