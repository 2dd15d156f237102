#pragma once
// The first step of the dispatcher: a declaration of an SVG presentation property goes to the
// SVG presentation style (ulvo/style/svg_presentation.hpp) instead of the property table.
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/style/computed.hpp"

namespace ulvo::style::parse {

struct SvgStep {
  enum class Kind : std::uint8_t { NotSvg, Applied, Refused };
  Kind kind = Kind::NotSvg;
  std::string message;  // Refused
};

// Not an SVG property: nothing written. The exact values inherit, initial and unset are accepted
// without writing (the cascade applies them); anything else goes to the installed parser.
SvgStep svg_step(ComputedStyle& style, std::string_view name, std::string_view value);

// Every name of the property table, sorted.
std::vector<std::string_view> dispatcher_names();

}  // namespace ulvo::style::parse
