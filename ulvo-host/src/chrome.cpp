/*
 * Decides how a press on a custom window frame is treated: as a window button, as the start of a
 * window drag, or as nothing. Queries walk the document from a node through its parents, so an
 * ancestor's attributes count as well as the node's own. A point goes through the renderer's hit
 * test and then the drag rules, and the node that results can serve as the owner when presses are
 * paired into double clicks. Only the click pairing keeps state between calls.
 */
#include "ulvo_host/chrome.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "ulvo_host/seam.hpp"

namespace ulvo_host::chrome {

using ulvo::document::Document;
using ulvo::document::NodeId;

namespace {

const ulvo::document::Element* element_of(const Document& document, NodeId node) {
  const auto* n = document.node(node);
  return n ? n->element() : nullptr;
}

bool is_any(std::string_view value, std::span<const std::string_view> names) {
  for (const auto name : names)
    if (value == name) return true;
  return false;
}

}  // namespace

// One blocking attribute anywhere up to the root rules the node out. The first three block by mere
// presence, so disabled="false" still blocks, while aria-disabled must be exactly "true".
bool eligible(const Document& document, NodeId node) {
  for (std::optional<NodeId> at = node; at; at = document.parent(*at)) {
    const auto* element = element_of(document, *at);
    if (element == nullptr) continue;
    if (element->attribute("hidden") || element->attribute("inert") || element->attribute("disabled") ||
        element->attribute("aria-disabled") == std::optional<std::string_view>("true"))
      return false;
  }
  return true;
}

// Looks at the given node alone for the button, so a text or icon node inside one yields nothing.
std::optional<WindowAction> window_action(const Document& document, NodeId node) {
  const auto* element = element_of(document, node);
  if (element == nullptr || element->name != "button" || !eligible(document, node)) return std::nullopt;
  const auto value = element->attribute("data-window-action");
  if (value == "close") return WindowAction::Close;
  if (value == "minimize") return WindowAction::Minimize;
  if (value == "toggle-maximize") return WindowAction::ToggleMaximize;
  return std::nullopt;
}

std::optional<NodeId> drag_owner(const Document& document, NodeId node) {
  static constexpr std::array<std::string_view, 7> interactive = {"a", "input", "label", "button", "select",
                                                                  "summary", "textarea"};
  static constexpr std::array<std::string_view, 11> roles = {"tab",      "radio",    "button",   "slider",
                                                             "option",   "textbox",  "checkbox", "treeitem",
                                                             "menuitem", "combobox", "separator"};
  if (!eligible(document, node)) return std::nullopt;
  std::optional<NodeId> owner;
  // The walk goes on to the root after an owner is found, because a veto further out still wins: a
  // "true" div inside an "a" element gives no owner.
  for (std::optional<NodeId> at = node; at; at = document.parent(*at)) {
    const auto* element = element_of(document, *at);
    if (element == nullptr) continue;
    const auto drag = element->attribute("data-window-drag");
    if (drag == "false") return std::nullopt;
    if (is_any(element->name, interactive)) return std::nullopt;
    if (element->attribute("tabindex")) return std::nullopt;
    // A bare contenteditable has an empty value and counts as editable.
    if (const auto editable = element->attribute("contenteditable"); editable && *editable != "false")
      return std::nullopt;
    if (element->attribute("pointer-capture")) return std::nullopt;
    if (const auto role = element->attribute("role"); role && is_any(*role, roles)) return std::nullopt;
    // The innermost "true" is kept, since outer ones find owner already set.
    if (!owner && drag == "true") owner = *at;
  }
  return owner;
}

std::optional<NodeId> drag_region(const Document& document, const HostRenderer& renderer, float x, float y) {
  if (!renderer.frame_marker(document)) return std::nullopt;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const auto hit = renderer.hit_test(x, y);
  if (!hit) return std::nullopt;
  return drag_owner(document, *hit);
}

bool ChromeClicks::press(NodeId owner, double time, float x, float y,
                         std::optional<std::pair<std::int32_t, std::int32_t>> position) {
  // A negative gap never pairs, and both limits are inclusive.
  if (last_ && last_->owner == owner && time - last_->time >= 0 && time - last_->time <= 500 &&
      std::fabs(x - last_->x) <= 4 && std::fabs(y - last_->y) <= 4 && last_->position == position) {
    // Clearing stops a third press from pairing again: matching presses at 0, 200 and 400 return
    // false, true, false.
    last_.reset();
    return true;
  }
  // A press that fails to pair becomes the new first press.
  last_ = Press{owner, time, x, y, position};
  return false;
}

namespace {

// A number as its shortest round-trip text, with ".0" on whole values ("12.0", "0.5").
std::string debug_number(double value) {
  std::string text = fmt::format("{}", value);
  // Text with an exponent, such as "1e+20", stays as it is, as do infinities and NaN.
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Region 7 prints as Some(NodeId(7)), and the line carries its own newline.
std::string trace_line(std::uint32_t count, double seconds, bool published, std::optional<NodeId> region,
                       std::optional<std::pair<double, double>> point, bool pair) {
  const std::string region_text = region ? fmt::format("Some(NodeId({}))", region->value) : "None";
  const std::string point_text = point ? fmt::format("Some(({}, {}))", debug_number(point->first), debug_number(point->second)) : "None";
  return fmt::format("chrome: native_count={} time={:.6f} published={} region={} point={} pair={}\n", count, seconds,
                     published, region_text, point_text, pair);
}

}  // namespace ulvo_host::chrome
