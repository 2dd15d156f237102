/*
 * Checks that a string is a well-formed XML name by decoding it one code point at a time and
 * testing each against the character ranges, with a stricter set for the first.
 */
#include "ulvo/xml.hpp"

#include <cstdint>

#include "platform/support/utf8.hpp"

namespace ulvo::xml {

namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

bool is_name_start(char32_t c) {
  return c == ':' || c == '_' || in(c, 'A', 'Z') || in(c, 'a', 'z') || in(c, 0xC0, 0xD6) || in(c, 0xD8, 0xF6) ||
         in(c, 0xF8, 0x2FF) || in(c, 0x370, 0x37D) || in(c, 0x37F, 0x1FFF) || in(c, 0x200C, 0x200D) ||
         in(c, 0x2070, 0x218F) || in(c, 0x2C00, 0x2FEF) || in(c, 0x3001, 0xD7FF) || in(c, 0xF900, 0xFDCF) ||
         in(c, 0xFDF0, 0xFFFD) || in(c, 0x10000, 0xEFFFF);
}

// Digits, '-' and '.' are allowed only after the first character: "a1" is a name, "1a" is not.
bool is_name_char(char32_t c) {
  return is_name_start(c) || c == '-' || c == '.' || in(c, '0', '9') || c == 0xB7 || in(c, 0x300, 0x36F) ||
         in(c, 0x203F, 0x2040);
}

}  // namespace

bool is_xml_name(std::string_view text) noexcept {
  if (text.empty()) return false;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    char32_t c;
    const std::size_t length = platform::utf8::decode(text, at, c);
    // A zero length means the bytes do not decode; stopping here also keeps the loop from standing
    // still.
    if (length == 0) return false;
    at += length;
    if (first ? !is_name_start(c) : !is_name_char(c)) return false;
    first = false;
  }
  return true;
}

}  // namespace ulvo::xml
