#pragma once
// Anchored popups: `div` elements with a `popup` attribute that float next to the element their
// `anchor` attribute names (menus, suggestion lists, pickers). Which popups are anchored and
// to what, their stacking order, and their placement within the viewport.
#include <cstdint>
#include <utility>
#include <vector>

#include "ulvo/layout/tree.hpp"

namespace ulvo::document {
class Document;
}
namespace ulvo::style {
struct StyleMap;
}

namespace ulvo::layout::anchored {

inline constexpr std::uint8_t MENU = 0;
inline constexpr std::uint8_t SUGGESTIONS = 1;
inline constexpr std::uint8_t PICKER = 2;
inline constexpr std::uint8_t NO_POPUP = 255;

// The popup kind of a node: a `div` whose `popup` is exactly "menu", "suggestions" or
// "picker"; anything else is NO_POPUP.
std::uint8_t kind(const document::Document& doc, document::NodeId node);
// Neither the node nor an ancestor is `display: none` or `visibility: hidden` (nodes without a
// computed style are passed over).
bool visible(const document::Document& doc, const style::StyleMap& styles, document::NodeId node);
// `ancestor` is the node itself or one of its ancestors.
bool within(const document::Document& doc, document::NodeId node, document::NodeId ancestor);
// Popup → anchor for every popup of the document that is anchored: its anchor names exactly one
// visible element, submenus only inside open menus that point at them, no popup inside another
// popup, only inside the open modal dialog when there is one, and chains that end outside every
// popup (cycles and closed menus anchor nothing).
IdMap<document::NodeId> anchors(const document::Document& doc, const style::StyleMap& styles);
// Reorders the tree's `anchored` list so that a popup follows the popup holding its anchor;
// popups whose anchor has no box, or whose holder never gets placed, are dropped.
void order(LayoutTree& tree, const document::Document& doc);
// Moves every anchored popup next to its anchor, within the viewport: the shift of each popup
// is added to the accumulated scroll offsets (and device offsets) of the popup's subtree, so
// that the second pass moves the popup with everything inside it.
void position(LayoutTree& tree, const document::Document& doc, float viewport_width, float viewport_height, bool snap,
              float scale, std::vector<std::pair<float, float>>& offsets,
              std::vector<std::pair<std::int32_t, std::int32_t>>& device_offsets);

}  // namespace ulvo::layout::anchored
