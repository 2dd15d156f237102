#pragma once
// What the host loop needs of the renderer and of the application, and nothing more: the
// renderer's frame, input and query operations, and the application's side of the loop.
// RendererAdapter (renderer_adapter.hpp) puts the renderer behind HostRenderer; tests stand in
// for it with their own.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/accessibility/tree.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/event.hpp"
#include "ulvo/input/text_input.hpp"
#include "ulvo/style/diagnostic.hpp"
#include "ulvo_host/native.hpp"
#include "ulvo_host/services.hpp"
#include "ulvo_host/wake.hpp"

namespace ulvo_host {

// An input outcome queued for the application (the renderer's semantic event).
using SemanticEvent = ulvo::document::event::SemanticEvent;

// Whether the last frame still stands for what is on screen: (document identity, revision, serial
// of the last frame) when that frame is current for the document and no scale change is pending.
struct FrameMarker {
  std::uint64_t document = 0;
  ulvo::document::Revision revision;
  std::uint64_t serial = 0;
  friend bool operator==(const FrameMarker&, const FrameMarker&) = default;
};

// A software frame: premultiplied 0xAARRGGBB, rows dense, lent until the next render.
struct Frame {
  std::span<const std::uint32_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class HostRenderer {
 public:
  virtual ~HostRenderer() = default;

  virtual void add_font(std::span<const std::uint8_t> bytes) = 0;
  // A font whose bytes outlive the renderer (compiled into the program); a renderer that can
  // read them in place need not copy them.
  virtual void add_static_font(std::span<const std::uint8_t> bytes) { add_font(bytes); }
  // The kit's images and stylesheet go in through these at start; a renderer that keeps no
  // resources may leave them as they are.
  virtual void add_image(std::string name, std::vector<std::uint8_t> bytes) { (void)name, (void)bytes; }
  virtual std::vector<ulvo::style::StyleDiagnostic> add_stylesheet(std::string_view text) {
    (void)text;
    return {};
  }
  virtual bool set_scale(float scale) = 0;
  virtual float scale() const = 0;
  // Runs due timers; the milliseconds until the next one, if any.
  virtual std::optional<double> advance_time(double now) = 0;
  virtual bool needs_redraw() const = 0;
  virtual std::optional<SemanticEvent> poll_event() = 0;
  virtual std::optional<FrameMarker> frame_marker(const ulvo::document::Document& document) const = 0;
  // Width and height in device pixels.
  virtual platform::Result<Frame, std::string> render(const ulvo::document::Document& document, std::uint32_t width,
                                                      std::uint32_t height) = 0;
  // Work ahead of the first frame, while the window is still being made: a renderer may draw
  // `document` at this size and keep it, so that a render() of the same page at the same size and
  // scale returns that frame at once. Nothing is shown; the default does nothing.
  virtual void prepare(const ulvo::document::Document& document, std::uint32_t width, std::uint32_t height) {
    (void)document, (void)width, (void)height;
  }

  // Pointer input in physical pixels; button 0 primary, 1 middle, 2 secondary, 3 back, 4
  // forward; phase 0 press, 1 move, 2 release, 3 cancel; time in host milliseconds.
  virtual void feed_pointer_with(std::optional<std::uint8_t> button, std::uint8_t phase, native::Modifiers modifiers,
                                 float x, float y, double time) = 0;
  virtual void pointer_leave() = 0;
  virtual void feed_scroll(float x, float y, float dx, float dy) = 0;
  // state 0 press, 1 release.
  virtual void feed_key_at(std::string_view key, std::uint8_t state, native::Modifiers modifiers, bool repeat,
                           double time) = 0;
  virtual void feed_text(std::string_view text) = 0;
  virtual std::optional<platform::WipingString> selected_text() = 0;
  virtual void cut() = 0;
  virtual void select_all() = 0;
  virtual std::optional<ulvo::input::TextInputState> text_input_state() = 0;
  virtual void apply_text_input_state(ulvo::input::TextInputState state) = 0;
  virtual std::optional<ulvo::document::NodeId> edit_host() const = 0;
  virtual std::optional<ulvo::document::NodeId> focused() const = 0;
  virtual std::optional<ulvo::input::TextInputHint> text_input_hint() const = 0;
  // The cursor keyword under the pointer (Cursor values of the style system, 1 "default").
  virtual std::uint8_t cursor() const = 0;
  // The node of the last frame's layout under a point in logical pixels.
  virtual std::optional<ulvo::document::NodeId> hit_test(float x, float y) const = 0;
  // Whether a touch beginning at (x, y), physical pixels, drives the pointer instead of panning.
  virtual bool touch_starts_control_drag(const ulvo::document::Document& document, float x, float y) const = 0;
  virtual void paste(std::string_view text) = 0;
  // The last frame's accessibility tree (none when the frame is not current for the document),
  // and a request made from it, checked against the current frame; true when it was performed.
  virtual std::optional<ulvo::accessibility::AccessibilitySnapshot> accessibility_snapshot(
      const ulvo::document::Document& document) const = 0;
  virtual bool accessibility_action(const ulvo::document::Document& document,
                                    const ulvo::accessibility::AccessibilityRequest& request) = 0;
};

// A file hovering over the window, its hover cancelled, or a dropped file.
struct FileDropEvent {
  enum class Kind : std::uint8_t { Hovered, Dropped, HoverCancelled };
  Kind kind = Kind::HoverCancelled;
  std::string path;
  // Only the three file events are accepted; any other stops the program.
  static FileDropEvent from_native(const native::WindowEvent& event);
  friend bool operator==(const FileDropEvent&, const FileDropEvent&) = default;
};

class HostApp {
 public:
  virtual ~HostApp() = default;
  virtual void on_waker_ready(wake::HostWaker waker) = 0;
  // The application's pending work; whether something changed that needs a frame.
  virtual bool on_wake(HostRenderer& renderer, HostServices& services) = 0;
  virtual void dispatch(const SemanticEvent& event) = 0;
  virtual const ulvo::document::Document& document() const = 0;
  virtual bool close_requested() const = 0;
  // The window's close control was used: true ends the loop now; false keeps the window open,
  // and the application ends the loop later through close_requested or the services.
  virtual bool on_close_requested() { return true; }
  virtual void on_file_drop(const FileDropEvent&) {}
  // A frame reached the window (each time one does).
  virtual void on_frame_presented() {}
};

}  // namespace ulvo_host
