#pragma once
// The Unicode algorithms the text package takes from ICU: bidirectional levels (UAX #9), line
// break opportunities (UAX #14), extended grapheme clusters (UAX #29), scripts and character
// properties. ICU counts in UTF-16 units; everything here is in UTF-8 byte offsets. A byte that
// starts no valid UTF-8 sequence counts as one U+FFFD character of one byte.
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lumbra_text/bidi_para.hpp"
#include "platform/support/utf8.hpp"

namespace lumbra_text::unicode {

// The character at byte i and its length in bytes.
inline char32_t next_char(std::string_view text, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  char32_t c = 0;
  len = platform::utf8::decode(text, i, c);
  if (len == 0) {
    len = 1;
    return 0xFFFD;
  }
  return c;
}

// The start of the character that ends at byte i (i > 0).
std::size_t prev_char_start(std::string_view text, std::size_t i);

// The bidirectional class as it is before any rule runs.
inline UCharDirection bidi_class(char32_t c) { return u_charDirection(static_cast<UChar32>(c)); }
inline bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
std::int32_t script(char32_t c);

// UTF-16 form of UTF-8 text, with the byte offset of the character of every unit.
struct Utf16 {
  std::vector<UChar> units;
  std::vector<std::uint32_t> offsets;  // one per unit, plus the text's length at the end
  // False (and nothing converted) for a text too long for ICU's 32-bit counts.
  bool assign(std::string_view text);
};

// The Unicode objects of one shaping scratch, each opened on first use.
class Unicode {
 public:
  Unicode();
  ~Unicode();
  Unicode(const Unicode&) = delete;
  Unicode& operator=(const Unicode&) = delete;

  // UAX #9 over the text: its paragraphs and the level of every byte after the reset of
  // separators and trailing whitespace to the paragraph level (rule L1, as shaping applies it:
  // over the paragraph's whole text, not per visual line). Without a paragraph level, each
  // paragraph takes it from its first strong character (rules P2 and P3), left to right when it
  // has none.
  void bidi(std::string_view text, std::optional<std::uint8_t> paragraph_level,
            std::vector<bidi_para::Paragraph>& paragraphs, std::vector<std::uint8_t>* levels);

  // Line break opportunities (UAX #14) inside the text and at its end, in increasing order.
  void line_breaks(std::string_view text, std::vector<std::size_t>& out);
  // Extended grapheme cluster boundaries (UAX #29) inside the text and at its end.
  void graphemes(std::string_view text, std::vector<std::size_t>& out);
  // Closes the objects whose text had more than `units` code units and frees their text, so a
  // long paragraph's storage (and the bidi object's own) is not kept; they open again on use.
  void trim(std::size_t units);
  // The bytes its UTF-16 copies hold.
  std::size_t storage_bytes() const;

 private:
  UBreakIterator* iterator(UBreakIterator*& slot, UBreakIteratorType type);
  void boundaries(UBreakIterator* it, Utf16& buffer, std::string_view text, std::vector<std::size_t>& out);

  UBiDi* bidi_ = nullptr;
  UBreakIterator* line_ = nullptr;
  UBreakIterator* chars_ = nullptr;
  Utf16 bidi_text_, line_text_, char_text_;
};

// Rule L1 over the bytes [start, end) of one paragraph: separators, the whitespace and isolate
// formatting characters before them, and the trailing run of those, go to the paragraph level.
void reset_whitespace_levels(std::string_view text, std::size_t start, std::size_t end, std::uint8_t level,
                             std::vector<std::uint8_t>& levels);

}  // namespace lumbra_text::unicode
