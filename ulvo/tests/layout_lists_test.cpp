/*
 * Checks list numbering in three stages: reading the integer attributes, giving items their
 * ordinals and markers, and placing the marker text. The numbering cases go through `markers`,
 * which lays out a list and turns each entry of `tree.list_items` into one line of text to
 * compare. The placement test reads the marker text boxes themselves.
 */
#include <gtest/gtest.h>

#include <limits>

#include "layout_helpers.hpp"

namespace layout_lists_test {

using layout_helpers::Page;
using ulvo::layout::lists::integer;

TEST(ListInteger, ReadsTrimmedSignedDecimals) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // Both ends of the 64-bit range are accepted and one past the top gives no value instead of
  // wrapping. Space is dropped at the ends only, so "1 2" is refused.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {" 5 ", 5},      {"\t+7\n", 7},    {"-2", -2},     {"9223372036854775807", max},
      {"-9223372036854775808", min},     {"9223372036854775808", std::nullopt},
      {"5x", std::nullopt},              {"", std::nullopt}, {"-", std::nullopt}, {"1 2", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(integer(text), value) << "'" << text << "'";
}

// The ordinals and markers of a list's items.
std::vector<std::string> markers(const std::string& list) {
  // The `ul li` rule is more specific than `li`, so it wins for bullets whatever the order of the
  // rules.
  Page page("<div>" + list + "</div>", "li { list-style-type: decimal } ul li { list-style-type: disc }");
  const auto& tree = page.layout();
  std::vector<std::string> out;
  // Walking the document puts the lines in source order, without relying on how `list_items` is
  // ordered.
  for (ulvo::document::Walk walk = page.doc.walk_from(*page.doc.root()); auto id = walk.next();) {
    auto it = tree.list_items.find(*id);
    // Elements without an entry are left out, which is how the cases with an empty expectation
    // come about.
    if (it == tree.list_items.end()) continue;
    const auto& item = it->second;
    // The first item of `start=' 5 '` reads "5 5. 1/3": ordinal, marker, index counted from 1, and
    // count. An item without a marker shows "-" and "no box".
    out.push_back(std::to_string(item.ordinal) + " " + item.marker.value_or("-") + " " + std::to_string(item.index) +
                  "/" + std::to_string(item.count) + (item.marker_box ? "" : " no box"));
  }
  return out;
}

TEST(ListInstall, NumbersItems) {
  using V = std::vector<std::string>;
  // An unreadable `start` counts as 1, and a reversed list without one starts at its item count.
  // At the largest 64-bit value the ordinal stays put instead of overflowing. An item with
  // `list-style-type: none` still uses up a number, so the next is 3, while items displayed as
  // `block` or `none` aren't counted at all.
  const struct {
    const char* list;
    V expected;
  } cases[] = {
      {"<ol start=' 5 '><li>a</li><li>b</li><li>c</li></ol>", {"5 5. 1/3", "6 6. 2/3", "7 7. 3/3"}},
      {"<ol start='5x'><li>a</li><li>b</li></ol>", {"1 1. 1/2", "2 2. 2/2"}},
      {"<ol reversed=''><li>a</li><li>b</li><li>c</li></ol>", {"3 3. 1/3", "2 2. 2/3", "1 1. 3/3"}},
      {"<ol reversed='' start='10'><li>a</li><li>b</li><li>c</li></ol>", {"10 10. 1/3", "9 9. 2/3", "8 8. 3/3"}},
      {"<ol><li value='-2'>a</li><li>b</li></ol>", {"-2 -2. 1/2", "-1 -1. 2/2"}},
      {"<ol start='9223372036854775807'><li>a</li><li>b</li></ol>",
       {"9223372036854775807 9223372036854775807. 1/2", "9223372036854775807 9223372036854775807. 2/2"}},
      {"<ul><li>a</li><li style='list-style-type: none'>b</li><li>c</li></ul>",
       {"1 \u2022 1/3", "2 - 2/3 no box", "3 \u2022 3/3"}},
      {"<ul><li>a</li><p>x</p><li style='display: block'>b</li><li style='display: none'>c</li></ul>", {"1 \u2022 1/1"}},
      {"<div><li>a</li></div>", {}},
      {"<div style='display: none'><ol><li>a</li></ol></div>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(markers(c.list), c.expected) << c.list;
}

TEST(ListInstall, MarkersSitOutsideTheItemOnItsFirstBaseline) {
  // The page is 800px wide with 100px of padding on both sides, so items reach from x = 100 to
  // 700. At a font size of 20px the half em gap is 10px and the bullet 8px wide, which puts its
  // left edge at 82.
  Page page(
      "<div style='padding: 0 100px; font-size: 20px'><ul><li id='a'>first line</li>"
      "<li id='rtl' style='direction: rtl'>x</li><li id='empty'/></ul>"
      "<ol><li id='n' style='padding-top: 7px'>y</li></ol></div>",
      "li { list-style-type: disc } ol li { list-style-type: decimal }");
  const auto& tree = page.layout();
  auto marker = [&](const char* id) -> const ulvo::text::TextBox& {
    return tree.text_boxes.at(*tree.list_items.at(page.id(id)).marker_box);
  };
  // Needs text as the item's first child, so it can't be used for the empty item.
  auto first_baseline = [&](const char* id) {
    return tree.text_boxes.at(tree.text_box_of.at(page.doc.children(page.id(id))[0])).lines.at(0).baseline;
  };
  const float line = page.text->used_line_height(page.box("a")->style());
  // A bullet is 0.4 em wide, half an em from the item's left edge.
  const auto& a = marker("a");
  ASSERT_EQ(a.lines.size(), 1u);
  EXPECT_FLOAT_EQ(a.lines[0].x, 100 - 10 - 8);
  EXPECT_FLOAT_EQ(a.lines[0].width, 8);
  EXPECT_FLOAT_EQ(a.lines[0].baseline, first_baseline("a"));
  EXPECT_TRUE(a.lines[0].glyphs->empty());
  EXPECT_FALSE(a.clip);
  // Right to left: half an em right of the box.
  EXPECT_FLOAT_EQ(marker("rtl").lines[0].x, 700 + 10);
  // An empty item keeps a line for its bullet.
  EXPECT_FLOAT_EQ(page.rect("empty").height, line);
  // With no text there is no baseline to compare, so the top of the line is checked.
  EXPECT_FLOAT_EQ(marker("empty").lines[0].y, page.rect("empty").y);
  // A decimal marker keeps its shaped text, aligned with the item's text.
  const auto& n = marker("n");
  EXPECT_EQ(n.text, "1.");
  EXPECT_FALSE(n.lines.at(0).glyphs->empty());
  // The 7px of top padding moves the text down from the item's edge; a marker placed from that
  // edge would miss this baseline.
  EXPECT_FLOAT_EQ(n.lines[0].baseline, first_baseline("n"));
  // The width of "1." depends on the font, so only the marker's right edge is bounded: it must lie
  // more than 9px left of the item.
  EXPECT_LT(n.lines[0].x + n.lines[0].width, 100 - 9);
  // Marker text boxes come after the text of the contents.
  EXPECT_GT(*tree.list_items.at(page.id("a")).marker_box, tree.text_box_of.at(page.doc.children(page.id("n"))[0]));
}

}  // namespace layout_lists_test
