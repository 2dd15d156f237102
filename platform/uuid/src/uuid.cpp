/*
 * Makes time-ordered UUIDs and prints them. v7() gathers ten random bytes and the wall clock, then
 * leaves the layout to v7_at(), which depends on its arguments alone and so can be tested with
 * fixed values.
 */
#include "platform/uuid/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <chrono>

#include "platform/support/hex.hpp"
#include "platform/support/result.hpp"

namespace platform::uuid {

Uuid v7_at(std::uint64_t ms, const std::array<std::uint8_t, 10>& random) {
  Uuid id{};
  // Most significant byte first, so ids sort by time; bits of ms above the 48th are dropped.
  for (int i = 0; i < 6; ++i) id[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  for (int i = 0; i < 10; ++i) id[6 + i] = random[i];
  id[6] = static_cast<std::uint8_t>(0x70 | (id[6] & 0x0F));  // version 7
  id[8] = static_cast<std::uint8_t>(0x80 | (id[8] & 0x3F));  // variant 10
  return id;
}

Uuid v7() {
  std::array<std::uint8_t, 10> random{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is repeated
  // until the array is full.
  while (got < random.size()) {
    ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    PEL_ASSERT(n > 0);
    got += static_cast<std::size_t>(n);
  }
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  return v7_at(ms, random);
}

std::string to_string(const Uuid& id) {
  std::string hex = platform::hex::encode(id);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
         "-" + hex.substr(20);
}

}  // namespace platform::uuid
