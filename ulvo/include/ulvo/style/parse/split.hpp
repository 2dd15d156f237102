#pragma once
// Splitting helpers shared by the CSS front end: selector lists, `:not()` arguments and the comma
// lists of property values.
#include <cstddef>
#include <string_view>
#include <vector>

namespace ulvo::style::parse {

// One piece of a split text: its byte offset in the text and the bytes themselves (borrowed).
struct Piece {
  std::size_t offset = 0;
  std::string_view text;

  friend bool operator==(const Piece&, const Piece&) = default;
};

// Splits at every `separator` byte that lies outside quotes and at a bracket depth of 0 or below.
// A single or double quote opens a string that runs to the next identical quote (no escapes);
// "(" and "[" raise the depth, ")" and "]" lower it (it may go negative; braces are not counted).
// The piece after the last separator is always returned: an empty text gives one empty piece and
// a trailing separator a final empty one. A quote left open runs to the end of the text.
std::vector<Piece> split_top_level(std::string_view text, char separator);

}  // namespace ulvo::style::parse
