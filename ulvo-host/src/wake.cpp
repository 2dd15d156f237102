/*
 * Merges wakes into one post: pending stays set from the first wake until take_pending() clears
 * it, and later wakes in between post nothing. Once closed is set, both calls return false.
 */
#include "ulvo_host/wake.hpp"

namespace ulvo_host::wake {

HostWaker::HostWaker(std::function<bool()> post) : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
}

bool HostWaker::wake() const {
  State& s = *state_;
  if (s.closed.load(std::memory_order_acquire)) return false;
  // Of several wakes at once exactly one sees false here and posts.
  if (s.pending.exchange(true, std::memory_order_acq_rel)) return !s.closed.load(std::memory_order_acquire);
  if (s.post()) return !s.closed.load(std::memory_order_acquire);
  // A failed post closes the waker for good, so later wakes return false without trying again.
  s.closed.store(true, std::memory_order_release);
  s.pending.store(false, std::memory_order_release);
  return false;
}

bool HostWaker::take_pending() const {
  State& s = *state_;
  if (s.closed.load(std::memory_order_acquire)) return false;
  return s.pending.exchange(false, std::memory_order_acq_rel);
}

void HostWaker::close() const {
  state_->closed.store(true, std::memory_order_release);
  state_->pending.store(false, std::memory_order_release);
}

}  // namespace ulvo_host::wake
