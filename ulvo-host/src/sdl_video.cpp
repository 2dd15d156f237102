/*
 * Starts and stops SDL's video subsystem, relying on SDL's own reference count for it.
 */
#include "sdl_video.hpp"

#include <SDL.h>

#include <string_view>

namespace ulvo_host::sdl {

bool acquire_video() {
  tolerate_x11_errors();
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void release_video() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Zero means that no subsystem is left running, whoever started it.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool headless_video() {
  const char* name = SDL_GetCurrentVideoDriver();
  const std::string_view driver = name ? name : "";
  return driver == "dummy" || driver == "offscreen";
}

}  // namespace ulvo_host::sdl
