/*
 * Trims, lowercases and samples CSS source text byte by byte, without using the locale.
 */
#include "css/syntax.hpp"

#include "platform/support/utf8.hpp"

namespace ulvo::css::syntax {

std::string_view trim_ascii_ws(std::string_view text) noexcept {
  while (!text.empty() && is_ascii_ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_ws(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string char_at(std::string_view text, std::size_t offset) {
  // Past the end gives an empty string, unlike undecodable bytes.
  if (offset >= text.size()) return {};
  char32_t scalar;
  const std::size_t length = platform::utf8::decode(text, offset, scalar);
  if (length == 0) return "\xEF\xBF\xBD";
  return std::string(text.substr(offset, length));
}

}  // namespace ulvo::css::syntax
