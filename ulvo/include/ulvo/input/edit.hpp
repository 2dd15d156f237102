#pragma once
// The edit state of one text control the user has touched: the edited text, the caret, the
// selection anchor and the input method's composition. The document keeps the application's
// value; a buffer never changes it, and is reconciled with it once a frame (`sync`).
//
// Positions are byte offsets into the UTF-8 text, always on code point boundaries; steps and
// single-character deletion work on code points, not grapheme clusters. The text is secret
// whatever the control: every copy a buffer gives up is wiped before its memory is released.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/support/wiping.hpp"
#include "ulvo/document/ids.hpp"

namespace ulvo::input::edit {

// No buffer holds more text than this; longer text is cut at the last code point boundary.
inline constexpr std::size_t TEXT_LIMIT = 1'048'576;

// Generations: taking one adds 1 to NEXT and yields the value it had, so every generation of
// the process is unique, across all buffers.
namespace next_gen {
extern std::atomic<std::uint64_t> NEXT;
std::uint64_t take() noexcept;
}  // namespace next_gen

// A byte range [first, second).
using Span = std::pair<std::size_t, std::size_t>;

class EditBuffer {
 public:
  // `text` is the value cut to the limit, `value` the value whole; caret and anchor at the end.
  EditBuffer(std::string_view value, document::Revision revision);

  const std::optional<Span>& composition() const noexcept { return composition_; }
  std::string_view text() const noexcept { return text_.view(); }
  std::string_view value() const noexcept { return value_.view(); }
  std::size_t caret() const noexcept { return caret_; }
  std::size_t anchor() const noexcept { return anchor_; }
  std::uint64_t generation() const noexcept { return generation_; }
  document::Revision revision() const noexcept { return revision_; }
  // [min(caret, anchor), max(caret, anchor)).
  Span selection() const noexcept;

  // Reconciles with the document's value: the value wins when it changed, when the application
  // set it again after the last sync (`touched` is the revision of that write) or when the
  // document's revision went backwards. True when the value was taken.
  bool sync(std::string_view value, std::optional<document::Revision> touched, document::Revision revision);
  // Applies a state from the platform's text input, whose offsets lie on boundaries of `text`
  // (clean_mapped makes sure). True when the text was replaced.
  bool set_state(std::string_view text, std::size_t anchor, std::size_t caret, std::optional<Span> composition);

  void select_all();
  std::optional<std::string_view> selected() const noexcept;
  // One code point, or collapse a selection to its start (left) or end (right).
  void left(bool extend);
  void right(bool extend);
  // Start or end of the current line.
  void home(bool extend);
  void end(bool extend);
  // Start of the previous word, end of the next word.
  void word_left(bool extend);
  void word_right(bool extend);
  // The offset after the code point at the caret; nothing at the end of the text.
  std::optional<std::size_t> next_boundary() const noexcept;
  // The line holding `index`, line feed excluded: an index just after a line feed starts the next.
  Span line_at(std::size_t index) const noexcept;

  // Replaces the selection with the cleaned text (tab and line feed kept only when multiline,
  // CR and CR LF becoming LF there; other controls dropped), cut to the room left under the limit.
  // True when the text changed.
  bool insert(std::string_view text, bool multiline);
  // Deletes the selection, or else the code point after the caret (the Delete key).
  bool delete_forward();
  // Deletes the selection, or else the code point before the caret.
  bool backspace();

 private:
  void move_to(std::size_t target, bool extend);
  void collapse_to(std::size_t offset);
  void remove(Span range);
  void touch() noexcept;  // clears the composition and takes a new generation

  std::optional<Span> composition_;
  platform::WipingString text_;
  platform::WipingString value_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  std::uint64_t generation_ = 0;
  document::Revision revision_;
};

// The run of characters of one class (word, space or other) at `index`, as a double click
// selects it: at the end of a word the word before. Combining marks and format characters count
// with the character before them.
Span word_range(std::string_view text, std::size_t index);

// Cleans text from the platform as EditBuffer::insert does and maps `positions` (offsets into
// `text`) to offsets into the result, limited to the text limit.
platform::WipingString clean_mapped(std::string_view text, bool multiline, std::span<std::size_t> positions);

// Grows a string's capacity without leaving an unwiped copy of its text behind.
void reserve_wiping(platform::WipingString& string, std::size_t additional);

}  // namespace ulvo::input::edit
