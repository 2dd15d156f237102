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

// Like decode, but never 0 for i < size: a maximal invalid subsequence (the longest start of a
// valid sequence that breaks off, or a single byte that starts none) gives U+FFFD and its length.
std::size_t decode_lossy(std::string_view text, std::size_t i, char32_t& cp);

// Appends the UTF-8 form of a scalar value (below U+D800 or from U+E000 to U+10FFFF) to out.
template <class Out>
void append(Out& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whether the whole text is valid UTF-8.
bool valid(std::string_view text);

// The first `max_chars` characters of the text, each maximal invalid subsequence (the longest
// start of a valid sequence that breaks off, or a single byte that starts none) replaced by one
// U+FFFD, which counts as one character.
std::string lossy(std::string_view text, std::size_t max_chars = SIZE_MAX);

}  // namespace platform::utf8
