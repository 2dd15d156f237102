#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

// Decodes the UTF-8 sequence that starts at `text[i]`: its length (1 to 4) with the code point in
// `cp`, or 0 when the bytes there are not UTF-8 of RFC 3629 (overlong forms, surrogates, code
// points above U+10FFFF, stray continuation bytes, a sequence cut short).
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp);

// True when the whole text is valid UTF-8.
bool valid(std::string_view text);

// The text with each maximal invalid subsequence (the longest start of a well-formed sequence,
// or else one byte) replaced by U+FFFD.
std::string lossy(std::string_view text);

}  // namespace platform::utf8
