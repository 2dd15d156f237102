#pragma once
// The text shown under `text-transform`, with the way back from shown offsets to source offsets.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ulvo/style/values.hpp"

namespace ulvo::style::visual {

struct Transformed {
  std::string text;  // the shown text
  // (source byte offset, shown byte offset) at the start of every source character, then
  // (source length, shown length); both rise.
  std::vector<std::pair<std::size_t, std::size_t>> map;
};

// Uppercase and lowercase use the full Unicode case mappings of each character alone (ß gives
// SS, a capital sigma always σ); capitalize uppercases an alphabetic character whose previous
// character (for the first, `previous`) is none, or neither alphanumeric nor an apostrophe.
// Bytes that are not UTF-8 pass unchanged, one character each.
Transformed apply(TextTransform transform, std::string_view text, std::optional<char32_t> previous);

}  // namespace ulvo::style::visual
