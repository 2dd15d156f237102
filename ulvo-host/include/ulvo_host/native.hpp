#pragma once
// What the host needs of a windowing library, in the library's own terms: one event loop with a
// proxy for user events from other threads, a window with its queries and commands, a software
// surface of 32-bit pixels, and the events the loop delivers. Two implementations stand behind it:
// SDL2 (`open_sdl_event_loop`) and the in-memory fake of `ulvo_host/fake_native.hpp`.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/support/result.hpp"

namespace ulvo_host {

// The user event of the event loop: the waker's, or the accessibility adapter's (its events wait
// in the adapter until the host takes them).
enum class HostEvent : std::uint8_t { Wake, Accessibility };

}  // namespace ulvo_host

namespace ulvo_host::native {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool meta = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class Theme : std::uint8_t { Light, Dark };

// Platform cursors by their CSS names.
enum class Cursor : std::uint8_t {
  Default, ContextMenu, Help, Pointer, Progress, Wait, Cell, Crosshair, Text, VerticalText, Alias, Copy, Move,
  NoDrop, NotAllowed, Grab, Grabbing, AllScroll, ColResize, RowResize, NResize, EResize, SResize, WResize,
  NeResize, NwResize, SeResize, SwResize, EwResize, NsResize, NeswResize, NwseResize, ZoomIn, ZoomOut,
};

enum class ImePurpose : std::uint8_t { Normal, Password };

struct Icon {
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowAttributes {
  std::string title;
  std::uint32_t width = 0, height = 0;          // inner size, logical pixels
  std::uint32_t min_width = 0, min_height = 0;  // minimum inner size, logical pixels
  std::optional<Icon> icon;
  std::optional<Theme> theme;
  bool visible = true;
  // The document draws the whole window, title bar area included.
  bool custom_chrome = false;
};

// Answers whether a point of the window (physical pixels) lies in a drag region.
using HitTest = std::function<bool(float x, float y)>;

class Window {
 public:
  virtual ~Window() = default;
  virtual std::uint64_t id() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const = 0;
  virtual bool fullscreen() const = 0;
  virtual bool maximized() const = 0;

  virtual void request_redraw() = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void set_minimized() = 0;
  virtual void set_maximized(bool maximized) = 0;
  // Starts moving the window with the pointer; false when the library cannot.
  virtual bool drag_window() = 0;
  virtual void set_cursor(Cursor cursor) = 0;
  virtual void set_cursor_visible(bool visible) = 0;
  virtual void set_ime_allowed(bool allowed) = 0;
  virtual void set_ime_purpose(ImePurpose purpose) = 0;
  // Lets the library itself move the window for presses where `test` says yes; such presses
  // then arrive as `DragPressed` instead of a mouse button. False when the library has no such
  // test.
  virtual bool set_hit_test(HitTest test) = 0;
};

// 32-bit pixel formats by the bit position of each channel; `alpha` none for an X channel.
struct PixelFormat {
  std::uint8_t red = 16, green = 8, blue = 0;
  std::optional<std::uint8_t> alpha;  // XRGB when absent
  friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// The surface's pixels: `height` rows of `pitch` bytes, `width` pixels of 4 bytes used in each.
struct SurfaceBuffer {
  std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t pitch = 0;
  PixelFormat format;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual platform::Result<void, std::string> resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual platform::Result<SurfaceBuffer, std::string> buffer() = 0;
  virtual platform::Result<void, std::string> present() = 0;
};

// Copies a frame of premultiplied 0xAARRGGBB pixels, rows dense, into the buffer row by row in
// the buffer's format, every pixel opaque; rows and columns beyond either size are left alone.
void copy_frame(std::span<const std::uint32_t> frame, std::uint32_t width, std::uint32_t height,
                const SurfaceBuffer& buffer);

// Window events.
namespace event {
struct Resized { PhysicalSize size; };
struct CloseRequested {};
struct FileHovered { std::string path; };
struct FileDropped { std::string path; };
struct FileHoverCancelled {};
struct Focused { bool focused = false; };
struct Key {
  enum class Kind : std::uint8_t { Named, Character, Unidentified, Dead };
  Kind kind = Kind::Unidentified;
  std::string value;                // the named key's W3C name, or the character key's text
  std::optional<std::string> text;  // the text the key produced
  bool pressed = true;
  bool repeat = false;
};
struct ModifiersChanged { Modifiers modifiers; };
struct Ime {
  enum class Kind : std::uint8_t { Enabled, Preedit, Commit, Disabled };
  Kind kind = Kind::Enabled;
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;  // byte range in a preedit
};
struct PointerMoved { double x = 0, y = 0; };  // physical pixels
struct PointerLeft {};
struct Wheel {
  bool lines = true;  // a delta in lines, else in physical pixels
  double x = 0, y = 0;
};
struct MouseButton {
  enum class Kind : std::uint8_t { Left, Middle, Right, Back, Forward, Other };
  Kind kind = Kind::Left;
  std::uint16_t other = 0;  // the number of an Other button
  bool pressed = true;
};
// A press the library's hit test claimed for moving the window (physical pixels).
struct DragPressed { double x = 0, y = 0; };
struct Pinch {};
struct Touch {
  enum class Phase : std::uint8_t { Started, Moved, Ended, Cancelled };
  std::uint64_t id = 0;
  Phase phase = Phase::Started;
  double x = 0, y = 0;  // physical pixels
};
struct ScaleFactorChanged { double scale = 1; };
struct Occluded { bool occluded = false; };
struct RedrawRequested {};
struct Other {};
}  // namespace event

using WindowEvent =
    std::variant<event::Resized, event::CloseRequested, event::FileHovered, event::FileDropped,
                 event::FileHoverCancelled, event::Focused, event::Key, event::ModifiersChanged, event::Ime,
                 event::PointerMoved, event::PointerLeft, event::Wheel, event::MouseButton, event::DragPressed,
                 event::Pinch, event::Touch, event::ScaleFactorChanged, event::Occluded, event::RedrawRequested,
                 event::Other>;

// What the loop calls; everything on the thread that runs the loop.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void resumed() = 0;
  virtual void suspended() = 0;
  virtual void window_event(std::uint64_t window, const WindowEvent& event) = 0;
  virtual void user_event(HostEvent event) = 0;
  // The loop has no more events for now.
  virtual void about_to_wait() = 0;
  virtual void loop_exiting() = 0;
};

// Sends user events to the loop from any thread; false once the loop is gone.
class Proxy {
 public:
  virtual ~Proxy() = default;
  virtual bool send(HostEvent event) = 0;
};

// The loop's sleep: until the next event, or until the next event or a moment of the loop's
// clock (milliseconds, see EventLoop::now) at the latest.
struct ControlFlow {
  std::optional<double> wait_until;
  friend bool operator==(const ControlFlow&, const ControlFlow&) = default;
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // The loop's monotonic clock in milliseconds.
  virtual double now() const = 0;
  virtual std::shared_ptr<Proxy> proxy() = 0;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual void exit() = 0;
  virtual bool exiting() const = 0;
  virtual platform::Result<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) = 0;
  virtual platform::Result<std::unique_ptr<Surface>, std::string> create_surface(Window& window) = 0;
  // Runs until exit() is asked; an error of the loop itself is its text.
  virtual platform::Result<void, std::string> run(Handler& handler) = 0;
};

// The display text of the second attempt to open an event loop in one process.
inline constexpr std::string_view LOOP_RECREATED = "an event loop can be created only once per process";
inline constexpr std::string_view NO_DISPLAY = "no display to open a window on";

// SDL's event loop; one per process: a second call fails with LOOP_RECREATED.
platform::Result<std::unique_ptr<EventLoop>, std::string> open_sdl_event_loop();

}  // namespace ulvo_host::native
