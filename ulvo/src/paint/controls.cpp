// Form-control chrome (range, checkbox, radio, select indicator, list box rows, disclosure
// triangle), scroll bars and carets, all vector shapes from the box geometry and its -ulvo-
// properties.
#include <algorithm>
#include <cmath>

#include "platform/raster2d/draw.hpp"
#include "platform/raster2d/path.hpp"
#include "ulvo/layout/tree.hpp"
#include "ulvo/paint/frame.hpp"
#include "ulvo/paint/painter.hpp"
#include "ulvo/paint/replaced.hpp"
#include "paint_detail.hpp"

namespace ulvo::paint {
namespace {

using namespace detail;

namespace r2 = platform::raster2d;
using layout::Rect;


}  // namespace

// Box i is looked up in two trees: `layout` supplies the control's kind and state, `base` most of
// the geometry and style. Kinds 4 and 5 take their rectangle and style from `layout` instead.
void Painter::paint_control(std::size_t i, const clip::Clip& clip, float o) {
  const auto& frame_box = layout->boxes.at(i);
  const auto& b = base->boxes.at(i);
  const auto& s = b.style();
  const std::uint8_t kind = frame_box.control.kind;
  const Rect r = b.rect;
  const auto fill = [&](r2::PathBuilder&& pb, const style::Color& c, r2::FillRule rule) {
    if (c.a == 0) return;
    if (auto path = std::move(pb).finish()) fill_path(*path, faded(c, o), rule, clip, i);
  };
  // The stroke is first turned into an outline at the current scale, then filled like any other
  // path.
  const auto stroke = [&](r2::PathBuilder&& pb, float width, const style::Color& c) {
    if (c.a == 0) return;
    auto path = std::move(pb).finish();
    if (!path) return;
    r2::Stroke st;
    st.width = width;
    st.miter_limit = 4;
    st.cap = r2::LineCap::Round;
    st.join = r2::LineJoin::Round;
    if (auto outline = r2::stroke(*path, st, scale)) fill_path(*outline, faded(c, o), r2::FillRule::NonZero, clip, i);
  };
  switch (kind) {
    case 1: {
      float f = static_cast<float>(frame_box.control.fraction) / 1e9f;
      // Mirrors the position for right-to-left controls, so 0.25 sits at 0.75 from the left.
      if (frame_box.control.rtl) f = 1 - f;
      const CssRect c = content_rect(i);
      const float tw = std::fmin(s.range_thumb_width, c.width), th = std::fmin(s.range_thumb_height, c.height);
      // By default the track ends under the thumb's centre at either extreme. The cap at half the
      // width keeps an inset from turning the track inside out.
      const float inset = std::fmin(s.range_track_inset ? *s.range_track_inset : tw / 2, c.width / 2);
      const float x0 = c.x + inset, len = std::fmax(c.width - 2 * inset, 0.0f), x1 = x0 + len;
      // With content from 0 to 100, a thumb 20 wide and f = 0.25, the centre is 10 + 0.25 * 80 =
      // 30 on a track from 10 to 90. The clamp matters when a custom inset moves the track's ends
      // past the thumb's travel.
      const float cx = std::clamp(c.x + tw / 2 + f * std::fmax(c.width - tw, 0.0f), x0, std::fmax(x0, x1));
      const float cy = c.y + c.height / 2;
      const float ty = cy + s.range_track_offset_y - s.range_track_height / 2;
      const style::Color track = s.range_track_color ? *s.range_track_color : times(s.color, 0.25f);
      const style::Color fill_c = s.range_fill_color ? *s.range_fill_color : s.color;
      const style::Color thumb = s.range_thumb_color ? *s.range_thumb_color : s.color;
      fill_round(box_dev(i, {x0, ty, len, s.range_track_height}), faded(track, o), clip, s.range_track_height / 2);
      // The filled part runs from the starting end to the thumb's centre: 10 to 30 in that
      // example, or 70 to 90 when right-to-left.
      const CssRect filled = frame_box.control.rtl ? CssRect{cx, ty, x1 - cx, s.range_track_height}
                                                   : CssRect{x0, ty, cx - x0, s.range_track_height};
      fill_round(box_dev(i, filled), faded(fill_c, o), clip, s.range_track_height / 2);
      const IntRect td = box_dev(i, {cx - tw / 2, cy - th / 2, tw, th});
      // Shadow sizes are passed as unsigned, so an empty or inverted thumb must be stopped here.
      if (td.x1 > td.x0 && td.y1 > td.y0) {
        // Painted in reverse so that the first shadow in the list ends up on top, with the thumb
        // over them all.
        for (auto it = s.range_thumb_shadow.rbegin(); it != s.range_thumb_shadow.rend(); ++it) {
          const style::Color sc = it->color ? *it->color : s.color;
          paint_shadow(*it, static_cast<std::uint32_t>(td.x1 - td.x0), static_cast<std::uint32_t>(td.y1 - td.y0), td.x0,
                       td.y0, faded(sc, o), clip, s.range_thumb_radius * scale);
        }
        fill_round(td, faded(thumb, o), clip, s.range_thumb_radius);
      }
      break;
    }
    case 4:
    case 5: {
      const auto& fs = frame_box.style();
      const Rect fr = frame_box.rect;
      r2::PathBuilder ring;
      // Two nested outlines filled with the even-odd rule leave a ring one unit wide. Kind 4 is a
      // rectangle, kind 5 a circle.
      if (kind == 4) {
        push_rounded_rect(ring, css(fr), 0);
        push_rounded_rect(ring, {fr.x + 1, fr.y + 1, fr.width - 2, fr.height - 2}, 0);
      } else {
        // The circle takes the shorter side and is centred: a 20 by 13 box gives diameter 13,
        // shifted 3.5 to the right.
        const float d = std::fmin(fr.width, fr.height);
        const float x = fr.x + (fr.width - d) / 2, y = fr.y + (fr.height - d) / 2;
        push_rounded_rect(ring, {x, y, d, d}, d / 2);
        push_rounded_rect(ring, {x + 1, y + 1, d - 2, d - 2}, (d - 2) / 2);
      }
      fill(std::move(ring), fs.border_color, r2::FillRule::EvenOdd);
      // The mark is inset by 3 on each side, so a 13-unit control has a 7-unit mark.
      if (frame_box.control.checked) {
        r2::PathBuilder mark;
        if (kind == 4) {
          push_rounded_rect(mark, {fr.x + 3, fr.y + 3, fr.width - 6, fr.height - 6}, 0);
        } else {
          const float d = std::fmin(fr.width, fr.height) - 6;
          push_rounded_rect(mark, {fr.x + (fr.width - d) / 2, fr.y + (fr.height - d) / 2, d, d}, d / 2);
        }
        fill(std::move(mark), fs.color, r2::FillRule::NonZero);
      }
      break;
    }
    case 6: {
      // The inner edge of the right border, from which the indicators are placed.
      const float rx = r.x + r.width - b.border[1], cy = r.y + r.height / 2;
      if (s.select_indicator == style::SelectIndicator::Triangle) {
        // Points down, 8 wide and 4 high, ending 4 units before the border.
        fill_triangle({rx - 12, cy - 2, rx - 4, cy - 2, rx - 8, cy + 2}, pack(s.color), clip, i, o);
      } else if (s.select_indicator == style::SelectIndicator::Chevrons) {
        const float u = s.font_size / 17;
        const CssRect c = content_rect(i);
        // Centres the chevrons between the content's right edge and the border, that is, in the
        // right padding.
        const float cx = (rx + c.x + c.width) / 2;
        r2::PathBuilder pb;
        // Two open strokes mirrored about cy, one pointing up and one down. All lengths scale with
        // u, which is 1 at a font size of 17.
        pb.move_to(cx - 3.666667f * u, cy - 2.166667f * u);
        pb.line_to(cx, cy - 5.5f * u);
        pb.line_to(cx + 3.666667f * u, cy - 2.166667f * u);
        pb.move_to(cx - 3.666667f * u, cy + 2.166667f * u);
        pb.line_to(cx, cy + 5.5f * u);
        pb.line_to(cx + 3.666667f * u, cy + 2.166667f * u);
        stroke(std::move(pb), 1.333333f * u, s.color);
      }
      break;
    }
    case 7: {
      const auto found = layout->popups.find(frame_box.node);
      // A box without a popup record paints no rows.
      if (found == layout->popups.end()) break;
      const layout::Popup& list = found->second;
      const style::select::SelectPopupStyle& st = list.style;
      // The rows are laid out where they show: only the padding box moves with the box.
      const clip::Clip c1 = clip::Clip::child(clip, box_dev(i, padding_box(b)), masks, inner_radius(b) * scale);
      // The clips nest: padding box, then list, then viewport. Rows, outline and text use the
      // innermost one, while the scroll bar uses c2 because a bar that isn't an overlay lies
      // outside the viewport.
      const clip::Clip c2 = clip::Clip::child(c1, dev(list.rect, scale), masks, 0.0f);
      const clip::Clip c3 = clip::Clip::child(c2, dev(list.scroll.viewport, scale), masks, 0.0f);
      for (const std::size_t row : list.selected)
        if (row < list.rows.size()) fill_rect(css(list.rows[row].rect), 0, 0, pack(st.highlight), c3, o);
      // The highlighted row gets an outline of four one-unit strips. It follows the selection
      // fills and precedes the text, so neither hides it from below nor does it cover the text.
      if (list.highlight && *list.highlight < list.rows.size() && !list.rows[*list.highlight].disabled) {
        const Rect a = list.rows[*list.highlight].rect;
        for (const CssRect& side : {CssRect{a.x, a.y, a.width, 1}, CssRect{a.x, a.y + a.height - 1, a.width, 1},
                                    CssRect{a.x, a.y, 1, a.height}, CssRect{a.x + a.width - 1, a.y, 1, a.height}})
          fill_rect(side, 0, 0, pack(st.color), c3, o);
      }
      for (const text::TextBox& t : list.text_boxes) paint_text_layer(t, t.marks, {}, c3, o, GroupFilter{});
      if (const auto bar = list.scroll.vertical_bar()) {
        fill_rect(css(bar->track), 0, 0, pack(times(st.color, 0.15f)), c2, o);
        fill_rect(css(bar->thumb), 0, 0, pack(times(st.color, 0.5f)), c2, o);
      }
      break;
    }
    case 8: {
      // The side length is half the font size, at least 6: a 16-unit font gives 8.
      const float t = std::fmax(std::round(s.font_size * 0.5f), 6.0f);
      // The factor 1.2 stands unless the style gives a length or a number; the line height only
      // serves to centre the marker on the first line.
      float lh = 1.2f * s.font_size;
      if (s.line_height.kind == style::LineHeight::Kind::Px) lh = s.line_height.value;
      if (s.line_height.kind == style::LineHeight::Kind::Number) lh = s.line_height.value * s.font_size;
      const float x0 = r.x + b.border[3] + 4, cy = r.y + b.border[0] + lh / 2;
      // Both states draw the same equilateral triangle, pointing down when open and right when
      // closed. Its height is 0.866 of the side, so 0.433 is the half that goes to each side of
      // cy.
      if (frame_box.control.open)
        fill_triangle({x0, cy - 0.433f * t, x0 + t, cy - 0.433f * t, x0 + t / 2, cy + 0.433f * t}, pack(s.color), clip, i,
                      o);
      else
        fill_triangle({x0, cy - t / 2, x0, cy + t / 2, x0 + 0.866f * t, cy}, pack(s.color), clip, i, o);
      break;
    }
    default:
      break;
  }
}

// Takes the scroll data for the box's unscrolled position and applies the box's offset when
// drawing. Colours the style leaves unset are derived from the text colour.
void Painter::paint_scrollbars(std::size_t i, const clip::Clip& clip, float o) {
  const auto info = unscrolled_scroll(i);
  if (!info || !info->bars_shown) return;
  const auto& s = base->boxes.at(i).style();
  const style::Color thumb = s.scrollbar.thumb_color ? *s.scrollbar.thumb_color : times(s.color, 0.5f);
  const style::Color track = s.scrollbar.track_color ? *s.scrollbar.track_color : times(s.color, 0.15f);
  const DeviceOffset off = offset_of(i);
  for (const auto& bar : {info->vertical_bar(), info->horizontal_bar()}) {
    if (!bar) continue;
    fill_rect(css(bar->track), off.x, off.y, pack(track), clip, o);
    // Limiting the inset to half the thumb's shorter side stops its size going negative: a thumb 8
    // wide with inset 2 is drawn 4 wide, and a large inset shrinks it to nothing.
    const float in = std::fmin(s.scrollbar.inset, std::fmin(bar->thumb.width, bar->thumb.height) / 2);
    const CssRect t{bar->thumb.x + in, bar->thumb.y + in, bar->thumb.width - 2 * in, bar->thumb.height - 2 * in};
    // Square thumbs keep fractional edges through fill_rect; rounded ones go through box_dev to a
    // device rectangle.
    if (s.scrollbar.radius == 0)
      fill_rect(t, off.x, off.y, pack(thumb), clip, o);
    else
      fill_round(box_dev(i, t), faded(thumb, o), clip, s.scrollbar.radius);
  }
}

void Painter::paint_focused_caret(std::size_t i, const clip::Clip& clip) {
  const auto& c = layout->caret;
  if (!c || c->box_index != i || !geom->caret) return;
  // Two device pixels expressed in layout units, a margin so that a caret just outside the region
  // is still painted where rounding could bring it in.
  const float t = 2.0f / scale;
  if (!overlaps(Rect{c->x - t, c->y - t, c->width + 2 * t, c->height + 2 * t}, region)) return;
  const auto& b = base->boxes.at(i);
  // Keeps the caret inside the padding box, including its rounded inner corners.
  const clip::Clip inner = clip::Clip::child(clip, box_dev(i, padding_box(b)), masks, inner_radius(b) * scale);
  const auto& g = *geom->caret;
  // The geometry's caret is in the box's unscrolled coordinates.
  fill_round(box_dev(i, CssRect{g.x, g.y, g.width, g.height}), faded(g.color, 1.0f), inner, g.radius);
}

void Painter::paint_host_carets(std::size_t i, const clip::Clip& clip, float o) {
  const bool groups = any_group;
  const float t = 2.0f / scale;
  for (std::size_t k = 0; k < layout->carets.size(); ++k) {
    const auto& c = layout->carets[k];
    if (groups) {
      const std::size_t owner = c.box_index;
      const auto og = index->group_of(owner);
      // With groups present, the pass outside any group draws the carets of box i that belong to
      // no group, and a group's pass draws the carets of all its boxes, whatever i is.
      if (!((!group && c.box_index == i && !og) || (group && og == group))) continue;
    } else if (group || c.box_index != i) {
      continue;
    }
    if (!overlaps(Rect{c.x - t, c.y - t, c.width + 2 * t, c.height + 2 * t}, region)) continue;
    // Carets are paired with the geometry by index, so one without an entry there is skipped.
    if (k >= geom->carets.size()) continue;
    const auto& [g, off] = geom->carets[k];
    // Rounds to device pixels first and subtracts the whole-pixel offset afterwards, so scrolling
    // moves the caret without changing its size.
    const IntRect d = dev(Rect{g.x, g.y, g.width, g.height}, scale);
    fill_round({d.x0 - off.first, d.y0 - off.second, d.x1 - off.first, d.y1 - off.second}, faded(g.color, o), clip,
               g.radius);
  }
}

}  // namespace ulvo::paint
