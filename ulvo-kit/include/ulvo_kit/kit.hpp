#pragma once
// The kit: the framework's stock look for ordinary controls. One stylesheet with five themes
// (cupertino, ios, fluent, adwaita, material), a light and a dark scheme and the forest palette,
// four icons, and the ops that put a theme on a component's root element.
//
// Components use it through class names (`btn`, `check`, `field`, ...) and icon names; the theme
// attributes `data-theme` and `data-scheme` on an element restyle its whole subtree, because the
// themes are custom properties that the component rules read.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"
#include "ulvo/style/diagnostic.hpp"

namespace ulvo {
class Renderer;
}

namespace ulvo_kit {

// What `install` needs of a renderer: the renderer implements it.
class KitHost {
 public:
  virtual ~KitHost() = default;
  // Registers an encoded image (PNG) under a name that `img` elements show with their `src`; a
  // failure is the renderer's own and the kit goes on without the image.
  virtual void add_image(std::string name, std::vector<std::uint8_t> bytes) = 0;
  // Parses and appends a host stylesheet and returns its diagnostics.
  virtual std::vector<ulvo::style::StyleDiagnostic> add_stylesheet(std::string_view text) = 0;
};

struct Icon {
  std::string_view name;  // "kit-tick-light", ...
  std::span<const std::uint8_t> png;
};

// The four icons, in the order `install` registers them: the light and dark ticks, then the
// light and dark chevrons. White, or near black (20, 20, 24), 24 by 24 pixels.
std::span<const Icon> icons();

// The kit stylesheet.
std::string_view stylesheet();

// Registers the icons, then the stylesheet, and returns the stylesheet's diagnostics.
std::vector<ulvo::style::StyleDiagnostic> install(KitHost& renderer);
// The same into the renderer, through its `add_image` (results dropped) and `add_stylesheet`.
std::vector<ulvo::style::StyleDiagnostic> install(ulvo::Renderer& renderer);

// The theme name of a theme choice: 0 and 1 cupertino, 2 ios, 3 fluent, 4 adwaita, 5 material;
// other values cupertino.
std::string_view theme_name(std::uint8_t theme);
// "dark" for 2, "light" for every other value.
std::string_view scheme_name(std::uint8_t scheme);

// The zero, one or two SetAttribute ops (data-theme first, then data-scheme) that bring the
// node's theme attributes in line; none when both already hold the wanted values.
std::vector<ulvo::document::op::Op> apply_theme(const ulvo::document::Document& document, ulvo::document::NodeId node,
                                                std::uint8_t theme, std::uint8_t scheme);

}  // namespace ulvo_kit
