/*
 * Checks the functions that turn native keys, buttons, wheel steps, cursor keywords and input
 * method text into what the renderer takes. They are called directly, with no loop or window: each
 * case gives an input and the exact result. The input method cases build a field state with one
 * helper and flatten the result to a string with another, so text, selection and composition are
 * compared in one step.
 */
#include "ulvo_host/intake.hpp"

#include <gtest/gtest.h>

namespace intake_test {

using ulvo_host::Shortcut;
using ulvo_host::native::Cursor;
using ulvo_host::native::Modifiers;
using Key = ulvo_host::native::event::Key;
using Button = ulvo_host::native::event::MouseButton;
using ulvo::input::TextInputState;

// Both helpers make a press that is not a repeat and has no text; cases that need text or a
// release set them afterwards.
Key named(std::string name) { return Key{Key::Kind::Named, std::move(name), std::nullopt, true, false}; }
Key character(std::string value) { return Key{Key::Kind::Character, std::move(value), std::nullopt, true, false}; }

// Named keys keep their name, except Space, which becomes a blank. Line ends and tabs that arrive
// as characters get the key's name instead. An unidentified key drops its value, so "x" does not
// come through.
TEST(DomKey, NamesOfNamedCharacterAndUnknownKeys) {
  const struct {
    Key key;
    const char* name;
  } cases[] = {
      {named("Enter"), "Enter"},        {named("ArrowLeft"), "ArrowLeft"},
      {named("Space"), " "},            {character("\n"), "Enter"},
      {character("\r"), "Enter"},       {character("\t"), "Tab"},
      {character("é"), "é"},            {character("A"), "A"},
      {Key{Key::Kind::Unidentified, "x", {}, true, false}, "Unidentified"},
      {Key{Key::Kind::Dead, "´", {}, true, false}, "Dead"},
  };
  for (const auto& c : cases) EXPECT_EQ(ulvo_host::dom_key(c.key), c.name) << c.key.value;
}

// The third argument decides which modifier counts: meta with mac, control without it. The other
// one or alt held as well cancels the shortcut, while shift and the case of the letter make no
// difference. The arrows are line shortcuts only with mac, and a value of more than one letter
// matches nothing.
TEST(Shortcut, PrimaryModifierAloneMakesTheEditingShortcuts) {
  const Modifiers meta{false, false, false, true};
  const Modifiers shift_meta{true, false, false, true};
  const Modifiers meta_control{false, true, false, true};
  const Modifiers meta_alt{false, false, true, true};
  const Modifiers control{false, true, false, false};
  const struct {
    const char* key;
    Modifiers modifiers;
    bool mac;
    std::optional<Shortcut> expected;
  } cases[] = {
      {"a", meta, true, Shortcut::SelectAll},     {"c", meta, true, Shortcut::Copy},
      {"v", meta, true, Shortcut::Paste},         {"x", meta, true, Shortcut::Cut},
      {"C", shift_meta, true, Shortcut::Copy},    {"X", meta, true, Shortcut::Cut},
      {"c", meta_control, true, std::nullopt},    {"c", meta_alt, true, std::nullopt},
      {"c", control, true, std::nullopt},         {"c", control, false, Shortcut::Copy},
      {"c", meta, false, std::nullopt},           {"b", meta, true, std::nullopt},
      {"ArrowLeft", meta, true, Shortcut::LineStart}, {"ArrowRight", meta, true, Shortcut::LineEnd},
      {"ArrowLeft", control, false, std::nullopt}, {"ArrowLeft", Modifiers{}, true, std::nullopt},
      {"ab", meta, true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ulvo_host::shortcut(c.key, c.modifiers, c.mac), c.expected) << c.key;
}

TEST(TypesText, OnlyPressesWithoutControlOrCommandAndWithoutControlCharacters) {
  // The text is copied into the key's value first and moved into its text afterwards, so both hold
  // it.
  auto with_text = [](std::string text, bool pressed = true) {
    Key key = character(text);
    key.text = std::move(text);
    key.pressed = pressed;
    return key;
  };
  const struct {
    // One control character is enough to hold back the whole text: "a\x7f" is not typed although
    // it begins with a letter.
    Key key;
    Modifiers modifiers;
    bool typed;
  } cases[] = {
      {with_text("a"), {}, true},
      {with_text("å"), {false, false, true, false}, true},  // Option
      {with_text("a"), {false, true, false, false}, false},
      {with_text("a"), {false, false, false, true}, false},
      {with_text("a", false), {}, false},
      {with_text("\t"), {}, false},
      {with_text("\n"), {}, false},
      {with_text("\r"), {}, false},
      {with_text("a\x7f"), {}, false},
      {with_text("\xc2\x85"), {}, false},  // U+0085, a C1 control
      {character("a"), {}, false},          // no text at all
  };
  for (const auto& c : cases) EXPECT_EQ(ulvo_host::types_text(c.key, c.modifiers), c.typed) << c.key.value;
}

// Other buttons keep their own number as long as it fits 8 bits. 256 gives no number; cut down to
// 8 bits it would be 0, the left button.
TEST(ButtonNumber, LibraryButtonsToRendererNumbers) {
  const struct {
    Button button;
    std::optional<std::uint8_t> number;
  } cases[] = {
      {{Button::Kind::Left, 0, true}, 0},    {{Button::Kind::Middle, 0, true}, 1},
      {{Button::Kind::Right, 0, true}, 2},   {{Button::Kind::Back, 0, true}, 3},
      {{Button::Kind::Forward, 0, true}, 4}, {{Button::Kind::Other, 7, true}, 7},
      {{Button::Kind::Other, 255, true}, 255}, {{Button::Kind::Other, 256, true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ulvo_host::button_number(c.button), c.number);
}

TEST(WheelDelta, LinesAreFortyLogicalPixelsAgainstTheDelta) {
  using Wheel = ulvo_host::native::event::Wheel;
  // One line down at scale 2 scrolls 80 physical pixels the other way; pixels keep their size.
  EXPECT_EQ(ulvo_host::wheel_delta(Wheel{true, 0, 1}, 2), (std::pair{-0.0F, -80.0F}));
  // Negative and positive zero compare equal, so the sign of the zeros is not checked here.
  EXPECT_EQ(ulvo_host::wheel_delta(Wheel{true, 1, 0}, 1), (std::pair{-40.0F, -0.0F}));
  // Half a line back is -0.5 × 40 = -20, which is negated to 20; fractions of a line are kept.
  EXPECT_EQ(ulvo_host::wheel_delta(Wheel{true, -0.5, -1}, 1), (std::pair{20.0F, 40.0F}));
  // The first field is false, so the step is already in pixels: the scale of 2 is not applied,
  // only the sign turns.
  EXPECT_EQ(ulvo_host::wheel_delta(Wheel{false, 3, -7}, 2), (std::pair{-3.0F, 7.0F}));
}

// 2 is the hidden cursor and gives no icon. 0 and values beyond the list fall back to the default
// one.
TEST(CursorIcon, EveryKeywordValue) {
  EXPECT_EQ(ulvo_host::cursor::icon(0), Cursor::Default);
  EXPECT_EQ(ulvo_host::cursor::icon(1), Cursor::Default);
  EXPECT_EQ(ulvo_host::cursor::icon(2), std::nullopt);
  const Cursor named[] = {
      Cursor::ContextMenu, Cursor::Help,       Cursor::Pointer,    Cursor::Progress,   Cursor::Wait,
      Cursor::Cell,        Cursor::Crosshair,  Cursor::Text,       Cursor::VerticalText, Cursor::Alias,
      Cursor::Copy,        Cursor::Move,       Cursor::NoDrop,     Cursor::NotAllowed, Cursor::Grab,
      Cursor::Grabbing,    Cursor::AllScroll,  Cursor::ColResize,  Cursor::RowResize,  Cursor::NResize,
      Cursor::EResize,     Cursor::SResize,    Cursor::WResize,    Cursor::NeResize,   Cursor::NwResize,
      Cursor::SeResize,    Cursor::SwResize,   Cursor::EwResize,   Cursor::NsResize,   Cursor::NeswResize,
      Cursor::NwseResize,  Cursor::ZoomIn,     Cursor::ZoomOut,
  };
  // The 33 names stand in the order of the keyword values, starting at 3: 5 is named[2], the
  // pointer, and 35 is named[32], the last. A new keyword has to be added at its place in this
  // order.
  for (std::uint8_t v = 3; v <= 35; ++v) EXPECT_EQ(ulvo_host::cursor::icon(v), named[v - 3]) << int(v);
  EXPECT_EQ(ulvo_host::cursor::icon(36), Cursor::Default);
  EXPECT_EQ(ulvo_host::cursor::icon(255), Cursor::Default);
}

// Offsets count UTF-8 bytes, not characters, and nothing is checked here, so cases can pass
// positions outside the text or inside a character.
TextInputState state(std::string text, std::size_t anchor, std::size_t caret,
                     std::optional<std::pair<std::size_t, std::size_t>> composition = std::nullopt) {
  TextInputState s;
  s.text.assign(text);
  s.anchor = anchor;
  s.caret = caret;
  s.composition = composition;
  return s;
}

// Writes "text|anchor,caret" and adds "|start-end" only while a composition is open, so a
// composition left behind also fails the comparison.
std::string show(const TextInputState& s) {
  std::string out = std::string(s.text.view()) + "|" + std::to_string(s.anchor) + "," + std::to_string(s.caret);
  if (s.composition) out += "|" + std::to_string(s.composition->first) + "-" + std::to_string(s.composition->second);
  return out;
}

// An open composition is replaced in preference to the selection, and the caret ends behind the
// new text. In "hello" with 4 and 1, bytes 1 to 4 give way to "ipp" and the caret is 1 + 3 = 4. In
// "kana" bytes 2 to 4 give way to a character of 3 bytes, so it is 5.
TEST(Ime, CommitReplacesTheCompositionOrTheSelection) {
  const struct {
    TextInputState before;
    const char* text;
    const char* after;
  } cases[] = {
      {state("hello", 5, 5), "!", "hello!|6,6"},
      {state("hello", 4, 1), "ipp", "hippo|4,4"},           // selection ends in either order
      {state("kana", 4, 4, std::pair{2, 4}), "ナ", "ka" "ナ" "|5,5"},
      {state("abc", 99, 99), "d", "abcd|4,4"},              // clamped to the text
      {state("aé", 2, 2), "x", "axé|2,2"},                   // inside é: moved back to its start
  };
  for (const auto& c : cases) EXPECT_EQ(show(ulvo_host::ime::with_commit(c.before, c.text)), c.after) << c.text;
}

// The cursor counts from the start of the preedit: 0, 1 in text put at byte 1 becomes 1, 2.
// Without a cursor the caret goes to the end. The range 5, 9 is cut to the length 2, which gives
// 3, 3.
TEST(Ime, PreeditMarksTheComposedRangeAndPlacesTheCursorInsideIt) {
  const struct {
    TextInputState before;
    const char* text;
    std::optional<std::pair<std::size_t, std::size_t>> cursor;
    const char* after;
  } cases[] = {
      {state("ab", 1, 1), "xy", std::nullopt, "axyb|3,3|1-3"},
      {state("ab", 1, 1), "xy", std::pair{0, 1}, "axyb|1,2|1-3"},
      {state("ab", 1, 1), "xy", std::pair{5, 9}, "axyb|3,3|1-3"},    // limited to the preedit
      {state("axyb", 3, 3, std::pair{1, 3}), "z", std::nullopt, "azb|2,2|1-2"},
      {state("axyb", 3, 3, std::pair{1, 3}), "", std::nullopt, "ab|1,1"},  // an ended composition
  };
  // A second preedit replaces the composed range of the first: "z" in place of bytes 1 to 3 leaves
  // the range 1 to 2. An empty one removes the text and the mark together.
  for (const auto& c : cases)
    EXPECT_EQ(show(ulvo_host::ime::with_preedit(c.before, c.text, c.cursor)), c.after) << c.text;
}

}  // namespace intake_test
