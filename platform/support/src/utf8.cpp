/*
 * Decodes and checks UTF-8, strictly or with replacement. decode rejects a bad sequence with 0,
 * and valid stops at the first such result. decode_lossy finds how long the bad part is, so that
 * lossy can put one U+FFFD for it and go on after it.
 */
#include "platform/support/utf8.hpp"

#include <algorithm>

namespace platform::utf8 {

// `i` must be below the size. When 0 is returned, cp may hold a partial value. E2 82 AC builds up
// as 0x2, 0x82, 0x20AC.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Runs of ASCII need no decoding.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = decode(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::size_t decode_lossy(std::string_view bytes, std::size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(bytes[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t need = 0;
  // The range allowed for the second byte. Narrowing it rules out overlong forms after E0 and F0,
  // surrogates after ED and values above U+10FFFF after F4, before the sequence is taken as whole.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    cp = 0xFFFD;
    return 1;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    unsigned char first = k == 0 ? lo : 0x80, last = k == 0 ? hi : 0xBF;
    if (j >= bytes.size() || static_cast<unsigned char>(bytes[j]) < first ||
        static_cast<unsigned char>(bytes[j]) > last) {
      cp = 0xFFFD;
      // The byte that broke the sequence is not counted: for E2 82 41 this returns 2, and 41 is
      // decoded next as "A".
      return j - i;
    }
  }
  // The ranges above admit only valid sequences, so this cannot return 0.
  decode(bytes, i, cp);
  return j - i;
}

std::string lossy(std::string_view bytes, std::size_t max_chars) {
  std::string out;
  // A first estimate only: U+FFFD takes three bytes, so the output can outgrow the input.
  out.reserve(std::min(bytes.size(), max_chars));
  std::size_t chars = 0;
  for (std::size_t i = 0; i < bytes.size() && chars < max_chars; ++chars) {
    char32_t cp;
    const std::size_t len = decode_lossy(bytes, i, cp);
    append(out, cp);  // a valid sequence encodes back to its own bytes
    i += len;
  }
  return out;
}

}  // namespace platform::utf8
