// Text painting over real layouts: decorations under an inline opacity group, list markers.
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

// A list item's bullet is drawn as its shape from the item's style: filled for a disc and a
// square, a ring for a circle (its middle left as the background); the item's own text and a
// decimal marker are drawn as glyphs. Each marker's text box names its item.
TEST(PaintText, ListMarkersTakeTheirItemsShapes) {
  layout_helpers::Page page(
      "<div style='font-family: Noto Sans; font-size: 20px; color: #ff0000; background-color: #ffffff'>"
      "<ul style='margin: 0; padding-left: 40px'><li style='list-style-type: disc'>a</li>"
      "<li style='list-style-type: square'>b</li><li style='list-style-type: circle'>c</li>"
      "<li style='list-style-type: decimal'>d</li></ul></div>");
  page.layout(200, 200);
  auto [tree, geom] = ulvo::layout::base::finish_layout(page.base, page.doc, page.cascade.map(), page.text.get(),
                                                        ulvo::layout::ControlState{}, true, 1);
  std::vector<ulvo::paint::raster::Pixel> pixels(200 * 200, 0);
  ulvo::paint::clip::MaskCache masks;
  const ulvo::paint::FrameSource plain{page.base, geom};
  const ulvo::paint::PaintIndex index = ulvo::paint::index_frame(tree, &plain, 1);
  const ulvo::paint::FrameSource source{page.base, geom, &index};
  ulvo::paint::paint_target(tree, &source, page.text.get(), pixels, 200, 200, masks, nullptr, 1, 0);
  composed_helpers::expect_composed_equal(tree, &source, page.text.get(), pixels, 200, 200, 1);
  // How much of a pixel is painted red over the white background (0 to 1), from its green.
  auto red = [&](float x, float y) {
    const auto p = pixels[static_cast<std::size_t>(y) * 200 + static_cast<std::size_t>(x)];
    return 1.0f - static_cast<float>(p >> 8 & 255) / 255.0f;
  };
  struct Case {
    ulvo::style::ListStyleType type;
    float area;         // of the shape, in pixels
    bool middle_drawn;  // a ring leaves its middle
  };
  // At 20 px the bullet is 6 px across; the ring is 1.2 px thick.
  const Case cases[] = {{ulvo::style::ListStyleType::Disc, 3.14159f * 9, true},
                        {ulvo::style::ListStyleType::Square, 36, true},
                        {ulvo::style::ListStyleType::Circle, 3.14159f * (9 - 1.8f * 1.8f), false}};
  std::size_t markers = 0;
  for (const auto& [node, item] : tree.list_items) {
    ASSERT_TRUE(item.marker_box);
    ++markers;
    const auto& marker = tree.text_boxes.at(*item.marker_box);
    EXPECT_EQ(marker.node, node);
    const auto box = tree.index_of(node);
    ASSERT_TRUE(box);
    const auto& style = tree.boxes[*box].style();
    const float f = style.font_size, side = 0.3f * f;
    const float x = marker.rect.x + (marker.rect.width - side) * 0.5f;
    const float y = marker.lines.at(0).baseline - 0.45f * f;
    float painted = 0;
    for (float yy = std::floor(marker.rect.y); yy < marker.rect.y + marker.rect.height; ++yy)
      for (float xx = std::floor(marker.rect.x); xx < marker.rect.x + marker.rect.width; ++xx) painted += red(xx, yy);
    if (style.list_style_type == ulvo::style::ListStyleType::Decimal) {
      EXPECT_GT(painted, 4.0f);  // "4." in glyphs
      continue;
    }
    const Case* c = nullptr;
    for (const Case& k : cases)
      if (k.type == style.list_style_type) c = &k;
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(painted, c->area, 3.0f) << static_cast<int>(c->type);
    EXPECT_NEAR(red(x + side / 2, y + side / 2), c->middle_drawn ? 1.0f : 0.0f, 0.05f) << static_cast<int>(c->type);
  }
  EXPECT_EQ(markers, 4u);
}

}  // namespace paint_text_test
