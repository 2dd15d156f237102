// Stylesheets: rule boundaries, at-rules, media nesting, comments and where each diagnostic lands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo/css/sheet.hpp"

namespace css_sheet_test {

using ulvo::css::StyleSheet;
using ulvo::style::SourcePos;
using ulvo::style::StyleDiagnostic;

// "line:column code subject | message" per diagnostic.
std::vector<std::string> diags(const std::vector<StyleDiagnostic>& list) {
  std::vector<std::string> out;
  for (const StyleDiagnostic& d : list) {
    // These diagnostics come from sheet text, so the node id stays 0 and the position carries the
    // location.
    EXPECT_EQ(d.node.value, 0u);
    EXPECT_TRUE(d.position.has_value());
    // The expectation above doesn't stop the test, so a missing position needs a fallback. Real
    // lines and columns start at 1, so 0:0 can't match an expected string by accident.
    const SourcePos p = d.position.value_or(SourcePos{0, 0});
    out.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + " " + std::to_string(d.code) + " " +
                  d.subject + " | " + d.message);
  }
  return out;
}

// Each kept rule as "selector count/declaration names/media count".
std::vector<std::string> rules(const StyleSheet& sheet) {
  std::vector<std::string> out;
  for (const auto& rule : sheet.rules) {
    std::string names;
    // Only the names are joined, so a case shows which declarations survived and in what order,
    // not their values.
    for (const auto& d : rule.declarations) names += (names.empty() ? "" : ",") + d.name;
    // For example, `b, i { width: 1px; height: 2px }` outside a media block gives
    // "2/width,height/0".
    out.push_back(std::to_string(rule.selectors.size()) + "/" + names + "/" + std::to_string(rule.media.size()));
  }
  return out;
}

// One input with the complete expected output: an extra, missing or reordered rule or diagnostic
// fails the comparison.
struct Case {
  std::string text;
  std::vector<std::string> rules;
  std::vector<std::string> diagnostics;
};

// The cases also fix how parsing recovers. A rule left without a declaration is not kept, while an
// unterminated block keeps the declarations read so far. A skipped at-rule block reports nothing
// from inside, so `colr` under `@media (colour)` gives no diagnostic of its own. Diagnostics are
// not sorted by position: `@page { margin: 1px` reports the open brace at 1:7 before the at-rule
// at 1:1.
TEST(StyleSheet, RulesAndDiagnostics) {
  const std::vector<Case> cases = {
      {"", {}, {}},
      {" \n\t/* only a comment */ \r\n", {}, {}},
      {"a { color: red } b, i { width: 1px; height: 2px }", {"1/color/0", "2/width,height/0"}, {}},
      // Comments.
      {"a { color: red } /* open", {"1/color/0"}, {"1:18 7 /* | unterminated comment"}},
      {"/* x */ a { color: red } /*/ b { color: blue } */", {"1/color/0"}, {}},
      {"a { font-family: \"/*\"; color: red } b { color: blue }", {"1/font-family,color/0", "1/color/0"}, {}},
      {"/* one\ntwo\n*/ a { colr: red }", {}, {"3:8 2 colr | unknown property"}},
      // Braces.
      {"a { color: red }}", {"1/color/0"}, {"1:17 7 } | unexpected `}`"}},
      {";", {}, {"1:1 7  | expected `{` after selector"}},
      {"a b", {}, {"1:1 7 a b | expected `{` after selector"}},
      {"a; b { color: red }", {"1/color/0"}, {"1:1 7 a | expected `{` after selector"}},
      {"a } b { color: red }", {"1/color/0"}, {"1:1 7 a | expected `{` after selector", "1:3 7 } | unexpected `}`"}},
      {"a { color: red", {"1/color/0"}, {"1:3 7 a | unterminated block"}},
      {"a { font-family: \"}\"; color: red }", {"1/font-family,color/0"}, {}},
      {"a { b { color: red } } i { color: blue }",
       {"1/color/0"},
       {"1:3 4 a | nested rules are not supported yet; rule dropped"}},
      {"a { } b { colr: red; widht: 1px }",
       {},
       {"1:11 2 colr | unknown property", "1:22 2 widht | unknown property"}},
      // Selectors.
      {"  a::first-line { color: red }",
       {},
       {"1:4 5 a::first-line | unsupported pseudo-element `::first-line`; rule dropped"}},
      {"a, { color: red } i { color: blue }", {"1/color/0"}, {"1:3 5 a, | empty selector; rule dropped"}},
      // At-rules.
      {"@import url(x.css); a { color: red }",
       {"1/color/0"},
       {"1:1 6 @import | `@import` is not supported; stylesheets never load resources"}},
      {"@font-face { font-family: x } a { color: red }",
       {"1/color/0"},
       {"1:1 6 @font-face | `@font-face` is not supported yet; fonts are registered by the host"}},
      {"@page { margin: 1px }", {}, {"1:1 6 @page | unsupported at-rule `@page`; skipped"}},
      {"@ { }", {}, {"1:1 7 @ | expected an at-rule name after `@`"}},
      {"@media screen;", {}, {"1:1 6 @media | `@media` is not supported yet; block skipped"}},
      {"@media", {}, {"1:1 6 @media | `@media` is not supported yet; block skipped"}},
      {"@page x } a { color: red }",
       {"1/color/0"},
       {"1:1 6 @page | unsupported at-rule `@page`; skipped", "1:9 7 } | unexpected `}`"}},
      {"@page { margin: 1px", {}, {"1:7 7 @page | unterminated block", "1:1 6 @page | unsupported at-rule `@page`; skipped"}},
      {"@MEDIA (min-width: 1px) { a { color: red } }", {"1/color/1"}, {}},
      {"@media (min-width: 1px) { a { color: red } } b { color: blue }", {"1/color/1", "1/color/0"}, {}},
      {"@media (colour) { a { colr: red } } b { color: blue }",
       {"1/color/0"},
       {"1:1 8 @media | unsupported or invalid viewport media query; block skipped"}},
      {"@media screen { a { color: red }", {"1/color/1"}, {"1:15 7 @media | unterminated block"}},
      // Positions count characters, not bytes, and restart after each line feed.
      {"\xC3\xA9\xC3\xA9 { colr: red }", {}, {"1:6 2 colr | unknown property"}},
      {"a { color: red }\r\n}", {"1/color/0"}, {"2:1 7 } | unexpected `}`"}},
  };
  for (const Case& c : cases) {
    const StyleSheet::Parsed parsed = StyleSheet::parse_mode(c.text, 0);
    // The text is printed on failure because the cases have no names.
    EXPECT_EQ(rules(parsed.sheet), c.rules) << c.text;
    EXPECT_EQ(diags(parsed.diagnostics), c.diagnostics) << c.text;
    EXPECT_FALSE(parsed.sheet.scope.has_value());
  }
}

TEST(StyleSheet, MediaNestsThirtyTwoDeep) {
  // nest(2) gives `@media (min-width: 0px) {@media (min-width: 1px) {a { color: red }}}`. The
  // width differs at each level, so a test can tell the levels apart and find one by its text.
  auto nest = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "@media (min-width: " + std::to_string(i) + "px) {";
    text += "a { color: red }";
    for (int i = 0; i < depth; ++i) text += "}";
    return text;
  };
  const StyleSheet::Parsed ok = StyleSheet::parse_mode(nest(32), 0);
  // Must stop the test on failure, since the first rule is read right below.
  ASSERT_EQ(ok.sheet.rules.size(), 1u);
  EXPECT_TRUE(ok.diagnostics.empty());
  const auto& media = ok.sheet.rules[0].media;
  // One query per enclosing block is kept on the rule; a shorter list would mean that some level
  // was lost.
  ASSERT_EQ(media.size(), 32u);
  EXPECT_EQ(media.front().text, "(min-width: 0px)");  // outermost first
  EXPECT_EQ(media.back().text, "(min-width: 31px)");

  // Kept in a variable because the expected column is found by searching it. The text is a single
  // line of ASCII, so a byte offset plus 1 is the column.
  const std::string text = nest(33);
  const StyleSheet::Parsed deep = StyleSheet::parse_mode(text, 0);
  // The rule goes with the block that is skipped; it is not attached to the 32 levels that were
  // accepted.
  EXPECT_TRUE(deep.sheet.rules.empty());
  // Exactly one: the 32 outer blocks end up empty without a complaint, and their closing braces
  // still match after the skip.
  ASSERT_EQ(deep.diagnostics.size(), 1u);
  EXPECT_EQ(deep.diagnostics[0].code, 9);
  EXPECT_EQ(deep.diagnostics[0].message, "media nesting limit exceeded; block skipped");
  // At the "@" of the 33rd block.
  EXPECT_EQ(deep.diagnostics[0].position->column, 1 + text.find("@media (min-width: 32px)"));
}

TEST(StyleSheet, SourcePositions) {
  // The offset counts bytes from 0, while line and column count from 1.
  struct Pos {
    std::string text;
    std::size_t offset;
    std::uint32_t line;
    std::uint32_t column;
  };
  const std::vector<Pos> cases = {
      {"", 0, 1, 1},
      {"abc", 0, 1, 1},
      {"abc", 99, 1, 4},
      {"a\nb", 2, 2, 1},
      {"a\r\nb", 3, 2, 1},
      {"\xE2\x82\xAC" "x", 3, 1, 2},
      {"\n\n\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 10, 3, 3},
  };
  for (const Pos& c : cases) {
    // The offset is printed too, because "abc" appears twice with different offsets.
    EXPECT_EQ(SourcePos::of(c.text, c.offset), (SourcePos{c.line, c.column})) << c.text << " @" << c.offset;
  }
}

TEST(HostStyles, KeepsEverySheetAndReturnsItsDiagnostics) {
  ulvo::resources::HostStyles host;
  EXPECT_TRUE(host.append("a { color: red }").empty());
  // The result covers just the sheet appended by this call.
  const auto diagnostics = host.append("b { colr: red }");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].code, 2);
  // The second sheet is stored although its only rule was dropped, so sheets stay in step with the
  // appended texts.
  ASSERT_EQ(host.sheets.size(), 2u);
  EXPECT_EQ(host.sheets[0].rules.size(), 1u);
  EXPECT_TRUE(host.sheets[1].rules.empty());
  // Lengths of the source texts as given, in append order, whatever was kept of them.
  EXPECT_EQ(host.text_lengths, (std::vector<std::size_t>{16, 15}));
}

}  // namespace css_sheet_test
