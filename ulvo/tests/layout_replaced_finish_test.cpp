/*
 * Checks what finishing a laid-out page yields for canvas and svg elements, and which box contains
 * an absolutely positioned one. The first two tests build a Page from markup, run layout() and
 * then finish(), whose tree holds the canvas records, text boxes and scenes that are examined or
 * hit-tested. The containing-block test stops after layout() and reads the base infos directly.
 * Expected positions are offsets from page.rect(), so they hold wherever the element lands on the
 * page.
 */
#include <gtest/gtest.h>

#include "layout_helpers.hpp"
#include "svg_presentation_scope.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/svg/scene.hpp"
#include "ulvo/svg/style.hpp"

namespace layout_replaced_finish_test {

using layout_helpers::Page;
using layout_helpers::show;
using ulvo::layout::ControlState;
using ulvo::layout::Rect;

constexpr char SVG_NS[] = "http://www.w3.org/2000/svg";

// Works on page.base, so page.layout() has to run first. The default ControlState keeps focus,
// scroll and edits out of the result.
std::pair<ulvo::layout::LayoutTree, ulvo::layout::base::PaintGeom> finish(Page& page) {
  return ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(), ControlState{},
                                           true, 1);
}

TEST(FinishCanvases, SurfaceRecordsAndFallbackText) {
  Page page("<div><canvas id='c' surface='board' style='display: block; padding: 3px'>  no  canvas </canvas>"
            "<canvas id='d' style='display: block'/></div>");
  page.layout();
  const auto [tree, geom] = finish(page);
  // canvases is keyed by tree index but text_box_of by node id, so the lookups below need both
  // forms.
  const std::size_t c = *tree.index_of(page.id("c")), d = *tree.index_of(page.id("d"));
  ASSERT_EQ(tree.canvases.size(), 2u);
  EXPECT_EQ(tree.canvases.at(c).key, std::optional<std::string>("board"));
  EXPECT_EQ(tree.canvases.at(c).insets, (ulvo::surfaces::canvas::Insets{3, 3, 3, 3}));
  EXPECT_EQ(tree.canvases.at(d).key, std::nullopt);
  // Only the canvas with fallback text gets a text item, clipped to its content box.
  ASSERT_TRUE(tree.text_box_of.count(page.id("c")));
  EXPECT_FALSE(tree.text_box_of.count(page.id("d")));
  const auto& text = tree.text_boxes.at(tree.text_box_of.at(page.id("c")));
  // The outer spaces are dropped and the inner pair collapses to one.
  EXPECT_EQ(text.text, "no canvas");
  const Rect border = page.rect("c");
  ASSERT_TRUE(text.clip);
  // The 3px padding moves the origin in by 3 and takes 3 off both sides, hence 6 off width and
  // height.
  EXPECT_EQ(show(*text.clip), show(Rect{border.x + 3, border.y + 3, border.width - 6, border.height - 6}));
}

TEST(FinishScenes, SvgRootsGetScenesAndArePicked) {
  const svg_presentation_scope::Installed svg;  // SVG styles cascade
  Page page(std::string("<div><svg xmlns='") + SVG_NS +
            "' id='s' width='100' height='60' style='display: block; padding: 5px'>"
            "<rect id='r' x='10' y='10' width='20' height='20' fill='red'/>"
            "<rect id='g' x='50' y='10' width='20' height='20' fill='blue' style='pointer-events: none'/></svg></div>");
  page.layout();
  const auto [tree, geom] = finish(page);
  ASSERT_TRUE(tree.scenes.count(page.id("s")));
  const auto& scene = *tree.scenes.at(page.id("s"));
  // The scene has the size of the content box; the 5px padding does not enlarge it to 110 by 70.
  EXPECT_EQ(scene.width, 100);
  EXPECT_EQ(scene.height, 60);
  const Rect s = page.rect("s");
  // The content box starts inside the padding.
  EXPECT_EQ(ulvo::layout::hit_test(tree, s.x + 5 + 15, s.y + 5 + 15), page.id("r"));
  EXPECT_EQ(ulvo::layout::hit_test(tree, s.x + 5 + 90, s.y + 5 + 50), page.id("s"));  // empty canvas
  // The point (60, 15) lies inside the blue rect, which spans 50 to 70 by 10 to 30, yet the hit
  // falls through to the svg root.
  EXPECT_EQ(ulvo::layout::hit_test(tree, s.x + 5 + 60, s.y + 5 + 15), page.id("s"));  // pointer-events: none
  EXPECT_EQ(ulvo::layout::hit_test(tree, s.x + 2, s.y + 2), page.id("s"));             // in the padding
}

TEST(ContainingBlock, AbsoluteBoxesInRelativeSpans) {
  const struct {
    const char* div_style;
    const char* expected;
  } cases[] = {
      // The span holds a block-level box, so it is a block box itself and, positioned, contains it.
      {"", "span"},
      {"position: relative", "span"},
  };
  for (const auto& c : cases) {
    Page page(std::string("<body id='root'><div id='div' style='") + c.div_style +
              "'><span id='span' style='position: relative'><i id='abs' style='position: absolute'>x</i></span>"
              "</div></body>");
    const auto& tree = page.layout();
    // The result is the span in both cases: a positioned div further out does not displace the
    // nearer positioned ancestor.
    EXPECT_EQ(page.base.infos[*tree.index_of(page.id("abs"))].containing, tree.index_of(page.id(c.expected)))
        << c.div_style;
  }
  // With a static span the block of the static div is passed by: the root contains it; with a
  // relative div, the div.
  for (const auto& [div_style, expected] : {std::pair{"", "root"}, std::pair{"position: relative", "div"}}) {
    // The span has no position here, so the search goes on outwards and the div's style decides
    // the outcome.
    Page page(std::string("<body id='root'><div id='div' style='") + div_style +
              "'><span id='span'><i id='abs' style='position: absolute'>x</i></span></div></body>");
    const auto& tree = page.layout();
    EXPECT_EQ(page.base.infos[*tree.index_of(page.id("abs"))].containing, tree.index_of(page.id(expected)))
        << div_style;
  }
}

}  // namespace layout_replaced_finish_test
