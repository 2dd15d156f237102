#include "ulvo/style/parse/split.hpp"

namespace ulvo::style::parse {

std::vector<Piece> split_top_level(std::string_view text, char separator) {
  std::vector<Piece> pieces;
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
