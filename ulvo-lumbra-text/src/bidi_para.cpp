/*
 * Splits a text into paragraphs, each with a base level, and turns the levels of a line into the
 * order in which its pieces are shown. The constructor finds all the paragraphs at once;
 * next_range and next then hand them out through one shared cursor, so a paragraph read by either
 * is gone for both.
 */
#include "lumbra_text/bidi_para.hpp"

#include <algorithm>

#include "platform/support/result.hpp"
#include "unicode.hpp"

namespace lumbra_text::bidi_para {

namespace {

// ASCII without control characters other than tab, line feed and carriage return.
bool plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    auto b = static_cast<unsigned char>(ch);
    return b < 0x7F && (b >= 0x20 || b == '\t' || b == '\n' || b == '\r');
  });
}

}  // namespace

BidiParagraphs::BidiParagraphs(std::string_view text) : text_(text) {
  // Plain ASCII has no right-to-left characters, so its paragraphs get level 0 without the Unicode
  // library. The letter a, a line feed and the letter b give [0, 2) and [2, 3).
  if (plain_ascii(text)) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t lf = text.find('\n', start);
      if (lf == std::string_view::npos) {
        paragraphs_.push_back(Paragraph{start, text.size(), 0});
        break;
      }
      paragraphs_.push_back(Paragraph{start, lf + 1, 0});
      start = lf + 1;
    }
    return;
  }
  unicode::Unicode u;
  u.bidi(text, std::nullopt, paragraphs_, nullptr);
}

std::optional<BidiParagraphs::Next> BidiParagraphs::next_range() {
  if (cursor_ >= paragraphs_.size()) return std::nullopt;
  Paragraph p = paragraphs_[cursor_++];
  std::size_t text_end = p.end;
  if (text_end > p.start) {
    std::size_t last = unicode::prev_char_start(text_, text_end);
    std::size_t len = 0;
    char32_t c = unicode::next_char(text_, last, len);
    // For two letters and a line feed the paragraph ends at 3 but text_end is 2.
    if (last >= p.start && unicode::bidi_class(c) == U_BLOCK_SEPARATOR) text_end = last;
  }
  return Next{p, text_end};
}

std::optional<std::string_view> BidiParagraphs::next() {
  auto n = next_range();
  if (!n) return std::nullopt;
  return text_.substr(n->paragraph.start, n->text_end - n->paragraph.start);
}

void visual_order(std::span<const std::uint8_t> levels, std::vector<std::size_t>& order) {
  order.resize(levels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (levels.empty()) return;
  std::uint8_t highest = *std::max_element(levels.begin(), levels.end());
  std::uint8_t lowest = *std::min_element(levels.begin(), levels.end());
  if (highest > 126) ::platform::invariant_failed("Level error", __FILE__, __LINE__);
  std::uint8_t lowest_odd = static_cast<std::uint8_t>(lowest | 1);
  // From the highest level down to the lowest odd one, each run at or above the level is reversed.
  // Levels 0 1 2 2 give the order 0 1 3 2, then 0 2 3 1: the level 2 pair keeps its reading order
  // inside the reversed run.
  for (int level = highest; level >= lowest_odd; --level) {
    for (std::size_t i = 0; i < order.size();) {
      if (levels[order[i]] < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < order.size() && levels[order[j]] >= level) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
}

}  // namespace lumbra_text::bidi_para
