// Text painting over real layouts: decorations under an inline opacity group.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "composed_helpers.hpp"
#include "layout_helpers.hpp"
#include "ulvo/layout/finish.hpp"
#include "ulvo/paint/frame.hpp"

namespace paint_text_test {

// An underlined line whose middle span is translucent: the underline under the span's glyphs is
// painted with the group and the rest once, around it; together they cover the line without gaps
// or overlaps, whatever the glyphs' widths.
TEST(PaintText, DecorationsUnderAnInlineGroupFollowTheGlyphs) {
  for (const char* middle : {"mmmm", "iiii", "W.W"}) {
    layout_helpers::Page page(std::string("<div style='font-family: Noto Sans; font-size: 20px; color: rgba(0, 0, 0, 0.5); "
                                          "background-color: #ffffff; text-decoration: underline; height: 40px'>"
                                          "mmmm<span id='g' style='opacity: 0.5'>") +
                              middle + "</span>WWii</div>");
    page.layout(300, 40);
    auto [tree, geom] = ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(),
                                                          ulvo::layout::ControlState{}, true, 1);
    ASSERT_EQ(tree.text_boxes.size(), 1u);
    const auto& line = tree.text_boxes[0].lines.at(0);
    ASSERT_EQ(line.underlines.size(), 3u) << middle;
    // The span's own underline run gives the stretch that belongs to the group.
    const auto& group_run = line.underlines[1];
    const auto y = static_cast<std::uint32_t>(std::floor(line.underlines[0].y));
    const auto first = static_cast<std::int32_t>(std::lround(line.underlines[0].x));
    const auto last = static_cast<std::int32_t>(std::lround(line.underlines[2].x + line.underlines[2].width));
    const auto g0 = static_cast<std::int32_t>(std::lround(group_run.x));
    const auto g1 = static_cast<std::int32_t>(std::lround(group_run.x + group_run.width));

    std::vector<ulvo::paint::raster::Pixel> pixels(300 * 40, 0);
    ulvo::paint::clip::MaskCache masks;
    const ulvo::paint::FrameSource source{page.base, geom};
    ulvo::paint::paint_target(tree, &source, page.text.get(), pixels, 300, 40, masks, nullptr, 1, 0);
    composed_helpers::expect_composed_equal(tree, &source, page.text.get(), pixels, 300, 40, 1);
    // Away from the edges of the runs each underline pixel is painted once: outside the group in
    // black at alpha 128 over white, inside it as the group's centre.
    const auto red = [&](std::int32_t x) { return static_cast<int>(pixels[y * 300 + static_cast<std::uint32_t>(x)] >> 16 & 255); };
    const int grouped = red((g0 + g1) / 2);
    EXPECT_NE(grouped, 127) << middle;
    for (std::int32_t x = first + 1; x + 1 < last; ++x) {
      if (std::abs(x - g0) <= 1 || std::abs(x - g1) <= 1) continue;
      EXPECT_EQ(red(x), x > g0 && x < g1 ? grouped : 127) << middle << " at x " << x;
    }
  }
}

}  // namespace paint_text_test
