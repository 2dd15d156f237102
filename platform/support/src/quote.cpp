/*
 * Rewrites text for messages and terminals so that invisible or controlling characters show as
 * escapes. Both functions step through the text with utf8::decode, escape a byte that does not
 * decode, and copy printable characters unchanged. quoted also adds the quotes and escapes
 * backslashes, which terminal_safe leaves alone, so the latter's result cannot be turned back into
 * the input.
 */
#include "platform/support/quote.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "platform/support/utf8.hpp"

namespace platform {

namespace {

// Characters that are not shown as themselves: C0 and C1 controls, DEL, and the invisible
// format characters that could disguise a name (bidi overrides, zero-width marks, BOM).
bool unprintable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return true;
  // The soft hyphen, usually invisible.
  if (cp == 0xAD) return true;
  if (cp >= 0x200B && cp <= 0x200F) return true;
  if (cp >= 0x2028 && cp <= 0x202E) return true;
  if (cp >= 0x2060 && cp <= 0x206F) return true;
  if (cp == 0xFEFF) return true;
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return true;
  return false;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = utf8::decode(text, i, cp);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      // Only one byte is skipped, so a sequence broken off after E2 82 comes out as \xe2\x82.
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (unprintable(cp)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = utf8::decode(text, i, cp);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // A carriage return is escaped too, since it would let later text overwrite the line.
    if (cp != '\n' && cp != '\t' && unprintable(cp)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace platform
