/*
 * Changes the case of text one character at a time and records which source offset belongs to
 * which output offset. `apply` decodes the UTF-8 and sends characters that need mapping to
 * `append_mapped`, which handles ASCII itself and leaves the rest to ICU. It carries the previous
 * character along to find the word starts for capitalising.
 */
#include "ulvo/style/text_transform.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "platform/support/utf8.hpp"

namespace ulvo::style::visual {

namespace {

// The full case mapping of one character alone, appended as UTF-8 (root locale, no context).
void append_mapped(std::string& out, char32_t c, bool upper) {
  if (c < 0x80) {
    char b = static_cast<char>(c);
    if (upper && b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (!upper && b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    out += b;
    return;
  }
  // Two UTF-16 units hold any code point, which matters because the append macro checks no bounds.
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  UChar mapped[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = upper ? u_strToUpper(mapped, 16, source, source_length, "", &status)
                          : u_strToLower(mapped, 16, source, source_length, "", &status);
  // If the mapping fails or does not fit, the character is kept as it was.
  if (U_FAILURE(status) || n > 16) {
    platform::utf8::append(out, c);
    return;
  }
  // One character may become several: `ß` in upper case gives `SS`.
  for (int32_t i = 0; i < n;) {
    UChar32 m;
    U16_NEXT(mapped, i, n, m);
    platform::utf8::append(out, static_cast<char32_t>(m));
  }
}

bool alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

// Numbers count as part of a word, so `2nd` is not capitalised to `2Nd`.
bool alphanumeric(char32_t c) {
  if (alphabetic(c)) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

Transformed apply(TextTransform transform, std::string_view text, std::optional<char32_t> previous) {
  Transformed out;
  out.text.reserve(text.size());
  out.map.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    // Recorded before the output grows, so the pair marks where both sides start. Upper-casing
    // `ıa` gives (0, 0), (2, 1) and the closing (3, 2), as `ı` takes two bytes and `I` one.
    out.map.emplace_back(i, out.text.size());
    char32_t c = 0;
    const std::size_t n = platform::utf8::decode(text, i, c);
    if (n == 0) {
      // Not UTF-8: the byte passes as it is and counts as no letter.
      out.text += text[i];
      previous = U'\uFFFD';
      ++i;
      continue;
    }
    switch (transform) {
      case TextTransform::None:
        out.text.append(text.substr(i, n));
        break;
      case TextTransform::Uppercase:
        append_mapped(out.text, c, true);
        break;
      case TextTransform::Lowercase:
        append_mapped(out.text, c, false);
        break;
      case TextTransform::Capitalize: {
        // Without a previous character the text begins a word. The apostrophe continues one, so
        // `don't` becomes `Don't` and not `Don'T`.
        const bool word_start = !previous || !(alphanumeric(*previous) || *previous == U'\'');
        if (word_start && alphabetic(c)) {
          append_mapped(out.text, c, true);
        } else {
          out.text.append(text.substr(i, n));
        }
        break;
      }
    }
    previous = c;
    i += n;
  }
  out.map.emplace_back(text.size(), out.text.size());
  return out;
}

}  // namespace ulvo::style::visual
