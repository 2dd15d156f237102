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

// Numbers the items of every laid-out ul and ol and adds each marker's text box.
void install(const document::Document& doc, const style::StyleMap& styles, LayoutTree& tree,
             const std::vector<std::array<float, 4>>& paddings,
             const std::vector<std::optional<std::pair<float, float>>>& baselines, text::TextSystem* text);

}  // namespace ulvo::layout::lists
