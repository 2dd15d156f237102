// Preloaded by bench/installer_gui/first_frame into `installer --gui` and its baseline: at the
// first window surface the program presents, prints the monotonic clock in nanoseconds and the
// time its exec was started at (PEL_EXEC_NS, set by the launcher), then ends the process.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;

int SDL_UpdateWindowSurface(SDL_Window* window) {
  int (*real)(SDL_Window*) = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
  int result = real(window);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* started = getenv("PEL_EXEC_NS");
  long long at = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
  fprintf(stderr, "first-frame %lld %s\n", at, started ? started : "0");
  fflush(stderr);
  _exit(0);
  return result;
}
