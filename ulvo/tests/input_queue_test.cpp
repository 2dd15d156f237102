/*
 * Checks how the event queue merges, drops and hands out events. Small builders make the events,
 * and each test pushes them and then compares the contents, the serials and the count of dropped
 * events. A new event may replace the payload of the last one, and when the queue is full an older
 * event may go to make room. Beside the events the queue keeps two lists of serials, one for
 * stream events and one for focus events, which must match its contents after every push and poll.
 */
#include "ulvo/input/queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace input_queue_test {

namespace ev = ulvo::document::event;
using ulvo::document::NodeId;
using ulvo::document::Revision;
using ulvo::input::queue::EventQueue;

// Target and revision are both 1 unless given, so two events built with the defaults differ only
// in their kind and can meet the conditions for merging.
ev::SemanticEvent event(ev::EventKind kind, std::uint64_t target = 1, std::uint64_t revision = 1) {
  return {std::move(kind), Revision{revision}, NodeId{target}};
}
ev::EventKind scroll(float x) { return ev::Scroll{x, 0}; }
// Phase 1 makes this a move. The geometry serial is optional, and having none is different from
// having any number.
ev::EventKind move(float x, std::optional<std::uint64_t> serial = std::nullopt) {
  ev::Pointer p;
  p.phase = 1;
  p.x = x;
  p.geometry_serial = serial;
  return p;
}
// The same Pointer type as a move, but with phase 0, which is what keeps it from merging.
ev::EventKind press(float x) {
  ev::Pointer p;
  p.phase = 0;
  p.button = 0;
  p.x = x;
  return p;
}
ev::EventKind key(std::string name) {
  ev::Key k;
  k.key = std::move(name);
  return k;
}
ev::EventKind change(std::string_view value) { return ev::Change{platform::WipingString(value)}; }

// One line per queued event: serial, kind number, target, revision and the x of a scroll or pointer.
std::string dump(const EventQueue& queue) {
  std::string out;
  for (const auto& [serial, e] : queue.events()) {
    out += fmt::format("{}:{}@{}r{}", serial, e.number(), e.target.value, e.revision.value);
    if (const auto* s = std::get_if<ev::Scroll>(&e.kind)) out += fmt::format(" x={}", s->x);
    if (const auto* p = std::get_if<ev::Pointer>(&e.kind)) out += fmt::format(" x={}", p->x);
    out += "\n";
  }
  return out;
}

// The events come from a plain function pointer, which a lambda without captures converts to. Each
// call builds new events, so the loop can move them into the queue.
struct MergeCase {
  const char* name;
  std::vector<ev::SemanticEvent> (*events)();
  const char* expected;
};

TEST(EventQueue, MergesOnlyScrollsAndMovesWithTheLastEvent) {
  // Two events merge only if they are neighbours of the same kind with equal target, revision and
  // geometry serial. The merged event keeps the first serial and takes the later values, so
  // scrolls to 1, 2 and 3 leave serial 0 with x 3.
  const MergeCase cases[] = {
      {"three scrolls of one scroller keep the first place and the third offsets",
       [] { return std::vector{event(scroll(1)), event(scroll(2)), event(scroll(3))}; }, "0:8@1r1 x=3\n"},
      {"a scroll between two of another scroller stops the merge",
       [] { return std::vector{event(scroll(1), 1), event(scroll(2), 2), event(scroll(3), 1)}; },
       "0:8@1r1 x=1\n1:8@2r1 x=2\n2:8@1r1 x=3\n"},
      {"a render between two scrolls keeps both",
       [] { return std::vector{event(scroll(1), 1, 1), event(scroll(2), 1, 2)}; }, "0:8@1r1 x=1\n1:8@1r2 x=2\n"},
      {"a press then a move stay two", [] { return std::vector{event(press(1)), event(move(2))}; },
       "0:6@1r1 x=1\n1:6@1r1 x=2\n"},
      {"a move then a press stay two", [] { return std::vector{event(move(1)), event(press(2))}; },
       "0:6@1r1 x=1\n1:6@1r1 x=2\n"},
      {"moves without a geometry serial merge", [] { return std::vector{event(move(1)), event(move(2))}; },
       "0:6@1r1 x=2\n"},
      {"moves with one geometry serial merge", [] { return std::vector{event(move(1, 7)), event(move(2, 7))}; },
       "0:6@1r1 x=2\n"},
      {"moves with different geometry serials stay two",
       [] { return std::vector{event(move(1, 7)), event(move(2, 8))}; }, "0:6@1r1 x=1\n1:6@1r1 x=2\n"},
      {"a move with a serial and one without stay two", [] { return std::vector{event(move(1, 7)), event(move(2))}; },
       "0:6@1r1 x=1\n1:6@1r1 x=2\n"},
      {"moves for two targets stay two", [] { return std::vector{event(move(1), 1), event(move(2), 2)}; },
       "0:6@1r1 x=1\n1:6@2r1 x=2\n"},
      {"a scroll after a move of the same target stays", [] { return std::vector{event(move(1)), event(scroll(2))}; },
       "0:6@1r1 x=1\n1:8@1r1 x=2\n"},
      {"repeated keys never merge", [] { return std::vector{event(key("a")), event(key("a")), event(key("a"))}; },
       "0:7@1r1\n1:7@1r1\n2:7@1r1\n"},
  };
  for (const auto& c : cases) {
    EventQueue queue;
    for (auto& e : c.events()) queue.push(std::move(e));
    EXPECT_EQ(dump(queue), c.expected) << c.name;
    // A merged event is not a lost one, so it must not raise the dropped count.
    EXPECT_EQ(queue.dropped(), 0u) << c.name;
  }
}

TEST(EventQueue, MergeKeepsTheLatestPayload) {
  EventQueue queue;
  ev::Pointer first;
  first.phase = 1;
  first.time = 1.0;
  ev::Pointer second = first;
  second.modifiers.shift = true;
  second.y = 9;
  second.time = 2.0;
  queue.push(event(first));
  queue.push(event(second));
  ASSERT_EQ(queue.size(), 1u);
  // The second push used no serial of its own: the next one is 1, and the stream list still has
  // the single entry 0.
  EXPECT_EQ(queue.next_serial(), 1u);
  EXPECT_EQ(queue.stream_serials(), std::deque<std::uint64_t>{0});
  // All fields come from the second event, including the modifiers and the time, not just the
  // position.
  const auto& p = std::get<ev::Pointer>(queue.events().front().second.kind);
  EXPECT_TRUE(p.modifiers.shift);
  EXPECT_EQ(p.y, 9);
  EXPECT_EQ(p.time, 2.0);
}

// Fills the queue with `count` events, event i of kind kinds(i), targets numbered from 1.
EventQueue filled(std::size_t count, ev::EventKind (*kinds)(std::size_t)) {
  EventQueue queue;
  for (std::size_t i = 0; i < count; ++i) queue.push(event(kinds(i), i + 1));
  return queue;
}

TEST(EventQueue, LimitsDropStreamsFirstThenFocusThenTheOldest) {
  // Each case fills the queue and then pushes one more event. From 1,024 events on, a push first
  // looks for a stream event to drop and then for a focus event. If it finds neither, the queue
  // grows until it holds 16,384, and after that the oldest event goes.
  struct Case {
    const char* name;
    std::size_t count;
    ev::EventKind (*kinds)(std::size_t);
    std::uint64_t dropped;        // after one more Change
    std::size_t size;
    std::uint64_t gone_target;    // the target no longer queued, 0 when none went
  };
  const Case cases[] = {
      {"1,023 events: nothing goes", 1023, [](std::size_t i) -> ev::EventKind { return i == 5 ? key("k") : ev::Activate{}; },
       0, 1024, 0},
      {"1,024 with keys and scrolls: the oldest of them goes", 1024,
       [](std::size_t i) -> ev::EventKind {
         // The key at index 10 has target 11 and is older than the scroll at index 20. Both are
         // streams, so age decides and target 11 goes.
         if (i == 10) return key("k");
         if (i == 20) return scroll(1);
         return ev::Activate{};
       },
       1, 1024, 11},
      {"1,024 with focus events but no streams: the oldest focus event goes", 1024,
       [](std::size_t i) -> ev::EventKind {
         // The Blur at index 3 and the Focus at index 4 are in the same class, so the older one,
         // target 4, is dropped.
         if (i == 3) return ev::Blur{};
         if (i == 4) return ev::Focus{};
         return change("v");
       },
       1, 1024, 4},
      {"streams go before an older focus event", 1024,
       [](std::size_t i) -> ev::EventKind {
         // Class comes before age: the press at index 900, target 901, is dropped although the
         // focus event is the oldest in the queue.
         if (i == 0) return ev::Focus{};
         if (i == 900) return press(0);
         return ev::Dismiss{};
       },
       1, 1024, 901},
      {"1,024 of the other kinds: the queue grows", 1024, [](std::size_t) -> ev::EventKind { return ev::Toggle{true}; },
       0, 1025, 0},
      {"16,383 of the other kinds: the queue grows to the cap", 16383,
       [](std::size_t) -> ev::EventKind { return ev::Activate{}; }, 0, 16384, 0},
      {"16,384 of the other kinds: the oldest goes", 16384, [](std::size_t) -> ev::EventKind { return ev::Submit{}; },
       1, 16384, 1},
  };
  for (const auto& c : cases) {
    EventQueue queue = filled(c.count, c.kinds);
    // The target is larger than any that filled assigns, so it identifies the new event at the
    // back, which must survive in every case.
    queue.push(event(change("new"), 99'999));
    EXPECT_EQ(queue.dropped(), c.dropped) << c.name;
    EXPECT_EQ(queue.size(), c.size) << c.name;
    EXPECT_EQ(queue.events().back().second.target, NodeId{99'999}) << c.name;
    if (c.gone_target != 0) {
      for (const auto& [serial, e] : queue.events()) EXPECT_NE(e.target.value, c.gone_target) << c.name;
    }
    // Serials still increase along the queue, and the class lists name exactly the queued events.
    std::deque<std::uint64_t> streams, focus;
    // Rebuilds both lists from the queued events in queue order. The comparison then finds a
    // missing entry, a leftover of a dropped event, or a wrong order.
    for (std::size_t i = 0; i < queue.events().size(); ++i) {
      const auto& [serial, e] = queue.events()[i];
      if (i > 0) EXPECT_LT(queue.events()[i - 1].first, serial) << c.name;
      if (ev::is_stream(e.kind)) streams.push_back(serial);
      if (ev::is_focus(e.kind)) focus.push_back(serial);
    }
    EXPECT_EQ(streams, queue.stream_serials()) << c.name;
    EXPECT_EQ(focus, queue.focus_serials()) << c.name;
  }
}

TEST(EventQueue, FullOfStreamsStaysAtTheSoftLimit) {
  EventQueue queue;
  // From the 1,025th key on, each push drops the oldest one. That makes 3000 - 1024 = 1976
  // dropped, and the front is the key with target 1977.
  for (std::size_t i = 0; i < 3000; ++i) queue.push(event(key("k"), i + 1));
  EXPECT_EQ(queue.size(), 1024u);
  EXPECT_EQ(queue.dropped(), 3000u - 1024u);
  EXPECT_EQ(queue.events().front().second.target, NodeId{3000 - 1024 + 1});
  // A pushed stream event is never the one dropped.
  queue.push(event(key("last"), 5000));
  EXPECT_EQ(std::get<ev::Key>(queue.events().back().second.kind).key, "last");
}

TEST(EventQueue, PollTakesTheOldestWithItsClassEntry) {
  EventQueue queue;
  // Polling an empty queue gives an empty result.
  EXPECT_FALSE(queue.poll());
  queue.push(event(key("a"), 1));
  queue.push(event(ev::Focus{}, 2));
  queue.push(event(change("x"), 3));
  queue.push(event(scroll(1), 4));
  auto first = queue.poll();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->target, NodeId{1});
  // The serials are 0 for the key, 1 for the focus event, 2 for the change and 3 for the scroll.
  // Polling the key removes 0 from the stream list and leaves 3.
  EXPECT_EQ(queue.stream_serials(), std::deque<std::uint64_t>{3});
  EXPECT_EQ(queue.focus_serials(), std::deque<std::uint64_t>{1});
  queue.poll();
  EXPECT_TRUE(queue.focus_serials().empty());
  auto third = queue.poll();
  ASSERT_TRUE(third);
  EXPECT_EQ(std::get<ev::Change>(third->kind).value, "x");
  // A Change is in neither list, so taking it leaves the stream list as it was.
  EXPECT_EQ(queue.stream_serials(), std::deque<std::uint64_t>{3});
  queue.poll();
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(queue.stream_serials().empty());
}

}  // namespace input_queue_test
