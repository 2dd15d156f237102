#include "css/syntax.hpp"

namespace ulvo::css::syntax {

std::string_view trim_ascii_ws(std::string_view text) noexcept {
  while (!text.empty() && is_ascii_ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_ws(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string char_at(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return {};
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return std::string(1, static_cast<char>(lead));
  std::size_t length = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000;
  }
  if (length == 0 || offset + length > text.size()) return "\xEF\xBF\xBD";
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[offset + i]);
    if ((c & 0xC0) != 0x80) return "\xEF\xBF\xBD";
    value = value << 6 | (c & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return "\xEF\xBF\xBD";
  return std::string(text.substr(offset, length));
}

}  // namespace ulvo::css::syntax
