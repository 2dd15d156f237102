/*
 * Trims, compares and splits text without copying it: the results are views into the caller's
 * buffer, which must outlive them. Only the trimming decodes UTF-8; comparing and splitting go
 * byte by byte. The prefix, suffix and substring tests all rest on `iequals`.
 */
#include "style/text.hpp"

#include <vector>

#include "platform/support/utf8.hpp"

namespace ulvo::style::text {

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Independent of the locale; the bytes of a multi-byte character pass unchanged.
char fold(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trim_start(std::string_view text) noexcept {
  while (!text.empty()) {
    char32_t c;
    const std::size_t n = platform::utf8::decode(text, 0, c);
    if (n == 0 || !is_white_space(c)) break;
    text.remove_prefix(n);
  }
  return text;
}

std::string_view trim(std::string_view text) noexcept {
  text = trim_start(text);
  while (!text.empty()) {
    // The loop below steps back over at most three continuation bytes to the start of the last
    // character: for U+00A0, stored as C2 A0, it moves from A0 to C2.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    const std::size_t n = platform::utf8::decode(text, start, c);
    // The character must end exactly where the text ends; otherwise `remove_suffix` would cut the
    // wrong bytes.
    if (n == 0 || start + n != text.size() || !is_white_space(c)) break;
    text.remove_suffix(n);
  }
  return text;
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool iends_with(std::string_view text, std::string_view suffix) noexcept {
  // The size test has to come first, as the subtraction would wrap for a longer suffix.
  return text.size() >= suffix.size() && iequals(text.substr(text.size() - suffix.size()), suffix);
}

// An empty needle is found in any text, even an empty one.
bool icontains(std::string_view text, std::string_view needle) noexcept {
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (iequals(text.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

std::vector<std::string_view> split_every(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  // The rest is added even when empty, so `a,` gives `a` and an empty piece.
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string_view> split_ascii_ws(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_ws(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_ws(text[i])) ++i;
    // Whitespace at the end leaves `i` equal to `start`, and no empty token is added.
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

}  // namespace ulvo::style::text
