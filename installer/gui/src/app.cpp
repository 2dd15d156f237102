/*
 * Runs the installer window from building its tree to turning the finished run into success or an
 * error text. run_with makes the channel and the controller, create commits the first patch before
 * the host gets the window, and the host's callbacks then drive it. Worker messages reach the
 * window's state only in on_wake, or in run_with after the host has returned, so that state needs
 * no lock; the watch's thread passes its news through the atomic signalled_. A close during an
 * install is held back until the install's result has arrived.
 */
#include "installer/gui/app.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>
#include <vector>

#include "platform/support/late_library.hpp"
#include "ulvo/document/op.hpp"
#include "ulvo_kit/kit.hpp"

namespace pelmoric_installer::gui {

ulvo_host::HostConfig host_config() {
  ulvo_host::HostConfig config;
  config.title = "Installer";
  config.fonts.clear();
  config.static_fonts = {noto_sans_regular(), noto_sans_bold()};
  config.size = {560, 400};
  config.min_size = {460, 340};
  return config;
}

InstallerWindow::InstallerWindow(Controller controller, ui::window::Window window)
    : window_(std::move(window)), controller_(std::move(controller)) {}

// The mounted tree is flushed before the theme is applied, because the theme ops need the view's
// root and the document's current revision. A failure at any stage comes back as text and destroys
// the half-built window.
platform::Result<std::unique_ptr<InstallerWindow>, std::string> InstallerWindow::create(Controller controller,
                                                                                        std::uint8_t theme,
                                                                                        std::uint8_t scheme) {
  ui::window::Window window(ulvo_reactor::Ids::starting_at(1));
  window.mount(std::nullopt, std::nullopt);
  std::unique_ptr<InstallerWindow> app(new InstallerWindow(std::move(controller), std::move(window)));
  auto flushed = app->window_.flush_with_adoptions(app->document_);
  if (!flushed) return platform::unexpected(flushed.error().display());
  if (!app->window_.view()) return platform::unexpected(std::string("the page has no root"));
  const auto ops = ulvo_kit::apply_theme(app->document_, app->window_.view()->root, theme, scheme);
  if (!ops.empty()) {
    auto applied = app->document_.apply(app->document_.revision(), ops);
    if (!applied) return platform::unexpected(applied.error().debug());
  }
  return app;
}

void InstallerWindow::on_waker_ready(ulvo_host::wake::HostWaker waker) {
  // The signal handler cannot wake the loop itself: the watch's thread does it for the handler.
  if (interruptions_ >= 0 && !watch_) {
    // The callback holds a plain pointer to this window, so the watch must not outlive it. The
    // flag is stored before the wake, so the on_wake that follows finds it set. The waker is
    // copied here because the original moves into the controller below.
    watch_ = std::make_unique<core::InterruptionWatch>(interruptions_, [this, waker] {
      signalled_.store(true, std::memory_order_release);
      (void)waker.wake();
    });
  }
  controller_.start(std::move(waker));
}

void InstallerWindow::flush() {
  auto flushed = window_.flush_with_adoptions(document_);
  if (flushed || failure_) return;
  // The document refused the window's change: the window cannot show anything more, so it
  // closes and the face fails with the reason instead of offering the same batch again.
  failure_ = flushed.error().display();
  end();
}

// While an install runs the close is only remembered, and on_wake asks for it once installing()
// turns false.
void InstallerWindow::end() {
  if (controller_.installing()) {
    close_after_install_ = true;
  } else {
    controller_.close_requested = true;
  }
}

// Messages are drained first, so one patch shows them all and the close checks see the newest
// result. With a close waiting, a Finished message fills install_result, installing() turns false,
// and this same wake requests the close.
bool InstallerWindow::on_wake(ulvo_host::HostRenderer&, ulvo_host::HostServices& services) {
  while (auto msg = controller_.receiver.try_recv()) controller_.apply(window_, std::move(*msg));
  if (!interrupted_ && signalled_.load(std::memory_order_acquire)) {
    interrupted_ = true;
    end();
  }
  // A refused patch makes flush call end(), so this has to come before the close checks below.
  if (!failure_) flush();
  if (auto title = std::exchange(controller_.pending_title, std::nullopt)) services.set_title(std::move(*title));
  if (close_after_install_ && !controller_.installing()) controller_.close_requested = true;
  if (controller_.close_requested) services.close_requested = true;
  return false;
}

void InstallerWindow::dispatch(const ulvo::document::event::SemanticEvent& event) {
  (void)window_.dispatch(controller_, event);
  if (!failure_) flush();
}

void InstallerWindow::on_frame_presented() { platform::late_library::release(); }

bool InstallerWindow::on_close_requested() {
  if (!controller_.installing()) return true;
  // Closing now would end the process in the middle of a step (a profile edit, a login): the
  // window stays until the install has ended.
  closed_while_installing_ = true;
  close_after_install_ = true;
  return false;
}

platform::Result<void, std::string> run_with(const core::Options& options, Jobs jobs, const HostRun& host,
                                             int interruptions) {
  auto [sender, receiver] = channel();
  Controller controller(std::move(sender), std::move(receiver), options, std::move(jobs));
  auto app = InstallerWindow::create(std::move(controller), 0, 0);
  if (!app) return platform::unexpected(std::move(app.error()));
  (*app)->watch_interruptions(interruptions);
  auto ran = host(host_config(), **app);
  InstallerWindow& window = **app;
  window.stop_watching();
  Controller& c = window.controller();
  // The join comes before the drain: once the worker has ended, its Finished message is already in
  // the channel. The worker cannot block on a full channel meanwhile, since the channel is
  // unbounded.
  c.join_install();
  if (c.install_started && !c.install_result) {
    // The loop ended while the install ran: its last messages are still in the channel.
    while (auto msg = c.receiver.try_recv()) c.apply(window.window(), std::move(*msg));
  }
  if (!ran) return platform::unexpected(ran.error().display());
  if (window.failure()) return platform::unexpected(*window.failure());
  if (window.interrupted()) return platform::unexpected(std::string("interrupted"));
  // A failed install is an error of the run only when the window was closed during it; otherwise
  // the window has shown the failure itself and the run counts as successful.
  if (window.closed_while_installing() && c.install_result && !*c.install_result)
    return platform::unexpected(c.install_result->error());
  return {};
}

}  // namespace pelmoric_installer::gui
