#pragma once
// UTF-8 checks shared by the readers of outside text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::utf8 {

// Decodes the sequence that starts at byte `i` of `text` into `cp` and returns its length in
// bytes, or 0 when the bytes there are not valid UTF-8 (overlong forms, surrogates and values
// above U+10FFFF are not valid).
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp);

// Whether the whole text is valid UTF-8.
bool valid(std::string_view text);

// The first `max_chars` characters of the text, each maximal invalid subsequence (the longest
// start of a valid sequence that breaks off, or a single byte that starts none) replaced by one
// U+FFFD, which counts as one character.
std::string lossy(std::string_view text, std::size_t max_chars = SIZE_MAX);

}  // namespace platform::utf8
