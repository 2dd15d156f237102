/*
 * Checks the base stage of layout on small pages: which elements get boxes and of what kind, how
 * text is gathered into runs, and the sizes and positions that come out. A page is built from XML
 * and laid out by page.layout(), whose results stay in page.base: a tree of boxes and text boxes,
 * with infos and paddings beside it that use the same box indices. Tests go from an element's id
 * to its node, from there to a box index with index_of, and then into these lists. Another layout
 * replaces the results, so the tests that compare two layouts copy the first one beforehand.
 */
#include "ulvo/layout/base.hpp"

#include <gtest/gtest.h>

#include "layout_helpers.hpp"

namespace layout_base_test {

using layout_helpers::Page;
using layout_helpers::show;
using ulvo::layout::Rect;

// Used as the xmlns of the svg element in a test page, since XML needs the namespace to tell an
// SVG element from an unknown one of the same name.
constexpr const char* SVG_NS = "http://www.w3.org/2000/svg";

// Three different ways to end up without boxes have to give the same result: empty lists, with the
// viewport still recorded. The popup case uses an empty popup value, and the attribute on the root
// is still enough to leave the page without boxes.
TEST(BuildBase, EmptyResultsRecordTheViewport) {
  const struct {
    const char* name;
    const char* xml;  // none: a document without a root
  } cases[] = {
      {"no root", nullptr},
      {"popup root", "<div popup=''><p>x</p></div>"},
      {"root without a box", "<div style='display: none'><p>x</p></div>"},
  };
  for (const auto& c : cases) {
    Page page(c.xml ? c.xml : "<div/>");
    // The page has to be built from some XML, so the case without a root starts from a placeholder
    // div and swaps in an empty document before the layout.
    if (!c.xml) page.doc = ulvo::document::Document();
    const auto& tree = page.layout(320, 240);
    EXPECT_TRUE(tree.boxes.empty()) << c.name;
    EXPECT_TRUE(tree.text_boxes.empty()) << c.name;
    // The order map is held through a pointer, and it has to be there even when the tree is empty,
    // as it is dereferenced here.
    EXPECT_TRUE(tree.order->empty()) << c.name;
    EXPECT_EQ(page.base.width, 320) << c.name;
    EXPECT_EQ(page.base.height, 240) << c.name;
  }
}

TEST(BuildBase, AnInlineHoldingABlockBecomesABlockContainer) {
  Page page("<div><span id='s'>a<div id='d'>b</div>c</span></div>");
  const auto& tree = page.layout();
  const std::size_t s = *tree.index_of(page.id("s"));
  const std::size_t d = *tree.index_of(page.id("d"));
  // The span is inline by its tag, but because it holds a div it gets the same kind as the flex
  // items further down, which are block-level.
  EXPECT_EQ(page.base.infos[s].kind, 0);
  EXPECT_EQ(tree.boxes[d].parent, s);
  // Text boxes are indexed by position from here on, so a wrong count has to end the test.
  ASSERT_EQ(tree.text_boxes.size(), 3u);
  // The span's two runs finish with the span's box, before the div's.
  EXPECT_EQ(tree.text_boxes[0].text, "a");
  EXPECT_EQ(tree.text_boxes[1].text, "c");
  EXPECT_EQ(tree.text_boxes[2].text, "b");
  // The entry of a text box is the index of the box that holds the text. Both outer runs belong to
  // the span, although they are laid out as separate lines with the div between them.
  EXPECT_EQ(tree.text_boxes[0].entry, s);
  EXPECT_EQ(tree.text_boxes[1].entry, s);
  EXPECT_EQ(tree.text_boxes[2].entry, d);
  // The runs stack around the block.
  EXPECT_LT(tree.text_boxes[0].rect.y, page.rect("d").y);
  // List order and vertical order differ: "c" is second in the list but lies lowest, below the
  // div. Code that walks text_boxes must not take the list to run from top to bottom.
  EXPECT_GT(tree.text_boxes[1].rect.y, page.rect("d").y);
}

TEST(BuildBase, TextIsCollapsedAndTransformed) {
  // A br becomes a newline, and the spaces on both sides of it go. With white-space: pre the
  // double space stays and \r\n becomes a single \n. Uppercasing turns the six letters of straße
  // into the seven of STRASSE, so character positions in the source and the result do not line up.
  // In the last case, a space before the b element and one inside it collapse into one.
  const struct {
    const char* xml;
    const char* text;
  } cases[] = {
      {"<p id='p'>  a  \n b  <br/>  c </p>", "a b\nc"},
      {"<p id='p' style='white-space: pre'>a  b\r\nc</p>", "a  b\nc"},
      {"<p id='p' style='text-transform: uppercase'>straße <b>x</b></p>", "STRASSE X"},
      {"<p id='p'>a <b> b</b></p>", "a b"},
  };
  for (const auto& c : cases) {
    Page page(c.xml);
    const auto& tree = page.layout();
    // One text box is expected even where b or br splits the paragraph into several text nodes,
    // because its inline content is joined into one run.
    ASSERT_EQ(tree.text_boxes.size(), 1u) << c.xml;
    EXPECT_EQ(tree.text_boxes[0].text, c.text) << c.xml;
    // Lookup goes the other way here, from a text node to the index of the text box that contains
    // it. The paragraph's first child is its leading text.
    EXPECT_EQ(tree.text_box_of.at(page.doc.children(page.id("p"))[0]), 0u) << c.xml;
  }
}

// The span has no text, so its width comes entirely from its edges: 4 px of left padding and 0 on
// the right. The zero-width end edge still gets a spacer, and both spacers have opens set.
TEST(BuildBase, AnEmptyInlineWithOnlyAStartEdgeGetsBothSpacers) {
  Page page("<p>a<span id='s' style='padding-left: 4px'/>b</p>");
  page.layout();
  // The paragraph is the sole inline context of this page, so its content is found at index 0.
  const auto& content = page.base.contexts.at(0).content;
  std::vector<std::pair<float, bool>> spacers;
  for (const auto& p : content.pieces)
    if (p.kind == ulvo::text::inline_::Piece::Kind::Spacer) spacers.emplace_back(p.width, p.opens);
  EXPECT_EQ(spacers, (std::vector<std::pair<float, bool>>{{4, true}, {0, true}}));
  EXPECT_NEAR(page.rect("s").width, 4, 0.01);
}

TEST(BuildBase, FlexAndGridChildrenAreBlockLevel) {
  // One child of each sort: bare text, an inline element and an inline-block. Flex layout makes a
  // separate item of each, so they give three text boxes and not one joined "txy".
  Page page("<div id='f' style='display: flex'>t<span id='s'>x</span><b id='b' style='display: inline-block'>y</b></div>");
  const auto& tree = page.layout();
  EXPECT_EQ(page.base.infos[*tree.index_of(page.id("s"))].kind, 0);
  EXPECT_EQ(page.base.infos[*tree.index_of(page.id("b"))].kind, 0);
  ASSERT_EQ(tree.text_boxes.size(), 3u);
  EXPECT_EQ(tree.text_boxes[0].text, "t");
  // The items sit side by side.
  EXPECT_LT(tree.text_boxes[0].rect.x + tree.text_boxes[0].rect.width, page.rect("s").x + 0.01f);
  // The container has no padding or border, so an item at the start of its cross axis has the same
  // y as the container.
  EXPECT_EQ(page.rect("s").y, page.rect("f").y);
}

TEST(BuildBase, ClosedDetailsLayOutOnlyTheirSummary) {
  // The braces mark where the details attributes go; the lambda below fills them in for the three
  // variants.
  const char* xml = "<div><details id='d'{}><summary id='s'>S</summary><p id='p'>x</p></details></div>";
  auto with = [&](const char* attr) {
    std::string text = xml;
    text.replace(text.find("{}"), 2, attr);
    return text;
  };
  {
    Page page(with(""));
    page.layout();
    EXPECT_EQ(page.box("p"), nullptr);
    EXPECT_EQ(page.box("s")->control.kind, 8);
    // The summary's control data mirrors the state of the details element around it, so it changes
    // together with the presence of the paragraph's box.
    EXPECT_FALSE(page.box("s")->control.open);
  }
  {
    Page page(with(" open=''"));
    page.layout();
    EXPECT_NE(page.box("p"), nullptr);
    EXPECT_TRUE(page.box("s")->control.open);
  }
  {
    Page page(with(" open=''"));
    // The third argument maps a details node to an open state that wins over the open attribute in
    // the document. The size comes before it in the parameter list and so has to be spelled out.
    page.layout(800, 600, {{page.id("d"), false}});
    EXPECT_EQ(page.box("p"), nullptr) << "the user's override closes it";
  }
}

TEST(BuildBase, TheTopLayerTakesOpenDialogsOutOfTheFlow) {
  Page page(
      "<div><p id='p'>a<dialog open='' id='d1'>x<dialog open='' id='inner'>y</dialog></dialog>b</p>"
      "<dialog id='closed'>z</dialog><dialog open='' id='d2' style='width: 100px; height: 50px'/></div>");
  const auto& tree = page.layout(400, 300);
  EXPECT_EQ(page.box("closed"), nullptr);
  const std::size_t d1 = *tree.index_of(page.id("d1"));
  const std::size_t inner = *tree.index_of(page.id("inner"));
  const std::size_t d2 = *tree.index_of(page.id("d2"));
  // A nested dialog is listed before the dialog around it, although its tag opens later. Siblings
  // keep document order, so d2 comes last, and the closed dialog is absent.
  EXPECT_EQ(tree.top_layer, (std::vector<std::size_t>{inner, d1, d2}));
  EXPECT_EQ(page.base.infos[d1].kind, 3);
  // Dialogs in the top layer have no containing box, even when they are nested in a paragraph as
  // d1 is. They are placed against the viewport.
  EXPECT_EQ(page.base.infos[d1].containing, std::nullopt);
  // The paragraph keeps its text on one line; the dialogs are not in it.
  ASSERT_FALSE(tree.text_boxes.empty());
  EXPECT_EQ(tree.text_boxes[0].text, "ab");
  // A sized dialog is centred by its auto margins; an auto-sized one stretches up to its
  // maximum width (90 % in the built-in sheet).
  EXPECT_EQ(show(page.rect("d2")), show(Rect{150, 125, 100, 50}));
  // Here 90% of the 400 px viewport gives 360. For d2, the free space is halved on both axes: (400
  // - 100) / 2 = 150 and (300 - 50) / 2 = 125.
  EXPECT_EQ(page.rect("d1").width, 360);
}

// Shrink to fit takes the smaller of the content's preferred width and the width available. The
// long text would like more than 200 px and gets 200, while "ok" stays as narrow as its letters.
// With "x " already on the first line, a 200 px box no longer fits beside it and moves down.
TEST(BuildBase, AnInlineBlockTakesTheShrinkToFitWidthOfItsLine) {
  Page page(
      "<div style='width: 200px'><p id='p'>x <span id='ib' style='display: inline-block'>long words that need "
      "more room than the line has</span></p><p><span id='small' style='display: inline-block'>ok</span></p></div>");
  page.layout();
  EXPECT_EQ(page.rect("ib").width, 200);
  EXPECT_GT(page.rect("ib").y, page.rect("p").y) << "it moved to its own line";
  EXPECT_LT(page.rect("small").width, 40);
  const auto& atomic = page.base.contexts.at(0).content.atomics.at(0);
  // The atomic of the first paragraph's inline content holds the size used for line breaking,
  // which must agree with the width of the finished box.
  EXPECT_EQ(atomic.sizes[0].first, 200);
}

TEST(BuildBase, AnAutoScrollerGetsABarOnlyWhenItsContentOverflowsByMoreThanHalfAPixel) {
  // The scroller is 100 px high, so a child of 100.5 px overflows by exactly the tolerance and
  // gets no bar, while 100.6 px does. A classic bar takes 12 px from the content, 300 - 288; an
  // overlay bar takes nothing.
  const struct {
    const char* name;
    const char* child_height;
    const char* extra;
    bool vertical;
    float child_width;
  } cases[] = {
      {"0.5 px taller", "100.5px", "", false, 300},
      {"0.6 px taller", "100.6px", "", true, 288},
      {"0.6 px taller, overlay", "100.6px", "-ulvo-scrollbar-placement: overlay;", true, 300},
      {"0.6 px taller, never shown", "100.6px", "-ulvo-scrollbar-visibility: never;", false, 300},
  };
  for (const auto& c : cases) {
    Page page(std::string("<div><div id='s' style='width: 300px; height: 100px; overflow-y: auto; ") + c.extra +
              "'><div id='c' style='height: " + c.child_height + "'/></div></div>");
    const auto& tree = page.layout();
    const auto& info = tree.scroll_infos.at(page.id("s"));
    EXPECT_EQ(info.vertical, c.vertical) << c.name;
    EXPECT_FLOAT_EQ(page.rect("c").width, c.child_width) << c.name;
    // Being scrollable and showing a bar are separate facts: scroll_y holds in all four cases,
    // including the one that fits and the one whose bar is never shown.
    EXPECT_TRUE(info.scroll_y) << c.name;
    EXPECT_TRUE(info.scroll_x) << c.name << ": visible beside auto computes to auto";
    EXPECT_FALSE(info.horizontal) << c.name;
  }
}

TEST(BuildBase, LinesThatDoNotFitAreScrollableOverflow) {
  const std::string text = "A long line of text that runs far past the right edge of its box";
  const struct {
    const char* name;
    const char* style;
    bool bar;
  } cases[] = {
      {"a nowrap line", "white-space: nowrap", true},
      {"a nowrap line one block further in", "", true},
      {"wrapping text fits", "", false},
      {"a right-to-left nowrap line overflows to the left, where nothing scrolls", "white-space: nowrap; direction: rtl",
       false},
  };
  for (const auto& c : cases) {
    // The nested variant is recognised by a word in the case's name, so renaming that case would
    // change the markup it tests.
    const bool nested = std::string(c.name).find("further") != std::string::npos;
    const std::string line = nested ? "<div><div style='white-space: nowrap'>" + text + "</div></div>" : text;
    Page page("<div><div id='s' style='width: 200px; height: 60px; overflow-x: auto; overflow-y: hidden; " +
              std::string(c.style) + "'>" + line + "</div></div>");
    const auto& info = page.layout().scroll_infos.at(page.id("s"));
    EXPECT_EQ(info.horizontal, c.bar) << c.name;
    // The bound is twice the scroller's 200 px width, which separates an unbroken line from one
    // that wraps. A right-to-left line that overflows to the left must not add to the scrollable
    // width.
    EXPECT_EQ(info.content.first > 400, c.bar) << c.name << ": content " << info.content.first;
    EXPECT_FALSE(info.vertical) << c.name;
  }
}

TEST(BuildBase, AspectRatioSizesTheAutoAxisOfBoxesButNotImages) {
  // The ratio is width over height: a height of 50 gives a width of 100, and a width of 60 gives a
  // height of 30. With both sizes set it has no effect. With content-box sizing it applies to the
  // content, so 50 gives 100, and 5 px of padding on each side then makes 110 × 60.
  const struct {
    const char* style;
    float width;
    float height;
  } cases[] = {
      {"aspect-ratio: 2; height: 50px", 100, 50},
      {"aspect-ratio: 2; width: 60px", 60, 30},
      {"aspect-ratio: 2; width: 60px; height: 10px", 60, 10},
      {"aspect-ratio: 2; height: 50px; padding: 5px; box-sizing: content-box", 110, 60},
  };
  for (const auto& c : cases) {
    Page page(std::string("<div><div id='a' style='") + c.style + "'/></div>");
    page.layout();
    EXPECT_FLOAT_EQ(page.rect("a").width, c.width) << c.style;
    EXPECT_FLOAT_EQ(page.rect("a").height, c.height) << c.style;
  }
}

TEST(BuildBase, ReplacedAndLeafBoxesTakeTheirNaturalSizes) {
  // The fixed font and line height make the field sizes predictable. The input comes to 10 × 8 =
  // 80 px wide, the textarea to 4 × 8 = 32 wide and 3 × 20 = 60 high.
  Page page(std::string("<div style='font-size: 16px; line-height: 20px'>"
                        "<img id='img' src='grey' style='width: 100px; display: block'/>"
                        "<img id='missing' src='nothing'/>"
                        "<canvas id='canvas' style='display: block'/>"
                        "<svg xmlns='") +
                SVG_NS +
                "' id='svg' width='200' viewBox='0 0 100 50'/>"
                "<p><input id='text' size='10'/><textarea id='area' cols='4' rows='3'/></p>"
                "<input id='check' type='checkbox' checked=''/></div>");
  // The image has to be registered under its src name before the layout, since its natural size
  // decides the box. It is 10 px wide, so a width of 100 scales it tenfold and its height comes to
  // 30. The name "nothing" is not registered, and that box stays empty.
  ASSERT_TRUE(page.images.insert("grey", layout_helpers::read(std::string(PEL_TEST_DATA_DIR) + "/images/grey1.png")));
  const auto& tree = page.layout();
  const struct {
    const char* id;
    float width;
    float height;
  } cases[] = {
      {"img", 100, 30}, {"missing", 0, 0}, {"canvas", 300, 150}, {"svg", 200, 100},
      {"text", 80, 20}, {"area", 32, 60}, {"check", 14, 14},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(page.rect(c.id).width, c.width) << c.id;
    EXPECT_FLOAT_EQ(page.rect(c.id).height, c.height) << c.id;
  }
  // The missing image keeps its box in the tree but gets no entry here, so image_boxes cannot be
  // used to count img elements.
  EXPECT_EQ(tree.image_boxes.size(), 1u);
  EXPECT_EQ(tree.image_boxes.at(*tree.index_of(page.id("img"))).image->width, 10u);
  EXPECT_EQ(tree.images.size(), 1u);
  EXPECT_TRUE(page.box("check")->control.checked);
  EXPECT_EQ(page.box("check")->control.kind, 4);
  // The text input and the textarea count as fields; the checkbox is described by the control data
  // of its box instead.
  EXPECT_EQ(page.base.fields.size(), 2u);
  EXPECT_EQ(page.base.field_attrs.at(page.id("area"))[2], "4");
}

// A quarter of 400 px is 100, so four columns fit in a row and the fifth item wraps. The number of
// repeats depends on the percentage being resolved first, which needs the container's fixed width.
TEST(BuildBase, GridAutoFillPercentTracksResolveAgainstTheDefiniteWidth) {
  Page page(
      "<div id='g' style='display: grid; width: 400px; grid-template-columns: repeat(auto-fill, 25%)'>"
      "<div id='a'/><div id='b'/><div id='c'/><div id='d'/><div id='e'/></div>");
  page.layout();
  const char* ids[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(page.rect(ids[i]).x, 100.0f * i) << ids[i];
    EXPECT_FLOAT_EQ(page.rect(ids[i]).width, 100) << ids[i];
  }
  EXPECT_FLOAT_EQ(page.rect("e").x, 0) << "the fifth item starts the second row";
}

TEST(BuildBase, AbsoluteBoxesArePlacedAgainstTheirContainingBlock) {
  Page page(
      "<div><div style='height: 30px'/><div id='rel' style='position: relative; margin-left: 10px; height: 50px'>"
      "<div><div id='abs' style='position: absolute; left: 5px; top: 6px; width: 7px; height: 8px'>t</div></div>"
      "</div></div>");
  const auto& tree = page.layout();
  // The containing block starts at (10, 30), after its margin and the 30 px sibling, so the
  // offsets 5 and 6 give (15, 36). The plain div in between is not positioned and is passed over.
  EXPECT_EQ(show(page.rect("abs")), show(Rect{15, 36, 7, 8}));
  EXPECT_EQ(page.base.infos[*tree.index_of(page.id("abs"))].containing, tree.index_of(page.id("rel")));
}

TEST(BuildBase, PseudoElementsGetBoxesButNoText) {
  Page page("<div><p id='p'>x</p></div>", "#p::before { content: ''; display: block; height: 5px }");
  const auto& tree = page.layout();
  const std::size_t p = *tree.index_of(page.id("p"));
  // The three boxes are the div, the paragraph and its ::before, which follows its element
  // directly at p + 1. Code that steps through box indices must expect boxes without an element of
  // their own.
  ASSERT_EQ(tree.boxes.size(), 3u);
  EXPECT_EQ(page.base.infos[p + 1].pseudo, 0);
  EXPECT_EQ(tree.boxes[p + 1].rect.height, 5);
  // The paragraph's text starts below the 5 px block that the pseudo-element puts in front of it.
  EXPECT_EQ(tree.text_boxes.at(0).rect.y, 5);
}

// Boxes refer to the cascade's styles rather than holding copies: a copy of the tree keeps the
// styles it was laid out with across a restyle, while the new layout shows the new ones and keeps
// sharing those that did not change; a pseudo-element's box shows its own style.
TEST(BuildBase, BoxesShareTheCascadesStylesAndKeepThemAcrossRestyles) {
  Page page("<div><p id='a' style='color: #ff0000'>a</p><p id='b'>b</p></div>", "#b::before { content: ''; display: block }");
  // The clone is needed because the second layout replaces the tree that page.layout() returns a
  // reference to.
  const ulvo::layout::LayoutTree before = page.layout().clone();
  const std::size_t b = *before.index_of(page.id("b"));
  // Addresses are compared and not values, since an equal copy of the style would hide the loss of
  // sharing.
  EXPECT_EQ(&before.get(page.id("a"))->style(), page.cascade.map().get(page.id("a")));
  EXPECT_EQ(&before.boxes.at(b + 1).style(), page.cascade.map().get(page.id("b"))->before.get());
  // Changing a's style attribute leaves the structure alone, so the index b + 1 found in the old
  // tree still points at the same pseudo-element in the new one.
  ASSERT_TRUE(page.doc.apply(page.doc.revision(), {{ulvo::document::op::SetAttribute{page.id("a"), "style", "color: #0000ff"}}}));
  const auto& after = page.layout();
  EXPECT_EQ(before.get(page.id("a"))->style().color, ulvo::style::Color::rgba(255, 0, 0));
  EXPECT_EQ(after.get(page.id("a"))->style().color, ulvo::style::Color::rgba(0, 0, 255));
  EXPECT_EQ(before.get(page.id("b"))->shared_style(), after.get(page.id("b"))->shared_style());
  EXPECT_EQ(&before.boxes.at(b + 1).style(), &after.boxes.at(b + 1).style());
}

TEST(BuildBase, BoxesRecordBordersPaddingsAndOrder) {
  Page page("<div><p id='p' style='border: 2px solid; padding: 3px'>x <b id='b' style='border-left: 1px solid'>y</b></p></div>");
  const auto& tree = page.layout();
  const auto* p = page.box("p");
  EXPECT_EQ(p->border, (std::array<float, 4>{2, 2, 2, 2}));
  EXPECT_EQ(page.base.paddings[*tree.index_of(page.id("p"))], (std::array<float, 4>{3, 3, 3, 3}));
  // Index 3 is the left side, the only one on which this element has a border.
  EXPECT_EQ(page.box("b")->border[3], 1);
  EXPECT_EQ(page.box("b")->fragments.size(), 1u);
  // The order map numbers elements from the root, which is 0, so its first child is 1.
  EXPECT_EQ(tree.order->at(page.id("p")), 1u);
  // The end of a box is the index just past its last descendant. The paragraph is the last child
  // of the root, so its range closes with the list.
  EXPECT_EQ(p->end, tree.boxes.size());
}

}  // namespace layout_base_test

namespace layout_base_test {

TEST(BuildBase, TextPiecesTakeTheColourAndUnderlineOfTheirBoxes) {
  Page page(
      "<div><p id='p' style='text-decoration: underline; color: #010203'>a <span style='color: #ff0000'>b</span>"
      "<span style='display: inline-block'>c</span></p></div>");
  const auto& tree = page.layout();
  // The inline-block has an inline context of its own, separate from the paragraph's, which is why
  // its text is looked for in the second one.
  ASSERT_EQ(page.base.contexts.size(), 2u);
  const auto& outer = page.base.contexts[0].content;
  const auto& inner = page.base.contexts[1].content;
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto* c : {&outer, &inner})
    for (const auto& piece : c->pieces)
      if (piece.kind == ulvo::text::inline_::Piece::Kind::Text)
        seen.emplace_back(c->text.substr(piece.start, piece.end - piece.start) + " " +
                              std::to_string(piece.colour[0]) + "," + std::to_string(piece.colour[2]),
                          piece.underline);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"a  1,3", true}, {"b 255,0", true}, {"c 1,3", false}}))
      << "an inline-block stops the underline";
  const std::size_t p = *tree.index_of(page.id("p"));
  // The colour comes back packed with red in the lowest byte: #010203 with full alpha reads
  // 0xFF030201.
  EXPECT_EQ(ulvo::layout::base::text_paint(page.base.infos, page.cascade.map(), p),
            (std::pair<std::uint32_t, bool>{0xFF030201u, true}));
  EXPECT_EQ(outer.colour, (ulvo::text::Rgba{1, 2, 3, 255}));
}

// A page large enough that its engine tables outlive its tree and go to the next one: the page
// laid out on the tables another page left gives the boxes and lines it gave on fresh ones.
TEST(BuildBase, APassOnTheTablesOfAnEarlierLargeTreeLaysOutAsOnFreshOnes) {
  // Two different kinds of page are needed, so that rows, cells and lines left in the tables by
  // one would not happen to suit the other.
  auto sections = [](int count, bool grid) {
    std::string xml = "<div>";
    for (int k = 0; k < count; ++k) {
      const std::string n = std::to_string(k);
      if (grid)
        xml += "<div style='display: grid; grid-template-columns: 1fr 2fr'><b>" + n + "</b><i>cell</i></div>";
      else
        xml += "<p>words of paragraph " + n + " with <b>bold</b> and <i>italic " + n +
               "</i> text to wrap on a narrow page</p><ul><li>item " + n + "</li></ul>";
    }
    return xml + "</div>";
  };
  Page other(sections(1000, true));  // 3,001 elements, laid out on other lines
  other.layout(300, 200);
  Page page(sections(600, false));  // 2,401 elements
  page.layout(300, 200);
  // Boxes and text boxes are copied out, because page.base is about to be replaced and its tree
  // goes with it.
  const std::vector<ulvo::layout::LayoutBox> boxes = page.base.tree.boxes.to_vector();
  const std::vector<ulvo::text::TextBox> texts = page.base.tree.text_boxes.to_vector();
  // A section has a paragraph and a list item, so 600 of them give at least 1,200 text boxes. The
  // check guards the size of the page, without which the reuse under test might not take place.
  ASSERT_GT(texts.size(), 1000u);

  // The order matters: this page gives up its own tables first and the grid page gives up its
  // tables after it, so the layout that follows picks up tables last used for different content.
  page.base = ulvo::layout::base::BaseLayout::empty(300, 200);
  other.base = ulvo::layout::base::BaseLayout::empty(300, 200);  // the larger tables, left last
  page.layout(300, 200);
  ASSERT_EQ(page.base.tree.boxes.size(), boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(show(page.base.tree.boxes[i].rect), show(boxes[i].rect)) << "box " << i;
    EXPECT_EQ(page.base.tree.boxes[i].fragments.size(), boxes[i].fragments.size()) << "box " << i;
  }
  ASSERT_EQ(page.base.tree.text_boxes.size(), texts.size());
  // Text boxes are compared whole with their own equality, which goes further than the rectangles
  // and fragment counts checked for the boxes above.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(page.base.tree.text_boxes[i] == texts[i]) << "text box " << i;
}

}  // namespace layout_base_test
