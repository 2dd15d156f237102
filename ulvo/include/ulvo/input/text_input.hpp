#pragma once
// The text of a field as the platform's text input sees it: the text, a selection between anchor
// and caret, and the input method's composition. Byte offsets into UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/support/wiping.hpp"
#include "ulvo/document/ids.hpp"

namespace ulvo::input {

struct TextInputState {
  std::optional<std::pair<std::size_t, std::size_t>> composition;
  platform::WipingString text;
  std::size_t anchor = 0;
  std::size_t caret = 0;

  friend bool operator==(const TextInputState&, const TextInputState&) = default;
};

// What kind of text a field takes.
enum class TextInputHint : std::uint8_t { Text = 0, Password = 1, Email = 2, Number = 3, Url = 4, Search = 5, Tel = 6, Multiline = 7 };

namespace host {

// A field whose text the application edits itself keeps no edit buffer: the platform sees a
// stand-in text that starts with one line feed (so that a Backspace at the start of the field
// still deletes something), and every change it makes to that text is replayed to the
// application as keys and text.
struct Shadow {
  std::optional<TextInputState> state;  // as last exchanged with the platform
  document::NodeId node;                // the field it belongs to
  std::uint64_t generation = 0;         // a new edit generation whenever the state is replaced
};

// A lone line feed with the caret after it.
TextInputState sentinel();

}  // namespace host

}  // namespace ulvo::input
