// The font checks after a cascade: unknown families and text that no font can show.
#include "ulvo/text/checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cascade_helpers.hpp"
#include "platform/support/fs.hpp"
#include "ulvo/document/op.hpp"
#include "ulvo/text/system.hpp"

namespace text_checks_test {

using cascade_helpers::Page;
using ulvo::document::NodeId;
namespace o = ulvo::document::op;

// A failed read is recorded with EXPECT_TRUE, because a fatal ASSERT cannot be used in a function
// that returns a value. The caller then gets an empty vector and the test goes on.
std::vector<std::uint8_t> noto() {
  auto bytes = platform::fs::read_file(std::string(ULVO_FONTS_DIR) + "/NotoSans-Regular.ttf", 64u << 20);
  EXPECT_TRUE(bytes);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// One page with its sheet and the full list it must yield. The whole list is compared, so
// `expected` fixes the order and the number of the diagnostics as well, and an empty list means
// that nothing may be reported.
struct CheckCase {
  const char* what;
  bool with_font;
  std::string sheet;
  std::string xml;
  std::vector<std::string> expected;  // "id code subject | message" as Page::diagnostics shows them
};

// Runs the cascade, hands its diagnostics to both checks in the renderer's order, and shows the
// resulting list.
std::vector<std::string> checked(Page& page, ulvo::text::TextSystem& text) {
  // The page is given the address of `text`, so this has to come before `update`, and `text` has
  // to outlive each later update of the page.
  page.inputs.fonts = &text;
  page.update();
  // `auto` takes a copy, so the checks work on a list of their own and the cascade's map keeps its
  // diagnostics as they were.
  auto diagnostics = page.cascade.map().diagnostics;
  ulvo::text::check_font_families(page.doc, page.cascade.map(), diagnostics, text);
  ulvo::text::check_no_font(page.doc, page.cascade.map(), diagnostics, text);
  std::vector<std::string> out;
  for (const auto& d : diagnostics) {
    // For a node value of 0 no attribute is looked up; such a diagnostic and one at a node without
    // an id both show `-`.
    auto id = d.node.value ? page.doc.attribute(d.node, "id") : std::nullopt;
    out.push_back(std::string(id ? *id : "-") + " " + std::to_string(d.code) + " " + d.subject + " | " + d.message);
  }
  return out;
}

TEST(FontChecks, FamiliesAndMissingFonts) {
  const std::string no_fonts = "13 font-family | text is not rendered: no font registered";
  // Two comparisons differ here: `noto SANS` finds the registered Noto Sans whatever its case,
  // while `Foo` and `foo` on parent and child count as two families and give two reports. With `p
  // { font-family: Foo }` both a and b match the rule, yet b has the same value as its parent and
  // adds none.
  const std::vector<CheckCase> cases = {
      {"unknown family without fonts, reported where it is set", false, "#a { font-family: Foo }",
       "<div id='r'><p id='a'><span id='b'/></p></div>", {"a 13 font-family | unknown font family `Foo`; no fonts are registered"}},
      {"unknown family with a default face", true, "#a { font-family: Foo }", "<div id='r'><p id='a'><span id='b'/></p></div>",
       {"a 13 font-family | unknown font family `Foo`; using the default `Noto Sans`"}},
      {"a registered family in another case", true, "#a { font-family: 'noto SANS' }", "<div id='r'><p id='a'/></div>", {}},
      {"a generic family without a binding", true, "#a { font-family: serif }", "<div id='r'><p id='a'/></div>",
       {"a 13 font-family | unknown font family `serif`; using the default `Noto Sans`"}},
      {"the same family set again inside is reported once", true, "p { font-family: Foo }",
       "<div id='r'><p id='a'><p id='b'/></p></div>",
       {"a 13 font-family | unknown font family `Foo`; using the default `Noto Sans`"}},
      {"names compare by their bytes between parent and child", true, "#a { font-family: Foo } #b { font-family: foo }",
       "<div id='r'><p id='a'><p id='b'/></p></div>",
       {"a 13 font-family | unknown font family `Foo`; using the default `Noto Sans`",
        "b 13 font-family | unknown font family `foo`; using the default `Noto Sans`"}},
      {"a different family inside gets its own", true, "#a { font-family: Foo } #b { font-family: Bar }",
       "<div id='r'><p id='a'><p id='b'/></p></div>",
       {"a 13 font-family | unknown font family `Foo`; using the default `Noto Sans`",
        "b 13 font-family | unknown font family `Bar`; using the default `Noto Sans`"}},
      {"sorted among the cascade's diagnostics", true, "#a { font-family: Foo }",
       "<div id='r'><p id='b' style='colr: red'/><p id='a'/><p id='c' style='colr: red'/></div>",
       {"b 2 colr | unknown property", "a 13 font-family | unknown font family `Foo`; using the default `Noto Sans`",
        "c 2 colr | unknown property"}},
      {"text without fonts, once, at its parent", false, "", "<div id='r'><p id='a'>hello</p><p id='b'>again</p></div>",
       {"a " + no_fonts}},
      {"text with a font", true, "", "<div id='r'><p id='a'>hello</p></div>", {}},
      {"text under display none", false, "#a { display: none }", "<div id='r'><p id='a'><span>hidden</span></p></div>", {}},
      {"hidden by the built-in sheet, then shown text", false, "",
       "<div id='r'><p id='a' hidden=''>hidden</p><p id='b'>shown</p></div>", {"b " + no_fonts}},
  };
  for (const CheckCase& c : cases) {
    // An empty sheet string passes no sheet at all, not one blank sheet.
    Page page(c.xml, c.sheet.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sheet});
    ulvo::text::TextSystem text;
    if (c.with_font) {
      // A font that cannot be added ends the whole test here, since the cases after it would fail
      // for the same reason.
      ASSERT_TRUE(text.add_font(noto()));
    }
    std::vector<std::string> got = checked(page, text);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(FontChecks, WhitespaceOnlyTextShowsOnlyWhenPreserved) {
  for (const auto& [sheet, shows] : {std::pair{"", false}, std::pair{"#a { white-space: pre }", true},
                                     std::pair{"#a { white-space: nowrap }", false}}) {
    Page page("<div id='r'><p id='a'/></div>", std::vector<std::string>{sheet});
    const NodeId a = page.id("a");
    // Node 101 is created but never inserted. No font is registered, so if detached text counted,
    // the two cases that expect nothing would report it; only node 100, inside a, may matter.
    ASSERT_EQ(page.apply({o::CreateText{NodeId{100}, " \n\t "}, o::Insert{NodeId{100}, a, std::nullopt},
                          o::CreateText{NodeId{101}, "detached"}}),
              "");
    ulvo::text::TextSystem text;
    // With `pre` the spaces, newline and tab are kept and count as text to show, which gives one
    // diagnostic; by default and with `nowrap` they collapse and give none.
    EXPECT_EQ(checked(page, text).size(), shows ? 1u : 0u) << sheet;
  }
}

}  // namespace text_checks_test
