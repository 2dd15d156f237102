/*
 * Holds the editing model of a text field: UTF-8 text with a caret and an anchor as byte offsets,
 * and the helpers that clean input and find character and word boundaries. Typed or pasted text is
 * cleaned, replaces the selection and is cut to what still fits under TEXT_LIMIT. Movement works
 * out a target offset and ends in move_to or collapse_to, which drop the composition and take a
 * new generation when something changes. Caret and anchor must lie on character boundaries before
 * and after each edit, because the helpers decode from them without checking.
 */
#include "ulvo/input/edit.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/support/result.hpp"
#include "platform/support/utf8.hpp"

namespace ulvo::input::edit {

namespace next_gen {
std::atomic<std::uint64_t> NEXT{0};
// One counter serves all buffers, so two buffers do not share a generation. Relaxed order is
// enough, as only the uniqueness of the number matters and no other memory is published through
// it.
std::uint64_t take() noexcept { return NEXT.fetch_add(1, std::memory_order_relaxed); }
}  // namespace next_gen

void reserve_wiping(platform::WipingString& string, std::size_t additional) { string.reserve_wiping(additional); }

namespace edit_text {

// Offsets into text that is valid UTF-8.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of the text is a boundary, an offset past the end is not. Only the byte at i is looked
// at.
bool on_boundary(std::string_view s, std::size_t i) { return i == s.size() || (i < s.size() && !continuation(s[i])); }

// i limited to the length and moved back to a boundary.
std::size_t floor_boundary(std::string_view s, std::size_t i) {
  // Limiting first keeps the loop's reads inside the text. For the bytes 61 C3 A9 and i = 2, the
  // byte at 2 is a continuation, so the result is 1.
  i = std::min(i, s.size());
  while (i > 0 && i < s.size() && continuation(s[i])) --i;
  return i;
}

// Steps over one code point, not over a letter with its combining marks; those are grouped by
// word_class instead.
std::size_t prev_boundary(std::string_view s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && continuation(s[i])) --i;
  return i;
}

char32_t char_at(std::string_view s, std::size_t i, std::size_t& length) {
  char32_t cp = 0;
  length = platform::utf8::decode_lossy(s, i, cp);
  return cp;
}

// Needs i below the length, since a character is decoded there. Callers test for the end of the
// text first.
std::size_t next_boundary(std::string_view s, std::size_t i) {
  std::size_t length = 0;
  char_at(s, i, length);
  return i + length;
}

// The longest prefix of `value` that is at most `limit` bytes once every invalid sequence has
// become U+FFFD, appended to out.
void append_cut(platform::WipingString& out, std::string_view value, std::size_t limit) {
  // When the cut prefix is already valid its bytes are copied as they are. Otherwise the text is
  // decoded piece by piece, since replacements change the length.
  const std::size_t fast = floor_boundary(value, limit);
  if (platform::utf8::valid(value.substr(0, fast))) {
    out.append(value.substr(0, fast));
    return;
  }
  out.reserve_wiping(std::min(value.size(), limit));
  for (std::size_t i = 0; i < value.size();) {
    char32_t cp = 0;
    const std::size_t length = platform::utf8::decode_lossy(value, i, cp);
    // The size written can differ from the size read: an invalid byte takes one byte of input and
    // three as U+FFFD. With limit 4, "ab" and an invalid byte would need 5, so only "ab" is kept.
    const std::size_t encoded = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    // The limit is compared with the whole of out, so out has to be empty on entry. Stopping at
    // the first character that does not fit keeps the result a prefix.
    if (out.size() + encoded > limit) break;
    platform::utf8::append(out, cp);
    i += length;
  }
}

// Tab, LF and CR fall in this range too, so clean deals with them before it asks here.
bool dropped_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Cleans `text` into out and maps the positions, whose order `order` gives, sorted by value
// (each already at most the text length). A position inside an invalid sequence or a
// multi-byte character counts as the start of it.
void clean(platform::WipingString& out, std::string_view text, bool multiline, std::span<std::size_t> positions,
           std::span<const std::size_t> order) {
  out.reserve_wiping(text.size());
  std::size_t next = 0;
  // Gives positions below `end` the current output size. It must run before the character is
  // written, so that they land at its start, and `next` only moves on, which is why the order must
  // be ascending.
  auto map_before = [&](std::size_t end) {
    while (next < order.size() && positions[order[next]] < end) positions[order[next++]] = out.size();
  };
  for (std::size_t i = 0; i < text.size();) {
    // A run of printable ASCII is copied at once.
    std::size_t run = i;
    while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7F) ++run;
    if (run > i) {
      // Bytes of a run map one to one, so a position keeps its distance from the run's start. In a
      // text of one dropped control and "abc", position 3 becomes 0 + (3 - 1) = 2, still just
      // before the c.
      while (next < order.size() && positions[order[next]] < run) {
        positions[order[next]] = out.size() + (positions[order[next]] - i);
        ++next;
      }
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    std::size_t length = 0;
    const char32_t cp = char_at(text, i, length);
    map_before(i + length);
    if (cp == U'\r') {
      // On a single line the CR is dropped and length stays 1; a following LF is then read by the
      // next round and dropped as well.
      if (multiline) {
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') {
          map_before(i + 2);  // the LF of the pair: just after the LF produced for it
          length = 2;
        }
      }
    } else if (cp == U'\t' || cp == U'\n') {
      if (multiline) out.push_back(static_cast<char>(cp));
    } else if (!dropped_control(cp)) {
      platform::utf8::append(out, cp);
    }
    i += length;
  }
  map_before(SIZE_MAX);  // positions at the end of the text
}

void clean_plain(platform::WipingString& out, std::string_view text, bool multiline) {
  clean(out, text, multiline, {}, {});
}

}  // namespace edit_text

namespace word_class {

// LineBreak is kept apart from Space so that a range of spaces does not run over the end of a
// line. Moving by words treats both as gap.
enum class Class : std::uint8_t { Word, LineBreak, Space, Other };

// ASCII is settled without asking ICU. An underscore is Other, so moving by words stops inside
// foo_bar.
Class of(char32_t c) {
  if (c == U'\n') return Class::LineBreak;
  if (c < 0x80) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return Class::Word;
    if (c == U' ' || c == U'\t' || (c >= 0x0B && c <= 0x0D)) return Class::Space;
    return Class::Other;
  }
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return Class::Word;
  const auto type = u_charType(u);
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return Class::Word;
  if (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) return Class::Space;
  return Class::Other;
}

// Combining marks, format characters and joiners (Word_Break Extend, Format, ZWJ) belong to
// the character before them: an accent written as its own code point stays with its letter.
bool attaches(char32_t c) {
  // U+00AD is the lowest code point with one of these properties, so the property lookup is spared
  // for ASCII text.
  if (c < 0xAD) return false;
  const auto wb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_WORD_BREAK);
  return wb == U_WB_EXTEND || wb == U_WB_FORMAT || wb == U_WB_ZWJ;
}

// A character with the attached characters that follow it, and its class. Attached
// characters at the start of the text or after a line feed form a unit of class Other.
struct Unit {
  // Byte offsets, with end exclusive.
  std::size_t start, end;
  Class cls;
};

// The unit that ends at i (i > 0), starting from i even inside a unit.
Unit before(std::string_view s, std::size_t i) {
  std::size_t start = i;
  while (start > 0) {
    const std::size_t p = edit_text::prev_boundary(s, start);
    std::size_t length = 0;
    const char32_t c = edit_text::char_at(s, p, length);
    if (!attaches(c)) {
      // A line feed takes no attached characters. For a line feed followed by a two-byte accent
      // and i = 3, start is 1 when the line feed is found, so the unit is {1, 3} of class Other.
      if (c == U'\n') return start == i ? Unit{p, i, Class::LineBreak} : Unit{start, i, Class::Other};
      return {p, i, of(c)};
    }
    start = p;
  }
  return {0, i, Class::Other};
}

// The class an attached character at i takes.
Class carried(std::string_view s, std::size_t i) {
  // Matters only when the character at i is an attached one: it then continues the class of the
  // unit before it, except across a line feed.
  if (i == 0) return Class::Other;
  const Class c = before(s, i).cls;
  return c == Class::LineBreak ? Class::Other : c;
}

// The unit that starts at i (i < size); `carry` is carried(s, i).
Unit at(std::string_view s, std::size_t i, Class carry) {
  std::size_t length = 0;
  const char32_t c = edit_text::char_at(s, i, length);
  if (c == U'\n') return {i, i + 1, Class::LineBreak};
  // i may lie inside a unit, between a letter and its accent. The accent has no useful class of
  // its own, so it takes the one passed in.
  const Class cls = attaches(c) ? carry : of(c);
  std::size_t end = i + length;
  while (end < s.size()) {
    const char32_t next = edit_text::char_at(s, end, length);
    if (!attaches(next)) break;
    end += length;
  }
  return {i, end, cls};
}

// Lets a forward walk pass the class along instead of looking back again at each unit.
Class carry_after(const Unit& u) { return u.cls == Class::LineBreak ? Class::Other : u.cls; }

// Backwards from i over units of `cls`; the start of the last one passed, or i.
std::size_t walk_back(std::string_view s, std::size_t i, bool word) {
  // `word` chooses what is passed: units of class Word, or units of the three other classes
  // together.
  while (i > 0) {
    const Unit u = before(s, i);
    if ((u.cls == Class::Word) != word) break;
    i = u.start;
  }
  return i;
}

std::size_t walk_forward(std::string_view s, std::size_t i, bool word) {
  Class carry = carried(s, i);
  while (i < s.size()) {
    const Unit u = at(s, i, carry);
    if ((u.cls == Class::Word) != word) break;
    carry = carry_after(u);
    i = u.end;
  }
  return i;
}

}  // namespace word_class

Span word_range(std::string_view text, std::size_t index) {
  using word_class::Class;
  const std::size_t i = edit_text::floor_boundary(text, index);
  Class ref;
  // At the end of a line or of the text the unit before decides, and an empty line gives an empty
  // range. In "ab cd", index 5 takes the class of d and gives {3, 5}. The class found here is
  // never LineBreak, so both walks stop at a line feed.
  if (i == text.size() || text[i] == '\n') {
    if (i == 0 || text[i - 1] == '\n') return {i, i};
    ref = word_class::before(text, i).cls;
  } else {
    ref = word_class::at(text, i, word_class::carried(text, i)).cls;
  }
  std::size_t start = i;
  while (start > 0) {
    const auto u = word_class::before(text, start);
    if (u.cls != ref) break;
    start = u.start;
  }
  std::size_t end = i;
  Class carry = word_class::carried(text, i);
  while (end < text.size()) {
    const auto u = word_class::at(text, end, carry);
    if (u.cls != ref || u.cls == Class::LineBreak) break;
    carry = word_class::carry_after(u);
    end = u.end;
  }
  return {start, end};
}

platform::WipingString clean_mapped(std::string_view text, bool multiline, std::span<std::size_t> positions) {
  for (auto& p : positions) p = std::min(p, text.size());
  // Indices are sorted instead of the positions, so results go back into the caller's slots.
  // Positions {5, 2} give the order {1, 0}.
  std::vector<std::size_t> order(positions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return positions[a] < positions[b]; });
  platform::WipingString out;
  edit_text::clean(out, text, multiline, positions, order);
  out.truncate(edit_text::floor_boundary(out.view(), TEXT_LIMIT));
  // The cut may have removed text that a position pointed at; such a position moves to the new
  // end, which is a boundary.
  for (auto& p : positions) p = std::min(p, out.size());
  return out;
}

EditBuffer::EditBuffer(std::string_view value, document::Revision revision) : revision_(revision) {
  // The uncut value is kept next to the cut text because sync compares against it. A value over
  // the limit would otherwise look changed on each sync.
  value_.assign(value);
  edit_text::append_cut(text_, value, TEXT_LIMIT);
  caret_ = anchor_ = text_.size();
  generation_ = next_gen::take();
}

Span EditBuffer::selection() const noexcept { return {std::min(caret_, anchor_), std::max(caret_, anchor_)}; }

void EditBuffer::touch() noexcept {
  composition_.reset();
  generation_ = next_gen::take();
}

// Returns whether the document's value was taken, which can be true although the text on screen
// stays as it is.
bool EditBuffer::sync(std::string_view value, std::optional<document::Revision> touched, document::Revision revision) {
  const document::Revision previous = revision_;
  // The revision is kept on every path: a value taken now must not be taken again, over newer
  // edits, because an older write of it looks newer than a stale revision.
  revision_ = revision;
  if (value_ == value) {
    // The same value counts as new when the node was written after the last sync: with 5 kept and
    // a stamp of 7, the write replaces what the user typed since. A revision that went backwards
    // also forces the value to be taken.
    const bool set_again = touched && *touched > previous;
    if (!set_again && revision >= previous) return false;
  }
  value_.assign(value);
  platform::WipingString cut;
  edit_text::append_cut(cut, value, TEXT_LIMIT);
  // Equal text leaves the caret, selection and composition alone.
  if (text_ == cut) return true;
  text_ = std::move(cut);
  caret_ = anchor_ = text_.size();
  touch();
  return true;
}

// Replaces text, selection and composition in one step. Offsets refer to the new text, and the
// result tells only whether the text differs.
bool EditBuffer::set_state(std::string_view text, std::size_t anchor, std::size_t caret,
                           std::optional<Span> composition) {
  PEL_ASSERT(text.size() <= TEXT_LIMIT && platform::utf8::valid(text));
  PEL_ASSERT(edit_text::on_boundary(text, anchor) && edit_text::on_boundary(text, caret));
  PEL_ASSERT(!composition || (composition->first <= composition->second &&
                              edit_text::on_boundary(text, composition->first) &&
                              edit_text::on_boundary(text, composition->second)));
  if (text_ != text) {
    text_.assign(text);
    anchor_ = anchor;
    caret_ = caret;
    composition_ = composition;
    generation_ = next_gen::take();
    return true;
  }
  if (caret == caret_ && anchor == anchor_) {
    const bool changed = composition != composition_;
    composition_ = composition;
    // A composition that changes alone still needs a new generation, though the text and selection
    // are the same.
    if (changed) generation_ = next_gen::take();
    return false;
  }
  anchor_ = anchor;
  caret_ = caret;
  composition_ = composition;
  generation_ = next_gen::take();
  return false;
}

void EditBuffer::select_all() {
  if (text_.empty() && caret_ == 0 && anchor_ == 0 && !composition_) return;
  anchor_ = 0;
  caret_ = text_.size();
  touch();
}

// The view points into the buffer's own text, so it must not be used after the next edit.
std::optional<std::string_view> EditBuffer::selected() const noexcept {
  if (caret_ == anchor_) return std::nullopt;
  const auto [lo, hi] = selection();
  return text().substr(lo, hi - lo);
}

void EditBuffer::move_to(std::size_t target, bool extend) {
  target = edit_text::floor_boundary(text(), target);
  // An open composition counts as a change even if the caret stays, because touch has to end it.
  bool changed = target != caret_ || composition_.has_value();
  caret_ = target;
  if (!extend) {
    changed = changed || anchor_ != target;
    anchor_ = target;
  }
  if (changed) touch();
}

// The offset is not checked here; callers pass an end of the selection, which is on a boundary.
void EditBuffer::collapse_to(std::size_t offset) {
  caret_ = anchor_ = offset;
  touch();
}

// With a selection and no extending, the caret goes to its near end instead of moving by one: for
// 2 to 5, left gives 2 and right gives 5.
void EditBuffer::left(bool extend) {
  if (extend || caret_ == anchor_) {
    move_to(edit_text::prev_boundary(text(), caret_), extend);
  } else {
    collapse_to(selection().first);
  }
}

void EditBuffer::right(bool extend) {
  if (extend || caret_ == anchor_) {
    move_to(next_boundary().value_or(caret_), extend);
  } else {
    collapse_to(selection().second);
  }
}

void EditBuffer::home(bool extend) {
  // Searching from the byte before the caret skips a line feed that the caret stands on, which
  // ends the current line. At caret 0 the subtraction would wrap.
  const auto lf = caret_ == 0 ? std::string_view::npos : text().rfind('\n', caret_ - 1);
  move_to(lf == std::string_view::npos ? 0 : lf + 1, extend);
}

void EditBuffer::end(bool extend) {
  const auto lf = text().find('\n', caret_);
  move_to(lf == std::string_view::npos ? text_.size() : lf, extend);
}

// Passes the gap first, then the word. In "foo bar" the caret goes from 7 to 4 and then to 0;
// word_right goes from 0 to 3 and then to 7, the ends of words.
void EditBuffer::word_left(bool extend) {
  const std::size_t past_gap = word_class::walk_back(text(), caret_, false);
  move_to(word_class::walk_back(text(), past_gap, true), extend);
}

void EditBuffer::word_right(bool extend) {
  const std::size_t past_gap = word_class::walk_forward(text(), caret_, false);
  move_to(word_class::walk_forward(text(), past_gap, true), extend);
}

std::optional<std::size_t> EditBuffer::next_boundary() const noexcept {
  if (caret_ >= text_.size()) return std::nullopt;
  return edit_text::next_boundary(text(), caret_);
}

// The range leaves out the line feed, and an index on a line feed belongs to the line it ends.
Span EditBuffer::line_at(std::size_t index) const noexcept {
  index = std::min(index, text_.size());
  const auto before = index == 0 ? std::string_view::npos : text().rfind('\n', index - 1);
  const auto after = text().find('\n', index);
  return {before == std::string_view::npos ? 0 : before + 1, after == std::string_view::npos ? text_.size() : after};
}

// Does not touch the buffer, so each caller has to do so afterwards.
void EditBuffer::remove(Span range) {
  text_.erase(range.first, range.second - range.first);
  caret_ = anchor_ = range.first;
}

bool EditBuffer::insert(std::string_view text, bool multiline) {
  platform::WipingString cleaned;
  edit_text::clean_plain(cleaned, text, multiline);
  // Input that cleans away to nothing leaves the selection in place.
  if (cleaned.empty()) return false;
  bool changed = false;
  if (caret_ != anchor_) {
    remove(selection());
    touch();
    changed = true;
  }
  // The room is measured after the selection is gone, so its bytes can be used again. If none of
  // the input fits, the selection stays deleted and the result is still true.
  cleaned.truncate(edit_text::floor_boundary(cleaned.view(), TEXT_LIMIT - text_.size()));
  if (!cleaned.empty()) {
    reserve_wiping(text_, cleaned.size());
    text_.insert(caret_, cleaned.view());
    caret_ = anchor_ = caret_ + cleaned.size();
    touch();
    changed = true;
  }
  return changed;
}

bool EditBuffer::delete_forward() {
  if (caret_ != anchor_) {
    remove(selection());
  } else {
    if (caret_ >= text_.size()) return false;
    remove({caret_, edit_text::next_boundary(text(), caret_)});
  }
  touch();
  return true;
}

// Without a selection one code point goes, so a separate accent is deleted before its letter.
bool EditBuffer::backspace() {
  if (caret_ != anchor_) {
    remove(selection());
  } else {
    if (caret_ == 0) return false;
    remove({edit_text::prev_boundary(text(), caret_), caret_});
  }
  touch();
  return true;
}

}  // namespace ulvo::input::edit
