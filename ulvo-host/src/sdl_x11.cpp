// The X error that SDL's X11 driver would let end the program although nothing is wrong. Built
// outside the unity batches: Xlib's macros (None, Bool, Status, ...) must not reach other files.
#include <SDL.h>

#include <mutex>

#include "sdl_video.hpp"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace ulvo_host::sdl {

namespace {

XErrorHandler previous = nullptr;

// SDL wakes its waiting loop from other threads with a message to the window, sent over a
// display connection of its own; one sent just before the window closes can reach the server
// after the window is gone, and Xlib's default handler would end the program for it at exit. A
// message to a window that no longer exists is harmless; every other error goes on as before.
int x11_error(Display* display, XErrorEvent* error) {
  if (error->request_code == X_SendEvent && error->error_code == BadWindow) return 0;
  return previous ? previous(display, error) : 0;
}

}  // namespace

void tolerate_x11_errors() {
  static std::once_flag once;
  std::call_once(once, [] { previous = XSetErrorHandler(&x11_error); });
}

}  // namespace ulvo_host::sdl

#else

namespace ulvo_host::sdl {
void tolerate_x11_errors() {}
}  // namespace ulvo_host::sdl

#endif
