/*
 * Checks what finishing draws over text: selections, search highlights and edit carets. Each test
 * sets ranges in `state.marks`, runs `finish` on a page already laid out, and compares two
 * outputs: the finished tree, whose rects have the scroll taken off, and the paint geometry, whose
 * rects stay unscrolled. Both index marks by text box just as the base does, so an index looked up
 * in the base fits all of them.
 */
#include <gtest/gtest.h>

#include "layout_helpers.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/layout/finish.hpp"

namespace layout_marks_test {

using layout_helpers::Page;
using layout_helpers::show;
using ulvo::document::NodeId;
using ulvo::layout::ControlState;
using ulvo::range::TextRange;
using ulvo::text::Rgba;

// Range offsets in these tests count within text nodes, so the ids of elements have to be turned
// into the id of the text they hold. The walk takes the first text at any depth.
NodeId first_text(const Page& page, const std::string& id) {
  for (auto walk = page.doc.walk_from(page.id(id)); auto n = walk.next();)
    if (page.doc.node(*n)->text()) return *n;
  ADD_FAILURE() << "no text in " << id;
  return NodeId{0};
}

// The scale is fixed at 1, so snapping moves an offset to whole pixels; the scrolls used below are
// whole already.
std::pair<ulvo::layout::LayoutTree, ulvo::layout::base::PaintGeom> finish(Page& page, const ControlState& state) {
  return ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(), state, true, 1);
}

// Marks come out in text box order, which the indexed checks below rely on.
std::vector<ulvo::text::Mark> all_marks(const ulvo::layout::LayoutTree& tree) {
  std::vector<ulvo::text::Mark> out;
  for (const auto& t : tree.text_boxes) out.insert(out.end(), t.marks.begin(), t.marks.end());
  return out;
}

// Three lines of 20px in a height of 30px leave 30px to scroll, so the offsets of 12 used with
// this page are not clamped.
constexpr char SCROLLER[] =
    "<body><div id='s'><p id='a'>first paragraph</p><p id='b'>second one</p><p id='c'>third</p></div></body>";
constexpr char SCROLLER_STYLE[] = "#s { height: 30px; overflow: auto; width: 300px } p { margin: 0; line-height: 20px }";

TEST(Marks, SelectionsAreScrolledInTheTreeAndNotInThePaintGeometry) {
  Page page(SCROLLER, SCROLLER_STYLE);
  page.layout();
  ControlState state;
  const auto [plain, plain_geom] = finish(page, state);
  EXPECT_TRUE(all_marks(plain).empty());
  for (const auto& m : plain_geom.marks) EXPECT_TRUE(m.empty());

  state.scroll[page.id("s")] = {0, 12};
  // Offset 6 is where "paragraph" starts in the first text, and 0 to 6 of the second covers
  // "second". A range over two paragraphs gives one mark for each text box it touches.
  state.marks.selection = TextRange{first_text(page, "a"), 6, first_text(page, "b"), 6};
  const auto [tree, geom] = finish(page, state);
  const auto marks = all_marks(tree);
  ASSERT_EQ(marks.size(), 2u);  // the end of the first paragraph, the start of the second
  const std::size_t t = page.base.tree.text_box_of.at(first_text(page, "a"));
  ASSERT_EQ(geom.marks.at(t).size(), 1u);
  const auto unscrolled = geom.marks[t][0];
  EXPECT_EQ(unscrolled.rect.y, page.rect("a").y);
  EXPECT_EQ(tree.text_boxes[t].marks.at(0).rect.y, unscrolled.rect.y - 12);
  // Nothing in this page sets a selection colour, so this is the built-in one.
  EXPECT_EQ(unscrolled.colour, (Rgba{76, 141, 255, 89}));
  EXPECT_EQ(unscrolled.owner, tree.text_boxes[t].entry);
  // The selected width is the second word's.
  const auto word = page.base.tree.range_rects(TextRange{first_text(page, "a"), 6, first_text(page, "a"), 15});
  ASSERT_EQ(word.size(), 1u);
  EXPECT_EQ(show(unscrolled.rect), show(word[0]));
}

TEST(Marks, HighlightOrderAndColours) {
  Page page(SCROLLER, SCROLLER_STYLE);
  page.layout();
  // Documents cannot set the mark colours; the root box's are the ones used.
  page.base.tree.boxes.edit(0).edit_style().selection_color = ulvo::style::Color::rgba(1, 2, 3);
  page.base.tree.boxes.edit(0).edit_style().highlight_color.reset();  // unset: the built-in value
  const NodeId a = first_text(page, "a"), b = first_text(page, "b"), c = first_text(page, "c");
  ControlState state;
  // `current` is an index into this list, so 0 picks the range in the first paragraph. The
  // selection lies inside the third highlight, so that text box gets two marks, and their order is
  // the order of painting.
  state.marks.highlights = {TextRange{a, 0, a, 5}, TextRange{b, 0, b, 6}, TextRange{c, 0, c, 5}};
  state.marks.current = 0;
  state.marks.selection = TextRange{c, 1, c, 3};
  const Rgba highlight{255, 214, 0, 115}, current{255, 140, 0, 166}, selection{1, 2, 3, 255};
  {
    const auto [tree, geom] = finish(page, state);
    const auto& in_a = geom.marks.at(page.base.tree.text_box_of.at(a));
    ASSERT_EQ(in_a.size(), 1u);
    EXPECT_EQ(in_a[0].colour, current);
    const auto& in_c = geom.marks.at(page.base.tree.text_box_of.at(c));
    ASSERT_EQ(in_c.size(), 2u);  // the highlight, then the selection above it
    EXPECT_EQ(in_c[0].colour, highlight);
    EXPECT_EQ(in_c[1].colour, selection);
  }
  state.marks.current = 7;  // beyond the list: every highlight in the highlight colour
  const auto [tree, geom] = finish(page, state);
  EXPECT_EQ(geom.marks.at(page.base.tree.text_box_of.at(a)).at(0).colour, highlight);
}

TEST(Marks, TranslucentInlineBoxesOwnTheirMarks) {
  Page page("<body><p id='p'>ab<span id='o'>cd</span>ef</p></body>", "#o { opacity: 0.5 }");
  page.layout();
  ControlState state;
  // The selection runs from "b" through "cd" to "e", so it is split where the span begins and
  // ends, giving three marks.
  NodeId texts[3];
  std::size_t k = 0;
  for (auto walk = page.doc.walk_from(page.id("p")); auto n = walk.next();)
    if (page.doc.node(*n)->text() && k < 3) texts[k++] = *n;
  // Stops before the array is read if fewer texts were found, as its entries would be unset.
  ASSERT_EQ(k, 3u);
  state.marks.selection = TextRange{texts[0], 1, texts[2], 1};
  const auto [tree, geom] = finish(page, state);
  const auto marks = all_marks(tree);
  ASSERT_EQ(marks.size(), 3u);
  // `owner` is a box index. The half-transparent span owns the mark over its text, while the marks
  // before it belong to the paragraph's box.
  EXPECT_EQ(marks[1].owner, *page.base.tree.index_of(page.id("o")));
  EXPECT_EQ(marks[1].node, page.id("o"));
  EXPECT_EQ(marks[0].owner, *page.base.tree.index_of(page.id("p")));
}

TEST(EditCarets, AtTheFocusEndOfEachRange) {
  Page page("<body><div id='s'><p id='a'>some text</p><div id='e'/></div></body>",
            "#s { height: 30px; overflow: auto; width: 300px } p { margin: 0; line-height: 20px } "
            "#e { border-top: 10px solid black; padding: 4px; height: 40px; line-height: 20px; color: rgb(9, 8, 7) }");
  page.layout();
  const NodeId a = first_text(page, "a");
  ControlState state;
  state.scroll[page.id("s")] = {0, 5};
  // The first range ends at offset 4, and the caret belongs there and not at 0. The second is
  // collapsed in an element with no text, so its caret has to come from the element's box.
  state.marks.edit_ranges = {TextRange{a, 0, a, 4}, TextRange{page.id("e"), 0, page.id("e"), 0}};
  const auto [tree, geom] = finish(page, state);
  ASSERT_EQ(tree.carets.size(), 2u);
  ASSERT_EQ(geom.carets.size(), 2u);
  const auto in_text = page.base.tree.caret_rect(a, 4);
  ASSERT_TRUE(in_text);
  EXPECT_EQ(geom.carets[0].first.x, in_text->x);
  EXPECT_EQ(geom.carets[0].first.y, in_text->y);
  // The tree's caret is moved up by the 5px of scroll, while the one in the paint geometry above
  // stays at the base position.
  EXPECT_EQ(tree.carets[0].y, in_text->y - 5);
  EXPECT_EQ(tree.carets[0].node, a);
  const ulvo::layout::Rect e = page.rect("e");
  EXPECT_EQ(tree.carets[1].x, e.x + 4);
  // The caret of the empty element sits at its content corner: 10px of border and 4px of padding
  // down, less 5px of scroll. Only the top has a border, so x moves by the padding alone. Its
  // height is the line height, 20px.
  EXPECT_EQ(tree.carets[1].y, e.y + 14 - 5);
  EXPECT_EQ(tree.carets[1].height, 20);
  EXPECT_EQ(tree.carets[1].box_index, *page.base.tree.index_of(page.id("e")));
  EXPECT_EQ(tree.carets[1].color, (ulvo::style::Color::rgba(9, 8, 7)));
}

}  // namespace layout_marks_test
