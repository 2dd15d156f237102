/*
 * Prepares text for layout: Pre and PreWrap keep it as it is, other modes trim it and join its
 * words with single spaces, so " a \n b " becomes "a b". Text with nothing left gives nullopt,
 * never an empty string.
 */
#include "ulvo/text/whitespace.hpp"

namespace ulvo::text {

std::optional<std::string> process_whitespace(std::string_view text, style::WhiteSpace white_space) {
  if (white_space == style::WhiteSpace::Pre || white_space == style::WhiteSpace::PreWrap) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }
  std::string out;
  std::size_t i = 0;
  auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !blank(text[i])) ++i;
    if (i > start) {
      if (!out.empty()) out.push_back(' ');
      out.append(text.substr(start, i - start));
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace ulvo::text
