#pragma once
// The translation tables of window input: key names, editing shortcuts, pointer buttons, wheel
// deltas, cursors and the input method's edits of a text input state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ulvo/input/text_input.hpp"
#include "ulvo_host/native.hpp"

namespace ulvo_host {

enum class Shortcut : std::uint8_t { LineStart = 0, LineEnd = 1, Copy = 2, Cut = 3, Paste = 4, SelectAll = 5 };

// The key name given to the renderer.
std::string dom_key(const native::event::Key& key);
// The primary modifier is meta when `mac`, control otherwise.
std::optional<Shortcut> shortcut(std::string_view key, native::Modifiers modifiers, bool mac);
// Whether a key press's text reaches the renderer as typed text.
bool types_text(const native::event::Key& key, native::Modifiers modifiers);

// The renderer's button number: left 0, middle 1, right 2, back 3, forward 4, another n below 256.
std::optional<std::uint8_t> button_number(const native::event::MouseButton& button);
// The scroll delta in physical pixels for the renderer: one line is 40 logical pixels, and the
// content moves against the platform's delta.
std::pair<float, float> wheel_delta(const native::event::Wheel& wheel, float scale);

namespace cursor {
// The platform cursor for a cursor keyword value; none hides the cursor; unknown values give the
// default cursor.
std::optional<native::Cursor> icon(std::uint8_t keyword);
}  // namespace cursor

namespace ime {
// The state after the input method committed `text` over the composition (or the selection).
ulvo::input::TextInputState with_commit(const ulvo::input::TextInputState& state, std::string_view text);
// The state while the input method composes `text`, with its cursor range inside the text.
ulvo::input::TextInputState with_preedit(const ulvo::input::TextInputState& state, std::string_view text,
                                         std::optional<std::pair<std::size_t, std::size_t>> cursor);
}  // namespace ime

}  // namespace ulvo_host
