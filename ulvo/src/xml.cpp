#include "ulvo/xml.hpp"

#include <cstdint>

namespace ulvo::xml {

namespace {

// Reads one UTF-8 scalar value at `at` and advances it; false for malformed or overlong
// sequences, surrogates and values above U+10FFFF.
bool next_scalar(std::string_view text, std::size_t& at, char32_t& out) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t extra;
  char32_t least;
  if (lead < 0x80) {
    out = lead;
    at += 1;
    return true;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, least = 0x80, out = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, least = 0x800, out = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, least = 0x10000, out = lead & 0x07;
  } else {
    return false;
  }
  if (text.size() - at <= extra) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0) != 0x80) return false;
    out = (out << 6) | (b & 0x3F);
  }
  if (out < least || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return false;
  at += extra + 1;
  return true;
}

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

bool is_name_start(char32_t c) {
  return c == ':' || c == '_' || in(c, 'A', 'Z') || in(c, 'a', 'z') || in(c, 0xC0, 0xD6) || in(c, 0xD8, 0xF6) ||
         in(c, 0xF8, 0x2FF) || in(c, 0x370, 0x37D) || in(c, 0x37F, 0x1FFF) || in(c, 0x200C, 0x200D) ||
         in(c, 0x2070, 0x218F) || in(c, 0x2C00, 0x2FEF) || in(c, 0x3001, 0xD7FF) || in(c, 0xF900, 0xFDCF) ||
         in(c, 0xFDF0, 0xFFFD) || in(c, 0x10000, 0xEFFFF);
}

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
    if (!next_scalar(text, at, c)) return false;
    if (first ? !is_name_start(c) : !is_name_char(c)) return false;
    first = false;
  }
  return true;
}

}  // namespace ulvo::xml
