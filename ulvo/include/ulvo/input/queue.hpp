#pragma once
// The semantic events waiting for the application, oldest first. Bounded and lossy: a scroll
// offset or a pointer move replaces the last queued event when that one is the same stream for the
// same target; from 1,024 events on, each push first drops the oldest pointer, key or scroll
// event, else the oldest focus or blur, and only when neither is queued is the queue allowed to
// grow, up to 16,384 events, the oldest going beyond that.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "ulvo/document/event.hpp"

namespace ulvo::input::queue {

inline constexpr std::size_t SOFT_LIMIT = 1'024;
inline constexpr std::size_t HARD_LIMIT = 16'384;

class EventQueue {
 public:
  void push(document::event::SemanticEvent event);
  // Removes and returns the oldest event.
  std::optional<document::event::SemanticEvent> poll();

  std::size_t size() const noexcept { return events_.size(); }
  bool empty() const noexcept { return events_.empty(); }
  std::uint64_t dropped() const noexcept { return dropped_; }
  std::uint64_t next_serial() const noexcept { return next_serial_; }
  const std::deque<std::pair<std::uint64_t, document::event::SemanticEvent>>& events() const noexcept { return events_; }
  const std::deque<std::uint64_t>& stream_serials() const noexcept { return stream_serials_; }
  const std::deque<std::uint64_t>& focus_serials() const noexcept { return focus_serials_; }

 private:
  bool merge(document::event::SemanticEvent& event);
  void make_room();

  std::deque<std::pair<std::uint64_t, document::event::SemanticEvent>> events_;
  std::deque<std::uint64_t> stream_serials_;
  std::deque<std::uint64_t> focus_serials_;
  std::uint64_t next_serial_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace ulvo::input::queue
