// Drives an edit buffer through a random sequence of edits, motions, syncs and platform states
// on random UTF-8 (and some broken UTF-8), checking after each step that offsets sit on code
// point boundaries, the text stays valid and within the limit, and every change takes a new
// generation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/support/utf8.hpp"
#include "ulvo/input/edit.hpp"

namespace {

using ulvo::input::edit::EditBuffer;
using ulvo::input::edit::Span;
using ulvo::input::edit::TEXT_LIMIT;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "edit invariant broken: %s\n", what);
    std::abort();
  }
}

bool boundary(std::string_view s, std::size_t i) {
  return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

// Pieces that random text is made of: the bytes of interest for editing.
constexpr std::string_view PIECES[] = {
    "a", "Z", "7", " ", "_", ",", "\t", "\n", "\r", "\r\n", "\x01", "\x7f", "\xC2\x85", "\xC2\xA0",
    "\xC3\xA9",                          // e acute
    "e\xCC\x81",                         // e + combining acute
    "\xCC\x81",                          // a lone combining acute
    "\xF0\x9F\x87\xAB",                  // a regional indicator
    "\xE2\x80\x8D",                      // zero width joiner
    "\xC2\xAD",                          // soft hyphen
    "\xD7\xA9", "\xD9\x84",              // Hebrew, Arabic
    "\xE0\xA5\x8D",                      // Devanagari virama
    "\xE3\x80\x80",                      // ideographic space
    "\xE2\x80\xA8",                      // line separator
    "\xFF", "\xE2\x82", "\xED\xA0\x80",  // broken UTF-8
};

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool done() const { return at >= size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::size_t number(std::size_t bound) {
    std::size_t n = byte();
    n = (n << 8) | byte();
    return bound == 0 ? 0 : n % bound;
  }
  std::string text() {
    std::string out;
    const std::size_t pieces = byte() % 24;
    for (std::size_t i = 0; i < pieces && !done(); ++i) {
      const std::uint8_t b = byte();
      if (b & 0x80) {
        out += PIECES[b % std::size(PIECES)];
      } else {
        out += static_cast<char>(b);
      }
    }
    return out;
  }
};

// What a step may change, with the text as a hash: copies of a text near the limit at every
// step would cost more than the steps.
struct Seen {
  std::size_t text_hash, caret, anchor;
  std::optional<Span> composition;
  std::uint64_t generation;

  explicit Seen(const EditBuffer& b)
      : text_hash(std::hash<std::string_view>{}(b.text())),
        caret(b.caret()),
        anchor(b.anchor()),
        composition(b.composition()),
        generation(b.generation()) {}
  bool same_state(const EditBuffer& b) const {
    return text_hash == std::hash<std::string_view>{}(b.text()) && caret == b.caret() && anchor == b.anchor() &&
           composition == b.composition();
  }
};

// `whole`: also check that the text is valid UTF-8, which is slow near the limit.
void check_buffer(const EditBuffer& b, const Seen& before, bool whole) {
  const std::string_view t = b.text();
  check(t.size() <= TEXT_LIMIT, "size cap");
  if (whole) check(platform::utf8::valid(t), "valid text");
  check(b.caret() <= t.size() && boundary(t, b.caret()), "caret");
  check(b.anchor() <= t.size() && boundary(t, b.anchor()), "anchor");
  if (const auto& c = b.composition()) {
    check(c->first <= c->second && c->second <= t.size(), "composition range");
    check(boundary(t, c->first) && boundary(t, c->second), "composition boundaries");
  }
  if (!before.same_state(b)) check(b.generation() != before.generation, "change without a generation");
  if (const auto sel = b.selected()) {
    const auto [lo, hi] = b.selection();
    check(!sel->empty() && *sel == t.substr(lo, hi - lo), "selected text");
  } else {
    check(b.caret() == b.anchor(), "empty selection");
  }
}

void check_word_range(std::string_view t, std::size_t index) {
  const auto [start, end] = ulvo::input::edit::word_range(t, index);
  std::size_t i = std::min(index, t.size());
  while (!boundary(t, i)) --i;
  check(start <= i && i <= end && end <= t.size(), "word range holds the index");
  check(boundary(t, start) && boundary(t, end), "word range boundaries");
  check(t.substr(start, end - start).find('\n') == std::string_view::npos, "word range crosses a line");
}

void check_line(const EditBuffer& b, std::size_t index) {
  const std::string_view t = b.text();
  const auto [start, end] = b.line_at(index);
  const std::size_t i = std::min(index, t.size());
  check(start <= i && i <= end && end <= t.size(), "line holds the index");
  check(t.substr(start, end - start).find('\n') == std::string_view::npos, "line holds a line feed");
  check(start == 0 || t[start - 1] == '\n', "line start");
  check(end == t.size() || t[end] == '\n', "line end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::string initial = in.text();
  EditBuffer b(initial, ulvo::document::Revision{in.byte()});
  check_buffer(b, Seen(b), true);
  int big = 0;
  int large_steps = 0;  // steps on a text near the limit are slow: a few of them are enough
  while (!in.done() && (b.text().size() < 65536 || ++large_steps <= 8)) {
    const Seen before(b);
    const std::uint8_t op = in.byte();
    const bool flag = (op & 0x80) != 0;
    switch (op % 16) {
      case 0: {
        const bool changed = b.insert(in.text(), flag);
        if (!changed) check(before.same_state(b), "insert without change");
        break;
      }
      case 1:
        if (!b.delete_forward()) check(before.same_state(b), "delete without change");
        break;
      case 2:
        if (!b.backspace()) check(before.same_state(b), "backspace without change");
        break;
      case 3: b.left(flag); break;
      case 4: b.right(flag); break;
      case 5: b.home(flag); break;
      case 6: b.end(flag); break;
      case 7: b.word_left(flag); break;
      case 8: b.word_right(flag); break;
      case 9: b.select_all(); break;
      case 10: {
        const std::string value = (in.byte() & 1) ? std::string(b.value()) : in.text();
        std::optional<ulvo::document::Revision> touched;
        if (in.byte() & 1) touched = ulvo::document::Revision{in.byte()};
        const bool taken = b.sync(value, touched, ulvo::document::Revision{in.byte()});
        if (!taken) check(before.same_state(b), "sync without taking the value");
        break;
      }
      case 11: {
        // A state from the platform: its offsets may point anywhere.
        const std::string text = in.text();
        std::size_t positions[4];
        for (auto& p : positions) p = in.number(text.size() + 3);
        const auto clean = ulvo::input::edit::clean_mapped(text, flag, positions);
        check(platform::utf8::valid(clean.view()), "clean text is valid");
        for (auto p : positions) check(p <= clean.size() && boundary(clean.view(), p), "mapped position");
        std::optional<Span> composition;
        const std::size_t lo = std::min(positions[2], positions[3]), hi = std::max(positions[2], positions[3]);
        if (lo < hi) composition = Span{lo, hi};
        b.set_state(clean.view(), positions[0], positions[1], composition);
        check(b.text() == clean.view(), "state text");
        break;
      }
      case 12: check_word_range(b.text(), in.number(b.text().size() + 2)); break;
      case 13: check_line(b, b.caret()); break;
      case 14: {
        // Fill up to and beyond the limit. Slow, so only behind a marker byte and once.
        if (in.byte() != 'L' || ++big > 1) break;
        const std::string piece = in.text();
        if (piece.empty()) break;
        std::string fill = piece;
        const std::size_t want = TEXT_LIMIT - b.text().size() + in.number(16);
        while (fill.size() < want) fill.append(fill);
        fill.resize(want);  // may cut the last piece in two
        b.insert(fill, flag);
        break;
      }
      case 15: {
        if (in.byte() != 'L' || ++big > 1) break;
        std::string value(TEXT_LIMIT - 2, 'v');
        value += in.text();
        b.sync(value, std::nullopt, ulvo::document::Revision{in.byte()});
        check(b.value() == value, "value kept whole");
        break;
      }
    }
    const bool small = b.text().size() < 65536;
    check_buffer(b, before, small);
    if (small) check_word_range(b.text(), b.caret());
  }
  check_buffer(b, Seen(b), true);
  return 0;
}
