/*
 * Translates native input into what a document understands: key names, editing shortcuts, button
 * numbers, scroll deltas and cursor icons. Those functions keep no state and work from their
 * arguments alone. The ime part computes edited copies of a text input state: it finds the range
 * to replace, splices the new text in, then places caret and composition. Its offsets are bytes
 * into UTF-8 text.
 */
#include "ulvo_host/intake.hpp"

#include <algorithm>
#include <array>

#include "platform/support/utf8.hpp"

namespace ulvo_host {

using native::Modifiers;
using native::event::Key;

std::string dom_key(const Key& key) {
  switch (key.kind) {
    // The space bar is the one named key whose value changes: "Space" becomes " ", the same string
    // a typed space has.
    case Key::Kind::Named: return key.value == "Space" ? std::string(" ") : key.value;
    case Key::Kind::Character:
      // A line break or tab that arrives as a character gets the key's name, so "\r" and "\n" both
      // give "Enter".
      if (key.value == "\n" || key.value == "\r") return "Enter";
      if (key.value == "\t") return "Tab";
      return key.value;
    case Key::Kind::Unidentified: return "Unidentified";
    case Key::Kind::Dead: return "Dead";
  }
  return "Unidentified";
}

// Needs Command on a Mac, Control elsewhere, and refuses the other of the two or Alt held with it.
// Shift is not looked at, so Control+Shift+C still copies.
std::optional<Shortcut> shortcut(std::string_view key, Modifiers modifiers, bool mac) {
  const bool primary = mac ? modifiers.meta : modifiers.control;
  const bool other = mac ? modifiers.control : modifiers.meta;
  if (!primary || other || modifiers.alt) return std::nullopt;
  if (key.size() == 1) {
    char c = key[0];
    // With Shift or Caps Lock the key may be a capital: 'C' - 'A' + 'a' is 'c'.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    switch (c) {
      case 'a': return Shortcut::SelectAll;
      case 'c': return Shortcut::Copy;
      case 'v': return Shortcut::Paste;
      case 'x': return Shortcut::Cut;
      default: return std::nullopt;
    }
  }
  if (mac && key == "ArrowLeft") return Shortcut::LineStart;
  if (mac && key == "ArrowRight") return Shortcut::LineEnd;
  return std::nullopt;
}

// Tells whether a key press inserts its text. Alt does not rule it out, so characters typed with
// Alt held still count.
bool types_text(const Key& key, Modifiers modifiers) {
  if (!key.pressed || !key.text || modifiers.control || modifiers.meta) return false;
  const std::string_view text = *key.text;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    i += platform::utf8::decode_lossy(text, i, cp);
    // One control character refuses the whole text, as with Enter's "\r" (0x0d). The test needs
    // decoded characters: "À" is the bytes C3 80, and 0x80 taken alone would look like a control.
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return false;
  }
  return true;
}

std::optional<std::uint8_t> button_number(const native::event::MouseButton& button) {
  using Kind = native::event::MouseButton::Kind;
  switch (button.kind) {
    case Kind::Left: return 0;
    case Kind::Middle: return 1;
    case Kind::Right: return 2;
    case Kind::Back: return 3;
    case Kind::Forward: return 4;
    case Kind::Other: break;
  }
  // Other buttons keep their own number if it fits a byte: 255 passes, 256 gives nothing.
  if (button.other < 256) return static_cast<std::uint8_t>(button.other);
  return std::nullopt;
}

std::pair<float, float> wheel_delta(const native::event::Wheel& wheel, float scale) {
  // The native deltas say where the content moves, so the sign is turned. Only line deltas are
  // scaled: y = -1 at scale 2 gives 80.
  if (wheel.lines)
    return {static_cast<float>(-wheel.x * 40.0 * scale), static_cast<float>(-wheel.y * 40.0 * scale)};
  return {static_cast<float>(-wheel.x), static_cast<float>(-wheel.y)};
}

namespace cursor {

std::optional<native::Cursor> icon(std::uint8_t keyword) {
  using C = native::Cursor;
  // Keyword values 3 to 35, in order.
  static constexpr std::array<C, 33> named = {
      C::ContextMenu, C::Help,      C::Pointer,    C::Progress,  C::Wait,       C::Cell,       C::Crosshair,
      C::Text,        C::VerticalText, C::Alias,   C::Copy,      C::Move,       C::NoDrop,     C::NotAllowed,
      C::Grab,        C::Grabbing,  C::AllScroll,  C::ColResize, C::RowResize,  C::NResize,    C::EResize,
      C::SResize,     C::WResize,   C::NeResize,   C::NwResize,  C::SeResize,   C::SwResize,   C::EwResize,
      C::NsResize,    C::NeswResize, C::NwseResize, C::ZoomIn,   C::ZoomOut,
  };
  if (keyword == 2) return std::nullopt;
  // Keyword 3 is index 0 (ContextMenu) and 35 is index 32 (ZoomOut). The order of the table is
  // therefore fixed; 0, 1 and anything above 35 fall to Default.
  if (keyword >= 3 && keyword - 3u < named.size()) return named[keyword - 3u];
  return C::Default;
}

}  // namespace cursor

namespace ime {

namespace {

using ulvo::input::TextInputState;

// Steps back over UTF-8 continuation bytes (10xxxxxx): offset 1 inside "é" becomes 0. An offset
// past the end becomes the text's size.
std::size_t boundary_at_or_before(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The replaced range: the composition, else the selection; clamped and on character boundaries.
std::pair<std::size_t, std::size_t> replaced(const TextInputState& state) {
  const std::string_view text = state.text.view();
  std::size_t start = 0, end = 0;
  if (state.composition) {
    start = state.composition->first;
    end = state.composition->second;
  } else {
    start = std::min(state.anchor, state.caret);
    end = std::max(state.anchor, state.caret);
  }
  start = boundary_at_or_before(text, start);
  end = boundary_at_or_before(text, end);
  // A composition's ends are taken as given, unlike the selection's, and spliced needs start <=
  // end.
  if (end < start) std::swap(start, end);
  return {start, end};
}

// The range must be ordered and inside the text. "abcd" with {1, 3} and "X" gives "aXd". Only the
// text is carried over; the callers set the caret and composition.
TextInputState spliced(const TextInputState& state, std::pair<std::size_t, std::size_t> range, std::string_view text) {
  TextInputState out;
  const std::string_view old = state.text.view();
  out.text.reserve_wiping(range.first + text.size() + (old.size() - range.second));
  out.text.append(old.substr(0, range.first));
  out.text.append(text);
  out.text.append(old.substr(range.second));
  return out;
}

}  // namespace

TextInputState with_commit(const TextInputState& state, std::string_view text) {
  const auto range = replaced(state);
  TextInputState out = spliced(state, range, text);
  out.anchor = out.caret = range.first + text.size();
  return out;
}

TextInputState with_preedit(const TextInputState& state, std::string_view text,
                            std::optional<std::pair<std::size_t, std::size_t>> cursor) {
  const auto range = replaced(state);
  TextInputState out = spliced(state, range, text);
  // An empty preedit deletes the replaced range and marks no composition.
  if (!text.empty()) out.composition = std::pair{range.first, range.first + text.size()};
  if (cursor) {
    // The cursor counts from the start of the preedit: with range.first 2 and 3 bytes of text, {1,
    // 9} becomes anchor 3 and caret 5.
    out.anchor = range.first + std::min(cursor->first, text.size());
    out.caret = range.first + std::min(cursor->second, text.size());
  } else {
    out.anchor = out.caret = range.first + text.size();
  }
  return out;
}

}  // namespace ime

}  // namespace ulvo_host
