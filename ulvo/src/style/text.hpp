#pragma once
// Byte and character helpers of the declaration parser.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "css/syntax.hpp"
#include "platform/support/result.hpp"

namespace ulvo::style {

// A refusal with its message.
inline platform::unexpected<std::string> fail(std::string message) { return platform::unexpected(std::move(message)); }

}  // namespace ulvo::style

namespace ulvo::style::text {

using css::syntax::is_ascii_ws;
using css::syntax::lower_ascii;
using css::syntax::trim_ascii_ws;

// Unicode White_Space.
bool is_white_space(char32_t c) noexcept;
// Removes Unicode White_Space characters from both ends; bytes that are not valid UTF-8 stay.
std::string_view trim(std::string_view text) noexcept;
std::string_view trim_start(std::string_view text) noexcept;

// Equal under ASCII case folding (A-Z to a-z); other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) noexcept;
bool istarts_with(std::string_view text, std::string_view prefix) noexcept;
bool iends_with(std::string_view text, std::string_view suffix) noexcept;
// Whether `needle` (lower case) occurs in `text` under ASCII case folding.
bool icontains(std::string_view text, std::string_view needle) noexcept;

constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The offset of the first byte outside parentheses (`(` opens, `)` closes) for which `stop`
// holds, or the text's length.
template <class Stop>
std::size_t find_top_level(std::string_view text, Stop stop) {
  std::ptrdiff_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && stop(c)) {
      return i;
    }
  }
  return text.size();
}

// The pieces between every `separator` byte (an empty text gives one empty piece).
std::vector<std::string_view> split_every(std::string_view text, char separator);

// The whitespace-separated tokens (ASCII space, tab, line feed, form feed, carriage return).
std::vector<std::string_view> split_ascii_ws(std::string_view text);

}  // namespace ulvo::style::text
