#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/support/bytes.hpp"

namespace platform::digest {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(ByteView bytes);
  // Ends the hash; the object may not be updated afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(ByteView bytes);
// 64 lower-case hexadecimal characters.
std::string sha256_hex(ByteView bytes);

// CRC-32 (ISO-HDLC, as zlib computes it; summed by libdeflate); pass the previous value to
// continue a running sum.
std::uint32_t crc32(ByteView bytes, std::uint32_t previous = 0);

}  // namespace platform::digest
