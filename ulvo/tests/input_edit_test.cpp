#include "ulvo/input/edit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/support/wiping_probe.hpp"

namespace input_edit_test {

using ulvo::document::Revision;
using ulvo::input::edit::EditBuffer;
using ulvo::input::edit::Span;
using ulvo::input::edit::TEXT_LIMIT;

// The Unicode set the tables run over.
const std::string E_ONE = "\xC3\xA9";                               // é, U+00E9
const std::string E_TWO = "e\xCC\x81";                              // e + U+0301 COMBINING ACUTE
const std::string FLAG = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";        // two regional indicators
const std::string SHALOM = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";      // four Hebrew letters
const std::string OLAM = "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";        // four Hebrew letters
const std::string NAMASTE = "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87";  // with a virama

// A buffer on `text` with the given caret and anchor.
EditBuffer buffer(const std::string& text, std::size_t caret, std::size_t anchor) {
  EditBuffer b(text, Revision{1});
  b.set_state(text, anchor, caret, std::nullopt);
  return b;
}
EditBuffer buffer(const std::string& text, std::size_t caret) { return buffer(text, caret, caret); }

enum class Motion { Left, Right, Home, End, WordLeft, WordRight };

void apply(EditBuffer& b, Motion m, bool extend) {
  switch (m) {
    case Motion::Left: return b.left(extend);
    case Motion::Right: return b.right(extend);
    case Motion::Home: return b.home(extend);
    case Motion::End: return b.end(extend);
    case Motion::WordLeft: return b.word_left(extend);
    case Motion::WordRight: return b.word_right(extend);
  }
}

TEST(EditMotion, ByCharacterWordAndLine) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t caret, anchor;
    Motion motion;
    bool extend;
    std::size_t want_caret, want_anchor;
  } cases[] = {
      // characters: one code point at a time, whatever the grapheme
      {"left over a one-point e acute", "caf" + E_ONE, 5, 5, Motion::Left, false, 3, 3},
      {"left over a combining accent alone", "caf" + E_TWO, 6, 6, Motion::Left, false, 4, 4},
      {"left into a flag", "a" + FLAG, 9, 9, Motion::Left, false, 5, 5},
      {"right into a flag", "a" + FLAG, 1, 1, Motion::Right, false, 5, 5},
      {"left between CR and LF", "a\r\nb", 3, 3, Motion::Left, false, 2, 2},
      {"right over a Hebrew letter", SHALOM, 0, 0, Motion::Right, false, 2, 2},
      {"left at the start stays", "ab", 0, 0, Motion::Left, false, 0, 0},
      {"right at the end stays", "ab", 2, 2, Motion::Right, false, 2, 2},
      {"left collapses a selection to its start", "abcdef", 4, 1, Motion::Left, false, 1, 1},
      {"right collapses a selection to its end", "abcdef", 1, 4, Motion::Right, false, 4, 4},
      {"left with extend moves the caret only", "abcdef", 4, 1, Motion::Left, true, 3, 1},
      {"right with extend over e acute", E_ONE + "x", 0, 0, Motion::Right, true, 2, 0},
      // words
      {"word left from the end", "foo, bar", 8, 8, Motion::WordLeft, false, 5, 5},
      {"word left over the comma", "foo, bar", 5, 5, Motion::WordLeft, false, 0, 0},
      {"word right to the comma", "foo, bar", 0, 0, Motion::WordRight, false, 3, 3},
      {"word right over the comma", "foo, bar", 3, 3, Motion::WordRight, false, 8, 8},
      {"word right over a one-point e acute", "caf" + E_ONE + " bar", 0, 0, Motion::WordRight, false, 5, 5},
      {"word right keeps a combining accent", "caf" + E_TWO + " bar", 0, 0, Motion::WordRight, false, 6, 6},
      {"word left over a combining accent", "caf" + E_TWO + " bar", 7, 7, Motion::WordLeft, false, 0, 0},
      {"word right from inside e and its accent", "caf" + E_TWO + " bar", 4, 4, Motion::WordRight, false, 6, 6},
      {"word right over Devanagari with a virama", NAMASTE + " x", 0, 0, Motion::WordRight, false, 18, 18},
      {"word right over Hebrew", SHALOM + " " + OLAM, 0, 0, Motion::WordRight, false, 8, 8},
      {"word left over Hebrew", SHALOM + " " + OLAM, 17, 17, Motion::WordLeft, false, 9, 9},
      {"a flag is not a word", "a " + FLAG + " b", 1, 1, Motion::WordRight, false, 12, 12},
      {"underscore splits words", "foo_bar", 0, 0, Motion::WordRight, false, 3, 3},
      {"digits are word characters", "x 42nd", 1, 1, Motion::WordRight, false, 6, 6},
      {"word left with extend keeps the anchor", "foo bar", 7, 7, Motion::WordLeft, true, 4, 7},
      {"word left from only spaces reaches 0", "   x", 2, 2, Motion::WordLeft, false, 0, 0},
      // lines
      {"home after a line feed", "ab\ncd", 4, 4, Motion::Home, false, 3, 3},
      {"end before a line feed", "ab\ncd", 1, 1, Motion::End, false, 2, 2},
      {"end of the last line", "ab\ncd", 3, 3, Motion::End, false, 5, 5},
      {"home of the first line", "ab\ncd", 2, 2, Motion::Home, false, 0, 0},
      {"home after CR LF", "ab\r\ncd", 5, 5, Motion::Home, false, 4, 4},
      {"end stops at the LF, after the CR", "ab\r\ncd", 0, 0, Motion::End, false, 3, 3},
      {"home with extend keeps the anchor", "ab\ncd", 5, 5, Motion::Home, true, 3, 5},
      {"end over RTL text", SHALOM + "\n" + OLAM, 2, 2, Motion::End, false, 8, 8},
  };
  for (const auto& c : cases) {
    EditBuffer b = buffer(c.text, c.caret, c.anchor);
    apply(b, c.motion, c.extend);
    EXPECT_EQ(b.caret(), c.want_caret) << c.what;
    EXPECT_EQ(b.anchor(), c.want_anchor) << c.what;
  }
}

TEST(EditMotion, TakesAGenerationOnlyWhenSomethingMoved) {
  EditBuffer b = buffer("ab", 0);
  const auto g = b.generation();
  b.left(false);  // already at 0
  EXPECT_EQ(b.generation(), g);
  b.right(false);
  EXPECT_GT(b.generation(), g);
  // A composition is cleared by any motion, even one that does not move.
  b.set_state("ab", 2, 2, Span{0, 2});
  const auto composed = b.generation();
  b.right(false);
  EXPECT_FALSE(b.composition().has_value());
  EXPECT_GT(b.generation(), composed);
}

TEST(EditLine, LineAtAndNextBoundary) {
  const EditBuffer b = buffer("ab\ncd\n\nx", 0);
  EXPECT_EQ(b.line_at(3), (Span{3, 5}));  // just after a line feed: the next line
  EXPECT_EQ(b.line_at(2), (Span{0, 2}));
  EXPECT_EQ(b.line_at(6), (Span{6, 6}));
  EXPECT_EQ(b.line_at(99), (Span{7, 8}));
  EXPECT_EQ(buffer("a" + FLAG, 1).next_boundary(), 5u);
  EXPECT_EQ(buffer("ab", 2).next_boundary(), std::nullopt);
}

TEST(EditWordRange, RunsOfOneClass) {
  struct Case {
    std::string text;
    std::size_t index;
    Span want;
  } cases[] = {
      {"foo bar", 3, {3, 4}},  // the space
      {"foo bar", 7, {4, 7}},  // at the end: the word before
      {"foo bar", 1, {0, 3}},
      {"foo, bar", 3, {3, 4}},  // punctuation
      {"foo  ,;bar", 5, {5, 7}},
      {"a\n\nb", 2, {2, 2}},   // between two line feeds
      {"ab\n", 3, {3, 3}},     // at the end, after a line feed
      {"ab\ncd", 2, {0, 2}},   // on a line feed: the word before it
      {"a\r\nb", 1, {1, 2}},   // CR is a space; the line feed ends the run
      {"caf" + E_TWO + " bar", 2, {0, 6}},
      {"caf" + E_TWO + " bar", 4, {0, 6}},   // on the accent: it counts with its letter
      {"caf" + E_TWO + " bar", 5, {0, 6}},   // inside the accent's bytes
      {"caf" + E_ONE + "!", 4, {0, 5}},
      {"x" + FLAG + "y", 1, {1, 9}},         // the flag's two code points are one run
      {SHALOM + " " + OLAM, 3, {0, 8}},
      {SHALOM + " " + OLAM, 12, {9, 17}},
      {"", 0, {0, 0}},
      {"x\xC2\xB2y z", 0, {0, 4}},                        // superscript two (No) is a word character
      {"a\xE3\x80\x80\xC2\xA0" "b", 1, {1, 6}},          // ideographic and no-break space
      {"a\xE2\x80\x94\xC2\xBF" "b", 4, {1, 6}},          // em dash, inverted question mark
      {"\xCC\x81" "a", 0, {0, 2}},  // an accent with nothing before it stands alone
  };
  for (const auto& c : cases)
    EXPECT_EQ(ulvo::input::edit::word_range(c.text, c.index), c.want) << testing::PrintToString(c.text) << " @" << c.index;
}

TEST(EditInsert, CleansTheText) {
  struct Case {
    std::string in;
    std::string single_line, multiline;
  } cases[] = {
      {"a\r\nb\rc", "abc", "a\nb\nc"},
      {"a\tb\nc", "abc", "a\tb\nc"},
      {"\r\r\n", "", "\n\n"},
      {"a\x01\x7f\xC2\x85\xC2\x9F" "b", "ab", "ab"},  // C0, DEL, C1 controls
      {"\xC2\xA0" "x", "\xC2\xA0" "x", "\xC2\xA0" "x"},  // no-break space is kept
      {E_TWO + E_ONE, E_TWO + E_ONE, E_TWO + E_ONE},
      {FLAG, FLAG, FLAG},
      {SHALOM + "\r\n" + OLAM, SHALOM + OLAM, SHALOM + "\n" + OLAM},
      {"a\xFF" "b\xE2\x82", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},  // invalid bytes
  };
  for (const auto& c : cases) {
    for (bool multiline : {false, true}) {
      EditBuffer b("", Revision{1});
      const std::string& want = multiline ? c.multiline : c.single_line;
      EXPECT_EQ(b.insert(c.in, multiline), !want.empty()) << testing::PrintToString(c.in);
      EXPECT_EQ(b.text(), want) << testing::PrintToString(c.in) << " multiline " << multiline;
      EXPECT_EQ(b.caret(), want.size());
    }
  }
}

TEST(EditInsert, ReplacesTheSelectionWithinTheLimit) {
  // Only control characters: nothing changes, the selection stays.
  EditBuffer b = buffer("hello", 1, 4);
  const auto g = b.generation();
  EXPECT_FALSE(b.insert("\x01\x02", false));
  EXPECT_EQ(b.text(), "hello");
  EXPECT_EQ(b.selection(), (Span{1, 4}));
  EXPECT_EQ(b.generation(), g);

  EXPECT_TRUE(b.insert(E_ONE, false));
  EXPECT_EQ(b.text(), "h" + E_ONE + "o");
  EXPECT_EQ(b.caret(), 3u);
  EXPECT_EQ(b.anchor(), 3u);

  // A full buffer takes nothing more, but a selection makes room.
  const std::string full(TEXT_LIMIT, 'x');
  EditBuffer f = buffer(full, 10);
  EXPECT_FALSE(f.insert("abcde", false));
  EXPECT_EQ(f.text().size(), TEXT_LIMIT);
  EXPECT_EQ(f.caret(), 10u);
  f.set_state(full, 13, 10, std::nullopt);
  EXPECT_TRUE(f.insert("abcde", false));
  EXPECT_EQ(f.text().size(), TEXT_LIMIT);
  EXPECT_EQ(f.text().substr(9, 5), "xabcx");
  EXPECT_EQ(f.caret(), 13u);

  // The room is cut at a code point boundary: one byte left takes no two-byte e acute.
  EditBuffer n = buffer(std::string(TEXT_LIMIT - 1, 'x'), 0);
  EXPECT_FALSE(n.insert(E_ONE, false));
  EXPECT_TRUE(n.insert("a" + E_ONE, false));
  EXPECT_EQ(n.text().substr(0, 2), "ax");
  EXPECT_EQ(n.text().size(), TEXT_LIMIT);
}

TEST(EditDelete, OneCodePointOrTheSelection) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t caret, anchor;
    bool backspace;
    bool changed;
    std::string want;
    std::size_t want_caret;
  } cases[] = {
      {"backspace a one-point e acute", "a" + E_ONE, 3, 3, true, true, "a", 1},
      {"backspace one regional indicator of a flag", "a" + FLAG, 9, 9, true, true, "a" + FLAG.substr(0, 4), 5},
      {"backspace the accent alone", "a" + E_TWO, 4, 4, true, true, "ae", 2},
      {"backspace at the start", "ab", 0, 0, true, false, "ab", 0},
      {"delete the LF of CR LF", "a\r\nb", 2, 2, false, true, "a\rb", 2},
      {"delete a Hebrew letter", SHALOM, 0, 0, false, true, SHALOM.substr(2), 0},
      {"delete at the end", "ab", 2, 2, false, false, "ab", 2},
      {"delete a selection", "abcdef", 4, 1, false, true, "aef", 1},
      {"backspace a selection", "abcdef", 1, 4, true, true, "aef", 1},
  };
  for (const auto& c : cases) {
    EditBuffer b = buffer(c.text, c.caret, c.anchor);
    EXPECT_EQ(c.backspace ? b.backspace() : b.delete_forward(), c.changed) << c.what;
    EXPECT_EQ(b.text(), c.want) << c.what;
    EXPECT_EQ(b.caret(), c.want_caret) << c.what;
    EXPECT_EQ(b.anchor(), c.want_caret) << c.what;
  }
}

TEST(EditBufferNew, CutsAtTheLimitKeepsTheValueWhole) {
  std::string value = "a";
  while (value.size() < 2'000'000) value += E_ONE;  // e acutes start at odd offsets
  const EditBuffer b(value, Revision{7});
  EXPECT_EQ(b.text().size(), TEXT_LIMIT - 1);  // the limit falls inside an e acute
  EXPECT_EQ(b.text(), std::string_view(value).substr(0, TEXT_LIMIT - 1));
  EXPECT_EQ(b.value(), value);
  EXPECT_EQ(b.caret(), TEXT_LIMIT - 1);
  EXPECT_EQ(b.anchor(), TEXT_LIMIT - 1);
  EXPECT_EQ(b.revision(), Revision{7});
  EXPECT_FALSE(b.composition().has_value());

  const EditBuffer ascii(std::string(2'000'000, 'q'), Revision{1});
  EXPECT_EQ(ascii.text().size(), TEXT_LIMIT);

  // A value that is not UTF-8: the text holds U+FFFD for each broken sequence, the value its bytes.
  const EditBuffer broken("a\xFF" "b\xE2\x82", Revision{1});
  EXPECT_EQ(broken.text(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(broken.value(), "a\xFF" "b\xE2\x82");
  EXPECT_EQ(broken.caret(), broken.text().size());
}

TEST(EditBufferNew, GenerationsAreUniqueAcrossBuffers) {
  EditBuffer a("x", Revision{1});
  EditBuffer b("x", Revision{1});
  EXPECT_NE(a.generation(), b.generation());
  const auto before = ulvo::input::edit::next_gen::NEXT.load();
  a.insert("y", false);
  EXPECT_EQ(a.generation(), before);
  EXPECT_EQ(ulvo::input::edit::next_gen::NEXT.load(), before + 1);
}

TEST(EditSync, TheDocumentValueWinsOnlyWhenItChangedOrWasSetAgain) {
  struct Case {
    const char* what;
    std::string value;
    std::optional<std::uint64_t> touched;
    std::uint64_t revision;
    bool taken;
    std::string want;
  } cases[] = {
      // The buffer was made from "abc" at revision 5 and the user typed "d".
      {"same value, no newer touch", "abc", std::nullopt, 6, false, "abcd"},
      {"same value, touch not newer", "abc", 5, 6, false, "abcd"},
      {"same value set again", "abc", 6, 6, true, "abc"},
      {"revision went backwards", "abc", std::nullopt, 4, true, "abc"},
      {"value changed", "xyz", std::nullopt, 6, true, "xyz"},
      {"value changed to the user's text", "abcd", std::nullopt, 6, true, "abcd"},
  };
  for (const auto& c : cases) {
    EditBuffer b("abc", Revision{5});
    b.insert("d", false);
    b.left(false);
    std::optional<Revision> touched;
    if (c.touched) touched = Revision{*c.touched};
    EXPECT_EQ(b.sync(c.value, touched, Revision{c.revision}), c.taken) << c.what;
    EXPECT_EQ(b.text(), c.want) << c.what;
    EXPECT_EQ(b.value(), c.taken ? c.value : "abc") << c.what;
    EXPECT_EQ(b.revision(), Revision{c.revision}) << c.what;
    // A replaced text puts the caret at its end; an unchanged text keeps it.
    EXPECT_EQ(b.caret(), c.want == "abcd" ? 3u : c.want.size()) << c.what;
  }
}

TEST(EditSync, AValueTakenOnceIsNotTakenAgainOverNewerEdits) {
  EditBuffer b("abc", Revision{1});
  // The application writes "xyz" at revision 5; the next frame takes it.
  EXPECT_TRUE(b.sync("xyz", Revision{5}, Revision{5}));
  EXPECT_EQ(b.text(), "xyz");
  // The user types before the application writes anything else.
  b.insert("!", false);
  EXPECT_FALSE(b.sync("xyz", Revision{5}, Revision{6}));
  EXPECT_EQ(b.text(), "xyz!");
}

TEST(EditSetState, GenerationFollowsWhatChanged) {
  EditBuffer b = buffer("hello", 5);
  b.set_state("hello", 0, 5, Span{0, 5});
  const auto g = b.generation();
  EXPECT_FALSE(b.set_state("hello", 0, 5, Span{0, 5}));  // nothing new
  EXPECT_EQ(b.generation(), g);
  EXPECT_FALSE(b.set_state("hello", 0, 5, std::nullopt));  // composition only
  EXPECT_GT(b.generation(), g);
  EXPECT_FALSE(b.composition().has_value());
  const auto g2 = b.generation();
  EXPECT_FALSE(b.set_state("hello", 2, 2, Span{1, 3}));  // selection moved
  EXPECT_GT(b.generation(), g2);
  EXPECT_EQ(b.composition(), (Span{1, 3}));
  EXPECT_TRUE(b.set_state("hel" + E_ONE, 3, 5, Span{3, 5}));  // text replaced
  EXPECT_EQ(b.text(), "hel" + E_ONE);
  EXPECT_EQ(b.caret(), 5u);
  EXPECT_EQ(b.anchor(), 3u);
}

TEST(EditSetState, PreeditThenCommit) {
  // An input method composes in a field that holds "ab", as the platform hands its states back:
  // each state's offsets go through clean_mapped first, then to set_state.
  const std::string NICHI = "\xE6\x97\xA5", HON = "\xE6\x9C\xAC";  // two CJK ideographs
  struct Step {
    const char* what;
    std::string text;
    std::size_t anchor, caret;
    std::optional<Span> composition;
    bool replaced, new_generation;
  } steps[] = {
      {"first preedit", "ab" + NICHI, 5, 5, Span{2, 5}, true, true},
      {"the same state again", "ab" + NICHI, 5, 5, Span{2, 5}, false, false},
      {"preedit grows", "ab" + NICHI + HON, 8, 8, Span{2, 8}, true, true},
      {"caret inside the preedit", "ab" + NICHI + HON, 5, 5, Span{2, 8}, false, true},
      {"commit: the composition ends", "ab" + NICHI + HON, 8, 8, std::nullopt, false, true},
      {"second preedit, right to left", "ab" + NICHI + HON + SHALOM, 16, 16, Span{8, 16}, true, true},
      {"preedit cancelled", "ab" + NICHI + HON, 8, 8, std::nullopt, true, true},
      {"a flag composed and committed", "ab" + NICHI + HON + FLAG, 16, 16, std::nullopt, true, true},
  };
  EditBuffer b("ab", Revision{1});
  for (const auto& step : steps) {
    std::vector<std::size_t> positions{step.anchor, step.caret, 0, 0};
    if (step.composition) positions[2] = step.composition->first, positions[3] = step.composition->second;
    const auto clean = ulvo::input::edit::clean_mapped(step.text, false, positions);
    std::optional<Span> composition;
    if (positions[2] < positions[3]) composition = Span{positions[2], positions[3]};
    const auto g = b.generation();
    EXPECT_EQ(b.set_state(clean, positions[0], positions[1], composition), step.replaced) << step.what;
    EXPECT_EQ(b.text(), step.text) << step.what;
    EXPECT_EQ(b.caret(), step.caret) << step.what;
    EXPECT_EQ(b.anchor(), step.anchor) << step.what;
    EXPECT_EQ(b.composition(), step.composition) << step.what;
    EXPECT_EQ(b.generation() != g, step.new_generation) << step.what;
  }
  // A preedit of a line break in a single-line field: cleaning drops it, its composition maps to
  // an empty range, and the state is what the buffer already holds.
  const std::string held(b.text());
  std::vector<std::size_t> positions{18, 18, 16, 18};
  const auto clean = ulvo::input::edit::clean_mapped(held + "\r\n", false, positions);
  EXPECT_EQ(positions, (std::vector<std::size_t>{16, 16, 16, 16}));
  const auto g = b.generation();
  EXPECT_FALSE(b.set_state(clean, positions[0], positions[1], std::nullopt));
  EXPECT_EQ(b.text(), held);
  EXPECT_EQ(b.generation(), g);
  // Typing during a composition ends it, as every edit does.
  b.set_state(b.text(), 16, 16, Span{12, 16});
  EXPECT_TRUE(b.insert("!", false));
  EXPECT_EQ(b.text(), "ab" + NICHI + HON + FLAG + "!");
  EXPECT_FALSE(b.composition().has_value());
}

TEST(EditSelectAll, SelectsEverythingAndReportsTheSelection) {
  EditBuffer b = buffer("a" + FLAG, 1);
  EXPECT_EQ(b.selected(), std::nullopt);
  b.select_all();
  EXPECT_EQ(b.anchor(), 0u);
  EXPECT_EQ(b.caret(), 9u);
  EXPECT_EQ(b.selected(), "a" + FLAG);
  // An empty buffer with nothing to clear keeps its generation.
  EditBuffer e("", Revision{1});
  const auto g = e.generation();
  e.select_all();
  EXPECT_EQ(e.generation(), g);
}

TEST(EditCleanMapped, MapsPositionsIntoTheCleanText) {
  struct Case {
    const char* what;
    std::string text;
    bool multiline;
    std::vector<std::size_t> positions;
    std::string want;
    std::vector<std::size_t> want_positions;
  } cases[] = {
      {"single-line CR LF", "a\r\nb", false, {4, 4}, "ab", {2, 2}},
      {"single-line positions on dropped characters", "a\r\nb", false, {1, 2, 3}, "ab", {1, 1, 1}},
      {"multiline CR, LF, b, end", "a\r\nb", true, {1, 2, 3, 4}, "a\nb", {1, 2, 2, 3}},
      {"a lone CR", "a\rb", true, {1, 2}, "a\nb", {1, 2}},
      {"inside a multi-byte character", E_ONE + "x", false, {1, 2}, E_ONE + "x", {0, 2}},
      {"inside the second point of a flag", FLAG, false, {6}, FLAG, {4}},
      {"beyond the text", "ab", false, {9, 0}, "ab", {2, 0}},
      {"a dropped control before the caret", "a\x01" "b", false, {2, 3}, "ab", {1, 2}},
      {"RTL text with a tab", SHALOM + "\t", false, {8, 9}, SHALOM, {8, 8}},
      {"order of positions does not matter", "x\ty", true, {3, 0, 2, 1}, "x\ty", {3, 0, 2, 1}},
  };
  for (const auto& c : cases) {
    auto positions = c.positions;
    const auto out = ulvo::input::edit::clean_mapped(c.text, c.multiline, positions);
    EXPECT_EQ(out, c.want) << c.what;
    EXPECT_EQ(positions, c.want_positions) << c.what;
  }
  std::vector<std::size_t> end{TEXT_LIMIT + 10, 3};
  const auto long_text = ulvo::input::edit::clean_mapped(std::string(TEXT_LIMIT + 10, 'a'), false, end);
  EXPECT_EQ(long_text.size(), TEXT_LIMIT);
  EXPECT_EQ(end, (std::vector<std::size_t>{TEXT_LIMIT, 3}));
}

TEST(EditWiping, NoFreedBlockHoldsBufferText) {
  platform::wiping::ReleaseProbe probe;
  const void* text_block = nullptr;
  const void* value_block = nullptr;
  {
    EditBuffer b("pw", Revision{1});
    // Typing grows the text several times; every abandoned block is wiped.
    for (int i = 0; i < 100; ++i) b.insert("s3cret", false);
    EXPECT_GE(b.text().size(), 600u);
    text_block = b.text().data();
    value_block = b.value().data();
  }
  ASSERT_NE(probe.find(text_block), nullptr);
  ASSERT_NE(probe.find(value_block), nullptr);
  EXPECT_TRUE(probe.find(text_block)->zeroed);
  EXPECT_TRUE(probe.find(value_block)->zeroed);
  EXPECT_TRUE(probe.all_zeroed());

  platform::WipingString s("abc");
  ulvo::input::edit::reserve_wiping(s, 100);
  EXPECT_GE(s.capacity(), 103u);
  EXPECT_EQ(s, "abc");
  EXPECT_TRUE(probe.all_zeroed());
}

}  // namespace input_edit_test
