#pragma once
// Box fixtures: a small HTML page of nested divs styled through `style` attributes (the
// pages tools/layout-oracle renders in Chromium), read into a NodeTree, and the boxes the
// oracle recorded for them.
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "node_tree.hpp"

namespace platform::boxlayout {
inline std::ostream& operator<<(std::ostream& os, const Size<float>& s) {
  return os << s.width << " x " << s.height;
}
inline std::ostream& operator<<(std::ostream& os, const Point<float>& p) {
  return os << "(" << p.x << ", " << p.y << ")";
}
}  // namespace platform::boxlayout

namespace platform::boxlayout::testing {

// The scrollbar gutter of scroll containers in fixtures (the oracle styles Chromium's alike).
inline constexpr float fixture_scrollbar_width = 15.0f;

struct Fixture {
  NodeTree tree;
  NodeId root = 0;
  std::vector<NodeId> order;  // the nodes in document order
  Size<AvailableSpace> available{AvailableSpace::definite(800), AvailableSpace::definite(600)};
};

// Reads a fixture page; markup or a declaration it does not know throws std::runtime_error.
Fixture parse_fixture(std::string_view html);

// Parses the declarations of one style attribute over `style` (inheriting what CSS inherits
// is the caller's business). calc(P% + Lpx) and calc(P% - Lpx) values are registered with
// `tree`'s calc hook.
void apply_declarations(NodeTree& tree, Style& style, std::string_view declarations);

// A style from declarations, as a fixture box gets it (with the fixtures' scrollbar width).
inline Style styled(std::string_view css) {
  NodeTree unused;
  Style s;
  s.scrollbar_width = fixture_scrollbar_width;
  apply_declarations(unused, s, css);
  return s;
}

// A measure callback standing in for a paragraph: 50 px at its narrowest, 200 px on one
// line, 20 px per line.
inline Size<float> paragraph(Size<std::optional<float>> known, Size<AvailableSpace> available) {
  float w = 200;
  if (known.width) w = *known.width;
  else if (available.width.kind() == AvailableSpace::Kind::MinContent) w = 50;
  else if (available.width.is_definite()) w = std::fmin(200.0f, std::fmax(50.0f, *available.width.value()));
  const float lines = std::ceil(200.0f / std::fmax(w, 50.0f));
  return {w, known.height.value_or(20.0f * lines)};
}

struct Box {
  float x = 0, y = 0, width = 0, height = 0;
};
// The "boxes" array of an expected file, in document order.
std::vector<Box> parse_expected(std::string_view json);

}  // namespace platform::boxlayout::testing
