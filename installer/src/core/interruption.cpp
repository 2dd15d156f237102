#include "installer/core/interruption.hpp"

#include <signal.h>

#include <atomic>

namespace pelmoric_installer::core {

namespace {

std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void on_signal(int signal) {
  int none = 0;
  if (recorded.compare_exchange_strong(none, signal)) return;
  // Asked twice: the signal does what it would have done without us.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

void watch_interruptions() {
  struct sigaction action {};
  action.sa_handler = &on_signal;
  ::sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for an answer at the terminal returns, and the flow stops.
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

int interruption() { return recorded.load(); }

}  // namespace pelmoric_installer::core
