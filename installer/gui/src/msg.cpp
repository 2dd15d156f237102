/*
 * Passes messages between threads through a shared queue guarded by a mutex. Closing the receiver
 * marks the queue shut and discards what waits, and from then on send returns false.
 */
#include "installer/gui/msg.hpp"

namespace pelmoric_installer::gui {

bool Sender::send(Msg msg) const {
  std::lock_guard lock(queue_->mutex);
  if (!queue_->open) return false;
  queue_->messages.push_back(std::move(msg));
  return true;
}

Receiver& Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

Receiver::~Receiver() { close(); }

void Receiver::close() {
  if (!queue_) return;
  // Outlives the lock below, so the discarded messages are destroyed after the mutex is free.
  std::deque<Msg> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->open = false;
    dropped.swap(queue_->messages);
  }
  queue_.reset();
}

// Never waits: an empty or closed queue gives nullopt.
std::optional<Msg> Receiver::try_recv() {
  if (!queue_) return std::nullopt;
  std::lock_guard lock(queue_->mutex);
  if (queue_->messages.empty()) return std::nullopt;
  Msg msg = std::move(queue_->messages.front());
  queue_->messages.pop_front();
  return msg;
}

std::pair<Sender, Receiver> channel() {
  auto queue = std::make_shared<detail::Queue>();
  return {Sender(queue), Receiver(queue)};
}

}  // namespace pelmoric_installer::gui
