/*
 * Checks what form controls mean when read straight from a parsed document, with no layout or
 * input state behind them. Each test that needs a page builds it with doc_of(), looks nodes up
 * with at(), and passes both to the functions of ulvo::input::snapshot. A node id is valid for the
 * document it was looked up in, and NodeId{999} is used as one that the document does not hold.
 * The tests share no state, and their tables stream the case into the message so that a failure
 * names it.
 */
#include "ulvo/input/controls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo_testing/xml_doc.hpp"

namespace input_controls_test {

using ulvo::document::Document;
using ulvo::document::NodeId;
namespace s = ulvo::input::snapshot;
using s::Control;

// A parse error fails the test with its text and gives an empty document, so the test runs on and
// its lookups fail too. The error is read in the failure branch of EXPECT_TRUE, not after a
// successful parse.
Document doc_of(std::string_view xml) {
  auto doc = ulvo_testing::xml_document(xml);
  EXPECT_TRUE(doc) << doc.error();
  return doc ? std::move(*doc) : Document();
}
// An unknown id is reported by name and replaced by a default NodeId, so a typing mistake in a
// test shows up here first.
NodeId at(const Document& doc, std::string_view id) {
  auto found = ulvo_testing::by_id(doc, id);
  EXPECT_TRUE(found) << id;
  return found.value_or(NodeId{});
}

TEST(Controls, KindsFromTagAndType) {
  struct Case {
    const char* tag;
    // Unset means that the attribute is absent, which is kept apart from an empty type; for an
    // input both give Text.
    std::optional<const char*> type;
    Control::Kind kind;
    bool secret;
  };
  // The type is trimmed and compared without regard to case, but the tag is not: "Input" is no
  // control. Unlisted types such as "submit" give None rather than falling back to Text, and
  // "password" makes a field secret on an input but not on a select or button.
  const Case cases[] = {
      {"input", std::nullopt, Control::Text, false},
      {"input", "", Control::Text, false},
      {"input", " PassWord ", Control::Text, true},
      {"input", "\xC2\xA0password\xE2\x80\x83", Control::Text, true},  // Unicode spaces are trimmed
      {"input", "pass word", Control::None, false},
      {"input", "EMAIL", Control::Text, false},
      {"input", "search", Control::Text, false},
      {"input", "url", Control::Text, false},
      {"input", "tel", Control::Text, false},
      {"input", "number", Control::Text, false},
      {"input", "hidden", Control::None, false},
      {"input", "submit", Control::None, false},
      {"input", " Range", Control::Range, false},
      {"input", "checkbox", Control::Checkbox, false},
      {"input", "radio", Control::Radio, false},
      {"input", "file", Control::File, false},
      {"Input", "text", Control::None, false},
      {"select", "password", Control::Select, false},
      {"textarea", std::nullopt, Control::TextArea, false},
      {"div", "text", Control::None, false},
      {"button", "password", Control::None, false},
  };
  for (const auto& c : cases) {
    const auto type = c.type ? std::optional<std::string_view>(*c.type) : std::nullopt;
    EXPECT_EQ(Control::of(c.tag, type), c.kind) << c.tag << " " << c.type.value_or("(none)");
    EXPECT_EQ(s::is_secret(c.tag, type), c.secret) << c.tag << " " << c.type.value_or("(none)");
  }
}

TEST(Controls, SelectRows) {
  struct Case {
    const char* attributes;
    std::uint32_t size;
    bool list;
  };
  // Text that is not a whole number falls back to the default, 1 or, with multiple, 4; so does 0.
  // Valid sizes are capped at 1000: 4294967295 still fits 32 bits and gives 1000, while 4294967296
  // overflows and gives 1. With multiple the select is a list even at size 1.
  const Case cases[] = {
      {"", 1, false},
      {"size='0'", 1, false},
      {"size='0' multiple=''", 4, true},
      {"multiple=''", 4, true},
      {"size='1' multiple=''", 1, true},
      {"size='2'", 2, true},
      {"size='+3'", 3, true},
      {"size=' 3 '", 3, true},
      {"size='-3'", 1, false},
      {"size='2000'", 1000, true},
      {"size='4294967295'", 1000, true},
      {"size='4294967296'", 1, false},
      {"size='+'", 1, false},
      {"size='3px'", 1, false},
      {"size=''", 1, false},
  };
  for (const auto& c : cases) {
    Document doc = doc_of(std::string("<select id='s' ") + c.attributes + "/>");
    EXPECT_EQ(s::select_size(doc, at(doc, "s")), c.size) << c.attributes;
    EXPECT_EQ(s::select_list(doc, at(doc, "s")), c.list) << c.attributes;
  }
}

TEST(Controls, SelectOptions) {
  // Options count when they are direct children of the select or of an optgroup directly in it, so
  // 'deep' and 'nested' are left out.
  Document doc = doc_of(
      "<select id='s'>"
      "<option id='a'>  Alpha \n beta </option>"
      "<option id='b' value='' label='B'>text</option>"
      "<optgroup id='g' disabled=''><option id='c' selected=''>C<b>c</b></option>"
      "<optgroup><option id='deep'>deep</option></optgroup></optgroup>"
      "<div><option id='nested'>nested</option></div>"
      "<option id='d' disabled='' value='dv'>D</option>"
      "</select>");
  auto options = s::select_options(doc, at(doc, "s"));
  std::vector<std::string> seen;
  for (const auto& o : options) {
    // Packs each option into value|label|flags. Option 'c' has neither value nor label, so both
    // come from its text "C" + "c", and the D in "gDS" comes from its disabled group. For 'b' the
    // empty value attribute still wins over the text.
    seen.push_back(o.value + "|" + o.label + "|" + (o.group ? "g" : "-") + (o.disabled ? "D" : "-") +
                   (o.selected ? "S" : "-"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Alpha beta|Alpha beta|---", "|B|---", "Cc|Cc|gDS", "dv|D|-D-"}));
  EXPECT_EQ(options[2].group, at(doc, "g"));
  EXPECT_TRUE(s::select_options(doc, at(doc, "a")).empty());
  EXPECT_TRUE(s::select_options(doc, NodeId{999}).empty());
}

TEST(Controls, DisabledByFieldsetsAndLegends) {
  Document doc = doc_of(
      "<form>"
      "<fieldset id='fs' disabled=''>"
      "<legend><input id='first-legend'/><fieldset id='inner'><input id='inner-input'/></fieldset></legend>"
      "<legend><input id='second-legend'/></legend>"
      "<input id='plain'/><button id='button'/><select id='select'/><textarea id='area'/>"
      "<div><a id='link'>x</a><span id='span'/></div>"
      "</fieldset>"
      "<fieldset disabled=''><input id='no-legend'/></fieldset>"
      "<fieldset><input id='enabled-set'/></fieldset>"
      "<input id='own' disabled=''/><div id='div' disabled=''/>"
      "<fieldset disabled=''><div><legend><input id='legend-deeper'/></legend></div></fieldset>"
      "</form>");
  struct Case {
    const char* id;
    bool disabled;
  };
  // Controls in the first legend escape the disabled fieldset, even through the inner fieldset,
  // but those in the second legend do not. 'legend-deeper' stays disabled because its legend is
  // not a direct child of the fieldset. Links and spans do not inherit the state, yet a div with
  // its own disabled attribute counts as disabled.
  const Case cases[] = {
      {"first-legend", false}, {"inner", false},  {"inner-input", false}, {"second-legend", true},
      {"plain", true},         {"button", true},  {"select", true},       {"area", true},
      {"link", false},         {"span", false},   {"no-legend", true},    {"enabled-set", false},
      {"own", true},           {"div", true},     {"fs", true},           {"legend-deeper", true},
  };
  for (const auto& c : cases) EXPECT_EQ(s::control_disabled(doc, at(doc, c.id)), c.disabled) << c.id;
  EXPECT_FALSE(s::control_disabled(doc, NodeId{999}));
}

TEST(Controls, OptionDisabled) {
  Document doc = doc_of(
      "<select><option id='a'/><option id='b' disabled=''/><optgroup disabled=''><option id='c'/></optgroup>"
      "<optgroup><option id='d'/></optgroup></select>");
  EXPECT_FALSE(s::option_disabled(doc, at(doc, "a")));
  EXPECT_TRUE(s::option_disabled(doc, at(doc, "b")));
  // 'c' has no attribute of its own and takes the state from its optgroup.
  EXPECT_TRUE(s::option_disabled(doc, at(doc, "c")));
  EXPECT_FALSE(s::option_disabled(doc, at(doc, "d")));
}

TEST(Controls, DocumentValues) {
  Document doc = doc_of(
      "<div><input id='text' value='typed'/><input id='empty'/><textarea id='area'>a<b>b</b>c</textarea>"
      "<input id='box' type='checkbox' value='v'/><select id='sel' value='x'/></div>");
  // Text comes from the value attribute for an input and from the joined text inside a textarea,
  // "a" + "b" + "c". A checkbox and a select give an empty string even with a value attribute, as
  // does a node that does not exist.
  EXPECT_EQ(s::document_value(doc, at(doc, "text"), Control::Text), "typed");
  EXPECT_EQ(s::document_value(doc, at(doc, "empty"), Control::Text), "");
  EXPECT_EQ(s::document_value(doc, at(doc, "area"), Control::TextArea), "abc");
  EXPECT_EQ(s::document_value(doc, at(doc, "box"), Control::Checkbox), "");
  EXPECT_EQ(s::document_value(doc, at(doc, "sel"), Control::Select), "");
  EXPECT_EQ(s::document_value(doc, NodeId{999}, Control::Text), "");
}

}  // namespace input_controls_test
