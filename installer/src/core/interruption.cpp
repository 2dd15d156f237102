#include "installer/core/interruption.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace pelmoric_installer::core {

namespace {

std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
// The pipe whose byte says "interrupted": written once by the handler, never read.
std::atomic<int> latch_read{-1};
std::atomic<int> latch_write{-1};

void on_signal(int signal) {
  int none = 0;
  if (recorded.compare_exchange_strong(none, signal)) {
    const int saved = errno;
    if (const int fd = latch_write.load(); fd >= 0) (void)!::write(fd, "!", 1);
    errno = saved;
    return;
  }
  // Asked twice: the signal does what it would have done without us.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

[[noreturn]] void cannot_watch(const char* what, int error) {
  std::fprintf(stderr, "cannot watch for interruptions: %s: %s\n", what, std::strerror(error));
  std::abort();
}

}  // namespace

void watch_interruptions() {
  if (latch_read.load() < 0) {
    int fds[2];
    // Non-blocking, so that the handler never waits on it.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) cannot_watch("pipe", errno);
    latch_read.store(fds[0]);
    latch_write.store(fds[1]);
  }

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

int interruption_descriptor() { return latch_read.load(); }

InterruptionWatch::InterruptionWatch(int descriptor, std::function<void()> notify) {
  if (descriptor < 0) return;
  if (::pipe2(stop_, O_CLOEXEC) != 0) cannot_watch("pipe", errno);
  try {
    thread_ = std::thread([descriptor, stop = stop_[0], notify = std::move(notify)] {
      pollfd fds[2] = {{descriptor, POLLIN, 0}, {stop, POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, -1) < 0) {
          // A signal may come to this thread too; its handler has done its part by then.
          if (errno == EINTR) continue;
          cannot_watch("poll", errno);
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) != 0) {
          notify();
          return;
        }
        // Closed or invalid: it can never turn readable.
        if (fds[0].revents != 0) fds[0].fd = -1;
      }
    });
  } catch (const std::system_error& e) {
    cannot_watch("thread", e.code().value());
  }
}

InterruptionWatch::~InterruptionWatch() {
  if (!thread_.joinable()) return;
  (void)!::write(stop_[1], "!", 1);
  thread_.join();
  ::close(stop_[0]);
  ::close(stop_[1]);
}

}  // namespace pelmoric_installer::core
