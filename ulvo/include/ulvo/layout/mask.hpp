#pragma once
// Masking of secret field values: one mask character per user-perceived character, with the
// map between byte offsets of the value and of the masked text.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvo::layout {

struct Masked {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> map;  // (value offset, masked offset), increasing
};

// `mask` must lie in U+2000 … U+2FFF (three UTF-8 bytes); every extended grapheme cluster of
// `text` becomes one mask character.
Masked mask_secret(std::string_view text, char32_t mask);

}  // namespace ulvo::layout
