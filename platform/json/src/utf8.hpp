#pragma once
// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <string>

namespace platform::json::detail {

// The length of the sequence whose lead byte (0x80 or above) stands at `p`: 2 to 4 when it is
// well formed, 0 when it is not, -1 when the text ends inside a sequence that was well formed so far.
inline int utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned lead = p[0];
  unsigned lo = 0x80, hi = 0xBF;
  int length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;       // shorter forms are overlong
    else if (lead == 0xED) hi = 0x9F;  // D800..DFFF are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    else if (lead == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  for (int k = 1; k < length; ++k) {
    if (p + k == end) return -1;
    unsigned byte = p[k];
    if (byte < lo || byte > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
  }
  return length;
}

}  // namespace platform::json::detail
