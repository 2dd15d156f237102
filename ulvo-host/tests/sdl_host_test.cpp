// The host on SDL's own event loop with its dummy video driver. SDL allows one event loop per
// process, so each case runs in a child process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include <SDL.h>

#include "host_fixture.hpp"
#include "ulvo_host/host.hpp"

namespace sdl_host_test {

using host_fixture::App;
using host_fixture::Renderer;
using ulvo_host::HostConfig;

// Ends the child with `code` 0 when `scenario` returns true; a stuck loop ends it after 20 s.
template <class F>
void in_child(F scenario) {
  // The video driver is picked from the environment, so it is set before the scenario starts a
  // loop; the last argument 1 replaces a value inherited from the shell.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // The watchdog calls _exit from its own thread, which ends the whole process with code 3. That
  // fails the ExitedWithCode(0) check, so a hang shows up as a failed case instead of a blocked
  // run. It is detached because a scenario that ends in time never waits for it.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::fputs("the loop did not end\n", stderr);
    _exit(3);
  }).detach();
  std::fflush(stderr);
  // _exit runs no static destructors or atexit handlers, so the child leaves at once even though
  // the watchdog thread is still asleep.
  _exit(scenario() ? 0 : 1);
}

// Closes the window at its first wake-up; wakes itself before the loop runs unless told not to.
struct ClosingApp : ulvo_host::HostApp {
  App inner;
  // Read once, in on_waker_ready, so a scenario that wants no early wake has to clear it before
  // the run starts.
  bool wake_at_start = true;
  int wakes = 0;
  void on_waker_ready(ulvo_host::wake::HostWaker w) override {
    // The wake has to come before the move below, which hands the waker over to `inner`.
    if (wake_at_start) w.wake();
    inner.on_waker_ready(std::move(w));
  }
  bool on_wake(ulvo_host::HostRenderer&, ulvo_host::HostServices& services) override {
    ++wakes;
    // The window action is the way out of the loop here, since close_requested stays false
    // throughout.
    services.window_action(ulvo_host::chrome::WindowAction::Close);
    return false;
  }
  void dispatch(const ulvo_host::SemanticEvent& e) override { inner.dispatch(e); }
  const ulvo::document::Document& document() const override { return inner.document(); }
  bool close_requested() const override { return false; }
};

// Eight threads send 1000 messages each, so the loop may close only after it has counted 8 * 1000
// = 8000. Wake-ups may be merged but no message may be lost.
TEST(SdlHost, ManyThreadsWakeAndEveryMessageIsDrained) {
  EXPECT_EXIT(in_child([] {
                constexpr int threads = 8, each = 1000;
                struct Waking final : ClosingApp {
                  std::atomic<int> queued{0};
                  std::atomic<bool> refused{false};
                  int drained = 0, calls = 0;
                  std::vector<std::thread> workers;
                  // This replaces ClosingApp's version, so there is no wake at the start and
                  // `inner` gets no waker. Each worker holds its own copy of the waker.
                  void on_waker_ready(ulvo_host::wake::HostWaker w) override {
                    for (int t = 0; t < threads; ++t)
                      workers.emplace_back([this, w] {
                        for (int i = 0; i < each; ++i) {
                          // With the two steps swapped, the last wake could be handled before its
                          // message was counted; the total would then stay below 8000 and the loop
                          // would not close.
                          ++queued;  // the message, then the wake
                          if (!w.wake()) refused = true;
                        }
                      });
                  }
                  bool on_wake(ulvo_host::HostRenderer&, ulvo_host::HostServices& services) override {
                    ++calls;
                    // The exchange reads and clears the counter in one step. A message added at
                    // the same moment is either in this total or left for the wake-up that follows
                    // it; a separate read and store could lose it.
                    drained += queued.exchange(0);
                    if (drained == threads * each) services.window_action(ulvo_host::chrome::WindowAction::Close);
                    return false;
                  }
                } app;
                Renderer renderer;
                const auto result = ulvo_host::run_with_backend(HostConfig{}, app, renderer, 2);
                // The workers are joined before `refused` is read, so its value is final, and
                // before the vector is destroyed, because destroying a joinable std::thread
                // terminates the process.
                for (auto& w : app.workers) w.join();
                std::fprintf(stderr, "drained %d in %d wake-ups\n", app.drained, app.calls);
                // Wakes that arrive close together may share one on_wake call, so the number of
                // calls is only bounded: at least 1 and at most 8000.
                return result && !app.refused && app.drained == threads * each && app.calls >= 1 &&
                       app.calls <= threads * each;
              }),
              testing::ExitedWithCode(0), "drained 8000 in");
}

TEST(SdlHost, ASecondEventLoopInOneProcessFails) {
  EXPECT_EXIT(in_child([] {
                ClosingApp first, second;
                Renderer renderer;
                // The first run has to succeed, otherwise the failure of the second would prove
                // nothing about running twice.
                if (!ulvo_host::run_with_backend(HostConfig{}, first, renderer, 2)) return false;
                const auto again = ulvo_host::run_with_backend(HostConfig{}, second, renderer, 2);
                std::fprintf(stderr, "%s\n", again ? "ran" : again.error().display().c_str());
                // The second run must fail before it hands out a waker. Both runs share the
                // renderer, so a frame count still at 1 shows that the second one drew nothing.
                return !again && !second.inner.waker && first.wakes == 1 && renderer.frames == 1;
              }),
              testing::ExitedWithCode(0), "event loop: an event loop can be created only once per process");
}

// With no display to reach SDL would start its headless driver by itself and the window would
// never be seen; the loop refuses that unless the headless driver is asked for by name.
TEST(SdlHost, NoDisplayIsAnErrorNotAnInvisibleWindow) {
  // in_child is not used here because it would set SDL_VIDEODRIVER to dummy, the very request this
  // case has to leave out. This child therefore runs without the 20 s watchdog.
  EXPECT_EXIT(
      {
        for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
        struct Noting final : ClosingApp {
          std::string driver;
          bool on_wake(ulvo_host::HostRenderer& r, ulvo_host::HostServices& services) override {
            // The name is taken during the wake-up because SDL reports a current driver only while
            // its video subsystem is initialised.
            if (const char* name = SDL_GetCurrentVideoDriver()) driver = name;
            return ClosingApp::on_wake(r, services);
          }
        } app;
        Renderer renderer;
        const auto result = ulvo_host::run_with_backend(HostConfig{}, app, renderer, 2);
        // A machine with a console display SDL can drive shows a real window: nothing to refuse.
        const bool shown = result && app.driver != "offscreen" && app.driver != "dummy";
        std::fprintf(stderr, "%s\n", result ? app.driver.c_str() : result.error().display().c_str());
        _exit(shown || (!result && renderer.frames == 0) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SdlHost, BackendModesWithoutAGpu) {
  const struct {
    std::uint8_t mode;
    const char* outcome;
  } cases[] = {{0, "ok frames=1"}, {2, "ok frames=1"}, {1, "rendering: No Metal device available frames=0"}};
  // Modes 0 and 2 draw one frame with no Metal device, while mode 1 reports the missing device as
  // an error before any frame.
  for (const auto& c : cases) {
    EXPECT_EXIT(in_child([&] {
                  ClosingApp app;
                  Renderer renderer;
                  const auto result = ulvo_host::run_with_backend(HostConfig{}, app, renderer, c.mode);
                  std::fprintf(stderr, "%s frames=%d\n", result ? "ok" : result.error().display().c_str(),
                               renderer.frames);
                  // The child exits with 0 whether or not the run succeeded, so the text on stderr
                  // decides the case.
                  return true;
                }),
                testing::ExitedWithCode(0), c.outcome)
        << int(c.mode);
  }
}

TEST(SdlHost, TheLoopWakesForTheRenderersTimer) {
  EXPECT_EXIT(in_child([] {
                // A timer always 0.2 ms ahead: the loop sleeps 1 ms at a time, and without it
                // the loop would sleep until the watchdog ends the child.
                Renderer renderer;
                // Set before the run, so the loop already has a timer to wait for when it first
                // goes idle.
                renderer.next_timer = 0.2;
                ClosingApp app;
                app.wake_at_start = false;
                renderer.on_advance = [&] {
                  // Testing for exactly 200 wakes the app once, which the check on `wakes` relies
                  // on. At about 1 ms a pass this takes some 0.2 s, far below the watchdog's 20 s.
                  if (renderer.advances == 200 && app.inner.waker) app.inner.waker->wake();
                };
                const auto result = ulvo_host::run_with_backend(HostConfig{}, app, renderer, 2);
                return result && app.wakes == 1;
              }),
              testing::ExitedWithCode(0), "");
}

// SDL events pushed while the first frame is drawn reach the renderer as the host's input.
TEST(SdlHost, SdlEventsAreTranslated) {
  EXPECT_EXIT(in_child([] {
                ClosingApp app;
                // A wake at the start could close the window before the events below are handled.
                app.wake_at_start = false;
                Renderer renderer;
                renderer.before_render = [&] {
                  // Only the first frame pushes events; a later frame would push them again and
                  // double the recorded calls.
                  if (renderer.frames != 1) return;
                  Uint32 window = 0;
                  // The test has no handle to the host's window, so it probes the small ids SDL
                  // gives out and keeps the first that exists.
                  for (Uint32 id = 1; id < 100 && window == 0; ++id)
                    if (SDL_GetWindowFromID(id) != nullptr) window = id;
                  // Taking the event by value lets the caller reuse its own; SDL copies it into
                  // the queue.
                  auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
                  SDL_Event e{};
                  e.type = SDL_MOUSEMOTION;
                  e.motion.windowID = window;
                  e.motion.x = 10;
                  e.motion.y = 20;
                  push(e);
                  // SDL_Event is a union, so it is cleared before each reuse to keep fields of the
                  // previous event out of the next one.
                  e = {};
                  e.type = SDL_MOUSEWHEEL;  // one step right and one away from the user
                  e.wheel.windowID = window;
                  // One step becomes 40 units and the vertical sign flips, giving "scroll 10 20 40
                  // -40". The 10 20 is the position of the motion pushed before it.
                  e.wheel.x = e.wheel.y = 1;
                  e.wheel.preciseX = e.wheel.preciseY = 1;
                  push(e);
                  for (const Uint8 button : {Uint8{SDL_BUTTON_RIGHT}, Uint8{SDL_BUTTON_X1}}) {
                    e = {};
                    e.type = SDL_MOUSEBUTTONDOWN;
                    e.button.windowID = window;
                    e.button.button = button;
                    push(e);
                  }
                  // The text follows its key as a separate event, the way SDL delivers typing; a
                  // null `text` pushes the key alone.
                  auto key = [&](Uint32 type, SDL_Keycode sym, Uint16 mod, const char* text) {
                    SDL_Event k{};
                    k.type = type;
                    k.key.windowID = window;
                    k.key.keysym.sym = sym;
                    k.key.keysym.mod = mod;
                    push(k);
                    if (text == nullptr) return;
                    SDL_Event t{};
                    t.type = SDL_TEXTINPUT;
                    t.text.windowID = window;
                    std::snprintf(t.text.text, sizeof t.text.text, "%s", text);
                    push(t);
                  };
                  key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT, nullptr);
                  key(SDL_KEYDOWN, 'a', KMOD_LSHIFT, "A");
                  key(SDL_KEYDOWN, SDLK_SPACE, KMOD_NONE, " ");
                  // Left with the GUI modifier is expected as Home, not as an arrow key.
                  key(SDL_KEYDOWN, SDLK_LEFT, KMOD_LGUI, nullptr);
                  key(SDL_KEYUP, SDLK_RETURN, KMOD_NONE, nullptr);
                  e = {};
                  e.type = SDL_TEXTINPUT;  // text of no key: the input method's
                  e.text.windowID = window;
                  std::snprintf(e.text.text, sizeof e.text.text, "%s", "é");
                  push(e);
                  // Pushed last, so the wake that closes the window comes behind the input it
                  // would otherwise cut off.
                  app.inner.waker->wake();
                };
                const auto result = ulvo_host::run_with_backend(HostConfig{}, app, renderer, 2);
                std::string calls;
                // Calls starting with "pointer - 3" are left out because the expected list is
                // compared as a whole; rfind with position 0 tests only the prefix.
                for (const auto& c : renderer.calls)
                  if (c.rfind("pointer - 3", 0) != 0) calls += c + ";";
                // The brackets are part of the expected pattern, so an extra call at either end
                // fails the match too.
                std::fprintf(stderr, "[%s]\n", calls.c_str());
                return result.has_value();
              }),
              testing::ExitedWithCode(0),
              "\\[pointer - 1 10 20;scroll 10 20 40 -40;pointer 2 0 10 20;pointer 3 0 10 20;"
              "key Shift 0;key A 0;text A;key   0;text  ;key Home 0;key Enter 1;text é;\\]");
}

}  // namespace sdl_host_test
