#pragma once
// List numbering and markers, installed once every box has its geometry.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "ulvo/layout/tree.hpp"

namespace ulvo::document {
class Document;
}
namespace ulvo::style {
struct StyleMap;
}
namespace ulvo::text {
class TextSystem;
}

namespace ulvo::layout::lists {

// Where a marker was put: its item's box and text box, the origin it was finished at, its
// width and the baseline it was moved to (none: it kept its own).
struct Marker {
  std::size_t box = 0;
  std::size_t text_box = 0;
  float x = 0, y = 0, width = 0;
  std::optional<float> baseline;
};

// Numbers the items of every laid-out ul and ol and adds each marker's text box.
std::vector<Marker> install(const document::Document& doc, const style::StyleMap& styles, LayoutTree& tree,
                            const std::vector<std::array<float, 4>>& paddings,
                            const std::vector<std::optional<std::pair<float, float>>>& baselines,
                            text::TextSystem* text);

// Brings a marker to its item's new geometry (the same item, style and number), with the
// item's first baseline: a marker whose item only moved moves with it; the others are
// finished again.
void relayout(LayoutTree& tree, const std::array<float, 4>& padding, const std::optional<std::pair<float, float>>& baseline,
              text::TextSystem* text, Marker& marker);

}  // namespace ulvo::layout::lists
