#pragma once
// The renderer: the one object an application (through the window host) holds for a window. It
// owns everything that lives from frame to frame — input state, text system, cascade, host
// sheets, images, canvas surfaces, the last frame's layouts and the software target — and turns
// a document into a frame with as little work as the changes since the last frame allow.
//
// Single-threaded: every operation runs on the thread that owns the window.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/accessibility/tree.hpp"
#include "ulvo/assets/image_store.hpp"
#include "ulvo/caret.hpp"
#include "ulvo/composition/plan.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/event.hpp"
#include "ulvo/input/text_input.hpp"
#include "ulvo/style/diagnostic.hpp"
#include "ulvo/style/values.hpp"
#include "ulvo/surfaces/error.hpp"
#include "ulvo/surfaces/pixels.hpp"
#include "ulvo/text/system.hpp"

namespace ulvo::input {
class InputState;
}
namespace ulvo::layout {
struct LayoutTree;
}

namespace ulvo {

// What a frame cost. Counts are of this frame alone.
struct FrameReport {
  std::uint64_t styles_computed = 0;      // elements the cascade computed (0 for a reused frame)
  std::uint64_t boxes = 0;                // boxes of the frame's layout tree
  std::uint64_t text_counter_a = 0;       // shaped buffers taken from the shape cache
  std::uint64_t text_counter_b = 0;       // buffers shaped anew
  std::uint64_t control_text_misses = 0;  // form-control texts shaped anew
  std::uint64_t control_text_hits = 0;    // form-control texts taken from their cache
  std::uint64_t damage_rects = 0;         // 1 for a full repaint, else the damage rectangles
  std::uint64_t painted_a = 0;            // device pixels painted
  std::uint64_t scroll_blits = 0;
  std::uint64_t painted_b = 0;       // glyph images drawn
  std::uint64_t text_counter_c = 0;  // glyphs rasterised into the glyph cache, less those warmed up
  std::uint64_t painted_d = 0;       // glyphs warmed up ahead
  std::uint64_t painted_c = 0;       // shadow bands computed
  std::uint8_t repaint = 0;          // 1 nothing, 2 damage, 3 damage after scroll blits, 4 everything
  std::uint8_t layout_path = 0;      // 1 previous frame reused, 2 restyled in place, 3 rebuilt
  std::uint8_t elements_rebuilt = 0;  // 1 when the element table was built anew

  friend bool operator==(const FrameReport&, const FrameReport&) = default;
};

// What the last fully rendered frame was rendered from.
struct FrameStamp {
  std::uint64_t revision = 0;
  std::uint64_t serial = 0;
  std::uint64_t resources = 0;
  float viewport_width = 0;  // CSS pixels
  float viewport_height = 0;
  float scale = 1;

  friend bool operator==(const FrameStamp&, const FrameStamp&) = default;
};

// A frame: its layout (shared with the input state, immutable), diagnostics, report and the
// software target, lent until the next call on the renderer (premultiplied 0xAARRGGBB, dense rows).
struct RenderOutput {
  std::shared_ptr<const layout::LayoutTree> layout;
  std::vector<style::StyleDiagnostic> diagnostics;
  FrameReport report;
  std::span<const std::uint32_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;

  // The canvas surfaces' renderer id; 0 once the ids are exhausted.
  std::uint64_t renderer_id() const;

  // Resources. Each addition that takes effect advances `resource_generation`, so the next frame
  // misses every reuse key; a font also drops the cached first layout pass.
  platform::Result<std::uint32_t, text::AddFontError> add_font(std::vector<std::uint8_t> bytes);
  // A font whose bytes outlive the renderer (compiled into the program): read in place, not copied.
  platform::Result<std::uint32_t, text::AddFontError> add_static_font(std::span<const std::uint8_t> bytes);
  std::vector<style::StyleDiagnostic> add_stylesheet(std::string_view text);
  platform::Result<assets::Size, assets::ImageError> add_image(std::string_view name, std::vector<std::uint8_t> bytes);
  std::uint64_t resource_generation() const;

  // A frame of width × height premultiplied 0xAARRGGBB pixels, rows dense, for the canvas surface
  // `key` that canvas elements name in their `surface` attribute; the surface is made on first
  // use. `damage` lists what changed since its frame before (empty: everything). The next
  // render shows it on every canvas bound to the surface. The frame's sequence number, or why the
  // frame was refused (see `SurfaceRegistry::publish`).
  platform::Result<std::uint64_t, surfaces::SurfaceError> publish_surface(
      std::string_view key, std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> pixels,
      std::vector<surfaces::pixels::PixelRect> damage = {});

  // How carets look from the next frame on: every frame restyles the carets layout made; none
  // (the default) draws them as laid out.
  void set_caret_presentation(std::optional<caret::CaretPresentation> presentation);

  // The face password fields draw their mask in (a registered family), from the next frame on;
  // none (the default) masks with bullets in the field's own face.
  void set_mask_font(std::optional<text::MaskFont> font);

  // False for zero, negative and non-finite values; otherwise clamps to 0.25 … 8 and stores it.
  bool set_scale(float scale);
  float scale() const;

  // One frame of `width` × `height` device pixels; the viewport is that size over the scale.
  RenderOutput render(const document::Document& document, std::uint32_t width, std::uint32_t height);
  // One frame painted into a new composition plan for the GPU presenter: PlansInFlight while two
  // plans are neither submitted nor retired, LimitExceeded for a size outside 1 … 16384 a side or
  // above 16777216 pixels, and the plan's own limit and allocation errors. The frame itself is
  // rendered even when the plan fails (the caller may paint it in software then); the next
  // software frame repaints everything.
  platform::Result<composition::CompositionPlan, composition::Error> render_composition(
      const document::Document& document, std::uint32_t width, std::uint32_t height);

  // Queries between frames.
  bool needs_redraw() const;
  std::optional<document::event::SemanticEvent> poll_event();
  // The focused element when it is a host-edited field of the last frame.
  std::optional<document::NodeId> edit_host() const;
  // The serial of the last frame while it still shows this document's current state.
  std::optional<std::uint64_t> current_frame_serial(const document::Document& document) const;
  const std::optional<FrameStamp>& frame_stamp() const;
  const FrameReport& last_report() const;
  std::uint64_t snapshot_serial() const;

  // The scale input coordinates are divided by: the last frame's, else the current one.
  float frame_scale() const;
  // Pointer and key input, in device pixels and host milliseconds: phase 0 press, 1 move,
  // 2 release, 3 cancel; button 0 primary, 1 middle, 2 secondary, 3 back, 4 forward. Before the
  // first frame only the position, the buttons and the modifiers are recorded.
  void feed_pointer_with(float x, float y, std::optional<std::uint8_t> button, std::uint8_t phase,
                         std::optional<document::event::Modifiers> modifiers, double time);
  // A wheel or pan at (x, y), all four in device pixels.
  void feed_scroll(float x, float y, float dx, float dy);
  void feed_key_at(std::string_view key, bool released, document::event::Modifiers modifiers, bool repeat,
                   double time);
  // The input clock: the milliseconds until the next timed change, if any.
  std::optional<double> advance_time(double now_ms);
  // The cursor the pointer shows.
  style::Cursor cursor() const;
  // The element of the last frame under a point in CSS pixels.
  std::optional<document::NodeId> hit_test(float x, float y) const;

  // The pointer has left the window: no position, nothing hovered.
  void pointer_leave();

  // Text input and the clipboard commands, forwarded to the input state; before the first frame
  // they do nothing and give nothing.
  std::optional<document::NodeId> focused() const;
  void feed_text(std::string_view text);
  std::optional<input::TextInputState> text_input_state() const;
  void apply_text_input_state(input::TextInputState state);
  // The kind of text the field taking text input expects; none when no field takes it.
  std::optional<input::TextInputHint> text_input_hint() const;
  std::optional<platform::WipingString> selected_text() const;
  std::optional<platform::WipingString> cut();
  void paste(std::string_view text);
  void select_all();

  // The accessibility tree of the last frame, stamped with its serial; a request made from it,
  // refused once the document or the frame has moved on.
  std::optional<accessibility::AccessibilitySnapshot> accessibility_snapshot(const document::Document& document) const;
  bool accessibility_action(const document::Document& document, const accessibility::AccessibilityRequest& request);

  // The interaction state between frames.
  input::InputState& input();
  const input::InputState& input() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace ulvo
