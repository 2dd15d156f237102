/*
 * Loads shared libraries at run time and lets one thread keep the others from loading meanwhile.
 * After hold, an open on another thread waits for release, but three seconds at most, and then
 * goes ahead; the holding thread itself does not wait. The mutex guards the holder's id, which is
 * empty when nobody holds.
 */
#include "platform/support/late_library.hpp"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace platform::late_library {

namespace {

struct Holding {
  std::mutex mutex;
  std::condition_variable released;
  std::optional<std::thread::id> holder;
};

Holding& holding() {
  static Holding h;
  return h;
}

// The longest an opening waits for a holder that does not release (a window that never shows).
constexpr std::chrono::seconds kLongestHold{3};

void wait_while_held() {
  Holding& h = holding();
  std::unique_lock lock(h.mutex);
  (void)h.released.wait_for(lock, kLongestHold,
                            [&h] { return !h.holder || *h.holder == std::this_thread::get_id(); });
}

}  // namespace

Result<void*, std::string> open(const char* soname) {
  wait_while_held();
  // RTLD_NOW resolves the library's functions here, so one that is missing fails the load instead
  // of a later call.
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    return unexpected(fmt::format("cannot load the library {} ({})", soname, why ? why : "unknown reason"));
  }
  return library;
}

void* symbol(void* library, const char* name) { return ::dlsym(library, name); }

void hold() {
  Holding& h = holding();
  std::lock_guard lock(h.mutex);
  // A second hold replaces the first holder; holds are not counted.
  h.holder = std::this_thread::get_id();
}

void release() {
  Holding& h = holding();
  {
    std::lock_guard lock(h.mutex);
    if (!h.holder) return;
    h.holder.reset();
  }
  h.released.notify_all();
}

}  // namespace platform::late_library
