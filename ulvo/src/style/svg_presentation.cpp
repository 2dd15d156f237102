/*
 * Keeps one process-wide pointer to the SVG presentation object, together with the name lists that
 * decide which properties are SVG ones. Having no object installed is a normal state, which
 * `global` handles by writing nothing. `is_property` is the narrow test that `global` relies on;
 * `is_presentation` also accepts the names in the CSS list.
 */
#include "ulvo/style/svg_presentation.hpp"

#include <algorithm>
#include <array>
#include <atomic>

namespace ulvo::style {

namespace {
// Not owned: nothing here frees the object, so it must outlive its use by every reader.
std::atomic<const SvgPresentation*> installed{nullptr};
}

void install_svg_presentation(const SvgPresentation* presentation) noexcept {
  // Pairs with the acquire load below: a thread that sees the pointer also sees the writes made to
  // the object before it was installed.
  installed.store(presentation, std::memory_order_release);
}

const SvgPresentation* svg_presentation() noexcept { return installed.load(std::memory_order_acquire); }

}  // namespace ulvo::style

namespace ulvo::svg::style {

namespace {

constexpr std::array<std::string_view, 11> CSS_PRESENTATION = {
    "color", "opacity", "display", "overflow", "visibility", "font-family",
    "font-size", "font-style", "font-weight", "white-space", "letter-spacing",
};

// A name shorter than 4 or longer than 19 bytes would also need new bounds in `is_property`.
constexpr std::array<std::string_view, 29> PROPERTIES = {
    "fill",           "fill-opacity",     "fill-rule",        "stroke",          "stroke-width",
    "stroke-opacity", "stroke-linecap",   "stroke-linejoin",  "stroke-miterlimit", "stroke-dasharray",
    "stroke-dashoffset", "clip-path",     "clip-rule",        "mask",            "mask-type",
    "marker-start",   "marker-mid",       "marker-end",       "paint-order",     "pointer-events",
    "vector-effect",  "stop-color",       "stop-opacity",     "color-interpolation", "text-anchor",
    "direction",      "unicode-bidi",     "dominant-baseline", "baseline-shift",
};

}  // namespace

bool is_property(std::string_view name) noexcept {
  // The longest name has 19 bytes; anything else is no SVG property.
  if (name.size() < 4 || name.size() > 19) return false;
  return std::find(PROPERTIES.begin(), PROPERTIES.end(), name) != PROPERTIES.end();
}

bool is_presentation(std::string_view name) noexcept {
  return is_property(name) || std::find(CSS_PRESENTATION.begin(), CSS_PRESENTATION.end(), name) != CSS_PRESENTATION.end();
}

// True means the declaration is dealt with, even when no object is installed.
bool global(::ulvo::style::SvgSlot& slot, const ::ulvo::style::SvgSlot* parent, std::string_view name,
            std::string_view value) {
  if (!is_property(name)) return false;
  if (value != "inherit" && value != "initial" && value != "unset") return false;
  if (const ::ulvo::style::SvgPresentation* presentation = ::ulvo::style::svg_presentation()) {
    presentation->global(slot, parent, name, value);
  }
  return true;
}

}  // namespace ulvo::svg::style
