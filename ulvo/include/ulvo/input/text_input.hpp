#pragma once
// The text of a field as the platform's text input sees it: the text, a selection between anchor
// and caret, and the input method's composition. Byte offsets into UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/support/wiping.hpp"

namespace ulvo::input {

struct TextInputState {
  std::optional<std::pair<std::size_t, std::size_t>> composition;
  platform::WipingString text;
  std::size_t anchor = 0;
  std::size_t caret = 0;
};

// What kind of text a field takes.
enum class TextInputHint : std::uint8_t { Text = 0, Password = 1, Email = 2, Number = 3, Url = 4, Search = 5, Tel = 6, Multiline = 7 };

}  // namespace ulvo::input
