/*
 * Makes fresh hash keys and feeds byte strings to the hasher in 64-bit words. A key hashes a
 * process-wide counter under a seed that is read once from the kernel.
 */
#include "lumbra_text/hash.hpp"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/support/result.hpp"

namespace lumbra_text::hash {

namespace {

std::uint64_t read_seed() {
  std::uint64_t seed = 0;
  auto* out = reinterpret_cast<unsigned char*>(&seed);
  std::size_t got = 0;
  while (got < sizeof seed) {
    // The call may be interrupted or give fewer bytes than asked, so the loop goes on from got.
    ssize_t n = ::getrandom(out + got, sizeof seed - got, 0);
    if (n < 0) {
      PEL_ASSERT(errno == EINTR);  // getrandom(2) fails otherwise only on a broken kernel
      continue;
    }
    got += static_cast<std::size_t>(n);
  }
  return seed;
}

}  // namespace

std::uint64_t new_key() {
  static const std::uint64_t seed = read_seed();
  static std::atomic<std::uint64_t> counter{0};
  Hasher h(seed);
  h.write(counter.fetch_add(1, std::memory_order_relaxed));
  return h.finish();
}

void Hasher::write(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + i, 8);
    write(v);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  // The tail has at most seven bytes; mixing in the length tells "a" from "a" followed by a zero
  // byte.
  write(tail ^ (static_cast<std::uint64_t>(bytes.size()) << 56));
}

}  // namespace lumbra_text::hash
