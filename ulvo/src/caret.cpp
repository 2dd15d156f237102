/*
 * Restyles the carets that layout has placed, changing their size, position, corner radius and
 * colour in place. decorate sends the carets of both the layout tree and the paint geometry
 * through apply; only the single main caret of each is given a clip, taken from its text control.
 * Offsets are added to the current position, so a second pass would move the carets again.
 */
#include "ulvo/caret.hpp"

#include <algorithm>
#include <cmath>

#include "ulvo/layout/tree.hpp"

namespace ulvo::caret {

void CaretPresentation::apply(layout::Caret& caret, std::optional<Clip> clip) const {
  const float old_height = caret.height;
  const float new_height = height.value_or(old_height);
  caret.x += offset.first;
  // Half the height difference keeps the caret centred: going from 20 to 10 moves the top down by
  // 5.
  caret.y += (old_height - new_height) * 0.5f + offset.second;
  caret.height = new_height;
  caret.width = width;
  // If the caret is wider than the clip, the upper bound becomes clip->x and the left edge wins.
  if (clamp && clip) caret.x = std::fmin(std::fmax(caret.x, clip->x), std::fmax(clip->x + clip->width - width, clip->x));
  caret.radius = std::fmin(std::fmin(radius, width * 0.5f), new_height * 0.5f);
  style::Color c = colour.value_or(caret.color);
  const float alpha = std::round(float(c.a) * opacity);
  // NaN opacity leaves the alpha at 0 rather than reaching an undefined cast.
  c.a = alpha >= 255.0f ? 255 : alpha > 0.0f ? static_cast<std::uint8_t>(alpha) : 0;
  caret.color = c;
}

namespace {

std::optional<Clip> area_of(const text::TextBox& box) {
  if (!box.is_control) return std::nullopt;
  return Clip{box.rect.x, box.rect.width};
}

}  // namespace

void CaretPresentation::decorate(layout::LayoutTree& tree, layout::base::PaintGeom& geom) const {
  if (tree.caret) {
    std::optional<Clip> clip;
    if (auto it = tree.text_box_of.find(tree.caret->node); it != tree.text_box_of.end() && it->second < tree.text_boxes.size())
      clip = area_of(tree.text_boxes[it->second]);
    apply(*tree.caret, clip);
  }
  if (geom.caret) {
    std::optional<Clip> clip;
    for (const text::TextBox& box : geom.control_text)
      if (box.node == geom.caret->node && box.is_control) {
        clip = area_of(box);
        break;
      }
    apply(*geom.caret, clip);
  }
  for (layout::Caret& caret : tree.carets) apply(caret, std::nullopt);
  for (auto& [caret, offset] : geom.carets) apply(caret, std::nullopt);
}

}  // namespace ulvo::caret
