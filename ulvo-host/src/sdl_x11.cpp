// What the host takes from X11 itself beside SDL: the X error that SDL's X11 driver would let end
// the program although nothing is wrong, and the display's density from the X resources. Built
// outside the unity batches: Xlib's macros (None, Bool, Status, ...) must not reach other files.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "sdl_video.hpp"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xresource.h>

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

double resource_density(const char* resources) {
  if (resources == nullptr) return 1.0;
  static std::once_flag once;
  std::call_once(once, [] { XrmInitialize(); });
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return 1.0;
  char* type = nullptr;
  XrmValue value{};
  double density = 1.0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True && value.addr != nullptr) {
    const std::string text(value.addr, value.size > 0 ? value.size - 1 : 0);
    char* end = nullptr;
    const double dpi = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && std::isfinite(dpi) && dpi > 0) density = dpi / 96.0;
  }
  XrmDestroyDatabase(database);
  return density;
}

double x11_density(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr)
    return 1.0;
  return resource_density(XResourceManagerString(info.info.x11.display));
}

}  // namespace ulvo_host::sdl

#else

namespace ulvo_host::sdl {
void tolerate_x11_errors() {}
double resource_density(const char*) { return 1.0; }
double x11_density(SDL_Window*) { return 1.0; }
}  // namespace ulvo_host::sdl

#endif
