/*
 * Records the blocks that wiping strings free while a probe lives, and whether their bytes were
 * zero at that moment. The constructor installs inspect through set_release and the destructor
 * restores the earlier function. inspect has no object, so it reaches the record through
 * file-level pointers, which allow one probe at a time.
 */
#include "platform/support/wiping_probe.hpp"

#include <algorithm>

#include "platform/support/result.hpp"

namespace platform::wiping {

namespace {
ReleaseProbe* active_probe = nullptr;
std::vector<ReleaseProbe::Freed>* active_record = nullptr;
}  // namespace

ReleaseProbe::ReleaseProbe() {
  PEL_ASSERT(active_probe == nullptr);
  active_probe = this;
  active_record = &freed_;
  previous_ = set_release(&inspect);
}

ReleaseProbe::~ReleaseProbe() {
  set_release(previous_);
  active_probe = nullptr;
  active_record = nullptr;
}

void ReleaseProbe::inspect(void* block, std::size_t capacity) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(block);
  const bool zeroed = std::all_of(bytes, bytes + capacity, [](unsigned char b) { return b == 0; });
  // inspect is noexcept: if recording runs out of memory the entry is lost, but the block is still
  // freed.
  try {
    if (active_record != nullptr) active_record->push_back({block, capacity, zeroed});
  } catch (...) {
  }
  default_release(block, capacity);
}

const ReleaseProbe::Freed* ReleaseProbe::find(const void* block) const noexcept {
  // Newest first, since the allocator may hand out the same address again.
  for (auto f = freed_.rbegin(); f != freed_.rend(); ++f)
    if (f->block == block) return &*f;
  return nullptr;
}

bool ReleaseProbe::all_zeroed() const noexcept {
  return std::all_of(freed_.begin(), freed_.end(), [](const Freed& f) { return f.zeroed; });
}

}  // namespace platform::wiping
