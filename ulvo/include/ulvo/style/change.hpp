#pragma once
// How much later work a restyled node needs: none, a repaint, or a new layout.
#include <cstdint>

#include "ulvo/style/computed.hpp"

namespace ulvo::style::change {

constexpr std::uint8_t EQUAL = 0;
constexpr std::uint8_t PAINT = 1;   // some field differs, none that affects layout
constexpr std::uint8_t LAYOUT = 2;  // a layout-affecting quantity differs

// EQUAL when the styles are equal, LAYOUT when a quantity that layout reads differs (the
// scrollbar gutter and whether the bar shows, the popup list's rows and paddings, display,
// direction, content, the pseudo-element styles, position and sizes, spacing and border widths
// and styles, flex and grid, overflow, box-sizing, text-overflow and the font and text
// properties), PAINT otherwise. Symmetric.
std::uint8_t classify(const ComputedStyle& previous, const ComputedStyle& next);

}  // namespace ulvo::style::change
