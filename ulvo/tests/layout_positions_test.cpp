/*
 * Checks what a laid out tree answers about positions: the caret of a node and byte offset, the
 * position nearest a point, the pieces, rectangles and text of a range, words, and rows of text
 * controls. Each test builds a Page from markup and a sheet, lays it out, then puts its questions
 * in terms of document nodes and compares the answers with the tree's own boxes and lines. Where
 * scroll offsets or control text matter, page.layout() has to run first, because finish_layout
 * then works on the first pass kept in page.base.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "layout_helpers.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/layout/finish.hpp"

namespace layout_positions_test {

using layout_helpers::Page;
using layout_helpers::show;
using ulvo::document::NodeId;
using ulvo::layout::ControlState;
using ulvo::layout::LayoutTree;
using ulvo::layout::Rect;
using ulvo::layout::geometry::Scope;
using ulvo::layout::geometry::TextPos;
using ulvo::range::TextRange;

// The text node children of an element, in order.
std::vector<NodeId> texts(const Page& page, const std::string& id) {
  // The walk goes through the whole subtree, so texts inside nested elements are listed too:
  // `abcd<i>ef</i><u>gh</u>ijkl` gives four nodes, not two.
  std::vector<NodeId> out;
  for (auto walk = page.doc.walk_from(page.id(id)); auto n = walk.next();)
    if (page.doc.node(*n)->text()) out.push_back(*n);
  return out;
}

// In bytes, the unit of every offset here, so a character outside ASCII counts more than one. The
// node must be a text node: the result of text() is used unchecked.
std::size_t length(const Page& page, NodeId text) { return page.doc.node(text)->text()->text.size(); }

TEST(CaretRect, EmptyElements) {
  // dx and dy lead from the corner of the border box to the caret. In the first case there is no
  // side border, so dx is the padding, 4, while dy is border and padding together, 10 + 4 = 14.
  // The height is the 20px line, cut to the room inside when that is less but not zero.
  const struct {
    const char* style;
    float dx, dy, height;
  } cases[] = {
      {"border-top: 10px solid black; padding: 4px; height: 40px", 4, 14, 20},
      {"border-top: 10px solid black; padding: 4%; height: 40px", 0, 10, 20},   // % paddings count 0
      {"height: 6px", 0, 0, 6},
      {"height: 0px", 0, 0, 20},  // no room inside: one whole line
  };
  for (const auto& c : cases) {
    Page page("<body><div id='d'/></body>", std::string("div { line-height: 20px; ") + c.style + " }");
    const LayoutTree& tree = page.layout();
    const Rect r = page.rect("d");
    const auto caret = tree.caret_rect(page.id("d"), 0);
    ASSERT_TRUE(caret) << c.style;
    EXPECT_EQ(show(*caret), show(Rect{r.x + c.dx, r.y + c.dy, 1, c.height})) << c.style;
    const auto owner = tree.caret_owner(page.id("d"));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->kind, ulvo::layout::geometry::CaretOwner::Kind::Box);
    EXPECT_EQ(owner->box_index, *tree.index_of(page.id("d")));
  }
}

TEST(CaretRect, SoftWrapsAndTheEnd) {
  Page page("<body><p id='p'>alpha beta gamma</p></body>", "p { width: 60px; line-height: 20px }");
  const LayoutTree& tree = page.layout();
  const NodeId t = texts(page, "p").at(0);
  const auto& box = tree.text_boxes.at(tree.text_box_of.at(t));
  ASSERT_GE(box.lines.size(), 2u);
  // This offset is where the first line stops and the second begins, so two places could claim it;
  // the caret must take the later one.
  const std::size_t wrap = box.lines[1].start;
  const auto at_wrap = tree.caret_rect(t, wrap);
  ASSERT_TRUE(at_wrap);
  EXPECT_EQ(at_wrap->y, box.lines[1].y);  // the start of the next line
  EXPECT_NEAR(at_wrap->x, box.lines[1].x, 0.01);
  const auto end = tree.caret_rect(t, length(page, t));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->y, box.lines.back().y);
  EXPECT_NEAR(end->x, box.lines.back().x + box.lines.back().width, 0.5);
  EXPECT_EQ(end->height, 20);
  // The element itself resolves to its first text.
  EXPECT_EQ(tree.caret_rect(page.id("p"), 0), tree.caret_rect(t, 0));
  EXPECT_FALSE(tree.caret_rect(NodeId{999999}, 0));
}

// Every caret position maps back through the point at its centre: pos_at gives a position whose
// caret is the same one (where two node texts meet, either side of the join).
void expect_positions_round_trip(const Page& page, const LayoutTree& tree, const std::string& root) {
  std::size_t checked = 0;
  for (NodeId t : texts(page, root)) {
    const std::string& text = page.doc.node(t)->text()->text;
    for (std::size_t o = 0; o <= text.size(); ++o) {
      // Offsets inside a UTF-8 character are no caret positions: a byte of the form 10xxxxxx
      // continues the one before it. The end of the text has no byte to look at and is checked as
      // well.
      if (o < text.size() && (static_cast<unsigned char>(text[o]) & 0xC0) == 0x80) continue;
      const auto caret = tree.caret_rect(t, o);
      ASSERT_TRUE(caret) << o;
      const auto back = tree.pos_at(page.id(root), Scope::Selectable, caret->x + caret->width / 2,
                                    caret->y + caret->height / 2);
      ASSERT_TRUE(back) << text << " @" << o;
      // Carets are compared, not positions: the end of one node text and the start of the next are
      // two positions with one caret, and pos_at may answer with either.
      EXPECT_EQ(show(*tree.caret_rect(back->node, back->offset)), show(*caret)) << text << " @" << o;
      ++checked;
    }
  }
  // Keeps the check from passing on a page where few or no positions were found.
  EXPECT_GT(checked, 10u);
}

TEST(PosAt, CaretCentresMapBack) {
  Page page("<body><div id='d'><p>alpha <b>beta</b> gamma delta</p><p>second line here</p></div></body>",
            "p { width: 90px; line-height: 20px }");
  expect_positions_round_trip(page, page.layout(), "d");
}

TEST(PosAt, CaretCentresMapBackInBidiText) {
  Page page("<body><div id='d'><p>ab אבג דה cd</p><p dir='rtl'>וז xy ח</p></div></body>",
            "p { width: 300px; line-height: 20px }");
  const LayoutTree& tree = page.layout();
  // Counts right-to-left spans, to be sure that the page really holds reordered text; without one
  // the round trip below would show nothing about bidi.
  std::size_t rtl = 0;
  for (const auto& t : tree.text_boxes)
    for (const auto& l : t.lines)
      for (const auto& s : *l.spans) rtl += s.rtl;
  EXPECT_GT(rtl, 0u);
  expect_positions_round_trip(page, tree, "d");
}

TEST(PosAt, CaretCentresMapBackInScrolledTrees) {
  Page page("<body><div id='s'><p>one two three</p><p>four five six</p><p>seven eight</p></div></body>",
            "#s { height: 30px; overflow: auto; line-height: 20px; width: 200px }");
  page.layout();
  ControlState state;
  // Offsets are horizontal, then vertical. 17 is no multiple of the 20px line, so an answer that
  // forgot the scrolling would not land on another line's caret by chance.
  state.scroll[page.id("s")] = {0, 17};
  const auto [tree, geom] =
      ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(), state, false, 1);
  ASSERT_EQ(tree.scroll_info(page.id("s"))->offset.second, 17);
  expect_positions_round_trip(page, tree, "s");
}

TEST(PosAt, NearestLineBoxAndStop) {
  Page page("<body><div id='d'><p id='p'>abc def</p><span id='e'/></div></body>",
            "p { margin: 0; line-height: 20px } #e { display: inline-block; width: 10px; height: 10px }");
  const LayoutTree& tree = page.layout();
  const NodeId t = texts(page, "p").at(0);
  const NodeId d = page.id("d");
  EXPECT_FALSE(tree.pos_at(d, Scope::All, NAN, 5));
  EXPECT_FALSE(tree.pos_at(d, Scope::All, 5, INFINITY));
  EXPECT_FALSE(tree.pos_at(NodeId{999999}, Scope::All, 5, 5));
  const Rect p = page.rect("p");
  // Left of and right of the line: its first and last stops.
  EXPECT_EQ(tree.pos_at(d, Scope::Selectable, p.x - 50, p.y + 5), (TextPos{t, 0}));
  // The line holds "abc def", 7 bytes, so the stop after its last character is offset 7.
  EXPECT_EQ(tree.pos_at(d, Scope::Selectable, p.x + 700, p.y + 5), (TextPos{t, 7}));
  // The empty inline block below only counts with Scope::All.
  const Rect e = page.rect("e");
  EXPECT_EQ(tree.pos_at(d, Scope::All, e.x + 2, e.y + 2), (TextPos{page.id("e"), 0}));
  EXPECT_EQ(tree.pos_at(d, Scope::Selectable, e.x + 2, e.y + 2)->node, t);
  // At equal distance the line wins: a point right on the line.
  EXPECT_EQ(tree.pos_at(d, Scope::All, p.x + 700, p.y + 5)->node, t);
}

TEST(Pieces, OrderMergingAndScope) {
  Page page("<body><p id='p'>abcd<i>ef</i><u>gh</u>ijkl</p></body>", "u { user-select: none }");
  const LayoutTree& tree = page.layout();
  const auto t = texts(page, "p");
  ASSERT_EQ(t.size(), 4u);
  const TextRange forward{t[0], 2, t[3], 2};
  const TextRange backward{t[3], 2, t[0], 2};
  const auto all = tree.pieces(forward, Scope::All);
  EXPECT_EQ(all, tree.pieces(backward, Scope::All));
  ASSERT_EQ(all.size(), 1u);  // four adjacent node texts of one text box merge
  // "cd", "ef", "gh" and "ij", two bytes each, make 8. Leaving out the unselectable "gh" below
  // breaks the run in two: "cd" and "ef" still merge into 4 bytes, and "ij" stays alone with 2.
  EXPECT_EQ(all[0].end - all[0].start, 2u + 2 + 2 + 2);
  const auto selectable = tree.pieces(forward, Scope::Selectable);
  ASSERT_EQ(selectable.size(), 2u);  // "cdef", then "ij"
  EXPECT_EQ(selectable[0].end - selectable[0].start, 4u);
  EXPECT_EQ(selectable[1].end - selectable[1].start, 2u);
  EXPECT_EQ(tree.range_text(forward), "cdefij");
  // Within one node: from the lower offset whichever end is the anchor.
  EXPECT_EQ(tree.range_text(TextRange{t[0], 3, t[0], 1}), "bc");
  EXPECT_TRUE(tree.pieces(TextRange{t[0], 2, t[0], 2}, Scope::All).empty());
  EXPECT_TRUE(tree.pieces(TextRange{NodeId{999999}, 0, t[0], 2}, Scope::All).empty());
  // Rectangles come from every piece; the unselectable text still has its own.
  const auto rects = tree.range_rects(TextRange{t[2], 0, t[2], 2});
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_GT(rects[0].width, 0);
  EXPECT_EQ(tree.range_text(TextRange{t[2], 0, t[2], 2}), "");
}

TEST(RangeText, ParagraphsSpacesAndObjects) {
  Page page("<body><div id='d'><p id='a'>one\u00a0two</p><p id='b'>x<img/>y</p></div></body>",
            "img { width: 5px; height: 5px }");
  const LayoutTree& tree = page.layout();
  const NodeId a = texts(page, "a").at(0);
  const auto b = texts(page, "b");
  ASSERT_EQ(b.size(), 2u);
  // The no-break space comes out as a plain one, the two paragraphs are parted by a line break,
  // and the image between x and y adds nothing.
  EXPECT_EQ(tree.range_text(TextRange{a, 0, b[1], 1}), "one two\nxy");
  // all_text takes the index of a box, not a node, hence the lookup; the range runs from the first
  // text inside to the end of the last.
  const auto whole = tree.all_text(*tree.index_of(page.id("d")), Scope::All);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, (TextRange{a, 0, b[1], 1}));
  EXPECT_EQ(tree.block_at(b[1], Scope::All), (TextRange{b[0], 0, b[1], 1}));
  EXPECT_EQ(tree.block_at(a, Scope::All), (TextRange{a, 0, a, length(page, a)}));
  EXPECT_FALSE(tree.block_at(page.id("a"), Scope::All));  // an element has no text of its own
}

TEST(WordAt, WordsAcrossNodes) {
  Page page("<body><p id='p'>hel<b>lo</b> world</p></body>");
  const LayoutTree& tree = page.layout();
  const auto t = texts(page, "p");
  ASSERT_EQ(t.size(), 3u);
  // "hello" is split over two nodes, so its range starts in the first and ends after the 2 bytes
  // of the second. In " world" the word starts at 1, after the space.
  EXPECT_EQ(tree.word_at(t[0], 1, Scope::All), (TextRange{t[0], 0, t[1], 2}));
  EXPECT_EQ(tree.word_at(t[2], 3, Scope::All), (TextRange{t[2], 1, t[2], 6}));
  EXPECT_FALSE(tree.word_at(page.id("p"), 0, Scope::All));
}

TEST(CaretOffsetAt, FieldRows) {
  Page page("<body><textarea id='t'>abc\ndefgh</textarea><input id='i' value='xyz'/><input id='h' placeholder='hint'/><p id='p'>p</p></body>",
            "textarea { line-height: 20px }");
  page.layout();
  const auto [tree, geom] = ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(),
                                                              ControlState{}, false, 1);
  const NodeId t = page.id("t");
  const auto& box = tree.text_boxes.at(tree.text_box_of.at(t));
  ASSERT_EQ(box.lines.size(), 2u);
  const float left = box.lines[0].x;
  EXPECT_EQ(tree.caret_offset_at(t, left - 10, box.lines[0].y + 1), 0u);
  EXPECT_EQ(tree.caret_offset_at(t, left + 500, box.lines[0].y + 1), 3u);
  // Offsets count through the whole value, line break included: 3 for "abc", 1 for the break and 5
  // for "defgh" make 9.
  EXPECT_EQ(tree.caret_offset_at(t, left + 500, box.lines[1].y + 1), 9u);
  EXPECT_EQ(tree.caret_offset_at(t, left + 500, box.lines[1].y + 500), 9u);  // below: the last line
  EXPECT_EQ(tree.caret_offset_at(t, left - 10, box.lines[0].y - 500), 0u);   // above: the first line
  EXPECT_EQ(tree.caret_offset_at(page.id("i"), 1000, 0), 3u);
  EXPECT_FALSE(tree.caret_offset_at(page.id("p"), 0, 0));  // no control
  EXPECT_FALSE(tree.caret_offset_at(page.id("h"), 0, 0));  // a placeholder has no positions of the value
  // Control text never belongs to document ranges.
  EXPECT_FALSE(tree.source_of(t));
}

}  // namespace layout_positions_test
