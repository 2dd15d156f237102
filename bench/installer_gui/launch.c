// Used by bench/installer_gui/first_frame: notes the monotonic clock in PEL_EXEC_NS, then puts the
// program named by its arguments in its place, so that the time measured starts at the exec.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: launch PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char at[32];
  snprintf(at, sizeof at, "%lld", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  setenv("PEL_EXEC_NS", at, 1);
  execv(argv[1], argv + 1);
  perror("launch");
  return 127;
}
