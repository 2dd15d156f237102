// The layout tree's records: control paint, scrollbar geometry, lookups, identity geometry.
#include <algorithm>
#include <cmath>

#include "ulvo/layout/base.hpp"

namespace ulvo::layout {

// Only the field that belongs to the kind is written; the rest keep their defaults, so an ignored
// flag or value cannot make two paints differ.
ControlPaint ControlPaint::of(std::uint8_t kind, bool flag, std::uint32_t value) {
  ControlPaint p;
  p.kind = kind;
  switch (kind) {
    case 1:
      p.rtl = flag;
      // The fraction counts billionths, which the painter divides by 1e9: 250'000'000 means 0.25,
      // and the cap keeps it at or below 1.
      p.fraction = std::min<std::uint32_t>(value, 1'000'000'000);
      break;
    case 4:
    case 5: p.checked = flag; break;
    case 6:
    case 8: p.open = flag; break;
    default: break;
  }
  return p;
}

style::SharedStyle LayoutBox::default_style() {
  // The shared default lives as long as the program: held without an owner.
  return style::SharedStyle(style::SharedStyle(), &style::ComputedStyle::shared_default());
}

// A null style is replaced by the shared default, because edit_style dereferences style_ without a
// check.
void LayoutBox::set_style(style::SharedStyle style) { style_ = style ? std::move(style) : default_style(); }

// Copies on every call, even when this box is the only holder, so other boxes sharing the old
// style don't see the edit. The returned reference lasts only while style_ keeps this copy.
style::ComputedStyle& LayoutBox::edit_style() {
  auto own = std::make_shared<style::ComputedStyle>(*style_);
  // Taken before the move, which leaves `own` null.
  style::ComputedStyle& edited = *own;
  style_ = std::move(own);
  return edited;
}

namespace {

// One bar along an axis: `along` is the scrollport's extent on the bar's axis, `across` on
// the other; the result is (track start offset, length, thumb offset, thumb length).
struct BarGeometry {
  float length = 0;
  float thumb_offset = 0;
  float thumb = 0;
};

// With along 100, content 400, offset 150 and shorten 0, the ratio is 0.25, the thumb 25, the
// scroll range 300, and the thumb offset 150 / 300 * 75 = 37.5.
BarGeometry bar(float along, float content, float offset, float shorten) {
  BarGeometry g;
  g.length = std::fmax(0.0f, along - shorten);
  // Empty content counts as fully visible, which also avoids dividing by zero.
  const float ratio = content > 0 ? std::fmin(along / content, 1.0f) : 1.0f;
  // The thumb keeps a minimum of 20 so that long content leaves it visible, but the outer fmin
  // wins on tracks shorter than that.
  g.thumb = std::fmin(std::fmax(g.length * ratio, 20.0f), g.length);
  const float max = std::fmax(0.0f, content - along);
  // The offset is not clamped here: the thumb stays in its track only for offsets from 0 to max.
  g.thumb_offset = max > 0 ? offset / max * (g.length - g.thumb) : 0.0f;
  return g;
}

}  // namespace

std::optional<ScrollInfo::Bar> ScrollInfo::vertical_bar() const {
  if (!vertical) return std::nullopt;
  const Rect& v = viewport;
  const float t = std::fmin(bar_width, v.width);
  // An overlay bar covers the viewport's right edge, while a classic one starts just outside it.
  // Only overlay bars give up length at the corner where the two would cross.
  const float left = overlay ? v.x + v.width - t : v.x + v.width;
  const BarGeometry g = bar(v.height, content.second, offset.second, overlay && horizontal ? bar_width : 0.0f);
  return Bar{Rect{left, v.y, t, g.length}, Rect{left, v.y + g.thumb_offset, t, g.thumb}};
}

std::optional<ScrollInfo::Bar> ScrollInfo::horizontal_bar() const {
  if (!horizontal) return std::nullopt;
  const Rect& v = viewport;
  const float t = std::fmin(bar_width, v.height);
  const float top = overlay ? v.y + v.height - t : v.y + v.height;
  const BarGeometry g = bar(v.width, content.first, offset.first, overlay && vertical ? bar_width : 0.0f);
  return Bar{Rect{v.x, top, g.length, t}, Rect{v.x + g.thumb_offset, top, g.thumb, t}};
}

// A node without a box gives null. The pointer refers into `boxes`, so it must not be kept across
// changes to that container.
const LayoutBox* LayoutTree::get(document::NodeId node) const {
  const auto it = box_of.find(node);
  return it == box_of.end() ? nullptr : &boxes.at(it->second);
}

std::optional<BoxIndex> LayoutTree::index_of(document::NodeId node) const {
  const auto it = box_of.find(node);
  if (it == box_of.end()) return std::nullopt;
  return it->second;
}

std::optional<Rect> LayoutTree::rect(document::NodeId node) const {
  const LayoutBox* b = get(node);
  if (!b) return std::nullopt;
  return b->rect;
}

void LayoutTree::assign(const LayoutTree& from) {
  if (this != &from) *this = from;
}

namespace base {

// Marks and carets are pushed in the tree's own order, so entry k here belongs to text box or
// caret k there; paint_host_carets pairs them by that index. Each caret starts with a zero offset.
PaintGeom PaintGeom::identity(const LayoutTree& tree) {
  PaintGeom g;
  g.caret = tree.caret;
  for (const text::TextBox& t : tree.text_boxes) g.marks.push_back(t.marks);
  for (const Caret& c : tree.carets) g.carets.emplace_back(c, std::pair<std::int32_t, std::int32_t>{0, 0});
  return g;
}

BaseLayout BaseLayout::empty(float width, float height) {
  BaseLayout b;
  b.width = width;
  b.height = height;
  return b;
}

}  // namespace base

}  // namespace ulvo::layout
