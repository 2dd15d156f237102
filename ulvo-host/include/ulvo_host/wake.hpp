#pragma once
// The handle other threads use to make the host run the application's on_wake soon. Wakes that
// arrive before the host has taken the pending one collapse into one posted event.
#include <atomic>
#include <functional>
#include <memory>

namespace ulvo_host::wake {

struct State {
  std::function<bool()> post;  // posts one wake-up event; false when the loop is gone
  std::atomic<bool> pending{false};
  std::atomic<bool> closed{false};
};

class HostWaker {
 public:
  explicit HostWaker(std::function<bool()> post);

  // True while the waker is open (the wake-up is, or already was, on its way); false once it is
  // closed or the loop refused the post, which closes it.
  bool wake() const;
  // For the host: true exactly once per posted wake-up, false once closed.
  bool take_pending() const;
  void close() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ulvo_host::wake
