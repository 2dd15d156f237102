/*
 * Decides whether a declaration belongs to SVG and, if it does, applies or refuses it. The order
 * of the checks matters: first the name, then the three global keywords, then the installed
 * presentation object, and the built-in keyword checks only when none is installed.
 */
#include "style/parse/svg_step.hpp"

namespace ulvo::style::parse {

SvgStep svg_step(ComputedStyle& style, std::string_view name, std::string_view value) {
  if (!svg::style::is_property(name)) return {};
  // Case matters here: `INHERIT` is not caught and goes on to the steps below.
  if (value == "inherit" || value == "initial" || value == "unset") return {SvgStep::Kind::Applied, {}};
  if (const SvgPresentation* presentation = svg_presentation()) {
    // `apply` returns a message when it refuses and an empty optional on success.
    std::optional<std::string> refused = presentation->apply(style.svg, name, value);
    if (refused) return {SvgStep::Kind::Refused, std::move(*refused)};
    return {SvgStep::Kind::Applied, {}};
  }
  // Without the SVG style there is no record to write; the SVG half of `direction` is only its
  // keyword check, which needs none.
  if (name == "direction") {
    if (value == "ltr" || value == "rtl") return {SvgStep::Kind::Applied, {}};
    return {SvgStep::Kind::Refused, "unsupported SVG keyword"};
  }
  if (name == "pointer-events") {
    static constexpr std::string_view words[] = {"auto",    "none",    "visiblePainted", "visibleFill",
                                                 "visibleStroke", "visible", "painted", "fill",
                                                 "stroke",  "all",     "bounding-box"};
    for (std::string_view w : words)
      if (value == w) return {SvgStep::Kind::Applied, {}};
    return {SvgStep::Kind::Refused, "unsupported SVG keyword"};
  }
  return {SvgStep::Kind::Refused, "SVG presentation properties are not supported yet"};
}

}  // namespace ulvo::style::parse
