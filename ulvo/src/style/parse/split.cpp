#include "ulvo/style/parse/split.hpp"

#include <algorithm>

namespace ulvo::style::parse {

std::vector<Piece> split_top_level(std::string_view text, char separator) {
  std::vector<Piece> pieces;
  // Every separator at most ends one piece: one count spares the vector its regrowth on long blocks.
  pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)) + 1);
  std::ptrdiff_t depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == separator && depth <= 0) {
      pieces.push_back({start, text.substr(start, i - start)});
      start = i + 1;
    }
  }
  pieces.push_back({start, text.substr(start)});
  return pieces;
}

}  // namespace ulvo::style::parse
