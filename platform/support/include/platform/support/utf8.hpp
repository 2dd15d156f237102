#pragma once
// UTF-8 checks shared by the readers of outside text.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

// Decodes the sequence that starts at byte `i` of `text` into `cp` and returns its length in
// bytes, or 0 when the bytes there are not valid UTF-8 (overlong forms, surrogates and values
// above U+10FFFF are not valid).
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp);

// Whether the whole text is valid UTF-8.
bool valid(std::string_view text);

// The text with every byte that is not part of a valid sequence replaced by U+FFFD.
std::string lossy(std::string_view text);

}  // namespace platform::utf8
