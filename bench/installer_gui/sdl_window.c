// The baseline of bench/installer_gui/first_frame: the least a program does to show a frame in an
// SDL window as the installer's host does (the video subsystem, a 560 x 400 window, its software
// surface filled with one colour, presented). What it costs is the floor under the installer's
// figure: process start, SDL's X11 start and one present.
#include <SDL.h>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("Baseline", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 560, 400,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
  if (window == NULL) return 1;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == NULL) return 1;
  SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 0xF5, 0xF5, 0xF7));
  // The preloaded shim ends the process here.
  SDL_UpdateWindowSurface(window);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
