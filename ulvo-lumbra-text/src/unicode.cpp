#include "unicode.hpp"

#include <unicode/uscript.h>

#include <algorithm>
#include <climits>

#include "platform/support/result.hpp"

namespace lumbra_text::unicode {

std::size_t prev_char_start(std::string_view text, std::size_t i) {
  // A valid sequence is at most four bytes long; anything else is one byte.
  for (std::size_t back = std::min<std::size_t>(i, 4); back > 1; --back) {
    std::size_t len = 0;
    next_char(text, i - back, len);
    if (len == back) return i - back;
  }
  return i - 1;
}

std::int32_t script(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &err);
  return U_SUCCESS(err) ? s : USCRIPT_UNKNOWN;
}

bool Utf16::assign(std::string_view text) {
  units.clear();
  offsets.clear();
  if (text.size() >= static_cast<std::size_t>(INT32_MAX) / 2) return false;
  units.reserve(text.size());
  offsets.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    char32_t c = next_char(text, i, len);
    auto at = static_cast<std::uint32_t>(i);
    if (c <= 0xFFFF) {
      units.push_back(static_cast<UChar>(c));
      offsets.push_back(at);
    } else {
      units.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
      units.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
      offsets.push_back(at);
      offsets.push_back(at);
    }
    i += len;
  }
  offsets.push_back(static_cast<std::uint32_t>(text.size()));
  return true;
}

Unicode::Unicode() = default;

UBreakIterator* Unicode::iterator(UBreakIterator*& slot, UBreakIteratorType type) {
  if (!slot) {
    UErrorCode err = U_ZERO_ERROR;
    slot = ubrk_open(type, "en", nullptr, 0, &err);
    PEL_ASSERT(U_SUCCESS(err) && slot);
  }
  return slot;
}

Unicode::~Unicode() {
  if (bidi_) ubidi_close(bidi_);
  if (line_) ubrk_close(line_);
  if (chars_) ubrk_close(chars_);
}

void reset_whitespace_levels(std::string_view text, std::size_t start, std::size_t end, std::uint8_t level,
                             std::vector<std::uint8_t>& levels) {
  std::optional<std::size_t> reset_from = start;
  std::optional<std::size_t> reset_to;
  for (std::size_t i = start; i < end;) {
    std::size_t len = 0;
    char32_t c = next_char(text, i, len);
    switch (bidi_class(c)) {
      // Removed by rule X9: they neither end nor start a sequence.
      case U_RIGHT_TO_LEFT_EMBEDDING:
      case U_LEFT_TO_RIGHT_EMBEDDING:
      case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_LEFT_TO_RIGHT_OVERRIDE:
      case U_POP_DIRECTIONAL_FORMAT:
      case U_BOUNDARY_NEUTRAL:
        break;
      case U_BLOCK_SEPARATOR:
      case U_SEGMENT_SEPARATOR:
        reset_to = i + len;
        if (!reset_from) reset_from = i;
        break;
      case U_WHITE_SPACE_NEUTRAL:
      case U_FIRST_STRONG_ISOLATE:
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_POP_DIRECTIONAL_ISOLATE:
        if (!reset_from) reset_from = i;
        break;
      default:
        reset_from.reset();
        break;
    }
    if (reset_from && reset_to) {
      std::fill(levels.begin() + static_cast<std::ptrdiff_t>(*reset_from),
                levels.begin() + static_cast<std::ptrdiff_t>(*reset_to), level);
      reset_from.reset();
      reset_to.reset();
    }
    i += len;
  }
  if (reset_from)
    std::fill(levels.begin() + static_cast<std::ptrdiff_t>(*reset_from), levels.begin() + static_cast<std::ptrdiff_t>(end),
              level);
}

void Unicode::bidi(std::string_view text, std::optional<std::uint8_t> paragraph_level,
                   std::vector<bidi_para::Paragraph>& paragraphs, std::vector<std::uint8_t>* levels) {
  paragraphs.clear();
  if (levels) levels->assign(text.size(), paragraph_level.value_or(0));
  if (text.empty()) return;
  // ASCII holds no right-to-left or explicit characters: a left-to-right paragraph of it is one
  // paragraph at level 0 throughout, unless a paragraph separator cuts it.
  if (paragraph_level.value_or(0) == 0 &&
      std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x80 && b != '\n' && b != '\r' && (b < 0x1C || b > 0x1E);
      })) {
    paragraphs.push_back(bidi_para::Paragraph{0, text.size(), 0});
    return;
  }
  if (!bidi_) bidi_ = ubidi_open();
  PEL_ASSERT(bidi_);
  UErrorCode err = U_ZERO_ERROR;
  if (bidi_text_.assign(text)) {
    UBiDiLevel para = paragraph_level ? *paragraph_level : UBIDI_DEFAULT_LTR;
    ubidi_setPara(bidi_, bidi_text_.units.data(), static_cast<int32_t>(bidi_text_.units.size()), para, nullptr,
                  &err);
  } else {
    err = U_BUFFER_OVERFLOW_ERROR;
  }
  if (U_FAILURE(err)) {
    // Text ICU cannot take is one left-to-right paragraph.
    paragraphs.push_back(bidi_para::Paragraph{0, text.size(), paragraph_level.value_or(0)});
    return;
  }
  const auto& offsets = bidi_text_.offsets;
  int32_t count = ubidi_countParagraphs(bidi_);
  for (int32_t p = 0; p < count; ++p) {
    int32_t start = 0, limit = 0;
    UBiDiLevel level = 0;
    ubidi_getParagraphByIndex(bidi_, p, &start, &limit, &level, &err);
    if (U_FAILURE(err)) break;
    paragraphs.push_back(bidi_para::Paragraph{offsets[start], offsets[limit], level});
  }
  if (!levels) return;
  const UBiDiLevel* unit_levels = ubidi_getLevels(bidi_, &err);
  if (U_FAILURE(err) || !unit_levels) return;
  std::size_t n = bidi_text_.units.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t from = offsets[k], to = offsets[k + 1];
    if (to > from) std::fill(levels->begin() + static_cast<std::ptrdiff_t>(from),
                             levels->begin() + static_cast<std::ptrdiff_t>(to), unit_levels[k]);
  }
  for (const auto& para : paragraphs) reset_whitespace_levels(text, para.start, para.end, para.level, *levels);
}

void Unicode::boundaries(UBreakIterator* it, Utf16& buffer, std::string_view text, std::vector<std::size_t>& out) {
  out.clear();
  if (text.empty()) return;
  UErrorCode err = U_ZERO_ERROR;
  if (buffer.assign(text)) ubrk_setText(it, buffer.units.data(), static_cast<int32_t>(buffer.units.size()), &err);
  else err = U_BUFFER_OVERFLOW_ERROR;
  if (U_FAILURE(err)) {
    out.push_back(text.size());
    return;
  }
  ubrk_first(it);
  for (int32_t p = ubrk_next(it); p != UBRK_DONE; p = ubrk_next(it)) {
    std::size_t at = buffer.offsets[static_cast<std::size_t>(p)];
    if (at > 0 && (out.empty() || at > out.back())) out.push_back(at);
  }
  if (out.empty() || out.back() != text.size()) out.push_back(text.size());
}

void Unicode::trim(std::size_t units) {
  if (bidi_text_.units.capacity() > units) {
    if (bidi_) ubidi_close(bidi_);
    bidi_ = nullptr;
    bidi_text_ = Utf16{};
  }
  const auto drop = [&](UBreakIterator*& it, Utf16& text) {
    if (text.units.capacity() <= units) return;
    if (it) ubrk_close(it);
    it = nullptr;
    text = Utf16{};
  };
  drop(line_, line_text_);
  drop(chars_, char_text_);
}

std::size_t Unicode::storage_bytes() const {
  std::size_t n = 0;
  for (const Utf16* t : {&bidi_text_, &line_text_, &char_text_})
    n += t->units.capacity() * sizeof(UChar) + t->offsets.capacity() * sizeof(std::uint32_t);
  return n;
}

namespace {

bool is_ascii_alnum(unsigned char b) { return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z'); }

// The opportunities of a text of ASCII letters, digits, spaces, full stops and commas, without
// asking ICU: there the only opportunity is after a run of spaces, before the letter or digit
// that follows it (rule LB18; letters and digits hold together by LB23 and LB28, a stop or comma
// holds to what is before it by LB13 and to a letter after it by LB29). False, and nothing
// found, for any other text, and for a stop or comma after a space or before a digit (LB13 over
// spaces and the numbers of LB25), which ICU judges.
bool plain_ascii_line_breaks(std::string_view text, std::vector<std::size_t>& out) {
  out.clear();
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (b == ' ') {
      if (next == ',' || next == '.') return false;
      if (next != 0 && next != ' ') out.push_back(i + 1);
    } else if (b == ',' || b == '.') {
      if (next >= '0' && next <= '9') return false;
    } else if (!is_ascii_alnum(b)) {
      return false;
    }
  }
  out.push_back(n);
  return true;
}

}  // namespace

void Unicode::line_breaks(std::string_view text, std::vector<std::size_t>& out) {
  if (!text.empty() && plain_ascii_line_breaks(text, out)) return;
  boundaries(iterator(line_, UBRK_LINE), line_text_, text, out);
}

void Unicode::graphemes(std::string_view text, std::vector<std::size_t>& out) {
  boundaries(iterator(chars_, UBRK_CHARACTER), char_text_, text, out);
}

}  // namespace lumbra_text::unicode
