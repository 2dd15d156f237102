/*
 * Appends CBOR items byte by byte to one growing buffer, each call returning the object so that
 * calls chain. Most items go through `head` and `raw`; the fixed one-byte items are pushed
 * directly. The notation parser builds on the same class, collecting hex digits until a quoted
 * string or the end flushes them.
 */
#include "pelmoric/testing/raw_cbor.hpp"

#include <cstring>
#include <string>

#include "platform/cbor/writer.hpp"
#include "platform/support/hex.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::testing {

namespace {

platform::Bytes decode_hex(std::string_view digits) {
  auto bytes = platform::hex::decode(digits);
  PEL_ASSERT(bytes.has_value());
  return std::move(*bytes);
}

}  // namespace

// A forced width keeps only the low bytes of the argument: head(0, 0x1234, 1) writes 18 34.
RawCbor& RawCbor::head(std::uint8_t major, std::uint64_t argument, unsigned width) {
  PEL_ASSERT(major <= 7);
  if (width == 0) {
    platform::cbor::write_head(major, argument, out_);
    return *this;
  }
  PEL_ASSERT(width == 1 || width == 2 || width == 4 || width == 8);
  // Codes 24 to 27 announce 1, 2, 4 or 8 argument bytes. Major 0 with width 8 gives 0x1B, followed
  // by the argument with its highest byte first.
  const std::uint8_t info = width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27;
  out_.push_back(static_cast<std::uint8_t>(major << 5 | info));
  for (unsigned i = width; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
  return *this;
}

RawCbor& RawCbor::text(std::string_view text) {
  // The length counts bytes, not characters, as CBOR requires.
  head(3, text.size());
  return raw(platform::as_bytes(text));
}

RawCbor& RawCbor::bytes(platform::ByteView bytes) {
  head(2, bytes.size());
  return raw(bytes);
}

RawCbor& RawCbor::text_chunks(std::initializer_list<std::string_view> chunks) {
  // {"a", "b"} becomes 7F 61 61 61 62 FF.
  out_.push_back(0x7F);
  for (auto chunk : chunks) text(chunk);
  return end();
}

RawCbor& RawCbor::bytes_chunks(std::initializer_list<std::string_view> chunks) {
  out_.push_back(0x5F);
  for (auto chunk : chunks) bytes(chunk);
  return end();
}

RawCbor& RawCbor::begin_array() {
  out_.push_back(0x9F);
  return *this;
}

RawCbor& RawCbor::begin_map() {
  out_.push_back(0xBF);
  return *this;
}

RawCbor& RawCbor::end() {
  out_.push_back(0xFF);
  return *this;
}

RawCbor& RawCbor::boolean(bool flag) {
  out_.push_back(flag ? 0xF5 : 0xF4);
  return *this;
}

RawCbor& RawCbor::null() {
  out_.push_back(0xF6);
  return *this;
}

RawCbor& RawCbor::undefined() {
  out_.push_back(0xF7);
  return *this;
}

RawCbor& RawCbor::float64(double x) {
  std::uint64_t bits;
  // Copies the bit pattern; the shifts below then write it highest byte first on any host, so 1.5
  // becomes FB 3F F8 and six zero bytes.
  std::memcpy(&bits, &x, sizeof bits);
  out_.push_back(0xFB);
  for (unsigned i = 8; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return *this;
}

// `bytes` must not view this object's own buffer, since the insert may reallocate it.
RawCbor& RawCbor::raw(platform::ByteView bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

RawCbor& RawCbor::notation(std::string_view notation) {
  return raw(cbor_notation(notation));
}

platform::Bytes cbor_notation(std::string_view notation) {
  RawCbor out;
  std::string digits;
  for (std::size_t i = 0; i < notation.size();) {
    const char c = notation[i];
    if (c == ' ' || c == '\n') {
      ++i;
    } else if (c == '"' || c == '\'') {
      // Flushes the pending digits first, so that bytes keep their order around the string.
      out.raw(decode_hex(digits));
      digits.clear();
      // Searches for the same quote character, so a "text" may contain ' and a 'bytes' may contain
      // ". An unclosed string aborts.
      const auto close = notation.find(c, i + 1);
      PEL_ASSERT(close != std::string_view::npos);
      const auto content = notation.substr(i + 1, close - i - 1);
      if (c == '"') {
        out.text(content);
      } else {
        out.bytes(content);
      }
      i = close + 1;
    } else {
      // Anything else counts as a digit and is judged only when decoded. Blanks are dropped before
      // pairing, so "6 1" reads as 61.
      digits.push_back(c);
      ++i;
    }
  }
  out.raw(decode_hex(digits));
  return out.take();
}

}  // namespace pelmoric::testing
