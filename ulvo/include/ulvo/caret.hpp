#pragma once
// How carets look: a presentation restyles the carets layout produced (width 1, no radius, the
// line's height, the box's colour) just before painting — a fixed width, an optional height
// kept on the same vertical centre, rounded corners, an offset, a colour and an opacity, and
// optionally a horizontal clamp inside the control's text area.
#include <optional>
#include <utility>

#include "ulvo/style/values.hpp"

namespace ulvo::caret {

// The caret fields a presentation changes.
struct CaretShape {
  float x = 0, y = 0, width = 1, height = 0, radius = 0;
  style::Color colour = style::Color::black();
  friend bool operator==(const CaretShape&, const CaretShape&) = default;
};

// The horizontal extent of a control's text area.
struct Clip {
  float x = 0;
  float width = 0;
};

struct CaretPresentation {
  std::optional<float> height;
  float width = 1;
  float radius = 0;
  std::pair<float, float> offset{0, 0};
  float opacity = 1;
  std::optional<style::Color> colour;
  bool clamp = false;

  void apply(CaretShape& caret, std::optional<Clip> clip) const;
};

}  // namespace ulvo::caret
