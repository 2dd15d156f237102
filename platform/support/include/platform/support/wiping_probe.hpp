#pragma once
// A test hook for WipingString: while a probe lives, every block a WipingString frees is
// inspected first (were all its bytes zero?) and recorded. One probe at a time.
#include <cstddef>
#include <vector>

#include "platform/support/wiping.hpp"

namespace platform::wiping {

class ReleaseProbe {
 public:
  struct Freed {
    const void* block;
    std::size_t capacity;
    bool zeroed;
  };

  ReleaseProbe();
  ~ReleaseProbe();
  ReleaseProbe(const ReleaseProbe&) = delete;
  ReleaseProbe& operator=(const ReleaseProbe&) = delete;

  const std::vector<Freed>& freed() const noexcept { return freed_; }
  // The last freed block that started at `block`, if one did.
  const Freed* find(const void* block) const noexcept;
  bool all_zeroed() const noexcept;

 private:
  static void inspect(void* block, std::size_t capacity) noexcept;

  std::vector<Freed> freed_;
  Release previous_ = nullptr;
};

}  // namespace platform::wiping
