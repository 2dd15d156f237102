/*
 * Runs one application window: native events go in, the renderer and the document take them, and
 * frames come out. run_with_backend() opens the SDL loop while a thread loads resources, run_on()
 * uses the caller's loop, and both end in run_with_resources(), which hands a Host to the loop.
 * Host feeds input to HostRenderer, drains the renderer's events into HostApp, then carries out
 * what HostServices has collected. Much of that is kept as flags, settled in apply_services() or
 * about_to_wait(). fail() stores an error, which is returned once the loop has ended.
 */
#include "ulvo_host/host.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ulvo_host/atspi.hpp"
#include "ulvo_host/chrome.hpp"
#include "ulvo_kit/kit.hpp"
#include "ulvo_host/intake.hpp"

namespace ulvo_host {

using platform::unexpected;
using ulvo::document::Document;
using ulvo::document::Revision;
namespace ev = native::event;

platform::Result<native::Icon, std::string> WindowIcon::native() const {
  // The product is taken in 64 bits: 65536 × 65536 pixels need 17179869184 bytes, which would wrap
  // to 0 in 32 bits. A 32 × 32 icon needs 4096.
  if (static_cast<std::uint64_t>(width) * height * 4 != rgba.size())
    return unexpected(fmt::format("the icon's {} bytes are not {} × {} pixels of 4 bytes", rgba.size(), width, height));
  return native::Icon{rgba, width, height};
}

std::string HostError::display() const {
  switch (variant) {
    case Variant::WindowIcon: return "window icon: " + inner;
    case Variant::EventLoop: return "event loop: " + inner;
    case Variant::Window: return "window: " + inner;
    case Variant::Surface: return "surface: " + inner;
    case Variant::Rendering: return "rendering: " + inner;
  }
  return inner;
}

// Rounds up so that the loop does not wake before the time is reached, and keeps the wait between
// 1 ms and a minute. 0.2 gives 1, 16.4 gives 17, and infinity gives 60000.
double wait_millis(double next) {
  double d = std::ceil(next);
  if (!(d >= 1)) d = 1;  // also NaN
  return std::min(d, 60'000.0);
}

// The caller must pass one of the three file events; any other ends the process.
// Host::window_event() picks them out by type before it calls this.
FileDropEvent FileDropEvent::from_native(const native::WindowEvent& event) {
  if (const auto* hovered = std::get_if<ev::FileHovered>(&event)) return {Kind::Hovered, hovered->path};
  if (const auto* dropped = std::get_if<ev::FileDropped>(&event)) return {Kind::Dropped, dropped->path};
  if (std::holds_alternative<ev::FileHoverCancelled>(event)) return {Kind::HoverCancelled, {}};
  std::fputs("file intake accepts only native file notifications\n", stderr);
  std::abort();
}

namespace {

// The one finger being followed. start stays where the finger came down, last is where the
// previous move left it, and a touch is a tap until panning or control_drag is set.
struct Touch {
  std::uint64_t id = 0;
  std::pair<float, float> start;
  std::pair<float, float> last;
  bool panning = false;
  bool control_drag = false;
};

// Holds references to the loop, app and renderer, which must outlive it. Input handlers share one
// pattern: feed the renderer, then call after_input(), which lets the app see the resulting events
// and applies what it asked for.
class Host final : public native::Handler, public PasteTarget {
 public:
  Host(native::EventLoop& loop, HostConfig config, HostApp& app, HostRenderer& renderer, std::uint8_t mode,
       CompositorFactory compositor, HostServices services, accessibility::AdapterFactory adapter)
      : loop_(loop),
        config_(std::move(config)),
        app_(app),
        renderer_(renderer),
        mode_(mode),
        make_compositor_(std::move(compositor)),
        services_(std::move(services)),
        make_adapter_(std::move(adapter)),
        started_(loop.now()),
        trace_(std::getenv("ULVO_CHROME_TRACE") != nullptr) {}

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() override {
    if (services_.waker) services_.waker->close();
    // The window may outlive the host inside the library: its hit test must not call back.
    if (window_ && config_.custom_chrome) (void)window_->set_hit_test({});
  }

  HostServices& services() { return services_; }
  std::optional<HostError>& error() { return error_; }

  // native::Handler
  void resumed() override;
  // The window stays. With surface_ empty, the next resumed() builds a new surface and compositor
  // for it, while with a surface in place resumed() returns at once.
  void suspended() override {
    compositor_.reset();
    surface_.reset();
  }
  void window_event(std::uint64_t window, const native::WindowEvent& event) override;
  void user_event(HostEvent event) override {
    // A wake is noted here and handled in about_to_wait(), so several wakes in one turn of the
    // loop lead to one on_wake().
    if (event == HostEvent::Wake) services_.wake_requested = true;
    else accessibility_events();
  }
  void about_to_wait() override;
  void loop_exiting() override {
    if (services_.waker) services_.waker->close();
  }

  // PasteTarget
  PasteView paste_view() const override {
    const Document& document = app_.document();
    return PasteView{document.instance(), document.revision(), renderer_.focused()};
  }
  void paste(std::string_view text) override { renderer_.paste(text); }

 private:
  // Milliseconds since the Host was made. The loop's own clock is this plus started_, which
  // matters when a deadline is handed back to the loop.
  double now() const { return loop_.now() - started_; }
  std::optional<FrameMarker> marker() const { return renderer_.frame_marker(app_.document()); }
  std::pair<float, float> position() const { return cursor_.value_or(std::pair{0.0F, 0.0F}); }

  void fail(HostError error) {
    // The first error is kept, as later ones may merely follow from it.
    if (!error_) error_ = std::move(error);
    loop_.exit();
  }

  void accessibility_events();
  bool input_turn();
  bool turns();
  void after_input();
  bool apply_services(bool changed);
  void redraw();
  void cancel_mouse();
  bool chrome_mouse_down(std::uint8_t button, float x, float y, double time);
  void drag_pressed(const ev::DragPressed& press);
  void key(const ev::Key& key);
  void ime(const ev::Ime& ime);
  void touch(const ev::Touch& touch);
  // Phases as used in this file: 0 press, 1 move, 2 release, 3 cancel. Positions are in window
  // pixels, not divided by the scale.
  void feed(std::optional<std::uint8_t> button, std::uint8_t phase, std::pair<float, float> at,
            native::Modifiers modifiers) {
    renderer_.feed_pointer_with(button, phase, modifiers, at.first, at.second, now());
  }

  native::EventLoop& loop_;
  HostConfig config_;
  HostApp& app_;
  HostRenderer& renderer_;
  std::uint8_t mode_;
  CompositorFactory make_compositor_;
  HostServices services_;
  accessibility::AdapterFactory make_adapter_;
  std::shared_ptr<native::Proxy> adapter_proxy_;
  std::optional<accessibility::Bridge> bridge_;
  chrome::ChromeClicks chrome_clicks_;
  std::optional<HostError> error_;
  double started_;
  bool trace_;
  bool shown_ = false;
  bool presented_ = false;
  std::optional<Touch> touch_;
  std::shared_ptr<native::Window> window_;
  std::unique_ptr<native::Surface> surface_;
  std::unique_ptr<Compositor> compositor_;
  std::optional<std::pair<float, float>> cursor_;
  native::Modifiers modifiers_;
  std::optional<ulvo::input::TextInputHint> ime_purpose_;
};

// Builds in a fixed order: hidden window, accessibility adapter, showing, surface, compositor. A
// step that fails goes through fail() and leaves the rest undone. The window, the bridge and the
// shown flag survive a suspend, so a second call makes just the surface and compositor anew.
void Host::resumed() {
  if (surface_) return;
  if (!window_) {
    native::WindowAttributes attributes;
    if (config_.icon) {
      auto icon = config_.icon->native();
      if (!icon) return fail(HostError{HostError::Variant::WindowIcon, icon.error()});
      attributes.icon = std::move(*icon);
    }
    attributes.title = config_.title;
    attributes.width = config_.size.first;
    attributes.height = config_.size.second;
    attributes.min_width = config_.min_size.first;
    attributes.min_height = config_.min_size.second;
    attributes.theme = config_.theme;
    attributes.visible = false;
    attributes.custom_chrome = config_.custom_chrome;
    auto window = loop_.create_window(attributes);
    if (!window) return fail(HostError{HostError::Variant::Window, window.error()});
    window_ = std::move(*window);
    if (config_.custom_chrome) {
      // Presses in a drag region are the library's own to move the window with.
      (void)window_->set_hit_test([this](float x, float y) {
        if (window_->fullscreen()) return false;
        const float scale = renderer_.scale();
        return chrome::drag_region(app_.document(), renderer_, x / scale, y / scale).has_value();
      });
    }
  }
  // The accessibility adapter must exist before the window is first shown.
  if (!bridge_ && make_adapter_) {
    if (!adapter_proxy_) adapter_proxy_ = loop_.proxy();
    if (auto adapter = make_adapter_(*window_, adapter_proxy_)) bridge_.emplace(std::move(adapter));
  }
  if (!shown_) {
    window_->set_visible(true);
    shown_ = true;
  }
  auto surface = loop_.create_surface(*window_);
  if (!surface) return fail(HostError{HostError::Variant::Surface, surface.error()});
  surface_ = std::move(*surface);
  compositor_.reset();
  // Mode 2 draws in software without trying a compositor. Mode 1 demands one and fails without it.
  // In any other mode a missing compositor leaves compositor_ empty, and redraw() draws in
  // software.
  if (mode_ != 2) {
    auto compositor = make_compositor_(*window_);
    if (compositor) {
      compositor_ = std::move(*compositor);
    } else if (mode_ == 1) {
      return fail(HostError{HostError::Variant::Rendering, compositor.error()});
    }
  }
  (void)renderer_.set_scale(config_.scale.value_or(static_cast<float>(window_->scale_factor())));
  // Forgetting the purpose and switching the input method off together keeps the two in step, so
  // the next after_input() with a text field focused turns it on again.
  ime_purpose_.reset();
  window_->set_ime_allowed(false);
  window_->request_redraw();
}

// The adapter's events: assistive technology arriving and leaving, and its action requests, which
// reach the document through the renderer's checks against the current frame.
void Host::accessibility_events() {
  (void)renderer_.advance_time(now());
  if (!bridge_) return;
  for (auto& event : bridge_->adapter().take_events()) {
    // Events for another window, or that arrive before there is one, are dropped.
    if (!window_ || event.window != window_->id()) continue;
    switch (event.kind) {
      case accessibility::AdapterEvent::Kind::InitialTreeRequested:
        // The tree itself is sent from redraw(), which updates the bridge after a presented frame
        // while active is set; hence the redraw request.
        bridge_->active = true;
        window_->request_redraw();
        break;
      case accessibility::AdapterEvent::Kind::Deactivated: bridge_->active = false; break;
      case accessibility::AdapterEvent::Kind::ActionRequested:
        if (!event.request) break;
        if (auto request = bridge_->request(std::move(*event.request))) {
          (void)renderer_.accessibility_action(app_.document(), *request);
          after_input();
          window_->request_redraw();
        }
        break;
    }
  }
}

// Drains the renderer's events into the app and tells whether any dispatch changed the document's
// revision. Events raised while the app handles one are picked up by the same loop if the renderer
// queues them.
bool Host::input_turn() {
  bool changed = false;
  while (auto event = renderer_.poll_event()) {
    if (config_.custom_chrome && std::holds_alternative<ulvo::document::event::Activate>(event->kind)) {
      if (const auto action = chrome::window_action(app_.document(), event->target)) {
        // A press on a window button in custom chrome is the host's to carry out, so the app does
        // not get this event.
        services_.window_action(*action);
        continue;
      }
    }
    const Revision before = app_.document().revision();
    app_.dispatch(*event);
    if (app_.close_requested()) services_.close_requested = true;
    if (app_.document().revision() != before) changed = true;
  }
  return changed;
}

// An input turn, and a paste with a second turn when one is wanted.
bool Host::turns() {
  bool changed = input_turn();
  if (services_.paste_requested) {
    dispatch_paste(services_, *this);
    // The call stands first on purpose: with changed already true, the other order would skip the
    // second turn and leave the events of the paste waiting.
    changed = input_turn() || changed;
  }
  services_.paste_done = false;
  return changed;
}

// Every input path ends here. Events are drained before services are applied, so a title, close or
// redraw the app asks for while handling an event takes effect in the same call. When closing, the
// cursor and input method are left alone.
void Host::after_input() {
  (void)renderer_.advance_time(now());
  if (!apply_services(turns())) return;
  // The pointer's shape waits for the first frame: looking it up in the cursor theme costs the
  // start a library, files and requests to the display, and no pointer sees a window not yet drawn.
  if (window_ && presented_) {
    const std::uint8_t keyword = cursor_ ? renderer_.cursor() : 1;
    const auto icon = cursor::icon(keyword);
    // A keyword without an icon hides the pointer, and the next one with an icon shows it again.
    window_->set_cursor_visible(icon.has_value());
    if (icon) window_->set_cursor(*icon);
  }
  const auto hint = renderer_.text_input_hint();
  // The window is told just when the hint differs from the last one. Moving from a plain field to
  // a password field switches the purpose, while typing on in one field calls nothing.
  if (hint && hint != ime_purpose_) {
    ime_purpose_ = hint;
    if (window_) {
      window_->set_ime_allowed(true);
      window_->set_ime_purpose(*hint == ulvo::input::TextInputHint::Password ? native::ImePurpose::Password
                                                                             : native::ImePurpose::Normal);
    }
  } else if (!hint && ime_purpose_) {
    ime_purpose_.reset();
    if (window_) window_->set_ime_allowed(false);
  }
}

// Carries out the collected requests and returns false when the window is to close. Each request
// is taken out with std::exchange before it is acted on, so a second call does not repeat it.
bool Host::apply_services(bool changed) {
  const auto actions = std::exchange(services_.window_actions, {});
  for (const auto action : actions) {
    switch (action) {
      case chrome::WindowAction::Minimize:
        if (window_) window_->set_minimized();
        break;
      case chrome::WindowAction::ToggleMaximize:
        if (window_ && !window_->fullscreen()) window_->set_maximized(!window_->maximized());
        break;
      case chrome::WindowAction::Close: loop_.exit(); break;
    }
  }
  // The title the window shows is also the one assistive technology reads.
  if (auto title = std::exchange(services_.pending_title, std::nullopt); title && window_) {
    window_->set_title(*title);
    config_.title = std::move(*title);
  }
  if (std::exchange(services_.close_requested, false)) {
    loop_.exit();
    return false;
  }
  const bool redraw = std::exchange(services_.redraw_requested, false);
  // Three reasons lead to a frame: the document changed, something asked for one, or the renderer
  // itself needs it, even when changed is false.
  if ((changed || redraw || renderer_.needs_redraw()) && window_) window_->request_redraw();
  return true;
}

// Runs after each delivered event and before the loop sleeps. It handles a pending wake and a
// paste asked for outside an input turn, requests a frame if the document changed, and then sets
// how long the loop may sleep.
void Host::about_to_wait() {
  // The flag is cleared even if the rest of the condition fails, so one wake is not looked at
  // twice.
  if (std::exchange(services_.wake_requested, false) && services_.waker && services_.waker->take_pending()) {
    (void)renderer_.advance_time(now());
    const Revision before = app_.document().revision();
    if (app_.on_wake(renderer_, services_) || app_.document().revision() != before) services_.redraw_requested = true;
    after_input();
  }
  const double at = now();
  (void)renderer_.advance_time(at);
  // Taken before the paste and compared after it. The instance is compared as well as the revision
  // because a replaced document could carry the same revision number.
  const std::uint64_t identity = app_.document().instance();
  const Revision revision = app_.document().revision();
  const auto noted = marker();
  if (services_.paste_requested) {
    if (turns()) services_.redraw_requested = true;
  }
  services_.paste_done = false;
  if (app_.document().instance() != identity || app_.document().revision() != revision || marker() != noted)
    services_.redraw_requested = true;
  // Asked again at the same time because the paste may have changed when the renderer next needs
  // to run.
  const auto next = renderer_.advance_time(at);
  (void)apply_services(false);
  if (loop_.exiting()) return;
  if (next) {
    // now() counts from started_, so it is added back for the loop's clock: started at 100, now
    // 250 and 16.4 to wait give 100 + 250 + 17 = 367.
    loop_.set_control_flow(native::ControlFlow{started_ + at + wait_millis(*next)});
  } else {
    loop_.set_control_flow(native::ControlFlow{});
  }
}

// Draws through the compositor if there is one, otherwise in software. Whatever the path, unless
// it fails, it ends in after_input(), so events still reach the app when the window has no surface
// or no area.
void Host::redraw() {
  if (!window_ || !surface_) return after_input();
  const auto size = window_->inner_size();
  if (size.width == 0 || size.height == 0) return after_input();
  bool presented = false;
  bool software = true;
  if (compositor_) {
    auto outcome = compositor_->present(renderer_, app_.document(), size.width, size.height);
    if (outcome) {
      // A compositor that answers without an error rules out the software path, even if it
      // presented nothing; then the steps for a presented frame are skipped.
      software = false;
      presented = *outcome;
    } else if (mode_ == 1) {
      return fail(HostError{HostError::Variant::Rendering, outcome.error()});
    } else {
      // The compositor is given up after one failure, and this same frame is drawn in software.
      // The next try comes when resumed() builds one again.
      compositor_.reset();
    }
  }
  if (software) {
    auto surface_failed = [this](std::string text) { fail(HostError{HostError::Variant::Surface, std::move(text)}); };
    // The surface takes the window's size before each frame, and buffer() is asked for after that,
    // because a resize may replace the memory it points to.
    if (auto resized = surface_->resize(size.width, size.height); !resized) return surface_failed(resized.error());
    auto frame = renderer_.render(app_.document(), size.width, size.height);
    if (!frame) return fail(HostError{HostError::Variant::Rendering, frame.error()});
    auto buffer = surface_->buffer();
    if (!buffer) return surface_failed(buffer.error());
    native::copy_frame(frame->pixels, frame->width, frame->height, *buffer);
    if (auto shown = surface_->present(); !shown) return surface_failed(shown.error());
    presented = true;
  }
  if (presented) {
    presented_ = true;
    // Notes which state was shown. If the document or renderer has moved on by the time the
    // accessibility tree is out, another frame is requested so that screen and document meet
    // again.
    const auto shown = lifecycle::PresentedFrame::capture(app_.document(), renderer_);
    if (bridge_ && bridge_->active) {
      if (auto tree = renderer_.accessibility_snapshot(app_.document()))
        bridge_->update(std::move(*tree), renderer_.scale(), config_.title);
    }
    if (!shown.current(app_.document(), renderer_)) services_.redraw_requested = true;
    app_.on_frame_presented();
  }
  after_input();
}

// Drops the followed touch and cancels the pointer in the renderer. It is used where the release
// may not arrive or the layout is about to change, so that no control stays pressed.
void Host::cancel_mouse() {
  touch_.reset();
  feed(std::nullopt, 3, position(), modifiers_);
}

// Returns true when the press was used up by the window frame, in which case the caller does not
// feed it to the renderer. Any press that is not on a drag region breaks a double click in
// progress.
bool Host::chrome_mouse_down(std::uint8_t button, float x, float y, double time) {
  if (!config_.custom_chrome) return false;
  if (button != 0) {
    chrome_clicks_.forget();
    return false;
  }
  if (!window_) return false;
  const float scale = renderer_.scale();
  const auto owner = chrome::drag_region(app_.document(), renderer_, x / scale, y / scale);
  if (!owner || window_->fullscreen()) {
    chrome_clicks_.forget();
    return false;
  }
  const bool twice = chrome_clicks_.press(*owner, time, x / scale, y / scale, window_->outer_position());
  cancel_mouse();
  if (twice) {
    window_->set_maximized(!window_->maximized());
    return true;
  }
  // If the drag cannot start, false sends the press on to the renderer like an ordinary one.
  return window_->drag_window();
}

// A press the window's hit test took: the library moves the window; two of them make a zoom.
void Host::drag_pressed(const ev::DragPressed& press) {
  const float scale = renderer_.scale();
  const float x = static_cast<float>(press.x) / scale;
  const float y = static_cast<float>(press.y) / scale;
  // The region is looked up again here, as the document may have changed since the hit test. No
  // owner means the press counts towards no double click.
  const auto owner = window_ && !window_->fullscreen() ? chrome::drag_region(app_.document(), renderer_, x, y)
                                                       : std::nullopt;
  bool twice = false;
  if (owner) {
    twice = chrome_clicks_.press(*owner, now(), x, y, window_->outer_position());
  } else {
    chrome_clicks_.forget();
  }
  if (trace_) {
    const std::string line = chrome::trace_line(twice ? 2 : 1, now() / 1000.0, marker().has_value(), owner,
                                                std::pair<double, double>{x, y}, twice);
    std::fputs(line.c_str(), stderr);
  }
  cancel_mouse();
  // twice is set just when there is an owner, and an owner requires a window, so window_ is not
  // null here.
  if (twice) window_->set_maximized(!window_->maximized());
  after_input();
}

// Feeds the key first, then runs its shortcut, then types its text. Shortcuts act on the press and
// not on the release, and a held key repeats them.
void Host::key(const ev::Key& key) {
  std::string name = dom_key(key);
  native::Modifiers modifiers = modifiers_;
  const auto cut = shortcut(name, modifiers, true);
  // Line start and end reach the renderer as Home and End without meta. The release is renamed in
  // the same way as the press, so the renderer sees a matching pair.
  if (cut == Shortcut::LineStart || cut == Shortcut::LineEnd) {
    name = cut == Shortcut::LineStart ? "Home" : "End";
    modifiers.meta = false;
  }
  renderer_.feed_key_at(name, key.pressed ? 0 : 1, modifiers, key.repeat, now());
  if (key.pressed && cut) {
    switch (*cut) {
      case Shortcut::Copy:
        if (auto text = renderer_.selected_text()) services_.clipboard_set(text->view());
        break;
      case Shortcut::Cut:
        if (auto text = renderer_.selected_text()) {
          auto content = clipboard::ClipboardContent::text(text->view());
          // The selection is removed after the clipboard has taken it. If the text is too large or
          // the write is refused, it stays in the document.
          if (content && services_.clipboard_write(*content)) renderer_.cut();
        }
        break;
      case Shortcut::Paste: dispatch_paste(services_, *this); break;
      case Shortcut::SelectAll: renderer_.select_all(); break;
      case Shortcut::LineStart:
      case Shortcut::LineEnd: break;
    }
  }
  if (types_text(key, modifiers_)) renderer_.feed_text(*key.text);
  after_input();
}

void Host::ime(const ev::Ime& ime) {
  switch (ime.kind) {
    case ev::Ime::Kind::Enabled:
    case ev::Ime::Kind::Disabled: return;
    case ev::Ime::Kind::Commit:
      // With a text input state the commit replaces the composition through that state; without
      // one the text is fed as if typed.
      if (auto state = renderer_.text_input_state()) {
        renderer_.apply_text_input_state(ime::with_commit(*state, ime.text));
      } else {
        renderer_.feed_text(ime.text);
      }
      break;
    case ev::Ime::Kind::Preedit:
      if (!renderer_.edit_host()) {
        auto state = renderer_.text_input_state();
        // An empty preedit matters just when a composition is open, because it clears it. Without
        // one there is nothing to change.
        if (state && (state->composition || !ime.text.empty()))
          renderer_.apply_text_input_state(ime::with_preedit(*state, ime.text, ime.cursor));
      }
      break;
  }
  after_input();
}

// Follows one finger and ignores the others until it lifts. The finger starts as a mouse press and
// then becomes a tap, a control drag or a pan. Modifier keys are left out of touch input.
void Host::touch(const ev::Touch& touch) {
  if (touch_ && touch_->id != touch.id) return;
  const std::pair<float, float> at{static_cast<float>(touch.x), static_cast<float>(touch.y)};
  cursor_ = at;
  const native::Modifiers none;
  switch (touch.phase) {
    case ev::Touch::Phase::Started:
      touch_ = Touch{touch.id, at, at, false, false};
      feed(0, 0, at, none);
      touch_->control_drag = renderer_.touch_starts_control_drag(app_.document(), at.first, at.second);
      break;
    case ev::Touch::Phase::Moved: {
      if (!touch_) return;
      Touch& t = *touch_;
      if (t.control_drag) {
        feed(std::nullopt, 1, at, none);
      } else if (!t.panning) {
        // A finger may wander 10 logical pixels and still be a tap. Beyond that the press is
        // cancelled, so that lifting the finger does not activate what lies under it.
        const float reach = 10 * renderer_.scale();
        if (std::fabs(at.first - t.start.first) > reach || std::fabs(at.second - t.start.second) > reach) {
          t.panning = true;
          feed(std::nullopt, 3, at, none);
        } else {
          t.last = at;
        }
      }
      if (t.panning) {
        // Scrolls by the step since the last move, anchored at the start so that the target does
        // not change under way. At scale 2, from y 100 to 115 stays a tap; at 125 the distance 25
        // passes 20 and the step is 115 - 125 = -10.
        renderer_.feed_scroll(t.start.first, t.start.second, t.last.first - at.first, t.last.second - at.second);
        t.last = at;
      }
      break;
    }
    case ev::Touch::Phase::Ended:
    case ev::Touch::Phase::Cancelled: {
      if (!touch_) return;
      const bool panning = touch_->panning;
      touch_.reset();
      // A pan was cancelled in the renderer when it began, so it gets no second ending here.
      if (!panning) feed(0, touch.phase == ev::Touch::Phase::Ended ? 2 : 3, at, none);
      break;
    }
  }
  after_input();
}

// Sends each event of this window to the accessibility adapter first, then moves the renderer's
// time forward, so that the handlers below work at the present time.
void Host::window_event(std::uint64_t window, const native::WindowEvent& event) {
  if (!window_ || window != window_->id()) return;
  if (bridge_) bridge_->adapter().window_event(event);
  (void)renderer_.advance_time(now());
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Resized>) {
          // A press begun in the old layout is cancelled before the new size is drawn.
          cancel_mouse();
          after_input();
          window_->request_redraw();
        } else if constexpr (std::is_same_v<E, ev::CloseRequested>) {
          // The app has the last word: if it returns false, the window stays open.
          if (app_.on_close_requested()) loop_.exit();
        } else if constexpr (std::is_same_v<E, ev::FileHovered> || std::is_same_v<E, ev::FileDropped> ||
                             std::is_same_v<E, ev::FileHoverCancelled>) {
          const Revision before = app_.document().revision();
          app_.on_file_drop(FileDropEvent::from_native(event));
          if (app_.document().revision() != before) services_.redraw_requested = true;
          after_input();
        } else if constexpr (std::is_same_v<E, ev::Focused>) {
          if (e.focused) return;
          chrome_clicks_.forget();
          touch_.reset();
          feed(std::nullopt, 3, position(), modifiers_);
          after_input();
        } else if constexpr (std::is_same_v<E, ev::Key>) {
          key(e);
        } else if constexpr (std::is_same_v<E, ev::ModifiersChanged>) {
          modifiers_ = e.modifiers;
        } else if constexpr (std::is_same_v<E, ev::Ime>) {
          ime(e);
        } else if constexpr (std::is_same_v<E, ev::PointerMoved>) {
          cursor_ = std::pair{static_cast<float>(e.x), static_cast<float>(e.y)};
          feed(std::nullopt, 1, *cursor_, modifiers_);
          after_input();
        } else if constexpr (std::is_same_v<E, ev::PointerLeft>) {
          touch_.reset();
          // The cancel must come before cursor_ is reset, since position() would otherwise give 0,
          // 0.
          feed(std::nullopt, 3, position(), modifiers_);
          cursor_.reset();
          renderer_.pointer_leave();
          after_input();
        } else if constexpr (std::is_same_v<E, ev::Wheel>) {
          if (!cursor_) return;
          const auto [dx, dy] = wheel_delta(e, renderer_.scale());
          renderer_.feed_scroll(cursor_->first, cursor_->second, dx, dy);
          after_input();
        } else if constexpr (std::is_same_v<E, ev::MouseButton>) {
          // Without a known pointer position a button has no target, so the event is dropped.
          if (!cursor_) return;
          const auto button = button_number(e);
          if (e.pressed && button && chrome_mouse_down(*button, cursor_->first, cursor_->second, now()))
            return after_input();
          feed(button, e.pressed ? 0 : 2, *cursor_, modifiers_);
          after_input();
        } else if constexpr (std::is_same_v<E, ev::DragPressed>) {
          drag_pressed(e);
        } else if constexpr (std::is_same_v<E, ev::Pinch>) {
          if (cursor_) after_input();
        } else if constexpr (std::is_same_v<E, ev::Touch>) {
          touch(e);
        } else if constexpr (std::is_same_v<E, ev::ScaleFactorChanged>) {
          cancel_mouse();
          after_input();
          // A scale set in the configuration wins over the display's. The pointer is cancelled
          // before the change, while its position still fits the old scale.
          if (!config_.scale) (void)renderer_.set_scale(static_cast<float>(e.scale));
          window_->request_redraw();
        } else if constexpr (std::is_same_v<E, ev::Occluded>) {
          if (!e.occluded) window_->request_redraw();
        } else if constexpr (std::is_same_v<E, ev::RedrawRequested>) {
          redraw();
        }
      },
      event);
}

// The kit's resources go to the renderer behind the seam.
class KitResources final : public ulvo_kit::KitHost {
 public:
  explicit KitResources(HostRenderer& renderer) : renderer_(renderer) {}
  void add_image(std::string name, std::vector<std::uint8_t> bytes) override {
    renderer_.add_image(std::move(name), std::move(bytes));
  }
  std::vector<ulvo::style::StyleDiagnostic> add_stylesheet(std::string_view text) override {
    return renderer_.add_stylesheet(text);
  }

 private:
  HostRenderer& renderer_;
};

// The fonts and the kit's images and stylesheet, which the renderer needs before its first frame.
void add_resources(const HostConfig& config, HostRenderer& renderer) {
  for (const auto& font : config.fonts) renderer.add_font(font);
  for (const auto font : config.static_fonts) renderer.add_static_font(font);
  // The kit object lives just for this call; what it receives is passed on to the renderer.
  KitResources kit(renderer);
  (void)ulvo_kit::install(kit);
}

// The first frame at the configured size, drawn ahead (HostRenderer::prepare).
void prepare_first_frame(const HostConfig& config, const Document& document, HostRenderer& renderer) {
  if (config.scale) (void)renderer.set_scale(*config.scale);
  const double scale = renderer.scale();
  const auto pixels = [scale](std::uint32_t logical) {
    // Rounds to whole pixels and caps each side at 16384: 1001 at scale 1.5 gives 1502, and 20000
    // at scale 1 gives 16384.
    return static_cast<std::uint32_t>(std::lround(std::min(static_cast<double>(logical) * scale, 16384.0)));
  };
  if (config.size.first == 0 || config.size.second == 0) return;
  renderer.prepare(document, pixels(config.size.first), pixels(config.size.second));
}

// The resources must be in the renderer before this is called. The waker is handed to the services
// and the app before the loop runs, and the Host destructor closes it on every way out.
platform::Result<void, HostError> run_with_resources(native::EventLoop& loop, HostConfig config, HostApp& app,
                                                     HostRenderer& renderer, std::uint8_t backend_mode,
                                                     CompositorFactory compositor, HostServices services,
                                                     accessibility::AdapterFactory adapter) {
  auto proxy = loop.proxy();
  // The waker holds its own share of the proxy, so it does not depend on the local variable here.
  wake::HostWaker waker([proxy] { return proxy->send(HostEvent::Wake); });
  loop.set_control_flow(native::ControlFlow{});
  Host host(loop, std::move(config), app, renderer, backend_mode, std::move(compositor), std::move(services),
            std::move(adapter));
  host.services().waker = waker;
  app.on_waker_ready(waker);
  auto ran = loop.run(host);
  // An error of the loop itself is reported ahead of one the host stored.
  if (!ran) return unexpected(HostError{HostError::Variant::EventLoop, ran.error()});
  if (host.error()) return unexpected(*host.error());
  return {};
}

}  // namespace

platform::Result<void, HostError> run_on(native::EventLoop& loop, HostConfig config, HostApp& app,
                                         HostRenderer& renderer, std::uint8_t backend_mode,
                                         CompositorFactory compositor, HostServices services,
                                         accessibility::AdapterFactory adapter) {
  add_resources(config, renderer);
  return run_with_resources(loop, std::move(config), app, renderer, backend_mode, std::move(compositor),
                            std::move(services), std::move(adapter));
}

platform::Result<void, HostError> run_with_backend(HostConfig config, HostApp& app, HostRenderer& renderer,
                                                   std::uint8_t backend_mode) {
  // SDL's video start mostly waits on the display server; the renderer takes the fonts and parses
  // the kit's stylesheet meanwhile, on a thread of its own. Nothing else uses the renderer until
  // that thread has ended. When that is done while the video start still waits and the frame will
  // be drawn in software, the thread also draws the first frame at the configured size: a window
  // made at that size and scale then starts from it (one of another size or scale draws its own).
  // Started later, it would only make the window wait for a frame it could draw itself.
  const bool prepare =
      backend_mode != 1 && (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr);
  std::atomic<bool> video_started{false};
  std::optional<std::thread> resources;
  try {
    resources.emplace([&config, &renderer, &app, &video_started, prepare] {
      add_resources(config, renderer);
      // If the display is ready by now, the first frame is left to the window, which knows its
      // real size and scale.
      if (prepare && !video_started.load(std::memory_order_acquire))
        prepare_first_frame(config, app.document(), renderer);
    });
  } catch (const std::system_error&) {
    // If no thread can be started, the same resources are loaded here before the video start,
    // without drawing a frame ahead.
    add_resources(config, renderer);
  }
  auto loop = native::open_sdl_event_loop();
  video_started.store(true, std::memory_order_release);
  // The join comes before the error return and before config is moved, because the thread reads
  // config, app and renderer by reference.
  if (resources) resources->join();
  if (!loop) return unexpected(HostError{HostError::Variant::EventLoop, loop.error()});
  return run_with_resources(**loop, std::move(config), app, renderer, backend_mode,
                            [](native::Window&) -> platform::Result<std::unique_ptr<Compositor>, std::string> {
                              // This factory offers no compositor, so mode 1 ends with a rendering
                              // error and the other modes draw in software.
                              return unexpected(std::string(NO_METAL));
                            },
                            HostServices::create(), atspi::platform_factory());
}

}  // namespace ulvo_host
