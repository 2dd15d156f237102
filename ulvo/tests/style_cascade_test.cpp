// The cascade: origins, specificity and order, attributes, inheritance, custom properties,
// pseudo-elements, media, diagnostics and the incremental updates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cascade_helpers.hpp"
#include "ulvo/document/op.hpp"
#include "ulvo/style/change.hpp"

namespace style_cascade_test {

using cascade_helpers::Page;
namespace cas = ulvo::style::cascade;
namespace o = ulvo::document::op;
using ulvo::document::NodeId;

// The namespace that makes an element SVG; the same tag name without it gets no presentation
// attributes.
constexpr const char* SVG = "http://www.w3.org/2000/svg";

// One row of the table: each string in `host` is a sheet of its own, in order, `element` is the
// value of an id attribute, and `expected` is the text `Page::field` gives for `field`.
struct OrderCase {
  const char* what;
  std::vector<std::string> host;
  std::string xml;
  const char* element;
  const char* field;
  const char* expected;
};

// Later origins win whatever the specificity: built-in sheet, host sheets, presentation
// attributes, document sheets, style attribute. So `#x#x` in a host sheet loses to a plain `div`
// in the document. Within one origin specificity decides first and order second.
TEST(Cascade, Order) {
  const std::string svg_rect = std::string("<div><svg xmlns='") + SVG + "'><rect id='r' opacity='0.5'/></svg></div>";
  // Rows with relative units show the order of evaluation. `width: 10em; font-size: 20px` gives
  // 200px, so the font size is settled before the width although it is declared later, and 3rem
  // under a root of 10px gives 30px. A custom property is likewise cascaded before `var()` reads
  // it, so `--w: 7px` from the style attribute reaches a `width` declared in a host sheet.
  const std::vector<OrderCase> cases = {
      {"built-in sheet", {}, "<p><b id='b'/></p>", "b", "font_weight", "700"},
      {"host over built-in", {"b { font-weight: 300 }"}, "<p><b id='b'/></p>", "b", "font_weight", "300"},
      {"host over built-in whatever the specificity", {"* { display: block }"}, "<p><span id='s'/></p>", "s",
       "display", "block"},
      {"id over type", {"#x { color: red } div { color: blue }"}, "<div id='x'/>", "x", "color", "rgba(255, 0, 0, 255)"},
      {"later rule at equal specificity", {"div { color: red } div { color: blue }"}, "<div id='x'/>", "x", "color",
       "rgba(0, 0, 255, 255)"},
      {"later host sheet", {"div { color: red }", "div { color: blue }"}, "<div id='x'/>", "x", "color",
       "rgba(0, 0, 255, 255)"},
      {"earlier host sheet with higher specificity", {"#x { color: red }", "div { color: blue }"}, "<div id='x'/>", "x",
       "color", "rgba(255, 0, 0, 255)"},
      {"later declaration of one rule", {"div { color: red; color: blue }"}, "<div id='x'/>", "x", "color",
       "rgba(0, 0, 255, 255)"},
      {"largest specificity of a selector list", {"div, #x { color: red } div.a { color: blue }"},
       "<div id='x' class='a'/>", "x", "color", "rgba(255, 0, 0, 255)"},
      {"document sheet over host", {"#x#x { color: red }"},
       "<div><style>div { color: blue }</style><div id='x'/></div>", "x", "color", "rgba(0, 0, 255, 255)"},
      {"style attribute over every sheet", {"#x { color: red }"},
       "<div><style>#x#x { color: blue }</style><div id='x' style='color: lime'/></div>", "x", "color",
       "rgba(0, 255, 0, 255)"},
      {"presentation attribute over host", {"rect { opacity: 0.2 }"}, svg_rect, "r", "opacity", "0.5"},
      {"document sheet over presentation attribute", {},
       std::string("<div><style>rect { opacity: 0.3 }</style><svg xmlns='") + SVG +
           "'><rect id='r' opacity='0.5'/></svg></div>",
       "r", "opacity", "0.3"},
      {"presentation attributes only on SVG elements", {}, "<div id='x' opacity='0.5'/>", "x", "opacity", "1"},
      {"inherited colour", {"#p { color: red }"}, "<div id='p'><p><span id='s'/></p></div>", "s", "color",
       "rgba(255, 0, 0, 255)"},
      {"width is not inherited", {"#p { width: 10px }"}, "<div id='p'><p id='c'/></div>", "c", "width", "auto"},
      {"custom property through the tree", {"#p { --c: red } span { color: var(--c) }"},
       "<div id='p'><p><span id='s'/></p></div>", "s", "color", "rgba(255, 0, 0, 255)"},
      {"custom property redeclared below", {"#p { --c: red } #q { --c: blue } span { color: var(--c) }"},
       "<div id='p'><p id='q'><span id='s'/></p></div>", "s", "color", "rgba(0, 0, 255, 255)"},
      {"custom property of a higher origin", {"div { --w: 5px; width: var(--w) }"},
       "<div id='x' style='--w: 7px'/>", "x", "width", "7px"},
      {"em against the font size of the same rule", {"div { width: 10em; font-size: 20px }"}, "<div id='x'/>", "x",
       "width", "200px"},
      {"rem against the root", {"#r { font-size: 10px } #x { width: 3rem }"}, "<div id='r'><p id='x'/></div>", "x",
       "width", "30px"},
      {"hidden, whatever its value", {}, "<div><p id='x' hidden=''/></div>", "x", "display", "none"},
      {"hidden overridden by a host sheet", {"p { display: flex }"}, "<div><p id='x' hidden='hidden'/></div>", "x",
       "display", "flex"},
      {"closed dialog", {}, "<div><dialog id='x'/></div>", "x", "display", "none"},
      {"open dialog", {}, "<div><dialog id='x' open=''/></div>", "x", "padding", "16px 16px 16px 16px"},
      {"backdrop from the built-in sheet", {}, "<div><dialog id='x' open=''/></div>", "x", "backdrop_color",
       "rgba(0, 0, 0, 102)"},
      {"range input", {}, "<div><input id='x' type='range'/></div>", "x", "height", "32px"},
      {"link role", {}, "<div><p id='x' role='link'/></div>", "x", "cursor", "pointer"},
      {"root highlight colour", {}, "<div id='x'/>", "x", "highlight_color", "rgba(255, 214, 0, 115)"},
      {"selection colour from a host sheet is ignored", {"div { -ulvo-selection-color: red }"}, "<div><p id='x'/></div>",
       "x", "selection_color", "unset"},
      {"scrollbar group from a host sheet", {"p { -ulvo-scrollbar-width: 5px }"}, "<div><p id='x'/></div>", "x",
       "scrollbar.width", "5"},
      {"svg elements are inline blocks", {}, std::string("<div><svg xmlns='") + SVG + "' id='x'/></div>", "x", "display",
       "inline-block"},
      {"svg font-size attribute gets px", {}, std::string("<div><svg xmlns='") + SVG + "'><text id='t' font-size='12'/></svg></div>",
       "t", "font_size", "12"},
      {"svg font-size with an exponent", {}, std::string("<div><svg xmlns='") + SVG + "'><text id='t' font-size='1e1'/></svg></div>",
       "t", "font_size", "10"},
      {"kept svg declarations", {"text { --k: 3px } text { letter-spacing: var(--k) }"},
       std::string("<div><svg xmlns='") + SVG + "'><text id='t' opacity='0.5'/></svg></div>", "t", "svg.declarations",
       "letter-spacing: 3px; opacity: 0.5"},
      {"before box with empty content", {"#x::before { content: '' }"}, "<div id='x'/>", "x", "before", "present"},
      {"before box is inline", {"#x::before { content: '' }"}, "<div id='x'/>", "x", "before.display", "inline"},
      {"before box inherits", {"#x { color: red } #x::after { content: '' }"}, "<div id='x'/>", "x", "after.color",
       "rgba(255, 0, 0, 255)"},
      {"before box with display none", {"#x::before { content: ''; display: none }"}, "<div id='x'/>", "x", "before",
       "none"},
      {"before box without content", {"#x::before { color: red }"}, "<div id='x'/>", "x", "before", "none"},
      {"no generated boxes in svg", {"rect::before { content: '' }"}, svg_rect, "r", "before", "none"},
  };
  // Each row gets a page of its own, so no style or sheet carries over, and a failing row does not
  // stop the others.
  for (const OrderCase& c : cases) {
    Page page(c.xml, c.host);
    page.update();
    EXPECT_EQ(page.field(c.element, c.field), c.expected) << c.what;
  }
}

// The style element sits in the inner svg, yet its rule reaches `a`, which lies outside the inner
// svg but inside the outer one. `b` is in a separate svg and keeps opacity 1.
TEST(Cascade, SvgStyleElementsApplyInsideTheirOutermostSvg) {
  const std::string xml = std::string("<div><svg xmlns='") + SVG + "' id='outer'><g><svg id='inner'><style>rect { opacity: 0.5 }</style></svg>" +
                          "<rect id='a'/></g></svg><svg xmlns='" + SVG + "'><rect id='b'/></svg></div>";
  Page page(xml);
  page.update();
  EXPECT_EQ(page.field("a", "opacity"), "0.5");
  EXPECT_EQ(page.field("b", "opacity"), "1");
  // Fatal on failure, because the next line indexes the first sheet.
  ASSERT_EQ(page.cascade.sheets().size(), 1u);
  EXPECT_EQ(page.cascade.sheets()[0].scope, page.id("outer"));
}

// The inner block needs both conditions. The page starts with a viewport that is at least 600 wide
// and not portrait, so the colour applies at first and the width does not.
TEST(Cascade, MediaFollowsTheViewport) {
  Page page("<div id='x'/>", {"@media (min-width: 600px) { div { color: red } @media (orientation: portrait) { div { width: 5px } } }"});
  page.update();
  EXPECT_EQ(page.field("x", "color"), "rgba(255, 0, 0, 255)");
  EXPECT_EQ(page.field("x", "width"), "auto");

  // Higher than wide, so portrait, and still over 600: now both blocks hold.
  page.viewport = cas::Viewport{700, 900};
  auto update = page.update();
  EXPECT_EQ(update.computed, 1u);  // a full restyle
  EXPECT_EQ(page.field("x", "width"), "5px");

  // Still portrait, but 500 is below 600, so the outer block fails and takes the nested rule with
  // it.
  page.viewport = cas::Viewport{500, 900};
  update = page.update();
  EXPECT_EQ(page.field("x", "color"), "rgba(0, 0, 0, 255)");
  EXPECT_EQ(page.field("x", "width"), "auto");
  EXPECT_EQ(update.changed, std::vector<NodeId>{page.id("x")});

  // Without a viewport no rule inside a media block applies.
  page.viewport.reset();
  page.update();
  page.viewport.reset();
  EXPECT_EQ(page.field("x", "color"), "rgba(0, 0, 0, 255)");
  // Computed from scratch without a cascade object; the `width: 5px` rule stays out and the width
  // is the default length.
  const auto map = cas::compute_document_with_bindings(page.doc, page.inputs, {});
  EXPECT_EQ(map.get(page.id("x"))->width, ulvo::style::Length{});
}

// The markup puts a problem in each place the cascade reads: style attributes, sheet text, a child
// element inside `<style>`, SVG presentation attributes and custom properties.
TEST(Cascade, Diagnostics) {
  const std::string xml =
      std::string("<div id='root' style='colr: red; width: 5q'>") +
      "<style id='st'>p { colr: 1 }<b id='inside'/>a {</style>" +
      "<p id='p' style='font-size: var(--nope)'/>" + "<svg xmlns='" + SVG + "' id='s' font-size='12q' opacity='x'/>" +
      "<p id='q' style='--a: var(--a); -ulvo-backdrop-color: red'/>" + "</div>";
  Page page(xml);
  page.update();
  // Each string gives the element's id, the code, the name concerned and the message. The order is
  // part of the check: elements come in document order, and for `st` the ignored child comes
  // before the problems of its sheet text.
  EXPECT_EQ(page.diagnostics(), (std::vector<std::string>{
                                    "root 2 colr | unknown property",
                                    "root 3 width | unsupported CSS length unit `q`, got `5q`",
                                    "st 12 style | `<style>` may contain only text; child element ignored",
                                    "st 2 colr | unknown property",
                                    "st 7 a | unterminated block",
                                    // Once, from the second pass.
                                    "p 10 font-size | undefined custom property `--nope`",
                                    "s 3 font-size | invalid SVG presentation value",
                                    "s 3 opacity | invalid SVG presentation value",
                                    "q 10 --a | cyclic reference through `--a`",
                                    "q 11 -ulvo-backdrop-color | renderer-internal property; ignored",
                                }));
  // Sheet diagnostics keep their positions.
  for (const auto& d : page.cascade.map().diagnostics) {
    // A position is expected exactly for problems found in the text of the style element. Code 12
    // is about a child element and has no place in that text.
    EXPECT_EQ(d.position.has_value(), d.node == page.id("st") && d.code != 12) << d.message;
  }
  // The built-in sheet parses cleanly, and its parse never reaches the document's diagnostics.
  EXPECT_TRUE(ulvo::css::StyleSheet::parse_mode(cas::ua_sheet_text(), 0).diagnostics.empty());
  // The size and the rule count pin the built-in sheet, so an edit to that sheet has to change
  // these numbers too.
  EXPECT_EQ(cas::ua_sheet_text().size(), 1316u);
  EXPECT_EQ(cas::ua_sheet().rules.size(), 20u);

  // A fixed problem disappears at the next update that restyles its element.
  EXPECT_EQ(page.apply({o::RemoveAttribute{page.id("root"), "style"}}), "");
  auto update = page.update();
  EXPECT_TRUE(update.diagnostics_changed);
  EXPECT_EQ(page.diagnostics().front(), "st 12 style | `<style>` may contain only text; child element ignored");
}

// The first update computes both elements. With nothing changed since, the second equals a default
// `StyleUpdate`: nothing computed, nothing changed and no new diagnostics.
TEST(Cascade, UnchangedFramesCostNothing) {
  Page page("<div id='x'><p id='y'/></div>", {"p { color: red }"});
  auto first = page.update();
  EXPECT_EQ(first.computed, 2u);
  EXPECT_EQ(first.change, ulvo::style::change::LAYOUT);
  EXPECT_TRUE(first.diagnostics_changed);
  EXPECT_EQ(page.update(), cas::StyleUpdate{});
}

// The checks share one page and build on each other: every update takes in the pending change, so
// the next check sees only its own cause.
TEST(Cascade, WhatMakesAFullRestyle) {
  Page page("<div id='x'><p id='y'/><p id='z'/></div>", {"p { color: red }"});
  page.update();
  // Updates once and tells whether as many elements were computed as have styles. A full restyle
  // must also set `diagnostics_changed`, even when the diagnostics come out the same.
  auto full_again = [&] {
    const auto update = page.update();
    return update.computed == page.cascade.map().styles.size() && update.diagnostics_changed;
  };

  page.generation = 2;
  EXPECT_TRUE(full_again()) << "host sheet generation";
  page.viewport = cas::Viewport{800, 601};
  EXPECT_TRUE(full_again()) << "viewport";
  page.cascade.set_font_bindings({std::string("Sans"), {}, {}, {}});
  EXPECT_TRUE(full_again()) << "font bindings";
  // Setting equal bindings again must not count as a change; the next update computes nothing.
  page.cascade.set_font_bindings({std::string("Sans"), {}, {}, {}});
  EXPECT_EQ(page.update().computed, 0u) << "the same bindings";
  page.inputs.pseudo.entry(page.id("z")).focus = true;
  EXPECT_TRUE(full_again()) << "focus";
  page.inputs.pseudo.entry(page.id("z")).focus_visible = true;
  EXPECT_TRUE(full_again()) << "focus-visible";
  // Id 50 lies beyond the ids of this small document, so it cannot collide with one. Even an empty
  // style element is enough, because the set of document sheets may have changed.
  EXPECT_EQ(page.apply({o::CreateElement{NodeId{50}, "style"}, o::Insert{NodeId{50}, page.id("x"), std::nullopt}}), "");
  EXPECT_TRUE(full_again()) << "a style element";
  // Other documents.
  page.doc = std::move(*ulvo_testing::xml_document("<div id='x'><p id='y'/><p id='z'/></div>"));
  EXPECT_TRUE(full_again()) << "another document";
}

// Each step makes one change and compares three things: how many elements were computed, which are
// listed as changed, and the kind of change. The list can be shorter than the count, since a
// recomputed style may turn out equal.
TEST(Cascade, PartialRestyles) {
  // `p + p` matters beyond `z`: it is the sibling combinator that makes a change of `y` reach the
  // siblings after it.
  Page page("<div id='x'><p id='y'><b id='b'/></p><p id='z'/><i id='w'/></div>",
            {"p:hover { color: red } .on b { color: blue } p + p { width: 1px } .big { width: 9px }"});
  page.update();

  // A hover change restyles that subtree and, with sibling combinators, its following siblings'.
  page.inputs.pseudo.entry(page.id("y")).hover = true;
  auto update = page.update();
  // Four of the five elements; `x` is an ancestor and is left alone.
  EXPECT_EQ(update.computed, 4u);  // y, b, z, w
  EXPECT_EQ(update.changed, (std::vector<NodeId>{page.id("y"), page.id("b")}));  // b inherits the colour
  // Only the colour differs, which needs no new layout.
  EXPECT_EQ(update.change, ulvo::style::change::PAINT);
  EXPECT_FALSE(update.diagnostics_changed);
  EXPECT_EQ(page.field("y", "color"), "rgba(255, 0, 0, 255)");
  EXPECT_EQ(page.field("b", "color"), "rgba(255, 0, 0, 255)");

  // Clearing the flag restyles it again.
  page.inputs.pseudo = {};
  update = page.update();
  EXPECT_EQ(page.field("y", "color"), "rgba(0, 0, 0, 255)");

  // A class on an ancestor restyles its subtree; an equal style is computed but not listed.
  EXPECT_EQ(page.apply({o::SetAttribute{page.id("y"), "class", "on"}}), "");
  update = page.update();
  EXPECT_EQ(page.field("b", "color"), "rgba(0, 0, 255, 255)");
  // `y` got the class and was computed, but no rule gives it another style, so only `b` is listed.
  EXPECT_EQ(update.changed, std::vector<NodeId>{page.id("b")});

  // A class outweighs the two types in `p + p`, so the width goes from 1px to 9px, and a changed
  // width means layout.
  EXPECT_EQ(page.apply({o::SetAttribute{page.id("z"), "class", "big"}}), "");
  update = page.update();
  EXPECT_EQ(update.change, ulvo::style::change::LAYOUT);
  EXPECT_EQ(page.field("z", "width"), "9px");

  // A removed subtree loses its styles.
  EXPECT_EQ(page.apply({o::Remove{page.id("y")}}), "");
  update = page.update();
  EXPECT_EQ(update.change, ulvo::style::change::LAYOUT);
  EXPECT_TRUE(update.diagnostics_changed);
  // `y` and `b` are gone from the five elements; the custom property maps must lose them as well.
  EXPECT_EQ(page.cascade.map().styles.size(), 3u);
  // Ids follow document order here: x is 1, y is 2 and b is 3.
  EXPECT_EQ(page.cascade.map().get(NodeId{3}), nullptr);  // b
  EXPECT_EQ(page.cascade.customs().size(), 3u);
  // z is no longer preceded by a p.
  EXPECT_EQ(page.field("z", "width"), "9px");
}

// Elements of one kind may share one style object; a restyle that changes one of them gives it
// a new style and leaves the object the others hold (and boxes laid out from it) as it was.
TEST(Cascade, SharedStylesStayAsTheyWere) {
  Page page("<div id='x'><p id='a' class='c'/><p id='b' class='c'/><p id='d' class='c'/></div>",
            {".c { color: red } .on { color: blue }"});
  page.update();
  // These handles keep the style objects alive during the updates below, so the pointer
  // comparisons are made against objects that still exist.
  const ulvo::style::SharedStyle a = *page.cascade.map().shared(page.id("a"));
  const ulvo::style::SharedStyle d = *page.cascade.map().shared(page.id("d"));
  EXPECT_EQ(*a, *d);

  // A full restyle to equal styles reports nothing and keeps the objects.
  page.generation = 2;
  auto update = page.update();
  EXPECT_EQ(update.changed, std::vector<NodeId>{});
  EXPECT_EQ(update.change, std::nullopt);
  EXPECT_EQ(page.cascade.map().shared(page.id("a"))->get(), a.get());

  // The first round adds `on` and takes the partial path; the second removes it and raises the
  // generation, which takes the full path. `.on` wins over `.c` by order, as their specificity is
  // equal.
  for (const bool full : {false, true}) {
    EXPECT_EQ(page.apply({o::SetAttribute{page.id("b"), "class", full ? "c" : "c on"}}), "");
    if (full) ++page.generation;
    update = page.update();
    EXPECT_EQ(update.changed, std::vector<NodeId>{page.id("b")}) << full;
    EXPECT_EQ(page.field("b", "color"), full ? "rgba(255, 0, 0, 255)" : "rgba(0, 0, 255, 255)") << full;
    for (const char* kept : {"a", "d"}) {
      EXPECT_EQ(page.field(kept, "color"), "rgba(255, 0, 0, 255)") << kept << " " << full;
      // Compares addresses: the elements that did not change must keep the very same object, not
      // just an equal one.
      EXPECT_EQ(page.cascade.map().shared(page.id(kept))->get(), (kept[0] == 'a' ? a : d).get()) << kept;
    }
    EXPECT_EQ(a->color, d->color);
  }
}

// SVG elements share one style where their matched rules, presentation attributes and parents'
// inherited values are equal, and each still gets its own right style: another value of an
// attribute, a parent of other inherited values or an element outside the SVG namespace of the
// same name does not take the shared one, and an invalid attribute is reported on every element.
TEST(Cascade, SvgElementsOfEqualAttributesShareStyles) {
  // `a` and `b` agree in everything. `c` has another value, `d` another inherited font size, `x`
  // and `y` an invalid value, and `h` is an `a` element outside the SVG namespace.
  Page page(std::string("<div><svg xmlns='") + SVG +
            "'><g font-size='10'><rect id='a' opacity='0.5'/><rect id='b' opacity='0.5'/>"
            "<rect id='c' opacity='0.25'/><rect id='x' opacity='bogus'/><rect id='y' opacity='bogus'/>"
            "<a id='s'/><a id='h' xmlns='http://www.w3.org/1999/xhtml'/></g>"
            "<g font-size='20'><rect id='d' opacity='0.5'/></g></svg></div>");
  page.update();
  // Returns the address of the style object, so the comparisons below ask whether it is shared and
  // not whether the values are equal.
  const auto style = [&](const char* id) { return page.cascade.map().shared(page.id(id))->get(); };
  EXPECT_EQ(style("a"), style("b"));
  EXPECT_EQ(style("x"), style("y"));
  for (const char* other : {"c", "d", "x"}) EXPECT_NE(style("a"), style(other)) << other;
  EXPECT_NE(style("s"), style("h"));
  // `a` and `d` have the same opacity and differ in the inherited font size, which alone must keep
  // them from sharing.
  EXPECT_EQ(page.field("a", "opacity"), page.field("d", "opacity"));
  EXPECT_NE(page.field("a", "opacity"), page.field("c", "opacity"));
  EXPECT_NE(page.field("a", "font_size"), page.field("d", "font_size"));
  // Sharing must not swallow the second report: one diagnostic for `x` and one for `y` make 2.
  std::size_t bogus = 0;
  for (const std::string& d : page.diagnostics()) bogus += d.starts_with("x ") || d.starts_with("y ");
  EXPECT_EQ(bogus, 2u);
}

// Nodes removed and others made under ids far beyond the rest, again and again: the styles kept
// are those a fresh cascade gives the document, and the removed nodes have none.
TEST(Cascade, NodesGoneAndMadeUnderFarIds) {
  Page page("<div id='x'><p id='a' class='c'>t</p><p id='b'><b>u</b></p></div>", {".c { color: red } .far b { color: blue }"});
  page.update();
  // Ids that must have no style from the first round on; it grows at the end of each round.
  std::vector<NodeId> gone = {page.id("a")};
  NodeId last = page.id("a");
  // The ids jump to 2^20 and 2^40. The last pair, 2^40 + 3 and 2^40 + 4, lies close to the pair
  // removed in that round, so a mix-up of neighbouring ids would show.
  for (const std::uint64_t far : {std::uint64_t{1} << 20, std::uint64_t{1} << 40, (std::uint64_t{1} << 40) + 3}) {
    const NodeId p{far}, b{far + 1};
    EXPECT_EQ(page.apply({o::Remove{last}, o::CreateElement{p, "p"}, o::SetAttribute{p, "class", "far c"},
                          o::CreateElement{b, "b"}, o::Insert{b, p, std::nullopt}, o::Insert{p, page.id("x"), std::nullopt}}),
              "");
    // Checks the partial update first, then the same document again after a full restyle.
    for (const bool full : {false, true}) {
      if (full) ++page.generation;
      page.update();
      cas::Cascade fresh;
      // The generation need not match `page.generation`: this is the first update of a new
      // cascade, so there is no earlier one to compare it with.
      fresh.update_at(page.doc, page.inputs, 1, page.viewport);
      // Equal sizes together with the lookups below mean that both cascades style the same set of
      // nodes.
      ASSERT_EQ(page.cascade.map().styles.size(), fresh.map().styles.size()) << far << " " << full;
      for (const auto& [id, style] : fresh.map().styles) {
        const ulvo::style::ComputedStyle* mine = page.cascade.map().get(id);
        ASSERT_NE(mine, nullptr) << id.value;
        EXPECT_EQ(*mine, *style) << id.value;
        EXPECT_EQ(page.cascade.customs().contains(id), true) << id.value;
      }
      for (NodeId id : gone) EXPECT_EQ(page.cascade.map().get(id), nullptr) << id.value;
      // The blue comes from `.far b`, so the new `b` was matched through its new parent.
      EXPECT_EQ(page.cascade.map().get(b)->color, ulvo::style::Color::rgba(0, 0, 255, 255)) << far;
    }
    // Added only after the checks, since both are still alive in this round. Removing `p` in the
    // next round takes `b` along.
    gone.push_back(p);
    gone.push_back(b);
    last = p;
  }
}

// Text nodes count as siblings, so the result for `a` holds node 4, the text, before `c`. The root
// has none.
TEST(Cascade, RootsAndSiblings) {
  Page page("<div id='x'><p id='a'><b id='b'/></p>text<p id='c'/></div>");
  EXPECT_EQ(cas::following_siblings(page.doc, page.id("a")), (std::vector<NodeId>{NodeId{4}, page.id("c")}));
  EXPECT_TRUE(cas::following_siblings(page.doc, page.id("x")).empty());
  std::vector<NodeId> roots = {page.id("c"), page.id("b"), page.id("x"), page.id("c"), page.id("a")};
  // Drops the duplicate `c` and sorts by depth first, then by document order: `b` comes last
  // although it stands before `c` in the document. An ancestor is thus restyled before anything
  // below it.
  cas::sort_roots(page.doc, roots);
  EXPECT_EQ(roots, (std::vector<NodeId>{page.id("x"), page.id("a"), page.id("c"), page.id("b")}));
}

// A class or style change of `e` restyles e and its following siblings' subtrees; whatever the
// sibling rules read, every style then equals a fresh cascade's, and the count of computed
// elements does not depend on whether a sibling could keep its style.
struct SiblingCase {
  const char* what;
  const char* sheet;
  std::vector<std::pair<const char*, const char*>> changes;  // (element, class), or style when the class starts with ':'
  const char* element;
  const char* field;
  const char* expected;
};

TEST(Cascade, SiblingsOfAClassChange) {
  const char* red = "rgba(255, 0, 0, 255)";
  const char* black = "rgba(0, 0, 0, 255)";
  // Every rule here either reads the changed attribute of an earlier sibling or deliberately does
  // not. With `:not(.a) + p`, `s` starts red and turns black once `e` has the class. In the last
  // row `t` changes too, so it must be restyled even if its parent `s` can keep its style.
  const std::vector<SiblingCase> cases = {
      {"a class that a next-sibling rule reads", ".a + p { color: red }", {{"e", "k a"}}, "s", "color", red},
      {"the same class in a negation", ":not(.a) + p { color: red }", {{"e", "k a"}}, "s", "color", black},
      {"the class attribute itself", "[class~=a] + p { color: red }", {{"e", "k a"}}, "s", "color", red},
      {"under a subsequent sibling", ".a ~ p b { color: red }", {{"e", "k a"}}, "t", "color", red},
      {"two siblings on", ".a + p + p { color: red }", {{"e", "k a"}}, "u", "color", red},
      {"a class the rules read elsewhere only", ".k + p { color: red } .a { width: 3px }", {{"e", "k a"}}, "s", "color",
       red},
      {"the style attribute", "[style] + p { color: red }", {{"e", ":width: 2px"}}, "s", "color", red},
      {"a root inside a sibling that keeps its style", ".q + p { width: 1px } .a { color: red }",
       {{"e", "k a"}, {"t", "a"}}, "t", "color", red},
  };
  for (const SiblingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Page page("<div id='x'><p id='e' class='k'/><p id='s'><b id='t'/></p>text<p id='u'/></div>", {c.sheet});
    page.update();
    // Sends the changes of the row as one patch, or their reversal, then compares the result with
    // a fresh cascade. It runs in both directions because a rule that stops matching has to be
    // noticed just like one that starts.
    auto apply = [&](bool back) {
      std::vector<ulvo::document::op::Op> ops;
      for (const auto& [element, value] : c.changes) {
        const std::string v = value;
        if (v.starts_with(':')) {
          // Cuts off the leading colon, so ":width: 2px" sets "width: 2px". Going back leaves an
          // empty style attribute, which `[style]` still matches.
          ops.push_back(o::SetAttribute{page.id(element), "style", back ? "" : v.substr(1)});
        } else {
          // Only `e` starts with a class, `k`; the other elements go back to an empty one.
          ops.push_back(o::SetAttribute{page.id(element), "class", back ? (std::string(element) == "e" ? "k" : "") : v});
        }
      }
      EXPECT_EQ(page.apply(ops), "");
      const cas::StyleUpdate update = page.update();
      // `x` is the parent and is not restyled, and the text node has no style. In the last row `t`
      // is both changed itself and inside `s`, and is still counted once.
      EXPECT_EQ(update.computed, 4u) << "e, s, t and u";
      cas::Cascade fresh;
      fresh.update_at(page.doc, page.inputs, 1, page.viewport);
      EXPECT_EQ(fresh.map().styles.size(), page.cascade.map().styles.size());
      for (const auto& [id, style] : fresh.map().styles) {
        const auto* mine = page.cascade.map().get(id);
        // The null check comes first, so a missing style is reported as a failure and not
        // dereferenced.
        EXPECT_TRUE(mine && *mine == *style) << "node " << id.value << (back ? " after the change back" : "");
      }
    };
    // The expected value holds only between the two calls, while the change is in place.
    apply(false);
    EXPECT_EQ(page.field(c.element, c.field), c.expected);
    apply(true);
  }
}

// Builds a style from kept declarations and a parent alone, without a document or sheets.
TEST(Cascade, SvgInstanceRestylesUnderAnotherParent) {
  ulvo::style::ComputedStyle parent;
  parent.color = ulvo::style::Color::rgba(1, 2, 3);
  parent.font_size = 10;
  const std::vector<ulvo::style::parse::Declaration> kept = {{"width", "2em", false}, {"fill", "inherit", false}};
  const auto style = ulvo::style::svg_instance(kept, parent, nullptr);
  EXPECT_EQ(style.color, parent.color);
  // 2em against the parent's font size of 10 gives 20 pixels.
  EXPECT_EQ(style.width, ulvo::style::Length::Px(20));
  // The declarations are kept as written, with "2em" and "inherit" unresolved, so they can be
  // resolved again under yet another parent.
  EXPECT_EQ(style.svg.declarations, kept);
}

}  // namespace style_cascade_test
