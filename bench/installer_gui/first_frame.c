// Preloaded into `installer --gui` by bench/installer_gui/first_frame: at the first window
// surface the installer presents, prints the monotonic clock in nanoseconds and the time the
// process was started at (passed in PEL_EXEC_NS), then ends the process.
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
