/*
 * Moves one cursor, pos_, forward over the input and turns what it passes into heads, strings or
 * whole trees. value() reads a head and value_after() builds the item from it, calling value()
 * again for elements, map keys and values and tag contents, so call depth follows the input's
 * nesting and enter() bounds it. Lengths from the input go through take() and memory through
 * charge(). A fault ends the read at once: neither pos_ nor depth_ is rewound, so the offset tells
 * how far reading came.
 */
#include "platform/cbor/reader.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "platform/support/utf8.hpp"

namespace platform::cbor {

namespace {

using Kind = ReadError::Kind;

// Widens an IEEE half: 1 sign bit, 5 exponent bits, 10 fraction bits. 0x3E00 has exponent 15 and
// fraction 512, giving (512 + 1024) * 2^-10 = 1.5.
double half_to_double(std::uint16_t h) {
  const int exp = (h >> 10) & 0x1F;
  const int mant = h & 0x3FF;
  double v;
  if (exp == 0) {
    // Zero and the subnormals have no implicit leading bit; 0x0001 is 2^-24.
    v = std::ldexp(mant, -24);
  } else if (exp == 31) {
    v = mant == 0 ? INFINITY : NAN;
  } else {
    // 1024 restores the implicit leading bit, and 25 is the bias of 15 plus the 10 fraction bits.
    v = std::ldexp(mant + 1024, exp - 25);
  }
  // Negating last keeps the sign of zero and infinity too.
  return (h & 0x8000) ? -v : v;
}

// Expects info 25, 26 or 27. head() has already assembled the argument as an integer, so the bits
// are copied without swapping bytes.
double float_value(const Head& h) {
  if (h.info == 25) return half_to_double(static_cast<std::uint16_t>(h.argument));
  if (h.info == 26) {
    // Narrowed first, so that the four bytes copied are the low half on any byte order.
    const auto bits = static_cast<std::uint32_t>(h.argument);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  double d;
  std::memcpy(&d, &h.argument, 8);
  return d;
}

}  // namespace

std::string_view ReadError::message() const {
  switch (kind) {
    case Kind::EofValue: return "EOF while parsing a value";
    case Kind::EofArray: return "EOF while parsing an array";
    case Kind::EofMap: return "EOF while parsing a map";
    case Kind::LengthOutOfRange: return "length out of range";
    case Kind::InvalidUtf8: return "invalid UTF-8";
    case Kind::UnassignedType: return "unassigned type";
    case Kind::UnexpectedCode: return "unexpected code";
    case Kind::TrailingData: return "trailing data";
    case Kind::ArrayTooShort: return "array too short";
    case Kind::RecursionLimit: return "recursion limit exceeded";
    case Kind::MemoryLimit: return "memory limit exceeded";
  }
  return {};
}

std::string ReadError::display() const {
  if (offset == 0) return std::string(message());
  return fmt::format("{} at offset {}", message(), offset);
}

// Yields nothing at the end of input, which makes at_break() false there: a loop waiting for a
// break must meet the end some other way.
std::optional<std::uint8_t> Reader::peek() const {
  if (at_end()) return std::nullopt;
  return input_[pos_];
}

void Reader::skip_break() {
  PEL_ASSERT(at_break());
  ++pos_;
}

Result<Head, ReadError> Reader::head() {
  if (at_end()) return unexpected(ReadError{Kind::EofValue, input_.size()});
  const std::uint8_t initial = input_[pos_];
  Head h;
  h.major = initial >> 5;
  h.info = initial & 0x1F;
  h.offset = pos_;
  // Judged from the initial byte alone, before any argument is read, so "f8 20" fails at offset 1.
  // 0xFF passes this test and is refused as a stray break below.
  const bool unassigned = (h.info >= 28 && h.info <= 30) ||
                          (h.info == 31 && (h.major <= 1 || h.major == 6)) ||
                          (h.major == 7 && (h.info < 20 || h.info == 24));
  if (unassigned) {
    ++pos_;
    return unexpected(ReadError{Kind::UnassignedType, pos_});
  }
  if (initial == 0xFF) {
    ++pos_;
    return unexpected(ReadError{Kind::UnexpectedCode, pos_});
  }
  if (h.info < 24 || h.info == 31) {
    // An indefinite length leaves the argument 0, so callers must ask indefinite() before using it
    // as a count.
    h.argument = h.info == 31 ? 0 : h.info;
    ++pos_;
    return h;
  }
  // Info 24, 25, 26 and 27 announce 1, 2, 4 and 8 bytes.
  const std::size_t nbytes = std::size_t{1} << (h.info - 24);
  // The subtraction cannot wrap, since at_end() was ruled out. A truncated argument counts all the
  // remaining input as consumed.
  if (input_.size() - pos_ - 1 < nbytes) {
    pos_ = input_.size();
    return unexpected(ReadError{Kind::EofValue, pos_});
  }
  // Big-endian: 03 E8 becomes 3 * 256 + 232 = 1000. pos_ still stands on the initial byte, hence
  // the start at 1.
  for (std::size_t i = 1; i <= nbytes; ++i) h.argument = (h.argument << 8) | input_[pos_ + i];
  pos_ += 1 + nbytes;
  return h;
}

Result<ByteView, ReadError> Reader::take(std::uint64_t length) {
  // Keeps the sum below from wrapping. With a 64-bit size_t and pos_ at 9, a length of 2^64 - 1 is
  // out of range, while 2^64 - 16 passes here and fails as the end of input.
  if (length > SIZE_MAX - pos_) return unexpected(ReadError{Kind::LengthOutOfRange, pos_});
  if (pos_ + length > input_.size()) {
    pos_ = input_.size();
    return unexpected(ReadError{Kind::EofValue, pos_});
  }
  const ByteView taken = input_.subspan(pos_, static_cast<std::size_t>(length));
  pos_ += taken.size();
  return taken;
}

Result<ByteView, ReadError> Reader::string_bytes(const Head& head, Bytes& joined) {
  PEL_ASSERT(head.major == 2 || head.major == 3);
  ByteView content;
  if (!head.indefinite()) {
    auto taken = take(head.argument);
    if (!taken) return unexpected(taken.error());
    content = *taken;
  } else {
    // `joined` may already hold a caller's bytes; the view must begin after them.
    const std::size_t start = joined.size();
    // At the end of input this stays true and head() reports the fault, so an unclosed string
    // cannot loop forever.
    while (!at_break()) {
      auto chunk = this->head();
      if (!chunk) return unexpected(chunk.error());
      // Only definite-length strings of the same major type are chunks.
      if (chunk->major != head.major || chunk->indefinite()) return unexpected(ReadError{Kind::UnexpectedCode, pos_});
      auto taken = take(chunk->argument);
      if (!taken) return unexpected(taken.error());
      joined.insert(joined.end(), taken->begin(), taken->end());
    }
    skip_break();
    // Taken only after the last insert, which may have moved the buffer. Growing `joined` later
    // can invalidate the view likewise.
    content = ByteView(joined).subspan(start);
  }
  // The chunks of a text string may split a character: the joined text must be UTF-8.
  if (head.major == 3 && !utf8::valid(as_text(content))) return unexpected(ReadError{Kind::InvalidUtf8, pos_});
  return content;
}

Result<std::string, ReadError> Reader::string_content(const Head& head) {
  Bytes joined;
  auto content = string_bytes(head, joined);
  if (!content) return unexpected(content.error());
  return std::string(as_text(*content));
}

Result<void, ReadError> Reader::enter() {
  // Depth 126 may rise to 127; at 127 the next level would be the 128th and is refused.
  if (depth_ + 1 >= kNestingBudget) return unexpected(ReadError{Kind::RecursionLimit, pos_});
  ++depth_;
  return {};
}

void Reader::leave() {
  PEL_ASSERT(depth_ > 0);
  --depth_;
}

Result<void, ReadError> Reader::charge(std::uint64_t bytes) {
  if (bytes > budget_) return unexpected(ReadError{Kind::MemoryLimit, pos_});
  // UINT64_MAX stands for no bound and must stay intact. A refused charge leaves the budget as it
  // was.
  if (budget_ != UINT64_MAX) budget_ -= bytes;
  return {};
}

Result<void, ReadError> Reader::finish() const {
  if (!at_end()) return unexpected(ReadError{Kind::TrailingData, pos_ + 1});
  return {};
}

Result<Value, ReadError> Reader::value() {
  auto h = head();
  if (!h) return unexpected(h.error());
  return value_after(*h);
}

Result<Value, ReadError> Reader::value_after(const Head& h) {
  using VK = Value::Kind;
  static constexpr VK kByMajor[] = {VK::Unsigned, VK::Negative, VK::Bytes, VK::Text, VK::Array, VK::Map, VK::Tag};
  // Major type 7 covers several kinds, so it starts as Null and the default case settles the kind.
  Value v(h.major < 7 ? kByMajor[h.major] : VK::Null, h.offset);
  v.indefinite_ = h.indefinite();
  switch (h.major) {
    case 0:
    case 1:
      v.argument_ = h.argument;
      break;
    case 2:
    case 3: {
      auto content = string_content(h);
      if (!content) return unexpected(content.error());
      v.data_ = std::move(*content);
      // Charges the capacity actually obtained plus the terminator: 101 bytes for a text whose
      // capacity is 100.
      if (auto charged = charge(v.data_.capacity() + 1); !charged) return unexpected(charged.error());
      break;
    }
    case 4:
    case 5:
    case 6: {
      // Taken before any content is read or charged, so a nesting fault points just past this
      // item's head.
      if (auto entered = enter(); !entered) return unexpected(entered.error());
      if (h.major == 6) {
        v.argument_ = h.argument;
        auto content = value();
        if (!content) return unexpected(content.error());
        if (auto charged = charge(sizeof(Value)); !charged) return unexpected(charged.error());
        v.items_.push_back(std::move(*content));
      } else {
        // A declared count is trusted for memory only as far as the input could hold it, and
        // only once the budget was charged for it.
        auto room = h.major == 4 ? room_for_all(v.items_, h) : room_for_all(v.entries_, h);
        if (!room) return unexpected(room.error());
        // A definite count may far exceed the input; value() then fails at its end. An indefinite
        // container leaves only through the break or a fault.
        for (std::uint64_t i = 0; h.indefinite() || i < h.argument; ++i) {
          if (h.indefinite()) {
            // Checked before value(), whose own fault would not name the container.
            if (at_end()) return unexpected(ReadError{h.major == 4 ? Kind::EofArray : Kind::EofMap, pos_});
            if (at_break()) {
              skip_break();
              break;
            }
          }
          auto first = value();
          if (!first) return unexpected(first.error());
          if (h.major == 4) {
            // Growth happens here, after it is charged, so push_back() finds room already made.
            // After room_for_all() this does nothing, because an element takes at least one byte.
            if (auto room = room_for_one_more(v.items_); !room) return unexpected(room.error());
            v.items_.push_back(std::move(*first));
            continue;
          }
          // No break check here: a key without a value, as in "bf 01 ff", makes head() refuse the
          // break.
          auto second = value();
          if (!second) return unexpected(second.error());
          if (auto room = room_for_one_more(v.entries_); !room) return unexpected(room.error());
          v.entries_.push_back(Value::Entry{std::move(*first), std::move(*second)});
        }
      }
      leave();
      break;
    }
    default:
      if (h.info == 20 || h.info == 21) {
        v.kind_ = VK::Bool;
        v.argument_ = h.info == 21;
      } else if (h.info == 22) {
        v.kind_ = VK::Null;
      } else if (h.info == 23) {
        v.kind_ = VK::Undefined;
      } else {
        // Only info 25 to 27 remain, since head() refused the others.
        v.kind_ = VK::Float;
        v.real_ = float_value(h);
      }
      break;
  }
  // By now pos_ is past the whole content, including the break of an indefinite item.
  v.end_ = pos_;
  return v;
}

Result<Value, ReadError> decode(ByteView input) {
  Reader reader(input);
  auto value = reader.value();
  if (!value) return value;
  if (auto done = reader.finish(); !done) return unexpected(done.error());
  return value;
}

}  // namespace platform::cbor
