/*
 * Serves the embedded stylesheet and icon bytes as views over static storage and hands them to a
 * host, icons first. The renderer overload of install wraps its renderer in a local adapter and
 * calls the host overload, so both take one path and one order. apply_theme changes nothing
 * itself: it turns two numbers into words, compares them with the node's attributes and returns
 * the ops for the caller to apply.
 */
#include "ulvo_kit/kit.hpp"

#include <utility>

#include "ulvo/renderer.hpp"

#include <array>

namespace ulvo_kit::data {
// The arrays are declared without a bound, so sizeof cannot measure them here; each needs its size
// beside it.
extern const unsigned char kit_css[];
extern const std::size_t kit_css_size;
extern const unsigned char kit_tick_light_png[];
extern const std::size_t kit_tick_light_png_size;
extern const unsigned char kit_tick_dark_png[];
extern const std::size_t kit_tick_dark_png_size;
extern const unsigned char kit_chevron_light_png[];
extern const std::size_t kit_chevron_light_png_size;
extern const unsigned char kit_chevron_dark_png[];
extern const std::size_t kit_chevron_dark_png_size;
}  // namespace ulvo_kit::data

namespace ulvo_kit {

namespace {

const std::array<Icon, 4>& icon_table() {
  // Built on the first call, so code that runs during static initialization finds it ready too.
  static const std::array<Icon, 4> table = {
      Icon{"kit-tick-light", {data::kit_tick_light_png, data::kit_tick_light_png_size}},
      Icon{"kit-tick-dark", {data::kit_tick_dark_png, data::kit_tick_dark_png_size}},
      Icon{"kit-chevron-light", {data::kit_chevron_light_png, data::kit_chevron_light_png_size}},
      Icon{"kit-chevron-dark", {data::kit_chevron_dark_png, data::kit_chevron_dark_png_size}},
  };
  return table;
}

}  // namespace

std::span<const Icon> icons() { return icon_table(); }

std::string_view stylesheet() { return {reinterpret_cast<const char*>(data::kit_css), data::kit_css_size}; }

std::vector<ulvo::style::StyleDiagnostic> install(KitHost& renderer) {
  for (const Icon& icon : icons()) {
    // The host takes both by value, so name and bytes are copied out of the static data.
    renderer.add_image(std::string(icon.name), std::vector<std::uint8_t>(icon.png.begin(), icon.png.end()));
  }
  return renderer.add_stylesheet(stylesheet());
}

std::vector<ulvo::style::StyleDiagnostic> install(ulvo::Renderer& renderer) {
  struct Host final : KitHost {
    ulvo::Renderer& renderer;
    explicit Host(ulvo::Renderer& r) : renderer(r) {}
    void add_image(std::string name, std::vector<std::uint8_t> bytes) override {
      (void)renderer.add_image(name, std::move(bytes));
    }
    std::vector<ulvo::style::StyleDiagnostic> add_stylesheet(std::string_view text) override {
      return renderer.add_stylesheet(text);
    }
  } host(renderer);
  // Host is a KitHost, so this picks the other overload and does not call itself.
  return install(host);
}

std::string_view theme_name(std::uint8_t theme) {
  switch (theme) {
    case 2:
      return "ios";
    case 3:
      return "fluent";
    case 4:
      return "adwaita";
    case 5:
      return "material";
    default:
      return "cupertino";
  }
}

std::string_view scheme_name(std::uint8_t scheme) { return scheme == 2 ? "dark" : "light"; }

std::vector<ulvo::document::op::Op> apply_theme(const ulvo::document::Document& document, ulvo::document::NodeId node,
                                                std::uint8_t theme, std::uint8_t scheme) {
  std::vector<ulvo::document::op::Op> ops;
  const std::string_view name = theme_name(theme);
  // The match is exact: "Material" against "material" gives an op, and so does a missing
  // attribute.
  if (document.attribute(node, "data-theme") != name) {
    ops.push_back(ulvo::document::op::SetAttribute{node, "data-theme", std::string(name)});
  }
  const std::string_view word = scheme_name(scheme);
  if (document.attribute(node, "data-scheme") != word) {
    ops.push_back(ulvo::document::op::SetAttribute{node, "data-scheme", std::string(word)});
  }
  return ops;
}

}  // namespace ulvo_kit
