#pragma once
// How carets look: a presentation restyles the carets layout produced (width 1, no radius, the
// line's height, the box's colour) just before painting — a fixed width, an optional height
// kept on the same vertical centre, rounded corners, an offset, a colour and an opacity, and
// optionally a horizontal clamp inside the control's text area.
#include <optional>
#include <utility>

#include "ulvo/style/values.hpp"

namespace ulvo::layout {
struct Caret;
struct LayoutTree;
namespace base {
struct PaintGeom;
}
}  // namespace ulvo::layout

namespace ulvo::caret {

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

  void apply(layout::Caret& caret, std::optional<Clip> clip) const;
  // Every caret of a finished tree and its paint geometry: the focused control's caret (in the
  // tree and before scrolling) kept inside that control's text area when clamping, the carets
  // of edit hosts never clamped.
  void decorate(layout::LayoutTree& tree, layout::base::PaintGeom& geom) const;
};

}  // namespace ulvo::caret
