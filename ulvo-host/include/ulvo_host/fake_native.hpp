#pragma once
// An in-memory windowing library for deterministic tests: the loop plays a script of events on a
// virtual clock, the window records what it was asked, the surface is plain memory.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ulvo_host/native.hpp"

namespace ulvo_host::native::fake {

struct Shared;

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::uint64_t id() const override { return 1; }
  PhysicalSize inner_size() const override { return size; }
  double scale_factor() const override { return scale; }
  std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const override { return position; }
  bool fullscreen() const override { return is_fullscreen; }
  bool maximized() const override { return is_maximized; }
  void request_redraw() override;
  void set_title(const std::string& text) override { note("title " + text); title = text; }
  void set_visible(bool shown) override { note(shown ? "show" : "hide"); visible = shown; }
  void set_minimized() override { note("minimize"); }
  void set_maximized(bool on) override { note(on ? "maximize" : "unmaximize"); is_maximized = on; }
  bool drag_window() override { note("drag"); return drag_works; }
  void set_cursor(Cursor c) override { cursor = c; }
  void set_cursor_visible(bool shown) override { cursor_visible = shown; }
  void set_ime_allowed(bool allowed) override { ime_allowed = allowed; }
  void set_ime_purpose(ImePurpose purpose) override { ime_purpose = purpose; }
  bool set_hit_test(HitTest test) override { hit_test = std::move(test); return true; }

  void note(std::string what);

  WindowAttributes attributes;
  PhysicalSize size{800, 600};
  double scale = 1;
  std::optional<std::pair<std::int32_t, std::int32_t>> position = std::pair{0, 0};
  bool is_fullscreen = false, is_maximized = false, visible = false, drag_works = true;
  std::string title;
  std::optional<Cursor> cursor;
  bool cursor_visible = true;
  bool ime_allowed = true;
  std::optional<ImePurpose> ime_purpose;
  HitTest hit_test;

 private:
  std::shared_ptr<Shared> shared_;
};

class FakeSurface final : public Surface {
 public:
  FakeSurface(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  platform::Result<void, std::string> resize(std::uint32_t w, std::uint32_t h) override;
  platform::Result<SurfaceBuffer, std::string> buffer() override;
  platform::Result<void, std::string> present() override;

 private:
  std::shared_ptr<Shared> shared_;
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> memory_;
};

// Script steps besides window events.
struct Advance { double ms = 0; };  // moves the virtual clock
struct Post { HostEvent event; };    // a user event, as from another thread
struct Suspend {};
struct Resume {};
struct Probe { float x = 0, y = 0; };  // asks the window's hit test; the log gets "hit yes" or "hit no"
struct Call { std::function<void()> run; };  // runs on the loop's thread, as a platform callback would
using Single = std::variant<WindowEvent, Advance, Post, Suspend, Resume, Probe, Call>;
// Steps delivered in one turn of the loop, all of them even when one asks the loop to end.
struct Batch { std::vector<Single> steps; };
using Step = std::variant<WindowEvent, Advance, Post, Suspend, Resume, Probe, Call, Batch>;

// What the fake recorded, readable after the run.
struct Shared {
  std::mutex mutex;
  std::deque<HostEvent> user_events;
  bool gone = false;  // the loop has ended: proxies refuse
  bool redraw = false;
  std::vector<std::string> log;  // window and surface calls in order
  std::vector<ControlFlow> flows;
  std::vector<std::uint8_t> presented;  // the surface memory at the last present
  std::size_t row_padding = 0;          // bytes after each row of the surface
  PixelFormat format;
  std::optional<std::string> surface_error, present_error, window_error, create_surface_error;
};

class FakeEventLoop final : public EventLoop {
 public:
  explicit FakeEventLoop(std::vector<Step> script = {});

  double now() const override { return clock_; }
  std::shared_ptr<Proxy> proxy() override;
  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  void exit() override { exiting_ = true; }
  bool exiting() const override { return exiting_; }
  platform::Result<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) override;
  platform::Result<std::unique_ptr<Surface>, std::string> create_surface(Window& window) override;
  // Plays the script; a user event or a requested redraw goes before the next step, and the idle
  // step follows every step. Ends when asked to or when nothing is left to deliver.
  platform::Result<void, std::string> run(Handler& handler) override;

  void add(Step step) { script_.push_back(std::move(step)); }
  void play(Handler& handler, Single& step);
  std::shared_ptr<Shared> shared() const { return shared_; }
  FakeWindow* window() const { return window_.get(); }
  double clock() const { return clock_; }

 private:
  std::deque<Step> script_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<FakeWindow> window_;
  double clock_ = 1000;
  ControlFlow flow_;
  bool exiting_ = false;
};

}  // namespace ulvo_host::native::fake
