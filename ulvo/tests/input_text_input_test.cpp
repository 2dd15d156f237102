// Platform text input, the input method and the clipboard commands over laid-out form documents:
// the states handed to and taken from the platform, host-edited fields replayed as keys and text,
// typed text, copy, cut, paste and select all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_routing_helpers.hpp"
#include "platform/support/wiping_probe.hpp"

namespace input_text_input_test {

using input_routing::Screen;
using ulvo::input::TextInputHint;
using ulvo::input::TextInputState;
namespace ev = ulvo::document::event;

using Events = std::vector<std::string>;
using Span = std::pair<std::size_t, std::size_t>;

const char* FORM =
    "<form><input id='t'/><input id='pw' type='password' value='hunter2'/><input id='ro' readonly='' value='fixed'/>"
    "<textarea id='area'/><input id='mail' type='email'/><button id='b'/><div id='h' editable='' tabindex='0'/>"
    "<div id='doc'>hello</div></form>";

TextInputState state(std::string_view text, std::size_t anchor, std::size_t caret,
                     std::optional<Span> composition = std::nullopt) {
  TextInputState s;
  s.text.assign(text);
  s.anchor = anchor;
  s.caret = caret;
  s.composition = composition;
  return s;
}

std::string show(const std::optional<TextInputState>& s) {
  if (!s) return "none";
  std::string out = fmt::format("'{}' {}-{}", s->text.view(), s->anchor, s->caret);
  if (s->composition) out += fmt::format(" [{},{})", s->composition->first, s->composition->second);
  return out;
}

// The queued events, a Key press and its release as one entry; Focus and Blur left out.
Events drain(Screen& s) {
  Events out;
  while (auto e = s.state.events.poll()) {
    if (const auto* key = std::get_if<ev::Key>(&e->kind)) {
      if (key->phase == 0) out.push_back(key->key + (key->composing ? " (composing)" : ""));
      else if (out.empty() || out.back().rfind(key->key, 0) != 0) out.push_back(key->key + " up");
    } else if (const auto* text = std::get_if<ev::HostText>(&e->kind)) {
      out.push_back(fmt::format("{} '{}'", text->pasted ? "Pasted" : "Text", text->text.view()));
    } else if (const auto* change = std::get_if<ev::Change>(&e->kind)) {
      out.push_back(fmt::format("Change '{}' @{}", change->value.view(), s.name(e->target)));
    }
  }
  return out;
}

void focus(Screen& s, const std::string& id) {
  s.state.set_focus_with(s[id], false, false);
  s.state.track_ime();
  drain(s);
}

TEST(ImeFocus, TheFieldTakingTextAndItsHint) {
  Screen s(FORM);
  EXPECT_FALSE(s.state.ime_focus());
  EXPECT_EQ(show(s.state.text_input_state()), "none");
  struct Case {
    const char* id;
    std::optional<TextInputHint> hint;
    const char* state;
  } cases[] = {
      {"t", TextInputHint::Text, "'' 0-0"},
      {"pw", TextInputHint::Password, "'hunter2' 7-7"},
      {"mail", TextInputHint::Email, "'' 0-0"},
      {"area", TextInputHint::Multiline, "'' 0-0"},
      {"h", TextInputHint::Multiline, "'\n' 1-1"},  // the stand-in text
      {"ro", std::nullopt, "none"},
      {"b", std::nullopt, "none"},
  };
  for (const auto& c : cases) {
    focus(s, c.id);
    const auto ime = s.state.ime_focus();
    EXPECT_EQ(ime ? std::optional(ime->second) : std::nullopt, c.hint) << c.id;
    if (ime) EXPECT_EQ(ime->first, s[c.id]);
    EXPECT_EQ(show(s.state.text_input_state()), c.state) << c.id;
    // The field taking text input has its buffer, a host-edited field its shadow and no buffer.
    EXPECT_EQ(s.state.edits.contains(s[c.id]), c.hint && std::string(c.id) != "h") << c.id;
    EXPECT_EQ(s.state.host_edit.has_value(), std::string(c.id) == "h") << c.id;
  }
}

TEST(ApplyTextInputState, CleansMapsAndReportsTheText) {
  using V = Events;
  struct Case {
    const char* field;
    TextInputState incoming;
    const char* stored;
    V events;
  } cases[] = {
      {"t", state("a\r\nb", 4, 4), "'ab' 2-2", V{"Change 'ab' @t"}},
      {"area", state("a\r\nb\rc", 6, 6), "'a\nb\nc' 5-5", V{"Change 'a\nb\nc' @area"}},
      {"t", state("a\tb\x7f", 1, 4), "'ab' 1-2", V{"Change 'ab' @t"}},
      // é as one code point and as e with a combining acute; an offset inside a character moves
      // back to its start, one beyond the text to its end.
      {"t", state("caf\xC3\xA9", 4, 99), "'caf\xC3\xA9' 3-5", V{"Change 'caf\xC3\xA9' @t"}},
      {"t", state("cafe\xCC\x81", 5, 6), "'cafe\xCC\x81' 4-6", V{"Change 'cafe\xCC\x81' @t"}},
      // A flag (two regional indicators), and right-to-left text with a composition.
      {"t", state("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 4, 8), "'\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7' 4-8",
       V{"Change '\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7' @t"}},
      {"t", state("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 8, 8, Span{6, 2}),
       "'\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D' 8-8 [2,6)", V{"Change '\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D' @t"}},
      // An empty composition is none; a dropped CR under the composition's end moves to the next
      // kept character.
      {"t", state("ab", 1, 1, Span{1, 1}), "'ab' 1-1", V{"Change 'ab' @t"}},
      {"t", state("a\rb", 3, 3, Span{0, 1}), "'ab' 2-2 [0,1)", V{"Change 'ab' @t"}},
      // Fields that take no text input ignore the state.
      {"ro", state("x", 1, 1), "none", V{}},
      {"b", state("x", 1, 1), "none", V{}},
  };
  for (const auto& c : cases) {
    Screen s(FORM);
    focus(s, c.field);
    s.state.redraw = false;
    s.state.apply_text_input_state(c.incoming);
    EXPECT_EQ(show(s.state.text_input_state()), c.stored) << c.field << " " << show(c.incoming);
    EXPECT_EQ(drain(s), c.events) << show(c.incoming);
    EXPECT_EQ(s.state.redraw, !c.events.empty()) << show(c.incoming);
  }
}

TEST(ApplyTextInputState, TheSameStateTwiceChangesNothingMore) {
  Screen s(FORM);
  focus(s, "t");
  s.state.apply_text_input_state(state("ab", 2, 2));
  EXPECT_EQ(drain(s), (Events{"Change 'ab' @t"}));
  const std::uint64_t generation = s.state.edits.at(s["t"]).generation();
  s.state.redraw = false;
  s.state.apply_text_input_state(state("ab", 2, 2));
  EXPECT_EQ(drain(s), Events{});
  EXPECT_EQ(s.state.edits.at(s["t"]).generation(), generation);
  EXPECT_FALSE(s.state.redraw);
  // A move of the caret alone is no Change but a new picture.
  s.state.apply_text_input_state(state("ab", 0, 1));
  EXPECT_EQ(drain(s), Events{});
  EXPECT_TRUE(s.state.redraw);
}

// The input method's round: preedit text marked inside the field, keys reported as composing while
// it lasts, then the commit replacing it.
TEST(ApplyTextInputState, PreeditThenCommit) {
  Screen s(FORM);
  focus(s, "t");
  s.state.feed_text("ab");
  drain(s);
  auto current = s.state.text_input_state();
  ASSERT_TRUE(current);
  EXPECT_EQ(show(current), "'ab' 2-2");
  // "にほ" marked between a and b, caret at its end.
  s.state.apply_text_input_state(state("a\xE3\x81\xAB\xE3\x81\xBB" "b", 7, 7, Span{1, 7}));
  EXPECT_EQ(show(s.state.text_input_state()), "'a\xE3\x81\xAB\xE3\x81\xBB" "b' 7-7 [1,7)");
  s.key("ArrowLeft");
  EXPECT_EQ(drain(s), (Events{"Change 'a\xE3\x81\xAB\xE3\x81\xBB" "b' @t", "ArrowLeft (composing)"}));
  EXPECT_EQ(s.state.edits.at(s["t"]).caret(), 7u);  // the key went to the input method only
  // The commit: "日本" replaces the marked text; no composition is left.
  s.state.apply_text_input_state(state("a\xE6\x97\xA5\xE6\x9C\xAC" "b", 7, 7));
  EXPECT_EQ(show(s.state.text_input_state()), "'a\xE6\x97\xA5\xE6\x9C\xAC" "b' 7-7");
  s.key("ArrowLeft");
  EXPECT_EQ(drain(s), (Events{"Change 'a\xE6\x97\xA5\xE6\x9C\xAC" "b' @t", "ArrowLeft"}));
  EXPECT_EQ(s.state.edits.at(s["t"]).caret(), 4u);
  // A preedit cancelled by the input method: the same text without the composition.
  s.state.apply_text_input_state(state("a\xE6\x97\xA5\xE6\x9C\xAC" "b", 4, 4, Span{4, 7}));
  s.state.apply_text_input_state(state("a\xE6\x97\xA5\xE6\x9C\xAC" "b", 4, 4));
  EXPECT_EQ(show(s.state.text_input_state()), "'a\xE6\x97\xA5\xE6\x9C\xAC" "b' 4-4");
  EXPECT_EQ(drain(s), Events{});
}

// A host-edited field: what the platform did to the stand-in text, replayed as keys and text.
TEST(HostEdited, EditsOfTheStandInBecomeKeysAndText) {
  using V = Events;
  struct Case {
    const char* name;
    std::optional<TextInputState> before;  // none: the stand-in
    TextInputState after;
    V events;
    const char* stored;  // the state kept for the next exchange
  } cases[] = {
      {"typing", std::nullopt, state("\nhi", 3, 3), V{"Text 'hi'"}, "'\nhi' 3-3"},
      {"backspace", state("\nhi", 3, 3), state("\nh", 2, 2), V{"Backspace"}, "'\nh' 2-2"},
      {"everything deleted", state("\nhi", 3, 3), state("", 0, 0), V{"Backspace", "Backspace", "Backspace"},
       "'\n' 1-1"},
      {"delete after the caret", state("\nhi", 2, 2), state("\nh", 2, 2), V{"Delete"}, "'\nh' 2-2"},
      {"a tab", state("\nhi", 3, 3), state("\nhi\t", 4, 4), V{"Tab"}, "'\nhi\t' 4-4"},
      {"a line feed inside committed text", std::nullopt, state("\nab\ncd", 6, 6),
       V{"Text 'ab'", "Enter", "Text 'cd'"}, "'\nab\ncd' 6-6"},
      {"CR LF committed", std::nullopt, state("\na\r\nb", 5, 5), V{"Text 'a'", "Enter", "Text 'b'"},
       "'\na\r\nb' 5-5"},
      {"other controls dropped", std::nullopt, state("\na\x01" "b", 4, 4), V{"Text 'ab'"}, "'\na\x01" "b' 4-4"},
      {"caret moved", state("\nhi", 3, 3), state("\nhi", 1, 1), V{"ArrowLeft", "ArrowLeft"}, "'\nhi' 1-1"},
      {"replaced in the middle", state("\nabc", 4, 4), state("\naXc", 3, 3),
       V{"ArrowLeft", "Backspace", "Text 'X'"}, "'\naXc' 3-3"},
      {"inserted away from the caret", state("\nab", 1, 1), state("\nabX", 4, 4),
       V{"ArrowRight", "ArrowRight", "Text 'X'"}, "'\nabX' 4-4"},
      // Decomposed é loses its accent (one code point); a flag is two code points.
      {"combining mark", state("\ne\xCC\x81", 4, 4), state("\ne", 2, 2), V{"Backspace"}, "'\ne' 2-2"},
      {"flag", state("\n\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 9, 9), state("\n", 1, 1), V{"Backspace", "Backspace"},
       "'\n' 1-1"},
      {"right-to-left", std::nullopt, state("\n\xD7\xA9\xD7\x9C", 5, 5), V{"Text '\xD7\xA9\xD7\x9C'"},
       "'\n\xD7\xA9\xD7\x9C' 5-5"},
      // A state the stand-in cannot have become is not kept: the next exchange starts over.
      {"no leading line feed", std::nullopt, state("x\n", 1, 1), V{"ArrowLeft", "Text 'x'"}, "'\n' 1-1"},
      {"caret at 0", std::nullopt, state("\nx", 0, 0), V{"Text 'x'", "ArrowLeft", "ArrowLeft"}, "'\n' 1-1"},
  };
  for (const auto& c : cases) {
    Screen s(FORM);
    focus(s, "h");
    if (c.before) {
      s.state.host_edit->state = *c.before;
    }
    s.state.apply_text_input_state(c.after);
    EXPECT_EQ(drain(s), c.events) << c.name;
    EXPECT_EQ(show(s.state.text_input_state()), c.stored) << c.name;
    EXPECT_TRUE(s.state.edits.empty()) << c.name;
  }
}

TEST(HostEdited, TheShadowFollowsFocusAndGrowsNoFurtherThanItsLimit) {
  Screen s(FORM);
  focus(s, "h");
  ASSERT_TRUE(s.state.host_edit);
  const std::uint64_t first = s.state.host_edit->generation;
  s.state.apply_text_input_state(state("\nhi", 3, 3));
  EXPECT_GT(s.state.host_edit->generation, first);
  const std::uint64_t second = s.state.host_edit->generation;
  s.state.apply_text_input_state(state("\nhi", 3, 3));  // the same state again
  EXPECT_EQ(s.state.host_edit->generation, second);
  EXPECT_EQ(drain(s), Events{"Text 'hi'"});

  std::string big = "\n" + std::string(4095, 'a');
  s.state.apply_text_input_state(state(big, big.size(), big.size()));
  EXPECT_EQ(show(s.state.text_input_state()), show(state(big, big.size(), big.size())));
  big += "b";
  s.state.apply_text_input_state(state(big, big.size(), big.size()));
  EXPECT_EQ(show(s.state.text_input_state()), "'\n' 1-1");
  drain(s);

  // Focus moving away drops the shadow; coming back starts from the stand-in.
  s.key("Tab");
  EXPECT_FALSE(s.state.host_edit);
  focus(s, "h");
  EXPECT_EQ(show(s.state.text_input_state()), "'\n' 1-1");
}

TEST(FeedText, TypedTextGoesToTheFocusedField) {
  struct Case {
    const char* field;
    const char* text;
    Events events;
  } cases[] = {
      {"t", "a\nb", Events{"Change 'ab' @t"}},
      {"area", "a\r\nb", Events{"Change 'a\nb' @area"}},
      {"h", "x\ty", Events{"Text 'xy'"}},
      {"ro", "x", Events{}},
      {"b", "x", Events{}},
      {"t", "\x01", Events{}},
  };
  for (const auto& c : cases) {
    Screen s(FORM);
    focus(s, c.field);
    s.state.feed_text(c.text);
    EXPECT_EQ(drain(s), c.events) << c.field << " " << c.text;
  }
  ulvo::input::InputState fresh;  // before the first render: nothing at all
  fresh.feed_text("x");
  fresh.paste("x");
  fresh.select_all();
  EXPECT_FALSE(fresh.cut());
  EXPECT_FALSE(fresh.selected_text());
  EXPECT_FALSE(fresh.text_input_state());
  fresh.apply_text_input_state(state("x", 1, 1));
  EXPECT_TRUE(fresh.events.empty());
  EXPECT_TRUE(fresh.edits.empty());
}

std::string selected(const Screen& s) {
  auto text = s.state.selected_text();
  return text ? std::string(text->view()) : "none";
}

TEST(Clipboard, CopyAndCutTakeOnlyWhatTheFieldGivesAway) {
  struct Case {
    const char* field;
    const char* copied;
    const char* cut;
    Events events;
  } cases[] = {
      {"t", "typed", "typed", Events{"Change '' @t"}},
      {"ro", "fixed", "none", Events{}},
      {"pw", "none", "none", Events{}},
      {"h", "none", "none", Events{}},
  };
  for (const auto& c : cases) {
    Screen s(FORM);
    focus(s, c.field);
    if (std::string(c.field) == "t") s.state.feed_text("typed");
    drain(s);
    s.state.select_all();
    EXPECT_EQ(selected(s), c.copied) << c.field;
    auto cut = s.state.cut();
    EXPECT_EQ(cut ? std::string(cut->view()) : "none", c.cut) << c.field;
    EXPECT_EQ(drain(s), c.events) << c.field;
  }
  // An empty selection gives nothing and changes nothing.
  Screen s(FORM);
  focus(s, "t");
  s.state.feed_text("ab");
  drain(s);
  EXPECT_EQ(selected(s), "none");
  EXPECT_FALSE(s.state.cut());
  EXPECT_EQ(drain(s), Events{});
  // A part of the text, then cut: the rest stays and the caret is where the cut began.
  s.key("ArrowLeft", {true, false, false, false});
  drain(s);
  EXPECT_EQ(selected(s), "b");
  EXPECT_EQ(s.state.cut()->view(), "b");
  EXPECT_EQ(drain(s), (Events{"Change 'a' @t"}));
  EXPECT_EQ(show(s.state.text_input_state()), "'a' 1-1");
}

TEST(Clipboard, PasteFitsTheTextToTheField) {
  struct Case {
    const char* field;
    const char* text;
    Events events;
  } cases[] = {
      {"t", "a\n\nb", Events{"Change 'a b' @t"}},
      {"t", "a\r\nb", Events{"Change 'a b' @t"}},
      {"t", "\r\na\tb\n", Events{"Change ' ab ' @t"}},
      {"area", "a\n\nb", Events{"Change 'a\n\nb' @area"}},
      {"area", "a\r\n\r\nb", Events{"Change 'a\n\nb' @area"}},
      {"h", "a\r\n\tb", Events{"Pasted 'a\n\tb'"}},
      {"ro", "x", Events{}},
      {"b", "x", Events{}},
  };
  for (const auto& c : cases) {
    Screen s(FORM);
    focus(s, c.field);
    s.state.paste(c.text);
    EXPECT_EQ(drain(s), c.events) << c.field << " " << c.text;
  }
}

TEST(Clipboard, SelectAllAndCopyOutsideFields) {
  Screen s(FORM);
  // Nothing focused: the document's text.
  s.state.select_all();
  ASSERT_TRUE(s.state.document_selection);
  EXPECT_NE(selected(s), "none");
  const std::string whole = selected(s);
  // A button focused: still the document; a field focused: its own text only.
  focus(s, "b");
  s.state.document_selection.reset();
  s.state.select_all();
  EXPECT_EQ(selected(s), whole);
  focus(s, "ro");
  s.state.select_all();
  EXPECT_EQ(selected(s), "fixed");
  EXPECT_EQ(show(s.state.text_input_state()), "none");  // read-only: no text input
  // Select all in a host-edited field is the application's.
  focus(s, "h");
  s.state.redraw = false;
  s.state.select_all();
  EXPECT_EQ(selected(s), "none");
  EXPECT_FALSE(s.state.redraw);
}

// A password field never gives its text away, and what it held is zeroed when its buffer goes.
TEST(Clipboard, SecretFieldsAreRefusedAndWiped) {
  const std::string secret = "correct horse";
  platform::wiping::ReleaseProbe probe;
  {
    Screen s("<form><input id='pw' type='password'/></form>");
    focus(s, "pw");
    s.state.feed_text(secret);
    EXPECT_EQ(drain(s), Events{"Change '" + secret + "' @pw"});  // the application gets the text
    s.state.select_all();
    EXPECT_EQ(selected(s), "none");
    EXPECT_FALSE(s.state.cut());
    EXPECT_EQ(drain(s), Events{});
    EXPECT_EQ(s.state.edits.at(s["pw"]).text(), secret);
    s.patch({ulvo::document::op::SetAttribute{s["pw"], "type", "checkbox"}});
    s.render();
    EXPECT_FALSE(s.state.edits.contains(s["pw"]));  // no longer a text control
  }
  std::size_t held = 0;
  for (const auto& freed : probe.freed()) {
    EXPECT_TRUE(freed.zeroed);
    if (freed.capacity >= secret.size()) ++held;
  }
  EXPECT_GE(held, 2u);  // at least the buffer's text and the Change's copy
}

}  // namespace input_text_input_test
