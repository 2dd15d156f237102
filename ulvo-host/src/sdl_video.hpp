#pragma once
// SDL's video subsystem, shared by the clipboard and the window: each user takes a reference and
// gives it back; the last one to give it back also lets go of what SDL keeps beside its
// subsystems (its D-Bus connection among them).

struct SDL_Window;

namespace ulvo_host::sdl {

// False with SDL's error set when the video subsystem cannot start.
bool acquire_video();
void release_video();

// Puts the host's X error handler in front of Xlib's default one, once and before SDL's X11
// driver first starts (SDL keeps the handler it finds and passes errors on to it).
void tolerate_x11_errors();

// The display's density on X11 as desktop toolkits take it: the `Xft.dpi` resource over 96, or 1
// when the resources (the text of the RESOURCE_MANAGER property) do not give a positive number.
// `x11_density` reads them from the display of an X11 window; any other window has 1.
double resource_density(const char* resources);
double x11_density(SDL_Window* window);

// True when the running driver is one of SDL's own that show nothing ("dummy", "offscreen").
bool headless_video();

}  // namespace ulvo_host::sdl
