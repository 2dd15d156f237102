// Select popups: rows and group labels laid out in the list box or the drop-down.
#include <algorithm>
#include <cmath>

#include "ulvo/layout/finish.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::layout {

// Sizes and places a select's popup, then lays its options and group labels out in one column of
// equal rows that share a scroll offset. Control kind 7 uses the box's own range rectangle; other
// kinds get a drop-down beside the box, held within the viewport.
Popup finish_popup(const LayoutTree& tree, PopupRows& rows, text::TextSystem* text, float vw, float vh) {
  const LayoutBox& s = tree.boxes.at(rows.box_index);
  const style::select::SelectPopupStyle& ps = s.style().select_popup;
  const float row_h = ps.row_height ? *ps.row_height : rows.line_height + 4;
  const std::size_t count = rows.options.size() + rows.groups.size();
  const float content_h = row_h * static_cast<float>(count);
  float b = ps.border_width;
  Rect rect;
  if (s.control.kind == 7) {
    rect = s.range_rect();
    b = 0;
  } else {
    float width = ps.width ? *ps.width : s.rect.width;
    float height = std::max(0.0f, std::min({content_h + 2 * b, ps.max_height, vh}));
    const float below = std::clamp(s.rect.y + s.rect.height + ps.offset_y, 0.0f, vh);
    const float above = std::clamp(s.rect.y - ps.offset_y, 0.0f, vh);
    const float room_below = vh - below, room_above = above;
    float y;
    // Below if it fits, else above, else cut to the roomier side. With a viewport 600 high, a box
    // from 500 to 530, no offset and a popup of 200, there is 70 below and 500 above, so y is 300.
    if (height <= room_below)
      y = below;
    else if (height <= room_above)
      y = above - height;
    else if (room_below <= 0 && room_above <= 0)
      y = 0;
    else if (room_above <= room_below)
      height = room_below, y = below;
    else
      height = room_above, y = 0;
    width = std::max(0.0f, std::min(width, vw));
    const float x = std::max(0.0f, std::min(s.rect.x + ps.offset_x, vw - width));
    rect = {x, y, width, height};
  }
  // At most half of each side, so that borders wider than the popup leave an empty inside and not
  // a negative one.
  const float bx = std::min(b, rect.width / 2), by = std::min(b, rect.height / 2);
  const Rect inner{rect.x + bx, rect.y + by, std::max(rect.width - 2 * bx, 0.0f), std::max(rect.height - 2 * by, 0.0f)};
  const bool bar = content_h > inner.height && inner.width >= 12;
  const float row_w = std::max(inner.width - (bar ? 12.0f : 0.0f), 0.0f);
  const float max_scroll = std::max(0.0f, content_h - inner.height);

  auto row_of_option = [&](std::size_t i) {
    // A label takes a row ahead of the option at its `first`: with groups starting at 0 and 3,
    // option 4 is on row 6.
    std::size_t r = i;
    for (const auto& g : rows.groups)
      if (g.first <= i) ++r;
    return r;
  };
  float scroll = 0;
  // A finite stored offset wins; otherwise the highlighted row's lower edge is brought to the
  // bottom of the view. Row 9 at 20 high in a view of 100 gives 100.
  if (rows.scroll && std::isfinite(*rows.scroll))
    scroll = *rows.scroll;
  else if (rows.highlight)
    scroll = std::max(0.0f, static_cast<float>(row_of_option(*rows.highlight) + 1) * row_h - inner.height);
  // A stored offset may exceed the range once there are fewer rows or more room.
  scroll = std::clamp(scroll, 0.0f, max_scroll);

  Popup p;
  auto lay = [&](std::size_t row, text::TextItem& item, float indent) {
    const Rect r{inner.x, inner.y + static_cast<float>(row) * row_h - scroll, row_w, row_h};
    const float left = ps.padding_left + indent;
    // Centres the line in its row, 2 down for a line of 20 in a row of 24; a taller line starts at
    // the row's top.
    const Rect t{r.x + left, r.y + std::max(0.0f, (row_h - rows.line_height) / 2),
                 std::max(r.width - left - ps.padding_right, 0.0f), rows.line_height};
    p.text_boxes.push_back(item.finish_control(text, t, r, std::nullopt, std::nullopt).box);
    return r;
  };
  for (std::size_t i = 0; i < rows.options.size(); ++i) {
    auto& o = rows.options[i];
    p.rows.push_back({o.node, lay(row_of_option(i), o.item, o.in_group ? 8.0f : 0.0f), o.disabled});
  }
  for (std::size_t k = 0; k < rows.groups.size(); ++k) {
    auto& g = rows.groups[k];
    // Options before the label plus the k labels before it, which agrees with row_of_option() as
    // long as the groups are in order of `first`.
    p.groups.push_back({g.node, lay(g.first + k, g.item, 0), g.disabled});
  }
  p.selected = rows.selected;
  p.shadows = ps.shadow;
  p.style = ps;
  p.scroll.viewport = {inner.x, inner.y, row_w, inner.height};
  // The same offset the rows were shifted by, so their rectangles already include it.
  p.scroll.offset = {0, scroll};
  p.scroll.content = {row_w, content_h};
  p.scroll.box_index = rows.box_index;
  p.scroll.bar_width = p.scroll.hit_width = 12;
  p.scroll.bars_shown = true;
  p.scroll.vertical = bar;
  p.scroll.scroll_y = true;
  p.node = s.node;
  p.rect = rect;
  p.highlight = rows.highlight;
  p.box_index = rows.box_index;
  p.multiple = rows.multiple;
  return p;
}

}  // namespace ulvo::layout
