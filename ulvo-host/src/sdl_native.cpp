// The windowing library over SDL2. SDL's events are turned into the host's window events here:
// key text, which SDL sends as a separate text event, is joined to the key press it belongs to;
// modifier changes are noticed at each key event; presses that the window's hit test claims for
// moving the window arrive as DragPressed.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/support/memory.hpp"
#include "platform/support/utf8.hpp"
#include "sdl_video.hpp"
#include "ulvo_host/native.hpp"

namespace ulvo_host::native {

namespace {

using platform::unexpected;
namespace ev = event;

std::atomic<bool> loop_created{false};

std::string sdl_error() {
  const char* text = SDL_GetError();
  return text && *text ? std::string(text) : std::string("unknown SDL error");
}

// What the loop and its proxies share: proxies stop sending once the loop is gone.
struct LoopState {
  std::mutex mutex;
  bool gone = false;
  Uint32 user_type = 0;
};

class SdlProxy final : public Proxy {
 public:
  explicit SdlProxy(std::shared_ptr<LoopState> state) : state_(std::move(state)) {}
  bool send(HostEvent event) override {
    std::lock_guard lock(state_->mutex);
    if (state_->gone) return false;
    SDL_Event e{};
    e.type = state_->user_type;
    e.user.code = static_cast<Sint32>(event);
    return SDL_PushEvent(&e) == 1;
  }

 private:
  std::shared_ptr<LoopState> state_;
};

SDL_SystemCursor system_cursor(Cursor cursor) {
  switch (cursor) {
    case Cursor::Text:
    case Cursor::VerticalText: return SDL_SYSTEM_CURSOR_IBEAM;
    case Cursor::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case Cursor::Progress: return SDL_SYSTEM_CURSOR_WAITARROW;
    case Cursor::Crosshair:
    case Cursor::Cell: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case Cursor::NwseResize:
    case Cursor::NwResize:
    case Cursor::SeResize: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case Cursor::NeswResize:
    case Cursor::NeResize:
    case Cursor::SwResize: return SDL_SYSTEM_CURSOR_SIZENESW;
    case Cursor::EwResize:
    case Cursor::EResize:
    case Cursor::WResize:
    case Cursor::ColResize: return SDL_SYSTEM_CURSOR_SIZEWE;
    case Cursor::NsResize:
    case Cursor::NResize:
    case Cursor::SResize:
    case Cursor::RowResize: return SDL_SYSTEM_CURSOR_SIZENS;
    case Cursor::Move:
    case Cursor::AllScroll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case Cursor::NotAllowed:
    case Cursor::NoDrop: return SDL_SYSTEM_CURSOR_NO;
    case Cursor::Pointer: return SDL_SYSTEM_CURSOR_HAND;
    default: return SDL_SYSTEM_CURSOR_ARROW;  // the cursors SDL does not know
  }
}

class SdlWindow final : public Window {
 public:
  // `density`: the display's own scale where SDL leaves the window's pixels unscaled (X11).
  SdlWindow(SDL_Window* window, bool* redraw, double density)
      : window_(window), redraw_(redraw), density_(density) {}
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;
  ~SdlWindow() override {
    for (auto& [kind, cursor] : cursors_) SDL_FreeCursor(cursor);
    SDL_DestroyWindow(window_);
  }

  SDL_Window* sdl() const { return window_; }
  std::uint64_t id() const override { return SDL_GetWindowID(window_); }
  PhysicalSize inner_size() const override {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
  }
  double scale_factor() const override { return pixels_per_point() * density_; }
  // Physical pixels per SDL window coordinate, which SDL's events are given in.
  double pixels_per_point() const {
    int points = 0, h = 0, pixels = 0;
    SDL_GetWindowSize(window_, &points, &h);
    SDL_GetWindowSizeInPixels(window_, &pixels, &h);
    return points > 0 && pixels > 0 ? static_cast<double>(pixels) / points : 1.0;
  }
  std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const override {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return std::pair{x, y};
  }
  bool fullscreen() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }
  bool maximized() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0; }
  void request_redraw() override { *redraw_ = true; }
  void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
  void set_visible(bool visible) override { visible ? SDL_ShowWindow(window_) : SDL_HideWindow(window_); }
  void set_minimized() override { SDL_MinimizeWindow(window_); }
  void set_maximized(bool on) override { on ? SDL_MaximizeWindow(window_) : SDL_RestoreWindow(window_); }
  // SDL cannot start a move from a press; its hit test does that.
  bool drag_window() override { return false; }
  void set_cursor(Cursor cursor) override {
    const SDL_SystemCursor kind = system_cursor(cursor);
    auto found = cursors_.find(kind);
    if (found == cursors_.end()) found = cursors_.emplace(kind, SDL_CreateSystemCursor(kind)).first;
    if (found->second) SDL_SetCursor(found->second);
  }
  void set_cursor_visible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
  // Text input stays started so that typed text keeps arriving; SDL2 has no purpose to set.
  void set_ime_allowed(bool) override {}
  void set_ime_purpose(ImePurpose) override {}
  bool set_hit_test(HitTest test) override {
    test_ = std::move(test);
    return SDL_SetWindowHitTest(window_, test_ ? &SdlWindow::hit : nullptr, this) == 0;
  }

  // The point of the last press the hit test claimed, physical pixels.
  std::pair<double, double> claimed() const { return claimed_; }

 private:
  static SDL_HitTestResult SDLCALL hit(SDL_Window*, const SDL_Point* area, void* data) {
    auto* self = static_cast<SdlWindow*>(data);
    const double scale = self->pixels_per_point();
    const float x = static_cast<float>(area->x * scale), y = static_cast<float>(area->y * scale);
    if (!self->test_ || !self->test_(x, y)) return SDL_HITTEST_NORMAL;
    self->claimed_ = {x, y};
    return SDL_HITTEST_DRAGGABLE;
  }

  SDL_Window* window_;
  bool* redraw_;
  double density_;
  HitTest test_;
  std::pair<double, double> claimed_{0, 0};
  std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
};

class SdlSurface final : public Surface {
 public:
  explicit SdlSurface(SDL_Window* window) : window_(window) {}
  platform::Result<void, std::string> resize(std::uint32_t, std::uint32_t) override {
    // SDL remakes the window surface at the window's size when it is asked for it again.
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) return unexpected(sdl_error());
    return {};
  }
  platform::Result<SurfaceBuffer, std::string> buffer() override {
    if (surface_ == nullptr && !resize(0, 0)) return unexpected(sdl_error());
    const SDL_PixelFormat* f = surface_->format;
    if (f->BytesPerPixel != 4) return unexpected(std::string("the window surface's pixels are not 32-bit"));
    if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return unexpected(sdl_error());
    locked_ = SDL_MUSTLOCK(surface_);
    // A surface SDL has just made is written whole by the frame's copy: its pages are faulted in
    // together first (the first frame's copy otherwise takes one fault for every 4 KiB).
    if (surface_->pixels != prepared_) {
      prepared_ = surface_->pixels;
      const auto bytes = static_cast<std::size_t>(surface_->pitch) * static_cast<std::size_t>(surface_->h);
      platform::memory::prepare_for_writing(surface_->pixels, bytes);
    }
    PixelFormat format{f->Rshift, f->Gshift, f->Bshift, std::nullopt};
    if (f->Amask != 0) format.alpha = f->Ashift;
    return SurfaceBuffer{static_cast<std::uint8_t*>(surface_->pixels), static_cast<std::uint32_t>(surface_->w),
                         static_cast<std::uint32_t>(surface_->h), static_cast<std::size_t>(surface_->pitch), format};
  }
  platform::Result<void, std::string> present() override {
    if (locked_) SDL_UnlockSurface(surface_);
    locked_ = false;
    if (SDL_UpdateWindowSurface(window_) != 0) return unexpected(sdl_error());
    return {};
  }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  const void* prepared_ = nullptr;
  bool locked_ = false;
};

std::optional<std::string> named_key(SDL_Keycode code) {
  static const std::map<SDL_Keycode, std::string_view> names = {
      {SDLK_RETURN, "Enter"},     {SDLK_KP_ENTER, "Enter"},    {SDLK_TAB, "Tab"},
      {SDLK_ESCAPE, "Escape"},    {SDLK_BACKSPACE, "Backspace"}, {SDLK_DELETE, "Delete"},
      {SDLK_INSERT, "Insert"},    {SDLK_SPACE, "Space"},       {SDLK_LEFT, "ArrowLeft"},
      {SDLK_RIGHT, "ArrowRight"}, {SDLK_UP, "ArrowUp"},        {SDLK_DOWN, "ArrowDown"},
      {SDLK_HOME, "Home"},        {SDLK_END, "End"},           {SDLK_PAGEUP, "PageUp"},
      {SDLK_PAGEDOWN, "PageDown"}, {SDLK_LSHIFT, "Shift"},     {SDLK_RSHIFT, "Shift"},
      {SDLK_LCTRL, "Control"},    {SDLK_RCTRL, "Control"},     {SDLK_LALT, "Alt"},
      {SDLK_RALT, "Alt"},         {SDLK_LGUI, "Meta"},         {SDLK_RGUI, "Meta"},
      {SDLK_CAPSLOCK, "CapsLock"}, {SDLK_NUMLOCKCLEAR, "NumLock"}, {SDLK_SCROLLLOCK, "ScrollLock"},
      {SDLK_PRINTSCREEN, "PrintScreen"}, {SDLK_PAUSE, "Pause"}, {SDLK_APPLICATION, "ContextMenu"},
      {SDLK_F1, "F1"},   {SDLK_F2, "F2"},   {SDLK_F3, "F3"},   {SDLK_F4, "F4"},   {SDLK_F5, "F5"},
      {SDLK_F6, "F6"},   {SDLK_F7, "F7"},   {SDLK_F8, "F8"},   {SDLK_F9, "F9"},   {SDLK_F10, "F10"},
      {SDLK_F11, "F11"}, {SDLK_F12, "F12"},
  };
  const auto found = names.find(code);
  if (found == names.end()) return std::nullopt;
  return std::string(found->second);
}

// Character offsets of a text to byte offsets.
std::size_t byte_offset(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (; i < text.size() && chars > 0; --chars) {
    char32_t cp = 0;
    i += platform::utf8::decode_lossy(text, i, cp);
  }
  return i;
}

class SdlEventLoop final : public EventLoop {
 public:
  explicit SdlEventLoop(std::shared_ptr<LoopState> state) : state_(std::move(state)) {}
  SdlEventLoop(const SdlEventLoop&) = delete;
  SdlEventLoop& operator=(const SdlEventLoop&) = delete;
  ~SdlEventLoop() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->gone = true;
    }
    windows_.clear();
    sdl::release_video();
  }

  double now() const override { return static_cast<double>(SDL_GetTicks64()); }
  std::shared_ptr<Proxy> proxy() override { return std::make_shared<SdlProxy>(state_); }
  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  void exit() override { exiting_ = true; }
  bool exiting() const override { return exiting_; }

  platform::Result<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& a) override {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (a.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    // The document draws the whole window: no title bar of the system's.
    if (a.custom_chrome) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* window = SDL_CreateWindow(a.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          static_cast<int>(a.width), static_cast<int>(a.height), flags);
    if (window == nullptr) return unexpected(sdl_error());
    // Where SDL does not scale the window for a dense display itself (X11), the window is made
    // that much larger in pixels, before it is first shown; the renderer draws it at that scale.
    int points = 0, pixels = 0, h = 0;
    SDL_GetWindowSize(window, &points, &h);
    SDL_GetWindowSizeInPixels(window, &pixels, &h);
    const double density = points > 0 && points == pixels ? sdl::x11_density(window) : 1.0;
    const auto scaled = [density](std::uint32_t logical) {
      return static_cast<int>(std::lround(std::min(static_cast<double>(logical) * density, 16384.0)));
    };
    if (density != 1.0) {
      SDL_SetWindowSize(window, scaled(a.width), scaled(a.height));
      // SDL placed the window for its first size, centred: placed again for the larger one.
      SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    SDL_SetWindowMinimumSize(window, scaled(a.min_width), scaled(a.min_height));
    if (a.icon) {
      SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<std::uint8_t*>(a.icon->rgba.data()), static_cast<int>(a.icon->width),
          static_cast<int>(a.icon->height), 32, static_cast<int>(a.icon->width * 4), SDL_PIXELFORMAT_RGBA32);
      if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
      }
    }
    auto made = std::make_shared<SdlWindow>(window, &redraw_, density);
    windows_[made->id()] = made;
    scales_[made->id()] = made->scale_factor();
    return std::shared_ptr<Window>(made);
  }

  platform::Result<std::unique_ptr<Surface>, std::string> create_surface(Window& window) override {
    auto* sdl_window = dynamic_cast<SdlWindow*>(&window);
    if (sdl_window == nullptr) return unexpected(std::string("not an SDL window"));
    auto surface = std::make_unique<SdlSurface>(sdl_window->sdl());
    if (auto made = surface->resize(0, 0); !made) return unexpected(made.error());
    return std::unique_ptr<Surface>(std::move(surface));
  }

  platform::Result<void, std::string> run(Handler& handler) override {
    SDL_StartTextInput();
    handler.resumed();
    while (!exiting_) {
      SDL_Event e;
      bool got = false;
      if (redraw_) {
        got = SDL_PollEvent(&e) == 1;
      } else if (flow_.wait_until) {
        const double wait = std::max(0.0, *flow_.wait_until - now());
        got = SDL_WaitEventTimeout(&e, static_cast<int>(std::min(wait, 60'000.0))) == 1;
      } else {
        got = SDL_WaitEvent(&e) == 1;
      }
      while (got && !exiting_) {
        deliver(handler, e);
        got = SDL_PollEvent(&e) == 1;
      }
      if (!exiting_ && std::exchange(redraw_, false))
        for (const auto& [id, window] : windows_) handler.window_event(id, ev::RedrawRequested{});
      if (!exiting_) handler.about_to_wait();
    }
    handler.loop_exiting();
    SDL_StopTextInput();
    return {};
  }

 private:
  void window_event(Handler& handler, Uint32 window, const WindowEvent& event) { handler.window_event(window, event); }

  void modifiers(Handler& handler, Uint32 window, Uint16 mod) {
    const Modifiers now{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
    if (now == modifiers_) return;
    modifiers_ = now;
    window_event(handler, window, ev::ModifiersChanged{now});
  }

  double scale_of(Uint32 window) const {
    const auto found = windows_.find(window);
    return found == windows_.end() ? 1.0 : found->second->pixels_per_point();
  }

  void deliver(Handler& handler, const SDL_Event& e) {
    if (e.type == state_->user_type) return handler.user_event(static_cast<HostEvent>(e.user.code));
    switch (e.type) {
      case SDL_WINDOWEVENT: {
        const Uint32 w = e.window.windowID;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            const auto found = windows_.find(w);
            if (found == windows_.end()) break;
            // A window moved to a display of another density changes its pixel size with it.
            const double scale = found->second->scale_factor();
            if (auto [known, fresh] = scales_.try_emplace(w, scale); !fresh && known->second != scale) {
              known->second = scale;
              window_event(handler, w, ev::ScaleFactorChanged{scale});
            }
            window_event(handler, w, ev::Resized{found->second->inner_size()});
            break;
          }
          case SDL_WINDOWEVENT_CLOSE: window_event(handler, w, ev::CloseRequested{}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: window_event(handler, w, ev::Focused{true}); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: window_event(handler, w, ev::Focused{false}); break;
          case SDL_WINDOWEVENT_LEAVE: window_event(handler, w, ev::PointerLeft{}); break;
          case SDL_WINDOWEVENT_EXPOSED: window_event(handler, w, ev::Occluded{false}); break;
          case SDL_WINDOWEVENT_HIT_TEST: {
            const auto found = windows_.find(w);
            if (found != windows_.end()) {
              const auto [x, y] = found->second->claimed();
              window_event(handler, w, ev::DragPressed{x, y});
            }
            break;
          }
          default: break;
        }
        break;
      }
      case SDL_QUIT:
        for (const auto& [id, window] : windows_) window_event(handler, id, ev::CloseRequested{});
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const Uint32 w = e.key.windowID;
        modifiers(handler, w, e.key.keysym.mod);
        ev::Key key;
        key.pressed = e.type == SDL_KEYDOWN;
        key.repeat = e.key.repeat != 0;
        if (key.pressed) {
          // SDL sends the key's text as its own event right behind the press; a text event
          // further back belongs to a later key.
          SDL_Event next;
          if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT &&
              SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
            key.text = next.text.text;
        }
        const SDL_Keycode code = e.key.keysym.sym;
        if (auto name = named_key(code)) {
          key.kind = ev::Key::Kind::Named;
          key.value = std::move(*name);
        } else if (key.text) {
          key.kind = ev::Key::Kind::Character;
          key.value = *key.text;
        } else if (code > 0 && code < 0x110000 && (code & SDLK_SCANCODE_MASK) == 0) {
          key.kind = ev::Key::Kind::Character;
          platform::utf8::append(key.value, static_cast<char32_t>(code));
        }
        window_event(handler, w, key);
        break;
      }
      case SDL_TEXTINPUT:
        window_event(handler, e.text.windowID, ev::Ime{ev::Ime::Kind::Commit, e.text.text, std::nullopt});
        break;
      case SDL_TEXTEDITING: {
        const std::string text = e.edit.text;
        const std::size_t start = byte_offset(text, static_cast<std::size_t>(std::max(e.edit.start, 0)));
        const std::size_t end =
            byte_offset(text, static_cast<std::size_t>(std::max(e.edit.start, 0) + std::max(e.edit.length, 0)));
        window_event(handler, e.edit.windowID, ev::Ime{ev::Ime::Kind::Preedit, text, std::pair{start, end}});
        break;
      }
      case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        const double s = scale_of(e.motion.windowID);
        window_event(handler, e.motion.windowID, ev::PointerMoved{e.motion.x * s, e.motion.y * s});
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        ev::MouseButton button;
        button.pressed = e.type == SDL_MOUSEBUTTONDOWN;
        switch (e.button.button) {
          case SDL_BUTTON_LEFT: button.kind = ev::MouseButton::Kind::Left; break;
          case SDL_BUTTON_MIDDLE: button.kind = ev::MouseButton::Kind::Middle; break;
          case SDL_BUTTON_RIGHT: button.kind = ev::MouseButton::Kind::Right; break;
          case SDL_BUTTON_X1: button.kind = ev::MouseButton::Kind::Back; break;
          case SDL_BUTTON_X2: button.kind = ev::MouseButton::Kind::Forward; break;
          default: button.kind = ev::MouseButton::Kind::Other; button.other = e.button.button; break;
        }
        window_event(handler, e.button.windowID, button);
        break;
      }
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        // SDL's x is positive to the right and its y away from the user; the host's deltas say
        // where the content moves: right and down.
        const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        window_event(handler, e.wheel.windowID, ev::Wheel{true, -e.wheel.preciseX * flip, e.wheel.preciseY * flip});
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Fingers arrive without a window: they belong to the one with the input focus.
        SDL_Window* focus = SDL_GetKeyboardFocus();
        const Uint32 w = focus ? SDL_GetWindowID(focus) : (windows_.empty() ? 0 : windows_.begin()->first);
        const auto found = windows_.find(w);
        if (found == windows_.end()) break;
        const PhysicalSize size = found->second->inner_size();
        ev::Touch touch;
        touch.id = static_cast<std::uint64_t>(e.tfinger.fingerId);
        touch.phase = e.type == SDL_FINGERDOWN     ? ev::Touch::Phase::Started
                      : e.type == SDL_FINGERMOTION ? ev::Touch::Phase::Moved
                                                   : ev::Touch::Phase::Ended;
        touch.x = e.tfinger.x * size.width;
        touch.y = e.tfinger.y * size.height;
        window_event(handler, w, touch);
        break;
      }
      case SDL_DROPFILE: {
        if (e.drop.file != nullptr) {
          const std::string path = e.drop.file;
          SDL_free(e.drop.file);
          window_event(handler, e.drop.windowID, ev::FileDropped{path});
        }
        break;
      }
      case SDL_DROPTEXT:
        SDL_free(e.drop.file);
        break;
      default: break;
    }
  }

  std::shared_ptr<LoopState> state_;
  std::map<Uint32, std::shared_ptr<SdlWindow>> windows_;
  std::map<Uint32, double> scales_;
  ControlFlow flow_;
  bool exiting_ = false;
  bool redraw_ = false;
  Modifiers modifiers_;
};

// What the process writes on standard error while SDL looks for a display: the drivers that find
// none say so on their own (Wayland's client library without XDG_RUNTIME_DIR, for one), which is
// noise when no window can be opened at all and the caller reports that once. The text is held in
// a file and written out after all, unless `drop` was called.
class HeldErrors {
 public:
  HeldErrors() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = file_ ? ::dup(STDERR_FILENO) : -1;
    if (saved_ >= 0 && ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
  }
  HeldErrors(const HeldErrors&) = delete;
  HeldErrors& operator=(const HeldErrors&) = delete;
  ~HeldErrors() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      (void)::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      if (keep_ && std::fseek(file_, 0, SEEK_SET) == 0) {
        char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) (void)std::fwrite(chunk, 1, got, stderr);
        std::fflush(stderr);
      }
    }
    if (file_) std::fclose(file_);
  }
  void drop() { keep_ = false; }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  bool keep_ = true;
};

}  // namespace

platform::Result<std::unique_ptr<EventLoop>, std::string> open_sdl_event_loop() {
  if (loop_created.exchange(true)) return unexpected(std::string(LOOP_RECREATED));
  // Touches are the host's own; SDL would also send them as mouse events.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The window surface is the library's own framebuffer (shared memory on X11): a GPU texture
  // behind it would only copy the same pixels again, and starting the GL driver for it costs
  // about a second before the first frame.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool any_driver = asked == nullptr || *asked == '\0';
  {
    HeldErrors held;
    if (!sdl::acquire_video()) {
      if (any_driver) held.drop();  // the error says why
      return unexpected(sdl_error());
    }
    // When no display can be reached SDL starts its headless "offscreen" driver by itself: a
    // window there is never seen, and a program waiting for its user would wait for ever. A
    // driver that shows nothing is taken only when SDL_VIDEODRIVER asks for it.
    if (any_driver && sdl::headless_video()) {
      sdl::release_video();
      held.drop();
      return unexpected(std::string(NO_DISPLAY));
    }
  }
  auto state = std::make_shared<LoopState>();
  state->user_type = SDL_RegisterEvents(1);
  if (state->user_type == static_cast<Uint32>(-1)) {
    sdl::release_video();
    return unexpected(std::string("no SDL user event left"));
  }
  return std::unique_ptr<EventLoop>(std::make_unique<SdlEventLoop>(std::move(state)));
}

}  // namespace ulvo_host::native
