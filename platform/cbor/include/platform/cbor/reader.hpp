#pragma once
// A pull reader of CBOR over bytes in memory: heads one at a time for callers that read records
// of their own, or whole items as Value trees. Every fault carries the number of bytes consumed
// when it was found. Arrays, maps and tags share one nesting budget per reader; a reader may
// also be given a bound on the memory that what it reads may take.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include "platform/cbor/value.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace platform::cbor {

struct ReadError {
  enum class Kind {
    EofValue,          // "EOF while parsing a value"
    EofArray,          // "EOF while parsing an array"
    EofMap,            // "EOF while parsing a map"
    LengthOutOfRange,  // "length out of range"
    InvalidUtf8,       // "invalid UTF-8"
    UnassignedType,    // "unassigned type"
    UnexpectedCode,    // "unexpected code"
    TrailingData,      // "trailing data"
    ArrayTooShort,     // "array too short"
    RecursionLimit,    // "recursion limit exceeded"
    MemoryLimit,       // "memory limit exceeded"
  };
  Kind kind = Kind::EofValue;
  std::size_t offset = 0;  // bytes consumed when the fault was found

  std::string_view message() const;
  // The message, then " at offset {}" unless the offset is 0.
  std::string display() const;
};

// The head of one item: its initial byte and argument.
struct Head {
  std::uint8_t major = 0;     // 0 to 7
  std::uint8_t info = 0;      // the additional information, the initial byte's low five bits
  std::uint64_t argument = 0; // integer, length, count, tag number, simple value or float bits
  std::size_t offset = 0;     // the initial byte's offset

  bool indefinite() const { return info == 31; }
};

class Reader {
 public:
  // A fresh reader has this many units of nesting: at most 127 levels nest.
  static constexpr unsigned kNestingBudget = 128;

  explicit Reader(ByteView input) : input_(input) {}

  ByteView input() const { return input_; }
  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ == input_.size(); }
  std::optional<std::uint8_t> peek() const;
  bool at_break() const { return peek() == 0xFF; }
  // Consumes the break byte that at_break() found.
  void skip_break();

  // Reads the next head. Refuses the end of input, a truncated argument, initial bytes with no
  // meaning (additional information 28 to 30; 31 on integers and tags; simple values other
  // than false, true, null and undefined; 0xF8) and a break, which only closes an
  // indefinite-length item whose reader checks at_break() first.
  Result<Head, ReadError> head();

  // Reads the content of the string whose head was just read (major type 2 or 3), joining the
  // chunks of an indefinite-length one. Text must be valid UTF-8.
  Result<std::string, ReadError> string_content(const Head& head);
  // The same content without a copy where there is one piece: a view of the input for a
  // definite-length string; an indefinite one's chunks are appended to `joined`, and the view
  // shows them there.
  Result<ByteView, ReadError> string_bytes(const Head& head, Bytes& joined);

  // Takes one unit of the nesting budget for an array, map or tag; leave() gives it back.
  Result<void, ReadError> enter();
  void leave();

  // Bounds the memory that what is read from here on may take, in bytes: value() charges the
  // trees it builds, and callers that build records of their own charge them with charge().
  // Without a bound nothing is counted.
  void set_memory_budget(std::uint64_t bytes) { budget_ = bytes; }
  // Takes `bytes` of the memory budget, or refuses with MemoryLimit when less is left.
  Result<void, ReadError> charge(std::uint64_t bytes);
  // For a definite-length array or map whose head was just read: charges room for all its
  // elements (never more than the bytes left could hold, one byte each) and makes it.
  template <class T>
  Result<void, ReadError> room_for_all(std::vector<T>& items, const Head& head);
  // Before an element is added: when `items` is full, charges room for twice as many and makes it.
  template <class T>
  Result<void, ReadError> room_for_one_more(std::vector<T>& items);

  // Reads the next whole item.
  Result<Value, ReadError> value();

  // Refuses anything after the item just read ("trailing data", counting the extra byte).
  Result<void, ReadError> finish() const;

  // A fault of the given kind at the current position.
  ReadError fault(ReadError::Kind kind) const { return ReadError{kind, pos_}; }

 private:
  Result<Value, ReadError> value_after(const Head& head);
  // Steps over the next `length` bytes and shows them.
  Result<ByteView, ReadError> take(std::uint64_t length);

  ByteView input_;
  std::size_t pos_ = 0;
  unsigned depth_ = 0;
  std::uint64_t budget_ = UINT64_MAX;
};

template <class T>
Result<void, ReadError> Reader::room_for_all(std::vector<T>& items, const Head& head) {
  if (head.indefinite()) return {};
  const std::uint64_t count = std::min<std::uint64_t>(head.argument, input_.size() - pos_);
  if (count <= items.capacity()) return {};
  if (auto charged = charge((count - items.capacity()) * sizeof(T)); !charged) return charged;
  items.reserve(static_cast<std::size_t>(count));
  return {};
}

template <class T>
Result<void, ReadError> Reader::room_for_one_more(std::vector<T>& items) {
  if (items.size() < items.capacity()) return {};
  const std::uint64_t wanted = items.empty() ? 4 : std::uint64_t{items.capacity()} * 2;
  if (auto charged = charge((wanted - items.capacity()) * sizeof(T)); !charged) return charged;
  items.reserve(static_cast<std::size_t>(wanted));
  return {};
}

// Exactly one item spanning the whole input.
Result<Value, ReadError> decode(ByteView input);

}  // namespace platform::cbor
