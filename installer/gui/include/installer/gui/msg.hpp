#pragma once
// What the window face's worker threads send to the main thread, and the unbounded channel they
// send it on. A send fails (and the message is dropped) once the receiving end is gone.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "installer/core/flow.hpp"
#include "platform/support/result.hpp"

namespace pelmoric_installer::gui {

struct Msg {
  // The prepare worker's result: the offer in a box of its own, or the error text.
  struct Prepared {
    platform::Result<std::unique_ptr<core::Offer>, std::string> result;
  };
  // One event of the install, in the order the install reported them.
  struct Progress {
    core::Event event;
  };
  // The install worker's result: the closing text, or the error text.
  struct Finished {
    platform::Result<std::string, std::string> result;
  };

  std::variant<Prepared, Progress, Finished> value;
};

namespace detail {
struct Queue {
  std::mutex mutex;
  std::deque<Msg> messages;
  bool open = true;  // the receiver still exists
};
}  // namespace detail

// The sending end; copies send into the same channel, each copy's messages in its own order.
class Sender {
 public:
  // False (and the message dropped) when the receiver is gone.
  bool send(Msg msg) const;

 private:
  friend std::pair<Sender, class Receiver> channel();
  explicit Sender(std::shared_ptr<detail::Queue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::Queue> queue_;
};

class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver();

  // The oldest waiting message, without blocking; none when the channel is empty.
  std::optional<Msg> try_recv();

 private:
  friend std::pair<Sender, Receiver> channel();
  explicit Receiver(std::shared_ptr<detail::Queue> queue) : queue_(std::move(queue)) {}
  void close();
  std::shared_ptr<detail::Queue> queue_;
};

std::pair<Sender, Receiver> channel();

}  // namespace pelmoric_installer::gui
