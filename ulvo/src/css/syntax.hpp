#pragma once
// Byte-level helpers of the CSS front end.
#include <string>
#include <string_view>

namespace ulvo::css::syntax {

// Tab, line feed, form feed, carriage return and space.
constexpr bool is_ascii_ws(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trim_ascii_ws(std::string_view text) noexcept;
std::string lower_ascii(std::string_view text);

// The UTF-8 character at `offset`, for messages; U+FFFD when the bytes there are not one.
std::string char_at(std::string_view text, std::size_t offset);

}  // namespace ulvo::css::syntax
