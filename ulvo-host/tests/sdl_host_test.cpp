// The host on SDL's own event loop with its dummy video driver. SDL allows one event loop per
// process, so each case runs in a child process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "host_fixture.hpp"
#include "ulvo_host/host.hpp"

namespace sdl_host_test {

using host_fixture::App;
using host_fixture::Renderer;
using ulvo_host::HostConfig;

// Ends the child with `code` 0 when `scenario` returns true; a stuck loop ends it after 20 s.
template <class F>
void in_child(F scenario) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::fputs("the loop did not end\n", stderr);
    _exit(3);
  }).detach();
  std::fflush(stderr);
  _exit(scenario() ? 0 : 1);
}

// Closes the window at its first wake-up.
struct ClosingApp final : ulvo_host::HostApp {
  App inner;
  int wakes = 0;
  void on_waker_ready(ulvo_host::wake::HostWaker w) override {
    w.wake();
    inner.on_waker_ready(std::move(w));
  }
  bool on_wake(ulvo_host::HostRenderer&, ulvo_host::HostServices& services) override {
    ++wakes;
    services.window_action(ulvo_host::chrome::WindowAction::Close);
    return false;
  }
  void dispatch(const ulvo_host::SemanticEvent& e) override { inner.dispatch(e); }
  const ulvo::document::Document& document() const override { return inner.document(); }
  bool close_requested() const override { return false; }
};

TEST(SdlHost, ManyThreadsWakeAndEveryMessageIsDrained) {
  EXPECT_EXIT(in_child([] {
                constexpr int threads = 8, each = 1000;
                struct Waking final : ulvo_host::HostApp {
                  App inner;
                  std::atomic<int> sent{0}, queued{0};
                  std::atomic<bool> refused{false};
                  int drained = 0, calls = 0;
                  std::vector<std::thread> workers;
                  void on_waker_ready(ulvo_host::wake::HostWaker w) override {
                    for (int t = 0; t < threads; ++t)
                      workers.emplace_back([this, w] {
                        for (int i = 0; i < each; ++i) {
                          ++queued;  // the message, then the wake
                          ++sent;
                          if (!w.wake()) refused = true;
                        }
                      });
                  }
                  bool on_wake(ulvo_host::HostRenderer&, ulvo_host::HostServices& services) override {
                    ++calls;
                    drained += queued.exchange(0);
                    if (drained == threads * each) services.window_action(ulvo_host::chrome::WindowAction::Close);
                    return false;
                  }
                  void dispatch(const ulvo_host::SemanticEvent&) override {}
                  const ulvo::document::Document& document() const override { return inner.document(); }
                  bool close_requested() const override { return false; }
                } app;
                Renderer renderer;
                const auto result = ulvo_host::run_with_backend(HostConfig{}, app, renderer, 2);
                for (auto& w : app.workers) w.join();
                std::fprintf(stderr, "drained %d in %d wake-ups\n", app.drained, app.calls);
                return result && !app.refused && app.drained == threads * each && app.calls >= 1 &&
                       app.calls <= threads * each;
              }),
              testing::ExitedWithCode(0), "drained 8000 in");
}

TEST(SdlHost, ASecondEventLoopInOneProcessFails) {
  EXPECT_EXIT(in_child([] {
                ClosingApp first, second;
                Renderer renderer;
                if (!ulvo_host::run_with_backend(HostConfig{}, first, renderer, 2)) return false;
                const auto again = ulvo_host::run_with_backend(HostConfig{}, second, renderer, 2);
                std::fprintf(stderr, "%s\n", again ? "ran" : again.error().display().c_str());
                return !again && !second.inner.waker && first.wakes == 1 && renderer.frames == 1;
              }),
              testing::ExitedWithCode(0), "event loop: an event loop can be created only once per process");
}

TEST(SdlHost, BackendModesWithoutAGpu) {
  const struct {
    std::uint8_t mode;
    const char* outcome;
  } cases[] = {{0, "ok frames=1"}, {2, "ok frames=1"}, {1, "rendering: No Metal device available frames=0"}};
  for (const auto& c : cases) {
    EXPECT_EXIT(in_child([&] {
                  ClosingApp app;
                  Renderer renderer;
                  const auto result = ulvo_host::run_with_backend(HostConfig{}, app, renderer, c.mode);
                  std::fprintf(stderr, "%s frames=%d\n", result ? "ok" : result.error().display().c_str(),
                               renderer.frames);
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
                renderer.next_timer = 0.2;
                struct Quiet final : ulvo_host::HostApp {
                  ClosingApp closing;
                  void on_waker_ready(ulvo_host::wake::HostWaker w) override { closing.inner.waker = std::move(w); }
                  bool on_wake(ulvo_host::HostRenderer& r, ulvo_host::HostServices& s) override {
                    return closing.on_wake(r, s);
                  }
                  void dispatch(const ulvo_host::SemanticEvent&) override {}
                  const ulvo::document::Document& document() const override { return closing.document(); }
                  bool close_requested() const override { return false; }
                } app;
                renderer.on_advance = [&] {
                  if (renderer.advances == 200 && app.closing.inner.waker) app.closing.inner.waker->wake();
                };
                const auto result = ulvo_host::run_with_backend(HostConfig{}, app, renderer, 2);
                return result && app.closing.wakes == 1;
              }),
              testing::ExitedWithCode(0), "");
}

}  // namespace sdl_host_test
