#pragma once
// The wait for a population lock, with the monotonic clock and the sleep passed in so that tests
// can run the 60-second wait without waiting.
#include <chrono>
#include <filesystem>

#include "pelmoric/cache.hpp"

namespace pelmoric::cache::detail {

inline constexpr std::chrono::seconds kLockStaleAfter{300};
inline constexpr std::chrono::milliseconds kLockPoll{25};
inline constexpr std::chrono::seconds kLockGiveUp{60};

class LockClock {
 public:
  virtual ~LockClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::steady_clock::duration duration) = 0;
};

// Takes the lock file `lock`, whose directory exists.
CacheResult<CachePopulationGuard> acquire_lock(const std::filesystem::path& lock, LockClock& clock);

}  // namespace pelmoric::cache::detail
