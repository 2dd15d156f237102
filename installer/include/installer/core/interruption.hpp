#pragma once
// Interruptions of the installer process. Once they are watched, SIGINT, SIGTERM and SIGHUP no
// longer end the process: the first one is recorded, the running work notices it and stops at
// its next step (a transfer in progress stops within a moment, its partial file kept), every lock
// is released on the way out, and the entry point exits with 128 plus the signal's number. A
// second signal ends the process at once, as the signal would have. SIGPIPE is ignored, so a
// write to a closed pipe fails and is dropped instead of killing the install.
//
// Work that waits for something else (an event loop) learns of the interruption through
// `InterruptionWatch`, whose thread does what the signal handler may not.
#include <functional>
#include <thread>

namespace pelmoric_installer::core {

// Installs the handlers; called once by the entry point before anything else.
void watch_interruptions();

// The signal that interrupted the process; 0 when none did. Safe to call from any thread.
int interruption();

// A descriptor that turns readable at the first interruption and stays readable, for waiting on
// it beside other descriptors (never read from it); -1 while interruptions are not watched.
int interruption_descriptor();

// Calls `notify` once, on a thread of its own, as soon as `descriptor` is readable (at once when
// it already is); with a negative descriptor it never calls. The destructor stops the thread and
// waits for it, and so for a `notify` under way.
class InterruptionWatch {
 public:
  InterruptionWatch(int descriptor, std::function<void()> notify);
  ~InterruptionWatch();
  InterruptionWatch(const InterruptionWatch&) = delete;
  InterruptionWatch& operator=(const InterruptionWatch&) = delete;

 private:
  int stop_[2] = {-1, -1};  // the destructor writes to the second; the thread polls the first
  std::thread thread_;
};

}  // namespace pelmoric_installer::core
