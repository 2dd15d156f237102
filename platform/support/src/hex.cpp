/*
 * Turns bytes into lower-case hex text and back, high four bits first. decode takes letters of
 * either case, while is_lower_hex accepts only the form that encode writes.
 */
#include "platform/support/hex.hpp"

namespace platform::hex {

namespace {
constexpr char kDigits[] = "0123456789abcdef";

int value_of(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string encode(ByteView bytes) {
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

bool is_lower_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// An odd length or a character that is no hex digit gives nullopt; empty text gives empty bytes.
std::optional<Bytes> decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = value_of(text[2 * i]);
    int lo = value_of(text[2 * i + 1]);
    // Checked before the digits are joined, since value_of returns -1 for other characters. "af"
    // gives 10 << 4 | 15, which is 175.
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace platform::hex
