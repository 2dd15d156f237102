#include "ulvo/caret.hpp"

#include <algorithm>
#include <cmath>

namespace ulvo::caret {

void CaretPresentation::apply(CaretShape& caret, std::optional<Clip> clip) const {
  const float old_height = caret.height;
  const float new_height = height.value_or(old_height);
  caret.x += offset.first;
  caret.y += (old_height - new_height) * 0.5f + offset.second;
  caret.height = new_height;
  caret.width = width;
  if (clamp && clip) caret.x = std::fmin(std::fmax(caret.x, clip->x), std::fmax(clip->x + clip->width - width, clip->x));
  caret.radius = std::fmin(std::fmin(radius, width * 0.5f), new_height * 0.5f);
  style::Color c = colour.value_or(caret.colour);
  const float alpha = std::round(float(c.a) * opacity);
  // NaN opacity leaves the alpha at 0 rather than reaching an undefined cast.
  c.a = alpha >= 255.0f ? 255 : alpha > 0.0f ? static_cast<std::uint8_t>(alpha) : 0;
  caret.colour = c;
}

}  // namespace ulvo::caret
