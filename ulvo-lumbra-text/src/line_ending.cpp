/*
 * Cuts text into lines without copying: each call of next gives the range of one line and its
 * ending, then moves the start past both.
 */
#include "lumbra_text/line_ending.hpp"

namespace lumbra_text::line_ending {

std::size_t len(LineEnding ending) {
  switch (ending) {
    case LineEnding::Lf:
    case LineEnding::Cr: return 1;
    case LineEnding::CrLf:
    case LineEnding::LfCr: return 2;
    case LineEnding::None: return 0;
  }
  return 0;
}

std::optional<LineIter::Line> LineIter::next() {
  std::string_view window = text_.substr(start_, end_ - start_);
  std::size_t at = window.find_first_of("\r\n");
  if (at == std::string_view::npos) {
    // Text that ends with a line ending gives no further empty line.
    if (start_ >= end_) return std::nullopt;
    Line line{start_, end_, LineEnding::None};
    start_ = end_;
    return line;
  }
  std::size_t p = start_ + at;
  Line line{start_, p, LineEnding::Lf};
  std::string_view rest = text_.substr(p, end_ - p);
  // Pairs are tried before single characters, so "\r\n" ends one line, not two. "a\n\r\nb" gives
  // "a" with LfCr, an empty line with Lf, then "b".
  if (rest.starts_with("\r\n")) line.ending = LineEnding::CrLf;
  else if (rest.starts_with("\n\r")) line.ending = LineEnding::LfCr;
  else line.ending = rest[0] == '\r' ? LineEnding::Cr : LineEnding::Lf;
  start_ = p + len(line.ending);
  return line;
}

}  // namespace lumbra_text::line_ending
