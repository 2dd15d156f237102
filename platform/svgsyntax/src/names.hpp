#pragma once
#include <optional>
#include <string_view>

#include "platform/svgsyntax/syntax.hpp"

namespace platform::svgsyntax::detail {

// The colour of a CSS colour name given in lower case, or of transparent.
std::optional<Color> named_color(std::string_view lower);

}  // namespace platform::svgsyntax::detail
