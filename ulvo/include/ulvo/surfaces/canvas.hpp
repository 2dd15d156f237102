#pragma once
// The render side of canvas elements: the per-box record layout keeps (CanvasBox), the binding of
// a `surface` key to the registry, the once-a-frame latch that pins frames and reports
// diagnostics, the redraw test, damage consumption and the fallback text.
//
// Layout's tree is handed in as a list of CanvasSlot, one per canvas box in ascending box index:
// the least of the tree these steps read.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/document/document.hpp"
#include "ulvo/style/diagnostic.hpp"
#include "ulvo/surfaces/pixels.hpp"
#include "ulvo/surfaces/registry.hpp"
#include "ulvo/surfaces/view.hpp"

namespace ulvo::surfaces::canvas {

// The diagnostic codes of canvas elements (messages of category 15, property "surface").
inline constexpr std::string_view instance_limit = "surface_instance_limit";
inline constexpr std::string_view invalid_view = "surface_invalid_view";
inline constexpr std::string_view unbound = "surface_unbound";
inline constexpr std::string_view invalid_key = "invalid_surface_key";

struct Binding {
  bool ok = false;
  std::uint64_t renderer = 0;
  std::uint64_t surface_id = 0;
  std::uint64_t generation = 0;
  std::uint64_t sequence = 0;
  friend bool operator==(const Binding&, const Binding&) = default;
};

struct BindResult {
  Binding binding;
  std::optional<std::string_view> diagnostic;
};

// CSS rectangles.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// What CanvasBox::content reads of a layout box: its border box and border widths.
struct BoxGeometry {
  Rect border_box;
  float border_top = 0, border_right = 0, border_bottom = 0, border_left = 0;
};

struct Insets {
  float top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const Insets&, const Insets&) = default;
};

struct Damage {
  std::uint64_t consumed = 0;
  std::shared_ptr<const std::vector<pixels::PixelRect>> rects;
};

struct CanvasBox {
  view::SurfaceView view;
  Binding binding;
  std::optional<view::ResolvedView> resolved;
  std::optional<std::string> key;
  Damage damage;
  Insets insets;
  std::optional<pixels::BitmapFrame> frame;
  std::optional<std::string> diagnostic;
  bool visible = false;

  // Default view, unbound, no frame, no diagnostic, empty damage, not visible.
  static CanvasBox make(std::optional<std::string_view> key, Insets insets);
  // The content rectangle: the border box less the borders and the insets, never negative.
  Rect content(const BoxGeometry& box) const;
  // Whether frame comparison may treat the two boxes as showing the same thing (pixels aside).
  static bool same_binding(const CanvasBox& a, const CanvasBox& b);
};

// One canvas box of the frame's layout.
struct CanvasSlot {
  std::uint32_t box_index = 0;
  document::NodeId node;
  CanvasBox* canvas = nullptr;
  BoxGeometry box;
  std::optional<Rect> clip;  // the intersection of the clips of every clipping ancestor
  bool shown = true;         // false when layout marked the box invisible
};

using StoredViews = document::IdMap<view::StoredView>;

// Whether the key is 1 to `max_length` bytes of valid UTF-8 with no control character and no
// white space.
bool valid_key(std::string_view key, std::uint32_t max_length);

BindResult binding(const registry::SurfaceRegistry& registry, std::optional<std::string_view> key);

// Updates every slot's canvas box, prunes stale stored views, gives the canvas diagnostics.
std::vector<style::StyleDiagnostic> latch(const registry::SurfaceRegistry& registry, StoredViews& views,
                                          const document::Document& document, std::span<const CanvasSlot> slots,
                                          const Rect& viewport);

// Whether latch would now record something else for a canvas than it did.
bool changed(const registry::SurfaceRegistry& registry, std::span<const CanvasSlot> slots, const StoredViews& views);

// Marks the damage of every shown frame as consumed.
void consume_damage(registry::SurfaceRegistry& registry, std::span<const CanvasSlot> slots);

// The element's direct text, white space collapsed to single spaces and trimmed; empty when the
// node is not a live element.
std::string fallback(const document::Document& document, document::NodeId node);

}  // namespace ulvo::surfaces::canvas
