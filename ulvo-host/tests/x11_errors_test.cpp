// The SDL loop on a real X display (Xvfb): which X errors it survives. Skipped when Xvfb is not
// installed; only where SDL has its X11 driver. Built outside the unity batches, for Xlib's macros.
#include <SDL.h>
#include <gtest/gtest.h>

#if defined(SDL_VIDEO_DRIVER_X11)

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "child_process.hpp"
#include "ulvo_host/native.hpp"

#include <X11/Xlib.h>

namespace x11_errors_test {

using Clock = std::chrono::steady_clock;

// In a child process (one SDL loop per process): opens the loop on `display`, then, over a
// connection of its own, makes a window, destroys it and asks `request` of it. Ends with 0.
void gone_window(const std::string& display, void (*request)(::Display*, ::Window)) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  auto loop = ulvo_host::native::open_sdl_event_loop();
  if (!loop) _exit(2);
  ::Display* other = XOpenDisplay(display.c_str());
  if (other == nullptr) _exit(3);
  const ::Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(other, gone);
  request(other, gone);
  XSync(other, False);  // the error arrives here
  XCloseDisplay(other);
  loop->reset();
  _exit(0);
}

TEST(X11Errors, AMessageToAWindowThatIsGoneIsNoReasonToStop) {
  if (!child_process::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  child_process::Child xvfb;
  const std::optional<std::string> number =
      child_process::start_xvfb(xvfb, "64x64x24", Clock::now() + std::chrono::seconds(20));
  ASSERT_TRUE(number) << "Xvfb did not report its display";
  const std::string display = ":" + *number;
  // SDL wakes its waiting loop with such a message over a connection of its own: one that the
  // server takes only after the window closed came back as BadWindow at exit, and the program
  // ended with status 1.
  EXPECT_EXIT(gone_window(display,
                          [](::Display* d, ::Window w) {
                            XEvent message{};
                            message.xclient.type = ClientMessage;
                            message.xclient.window = w;
                            message.xclient.format = 8;
                            XSendEvent(d, w, False, NoEventMask, &message);
                          }),
              ::testing::ExitedWithCode(0), "");
  // Any other error still ends it, as Xlib's default handler does.
  EXPECT_EXIT(gone_window(display, [](::Display* d, ::Window w) { XMapWindow(d, w); }), ::testing::ExitedWithCode(1),
              "BadWindow");
  xvfb.stop();
}

}  // namespace x11_errors_test

#endif
