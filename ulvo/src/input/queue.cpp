/*
 * Buffers semantic events between a producer that calls push and a consumer that calls poll,
 * oldest first. A pushed event first tries to replace the last one through merge; failing that,
 * make_room may drop an older event before the new one is appended under a rising serial. Two side
 * lists hold the serials of the queued stream and focus events, so that make_room can find what to
 * drop without scanning. Both lists must follow each append and removal in events_.
 */
#include "ulvo/input/queue.hpp"

#include <algorithm>

namespace ulvo::input::queue {

namespace ev = document::event;

namespace {

bool is_move(const ev::EventKind& kind) {
  const auto* pointer = std::get_if<ev::Pointer>(&kind);
  return pointer != nullptr && pointer->phase == 1;
}

}  // namespace

// Only a scroll or a pointer move merges, and only with the last event, when that one is the
// same kind (a move too) for the same revision and target and, for moves, the same geometry serial.
bool EventQueue::merge(ev::SemanticEvent& event) {
  const bool scroll = std::holds_alternative<ev::Scroll>(event.kind);
  if ((!scroll && !is_move(event.kind)) || events_.empty()) return false;
  ev::SemanticEvent& last = events_.back().second;
  if (last.kind.index() != event.kind.index() || last.revision != event.revision || last.target != event.target) {
    return false;
  }
  if (!scroll) {
    if (!is_move(last.kind)) return false;
    if (std::get<ev::Pointer>(last.kind).geometry_serial != std::get<ev::Pointer>(event.kind).geometry_serial) {
      return false;
    }
  }
  last = std::move(event);
  return true;
}

// Below SOFT_LIMIT nothing is dropped. From there on the oldest stream event goes, or the oldest
// focus event if no stream event is queued. With neither, the queue grows on to HARD_LIMIT.
void EventQueue::make_room() {
  if (events_.size() < SOFT_LIMIT) return;
  std::deque<std::uint64_t>* list = !stream_serials_.empty() ? &stream_serials_
                                    : !focus_serials_.empty() ? &focus_serials_
                                                              : nullptr;
  if (list == nullptr) {
    if (events_.size() >= HARD_LIMIT) {
      // Both serial lists are empty here, so removing the front event cannot leave a stale serial
      // behind.
      events_.pop_front();
      ++dropped_;
    }
    return;
  }
  const std::uint64_t serial = list->front();
  list->pop_front();
  // Serials rise from front to back, because push appends and removals keep the order; the binary
  // search relies on it.
  auto at = std::lower_bound(events_.begin(), events_.end(), serial,
                             [](const auto& entry, std::uint64_t s) { return entry.first < s; });
  if (at != events_.end() && at->first == serial) {
    events_.erase(at);
    ++dropped_;
  }
}

void EventQueue::push(ev::SemanticEvent event) {
  if (merge(event)) return;
  make_room();
  const std::uint64_t serial = next_serial_++;
  if (ev::is_stream(event.kind)) stream_serials_.push_back(serial);
  else if (ev::is_focus(event.kind)) focus_serials_.push_back(serial);
  events_.emplace_back(serial, std::move(event));
}

std::optional<ev::SemanticEvent> EventQueue::poll() {
  if (events_.empty()) return std::nullopt;
  auto [serial, event] = std::move(events_.front());
  events_.pop_front();
  std::deque<std::uint64_t>* list = ev::is_stream(event.kind)  ? &stream_serials_
                                    : ev::is_focus(event.kind) ? &focus_serials_
                                                               : nullptr;
  // The front event is the oldest of its kind, so its serial is the first in its list.
  if (list != nullptr && !list->empty()) list->pop_front();
  return std::move(event);
}

}  // namespace ulvo::input::queue
