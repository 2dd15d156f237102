// Built outside the unity batches: Xlib's macros (None, Bool, Status, ...) must not reach other
// files.
#include "x11_selection.hpp"

#if __has_include(<X11/Xlib.h>) && !defined(__APPLE__)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ulvo_host::x11 {

namespace {

using Clock = std::chrono::steady_clock;

struct Offer {
  std::optional<std::string> html;
  std::optional<std::string> text;
  std::promise<bool> done;
};

struct Read {
  std::string target;
  Clock::time_point deadline;
  std::promise<std::optional<std::string>> done;
  Atom atom = 0;
  bool listed = false;  // the owner's TARGETS named the target: its data was asked for
};

}  // namespace

// Once open() has started the server thread, that thread alone uses the display until the
// destructor has joined it, so Xlib needs no locking. Callers only queue work under the mutex,
// poke the pipe and wait on a future.
struct Selection::State {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, targets = 0, utf8 = 0, html = 0, property = 0, incr = 0;
  std::size_t max_bytes = 0;  // what one request can carry
  int wake[2] = {-1, -1};
  std::thread server;

  std::mutex mutex;  // guards the three below
  std::deque<Offer> offers;
  std::deque<Read> reads;
  bool stop = false;

  // The server thread's own.
  std::optional<Offer> held;  // what the host offers while it owns the selection
  std::optional<Read> waiting;

  // One byte ends the server thread's poll. A write that fails on a full pipe does no harm: the
  // bytes already there wake it just as well.
  void poke() const {
    const char c = 0;
    (void)!::write(wake[1], &c, 1);
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.display = request.display;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.time = request.time;
    // Stays None unless data is stored below, which tells the requestor that it was refused.
    notify.property = None;
    // Clients from before ICCCM name no property: the target stands in for it.
    const Atom into = request.property != None ? request.property : request.target;
    // One XChangeProperty is enough, as take() turned away anything larger than a single request.
    const auto put = [&](Atom type, const std::string& data) {
      XChangeProperty(display, request.requestor, into, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
      notify.property = into;
    };
    if (held && request.selection == clipboard && request.owner == window) {
      if (request.target == targets) {
        std::vector<Atom> list{targets};
        if (held->html) list.push_back(html);
        if (held->text) list.push_back(utf8);
        XChangeProperty(display, request.requestor, into, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        notify.property = into;
      } else if (request.target == html && held->html) {
        put(html, *held->html);
      } else if (request.target == utf8 && held->text) {
        put(utf8, *held->text);
      }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
    XFlush(display);
  }

  void take(Offer offer) {
    const std::size_t size = std::max(offer.html ? offer.html->size() : 0, offer.text ? offer.text->size() : 0);
    // Checked before ownership is touched, so an oversized offer leaves the previous one in place.
    if (size > max_bytes) {
      offer.done.set_value(false);
      return;
    }
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    // XSetSelectionOwner reports no result; asking for the owner shows whether it worked.
    const bool owned = XGetSelectionOwner(display, clipboard) == window;
    held.reset();
    if (owned) {
      // The promise is moved out first: held gets a fresh one that nobody waits on, and is in
      // place before the caller hears true.
      std::promise<bool> done = std::move(offer.done);
      held.emplace(Offer{std::move(offer.html), std::move(offer.text), {}});
      done.set_value(true);
    } else {
      offer.done.set_value(false);
    }
  }

  void ask(Read read) {
    if (held) {
      // Our own offer: no round trip through the server.
      std::optional<std::string> out;
      if (read.target == "text/html") out = held->html;
      if (read.target == "UTF8_STRING" && held->text) out = held->text;
      read.done.set_value(std::move(out));
      return;
    }
    // First the owner's list of targets: some owners answer any target with what they hold.
    read.atom = XInternAtom(display, read.target.c_str(), False);
    convert(targets);
    waiting.emplace(std::move(read));
  }

  void convert(Atom target) {
    // Clears what an earlier conversion may have left, so that it cannot pass for this one's
    // answer.
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
  }

  void finish(std::optional<std::string> out) {
    waiting->done.set_value(std::move(out));
    waiting.reset();
  }

  // Handles both answers of a read. The first is the owner's TARGETS list, and the data is asked
  // for only if the list names the wanted atom; the second is the data itself. For text/html, a
  // list of just TARGETS and UTF8_STRING ends the read with nothing, without a second request.
  void fetched(const XSelectionEvent& event) {
    if (!waiting || event.requestor != window) return;
    if (event.property == None) return finish(std::nullopt);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 4-byte units: with max_bytes at 261116 it is 65280, or 261120 bytes.
    // Anything longer leaves after above zero and is not taken as data.
    if (XGetWindowProperty(display, window, event.property, 0, static_cast<long>(max_bytes / 4 + 1), True,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
        data == nullptr)
      return finish(std::nullopt);
    std::optional<std::string> out;
    bool listed = false;
    if (!waiting->listed) {
      if (type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);  // 32-bit items arrive as longs
        for (unsigned long i = 0; i < count; ++i) listed = listed || atoms[i] == waiting->atom;
      }
    } else if (type != incr && format == 8 && after == 0) {
      // Large transfers in pieces (INCR) are not taken: their data is left unread.
      out = std::string(reinterpret_cast<const char*>(data), count);
    }
    XFree(data);
    if (listed) {
      waiting->listed = true;
      convert(waiting->atom);
      return;
    }
    finish(std::move(out));
  }

  // Each pass waits for X, the pipe or the deadline, then takes queued offers, then reads, then X
  // events. Offers go first, so a read sees an offer that was queued before it.
  void run() {
    for (;;) {
      int timeout = -1;
      if (waiting) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waiting->deadline - Clock::now());
        timeout = static_cast<int>(std::max<long long>(left.count(), 0));
      }
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
      // Events that Xlib has already read from the socket no longer make it readable, and poll
      // could sleep on them; XPending looks at Xlib's queue first.
      if (XPending(display) == 0) (void)poll(fds, 2, timeout);
      char drain[64];
      // Emptied before the queues are looked at: work queued later brings a byte of its own, which
      // ends the next poll.
      while (::read(wake[0], drain, sizeof drain) > 0) {
      }
      {
        std::unique_lock lock(mutex);
        if (stop) break;
        while (!offers.empty()) {
          Offer offer = std::move(offers.front());
          offers.pop_front();
          lock.unlock();
          take(std::move(offer));
          lock.lock();
        }
        // A read answered from held leaves waiting empty and the loop goes on. One that asks
        // another owner stops it, because the window property and waiting serve one conversion at
        // a time.
        while (!waiting && !reads.empty()) {
          Read next = std::move(reads.front());
          reads.pop_front();
          lock.unlock();
          ask(std::move(next));
          lock.lock();
        }
      }
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
        else if (event.type == SelectionClear && event.xselectionclear.selection == clipboard) held.reset();
        else if (event.type == SelectionNotify) fetched(event.xselection);
      }
      if (waiting && Clock::now() >= waiting->deadline) finish(std::nullopt);
    }
    // A promise destroyed without a value would make its caller's get() throw, so those left over
    // are answered here.
    if (waiting) waiting->done.set_value(std::nullopt);
    std::lock_guard lock(mutex);
    for (Offer& o : offers) o.done.set_value(false);
    for (Read& r : reads) r.done.set_value(std::nullopt);
  }
};

std::unique_ptr<Selection> Selection::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  auto s = std::make_unique<State>();
  s->display = display;
  if (pipe2(s->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    XCloseDisplay(display);
    return nullptr;
  }
  s->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  s->clipboard = XInternAtom(display, "CLIPBOARD", False);
  s->targets = XInternAtom(display, "TARGETS", False);
  s->utf8 = XInternAtom(display, "UTF8_STRING", False);
  s->html = XInternAtom(display, "text/html", False);
  s->property = XInternAtom(display, "ULVO_SELECTION", False);
  s->incr = XInternAtom(display, "INCR", False);
  // Both calls count in 4-byte units, and the extended one gives 0 where the server lacks it. A
  // limit of 65535 units makes max_bytes 65535 * 4 - 1024 = 261116.
  const long request = std::max(XExtendedMaxRequestSize(display), XMaxRequestSize(display));
  s->max_bytes = static_cast<std::size_t>(request) * 4 - 1024;  // room for the request's own fields
  XFlush(display);
  State* raw = s.get();
  s->server = std::thread([raw] { raw->run(); });
  return std::unique_ptr<Selection>(new Selection(std::move(s)));
}

Selection::Selection(std::unique_ptr<State> state) : s_(std::move(state)) {}

// The thread must be joined before the display and the pipe are closed, since it uses both.
// Closing the connection also ends the host's ownership, so what it offered can no longer be
// pasted from here.
Selection::~Selection() {
  {
    std::lock_guard lock(s_->mutex);
    s_->stop = true;
  }
  s_->poke();
  s_->server.join();
  XDestroyWindow(s_->display, s_->window);
  XCloseDisplay(s_->display);
  close(s_->wake[0]);
  close(s_->wake[1]);
}

bool Selection::offer(std::optional<std::string> html, std::optional<std::string> text) {
  std::future<bool> done;
  {
    std::lock_guard lock(s_->mutex);
    s_->offers.push_back(Offer{std::move(html), std::move(text), {}});
    // Taken under the lock: once that is released, the server thread may move the entry out of the
    // queue.
    done = s_->offers.back().done.get_future();
  }
  s_->poke();
  return done.get();
}

std::optional<std::string> Selection::read(std::string_view target, int timeout_ms) {
  std::future<std::optional<std::string>> done;
  {
    std::lock_guard lock(s_->mutex);
    s_->reads.push_back(Read{std::string(target), Clock::now() + std::chrono::milliseconds(timeout_ms), {}});
    done = s_->reads.back().done.get_future();
  }
  s_->poke();
  return done.get();
}

}  // namespace ulvo_host::x11

#else

namespace ulvo_host::x11 {

// Without Xlib's headers open() gives no selection, and the rest only completes the class. State
// is empty but defined, because unique_ptr cannot destroy an incomplete type.
struct Selection::State {};
std::unique_ptr<Selection> Selection::open() { return nullptr; }
Selection::Selection(std::unique_ptr<State> state) : s_(std::move(state)) {}
Selection::~Selection() = default;
bool Selection::offer(std::optional<std::string>, std::optional<std::string>) { return false; }
std::optional<std::string> Selection::read(std::string_view, int) { return std::nullopt; }

}  // namespace ulvo_host::x11

#endif
