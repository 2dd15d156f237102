/*
 * Plays a scripted native event loop without a display, with a window and surface that record what
 * the host does. FakeEventLoop::run() takes user events, redraw requests and script steps one at a
 * time and calls the Handler for them. The loop, its windows, surfaces and proxies hold one Shared
 * object with the queue, the redraw flag, the log and the errors to inject. Its mutex guards the
 * queue, the flag and the log, since a proxy may send from another thread.
 */
#include "ulvo_host/fake_native.hpp"

namespace ulvo_host::native::fake {

using platform::unexpected;

void FakeWindow::request_redraw() {
  std::lock_guard lock(shared_->mutex);
  shared_->redraw = true;
}

void FakeWindow::note(std::string what) {
  std::lock_guard lock(shared_->mutex);
  shared_->log.push_back(std::move(what));
}

// Rows are width times 4 bytes plus the padding: 3 × 2 pixels with a padding of 4 take (12 + 4) *
// 2 = 32 bytes. Each resize refills the memory, so bytes a frame does not write, padding included,
// still read 0xAB when presented.
platform::Result<void, std::string> FakeSurface::resize(std::uint32_t w, std::uint32_t h) {
  width_ = w;
  height_ = h;
  memory_.assign((static_cast<std::size_t>(w) * 4 + shared_->row_padding) * h, 0xAB);
  return {};
}

// The buffer points into memory_, so a later resize() makes it stale.
platform::Result<SurfaceBuffer, std::string> FakeSurface::buffer() {
  if (shared_->surface_error) return unexpected(*shared_->surface_error);
  return SurfaceBuffer{memory_.data(), width_, height_, static_cast<std::size_t>(width_) * 4 + shared_->row_padding,
                       shared_->format};
}

platform::Result<void, std::string> FakeSurface::present() {
  if (shared_->present_error) return unexpected(*shared_->present_error);
  std::lock_guard lock(shared_->mutex);
  shared_->presented = memory_;
  shared_->log.push_back("present");
  return {};
}

namespace {

class FakeProxy final : public Proxy {
 public:
  explicit FakeProxy(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  bool send(HostEvent event) override {
    std::lock_guard lock(shared_->mutex);
    // Once run() has set gone, a send reports failure and queues nothing.
    if (shared_->gone) return false;
    shared_->user_events.push_back(event);
    return true;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace

FakeEventLoop::FakeEventLoop(std::vector<Step> script)
    : script_(script.begin(), script.end()), shared_(std::make_shared<Shared>()) {}

std::shared_ptr<Proxy> FakeEventLoop::proxy() { return std::make_shared<FakeProxy>(shared_); }

platform::Result<std::shared_ptr<Window>, std::string> FakeEventLoop::create_window(const WindowAttributes& attributes) {
  if (shared_->window_error) return unexpected(*shared_->window_error);
  window_ = std::make_shared<FakeWindow>(shared_);
  window_->attributes = attributes;
  window_->title = attributes.title;
  window_->visible = attributes.visible;
  window_->note("create");
  return std::shared_ptr<Window>(window_);
}

platform::Result<std::unique_ptr<Surface>, std::string> FakeEventLoop::create_surface(Window&) {
  {
    // The attempt is logged before the injected error is looked at, so a failed creation shows in
    // the log as well.
    std::lock_guard lock(shared_->mutex);
    shared_->log.push_back("surface");
  }
  if (shared_->create_surface_error) return unexpected(*shared_->create_surface_error);
  return std::unique_ptr<Surface>(std::make_unique<FakeSurface>(shared_));
}

void FakeEventLoop::play(Handler& handler, Single& step) {
  if (auto* e = std::get_if<WindowEvent>(&step)) {
    if (window_) handler.window_event(window_->id(), *e);
  } else if (auto* a = std::get_if<Advance>(&step)) {
    clock_ += a->ms;
  } else if (auto* p = std::get_if<Post>(&step)) {
    std::lock_guard lock(shared_->mutex);
    shared_->user_events.push_back(p->event);
  } else if (auto* probe = std::get_if<Probe>(&step)) {
    // The hit test runs before the lock is taken because it calls host code, which may use
    // FakeWindow methods that take the same mutex.
    const bool yes = window_ && window_->hit_test && window_->hit_test(probe->x, probe->y);
    std::lock_guard lock(shared_->mutex);
    shared_->log.push_back(yes ? "hit yes" : "hit no");
  } else if (auto* call = std::get_if<Call>(&step)) {
    call->run();
  } else if (std::holds_alternative<Suspend>(step)) {
    handler.suspended();
  } else {
    handler.resumed();
  }
}

// One thing is delivered per round: a user event first, then a redraw, then the next script step.
// Each round that does not exit ends in about_to_wait() and a record of the control flow. The run
// ends when nothing is left or the handler asks to exit.
platform::Result<void, std::string> FakeEventLoop::run(Handler& handler) {
  handler.resumed();
  while (!exiting_) {
    bool delivered = false;
    std::optional<HostEvent> user;
    bool redraw = false;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->user_events.empty()) {
        user = shared_->user_events.front();
        shared_->user_events.pop_front();
      } else if (shared_->redraw) {
        // Taking the flag clears it, so several requests made before this point give one
        // RedrawRequested.
        redraw = std::exchange(shared_->redraw, false);
      }
    }
    if (user) {
      handler.user_event(*user);
      delivered = true;
    } else if (redraw && window_) {
      handler.window_event(window_->id(), event::RedrawRequested{});
      delivered = true;
    } else if (!script_.empty()) {
      Step step = std::move(script_.front());
      script_.pop_front();
      delivered = true;
      if (auto* batch = std::get_if<Batch>(&step)) {
        // The steps of a batch share one about_to_wait(), as events do that arrive together.
        for (auto& single : batch->steps) play(handler, single);
      } else {
        Single single = std::visit(
            [](auto& v) -> Single {
              if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Batch>) {
                // Batches were handled above; this branch exists because the visitor must compile
                // for each alternative.
                return Advance{};
              } else {
                return std::move(v);
              }
            },
            step);
        play(handler, single);
      }
    }
    if (!delivered) break;
    if (exiting_) break;
    handler.about_to_wait();
    shared_->flows.push_back(flow_);
  }
  handler.loop_exiting();
  std::lock_guard lock(shared_->mutex);
  // Set after loop_exiting(), so sends made during that call are still accepted.
  shared_->gone = true;
  return {};
}

}  // namespace ulvo_host::native::fake
