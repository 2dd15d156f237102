#pragma once
// CBOR written exactly as a test asks, canonical or not: wide heads, indefinite lengths, tags,
// floats, chunked strings, stray breaks. Nothing is checked; containers are heads only, so a
// test writes their contents (or fewer or more of them) itself.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/support/bytes.hpp"

namespace pelmoric::testing {

class RawCbor {
 public:
  // A head of major type 0 to 7; `width` 0 is the shortest form, 1, 2, 4 or 8 forces that many
  // argument bytes.
  RawCbor& head(std::uint8_t major, std::uint64_t argument, unsigned width = 0);

  RawCbor& uint(std::uint64_t n, unsigned width = 0) { return head(0, n, width); }
  RawCbor& negative(std::uint64_t n) { return head(1, n); }  // the value -1 - n
  RawCbor& text(std::string_view text);
  RawCbor& bytes(platform::ByteView bytes);
  RawCbor& bytes(std::string_view bytes) { return this->bytes(platform::as_bytes(bytes)); }
  // Indefinite-length strings of definite chunks, break included.
  RawCbor& text_chunks(std::initializer_list<std::string_view> chunks);
  RawCbor& bytes_chunks(std::initializer_list<std::string_view> chunks);
  RawCbor& array(std::uint64_t count, unsigned width = 0) { return head(4, count, width); }
  RawCbor& map(std::uint64_t count, unsigned width = 0) { return head(5, count, width); }
  RawCbor& begin_array();  // indefinite length
  RawCbor& begin_map();
  RawCbor& end();  // the break byte
  RawCbor& tag(std::uint64_t number) { return head(6, number); }
  RawCbor& boolean(bool flag);
  RawCbor& null();
  RawCbor& undefined();
  RawCbor& float64(double x);
  RawCbor& raw(platform::ByteView bytes);
  // Appends the bytes of cbor_notation(notation).
  RawCbor& notation(std::string_view notation);

  const platform::Bytes& out() const { return out_; }
  platform::Bytes take() { return std::move(out_); }

 private:
  platform::Bytes out_;
};

// Bytes from a compact notation for test tables: pairs of hexadecimal digits, "text" for a text
// string item and 'bytes' for a byte string item (each with its shortest head; no escapes inside).
// Blanks separate nothing and are ignored. Misuse aborts.
platform::Bytes cbor_notation(std::string_view notation);

}  // namespace pelmoric::testing
