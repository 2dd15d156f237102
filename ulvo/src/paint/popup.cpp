// The open select popup: its shadows, frame, highlighted row, separators, check marks, row
// texts and scroll bar. The popup's geometry is already where it shows on the target.
#include <algorithm>
#include <cmath>

#include "platform/raster2d/draw.hpp"
#include "platform/raster2d/path.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/paint/painter.hpp"
#include "ulvo/paint/replaced.hpp"
#include "paint_detail.hpp"

namespace ulvo::paint {

namespace popup_detail {

using namespace detail;

namespace r2 = platform::raster2d;

// The origin moves by the full b even when the size bottoms out at 0, so a box 10 wide inset by 6
// starts 6 further in with no width.
CssRect inset_by(const layout::Rect& r, float b) {
  return {r.x + b, r.y + b, std::fmax(r.width - 2 * b, 0.0f), std::fmax(r.height - 2 * b, 0.0f)};
}

}  // namespace popup_detail

using namespace popup_detail;

// Draws one kind of shadow per call, because the outer ones belong beneath the frame and the inset
// ones above the background. Inset shadows follow the padding edge and its smaller radius, outer
// ones the border edge.
void Painter::paint_popup_shadows(const layout::Popup& popup, const clip::Clip& clip, bool inset) {
  if (popup.shadows.empty()) return;
  const float b = popup.style.border_width, r = popup.style.radius;
  const CssRect rect = inset ? inset_by(popup.rect, b) : CssRect{popup.rect.x, popup.rect.y, popup.rect.width,
                                                                 popup.rect.height};
  const float radius = scale * (inset ? std::fmax(r - b, 0.0f) : r);
  const IntRect d = paint::dev(rect, scale);
  // Subtracted in 64 bits, as edges that were saturated can lie further apart than 32 bits hold.
  if (std::int64_t{d.x1} - d.x0 < 1 || std::int64_t{d.y1} - d.y0 < 1) return;
  // Runs from last to first so that the shadow listed first ends up on top.
  for (auto it = popup.shadows.rbegin(); it != popup.shadows.rend(); ++it) {
    if (it->inset != inset) continue;
    const style::Color c = it->color ? *it->color : popup.style.color;
    if (c.a == 0) continue;
    paint_shadow(*it, static_cast<std::uint32_t>(d.x1 - d.x0), static_cast<std::uint32_t>(d.y1 - d.y0), d.x0, d.y0,
                 {c.r, c.g, c.b, c.a}, clip, radius);
  }
}

void Painter::paint_select_popup(const layout::Popup& popup, const clip::Clip& root) {
  const style::select::SelectPopupStyle& st = popup.style;
  const float b = std::fmax(st.border_width, 0.0f), r = std::fmax(st.radius, 0.0f);
  const CssRect outer{popup.rect.x, popup.rect.y, popup.rect.width, popup.rect.height};
  const CssRect inner = inset_by(popup.rect, b);
  const float inner_radius = std::fmax(r - b, 0.0f);

  paint_popup_shadows(popup, root, false);
  // The border is the whole outer shape filled, with the background laid over its inside, so the
  // two fills can't be swapped.
  if (r == 0) {
    fill_rect(outer, 0, 0, pack(st.border_color), root, 1.0f);
    fill_rect(inner, 0, 0, pack(st.background), root, 1.0f);
  } else {
    const style::Color bc = st.border_color, bg = st.background;
    fill_round(paint::dev(outer, scale), {bc.r, bc.g, bc.b, bc.a}, root, r);
    fill_round(paint::dev(inner, scale), {bg.r, bg.g, bg.b, bg.a}, root, inner_radius);
  }
  paint_popup_shadows(popup, root, true);

  // Two nested clips: c1 is the rounded inside of the border and c2 narrows it to the scrolled
  // viewport. Rows, marks and texts use c2, while the scroll bar uses c1 and so isn't cut to the
  // viewport. Clip::child is given a radius in device pixels, unlike fill_round.
  const clip::Clip c1 = clip::Clip::child(root, paint::dev(inner, scale), masks, inner_radius * scale);
  const layout::Rect& port = popup.scroll.viewport;
  const clip::Clip c2 = clip::Clip::child(c1, paint::dev(CssRect{port.x, port.y, port.width, port.height}, scale),
                                          masks, 0.0f);
  const auto row_rect = [](const layout::PopupRow& row) {
    return CssRect{row.rect.x, row.rect.y, row.rect.width, row.rect.height};
  };
  const auto selected = [&](std::size_t i) {
    return std::find(popup.selected.begin(), popup.selected.end(), i) != popup.selected.end();
  };

  // A disabled row gets no highlight, nor does a selected one when check marks are on. The index
  // is tested against the rows before it is used.
  if (popup.highlight && *popup.highlight < popup.rows.size() && !popup.rows[*popup.highlight].disabled &&
      !(st.checkmark && selected(*popup.highlight)))
    fill_rect(row_rect(popup.rows[*popup.highlight]), 0, 0, pack(st.highlight), c2, 1.0f);

  // Each line lies along the bottom inside its row and the last row has none, so three rows get
  // two lines. A row at y 10, 20 high, with a width of 1 has its line from 29 to 30.
  if (st.separator_width > 0 && popup.rows.size() >= 2)
    for (std::size_t i = 0; i + 1 < popup.rows.size(); ++i) {
      const layout::Rect& row = popup.rows[i].rect;
      fill_rect({row.x, row.y + row.height - st.separator_width, row.width, std::fmin(st.separator_width, row.height)},
                0, 0, pack(st.separator_color), c2, 1.0f);
    }

  if (st.checkmark) {
    // The mark grows with the select box's font size, or with 16 when the box index is past the
    // laid-out boxes. At a size of 17, u is 1 and the mark runs from 4.5 left of cx to 5 right of
    // it.
    const float font = popup.box_index < layout->boxes.size() ? layout->boxes[popup.box_index].style().font_size : 16;
    const float u = font / 17;
    for (const std::size_t i : popup.selected) {
      if (i >= popup.rows.size()) continue;
      const layout::Rect& row = popup.rows[i].rect;
      // The check sits in the row's leading padding, where the text does not reach.
      const float cx = row.x + st.padding_left * 0.5f, cy = row.y + row.height * 0.5f;
      // Built in CSS units, since fill_path scales the stroked outline itself.
      r2::PathBuilder pb;
      pb.move_to(cx - 4.5f * u, cy);
      pb.line_to(cx - u, cy + 4 * u);
      pb.line_to(cx + 5 * u, cy - 5 * u);
      auto path = std::move(pb).finish();
      if (!path) continue;
      r2::Stroke stroke;
      stroke.width = 1.8f * u;
      stroke.miter_limit = 4;
      stroke.cap = r2::LineCap::Round;
      stroke.join = r2::LineJoin::Round;
      const style::Color c = popup.rows[i].disabled ? st.disabled_color : st.color;
      // The rows are placed already: no box offset applies (an index past the boxes has none).
      if (auto outline = r2::stroke(*path, stroke, scale))
        fill_path(*outline, {c.r, c.g, c.b, c.a}, r2::FillRule::NonZero, c2, layout->boxes.size());
    }
  }

  // The texts come after the highlight and separators so that they lie over them.
  for (const text::TextBox& t : popup.text_boxes) paint_text_layer(t, t.marks, {}, c2, 1.0f, GroupFilter{});

  if (const auto bar = popup.scroll.vertical_bar()) {
    // An opaque text colour gives the track alpha 38 and the thumb, drawn over it, alpha 128.
    const auto track = faded(st.color, 0.15f), thumb = faded(st.color, 0.5f);
    fill_round(paint::dev({bar->track.x, bar->track.y, bar->track.width, bar->track.height}, scale), track, c1, 0);
    fill_round(paint::dev({bar->thumb.x, bar->thumb.y, bar->thumb.width, bar->thumb.height}, scale), thumb, c1, 0);
  }
}

}  // namespace ulvo::paint
