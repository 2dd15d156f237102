#pragma once
// The window face: the application object the window host runs (the document, the window
// component and the controller), its host configuration, and `run`, the face's entry.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "installer/core/flow.hpp"
#include "installer/core/interruption.hpp"
#include "installer/gui/controller.hpp"
#include "installer/gui/window.hpp"
#include "platform/support/result.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/event.hpp"
#include "ulvo_host/host.hpp"
#include "ulvo_host/seam.hpp"

namespace pelmoric_installer::gui {

// The two faces compiled into the executable: Noto Sans Regular and Bold.
std::span<const std::uint8_t> noto_sans_regular();
std::span<const std::uint8_t> noto_sans_bold();

// "Installer", the two fonts, 560 × 400 with a minimum of 460 × 340; the rest as the host's
// defaults.
ulvo_host::HostConfig host_config();

class InstallerWindow final : public ulvo_host::HostApp {
 public:
  // The document with the mounted window, flushed once and themed (`theme` and `scheme` as the
  // kit numbers them); or the error text.
  static platform::Result<std::unique_ptr<InstallerWindow>, std::string> create(Controller controller,
                                                                                std::uint8_t theme,
                                                                                std::uint8_t scheme);

  // HostApp
  void on_waker_ready(ulvo_host::wake::HostWaker waker) override;
  bool on_wake(ulvo_host::HostRenderer& renderer, ulvo_host::HostServices& services) override;
  // One semantic event for the window, then a flush.
  void dispatch(const ulvo::document::event::SemanticEvent& event) override;
  const ulvo::document::Document& document() const override { return document_; }
  bool close_requested() const override { return controller_.close_requested; }
  bool on_close_requested() override;
  // Lets the workers open the libraries they load late (run() holds them until the window shows).
  void on_frame_presented() override;

  // The first flush the document refused, as its text; the window then closes and `run` fails
  // with it.
  const std::optional<std::string>& failure() const noexcept { return failure_; }
  // The window's close control was used while the install ran: the window stayed until the
  // install ended.
  bool closed_while_installing() const noexcept { return closed_while_installing_; }

  // Before the host runs: `descriptor` turns readable when the process is interrupted
  // (core::interruption_descriptor(); -1 for none). From the waker on, a thread watches it and
  // wakes the loop; the wake-up then ends the window as a close does: at once, or when the
  // install that runs has stopped.
  void watch_interruptions(int descriptor) noexcept { interruptions_ = descriptor; }
  // Stops that thread; the destructor does too.
  void stop_watching() noexcept { watch_.reset(); }
  // An interruption was seen by a wake-up, and ended the window or will.
  bool interrupted() const noexcept { return interrupted_; }

  ui::window::Window& window() noexcept { return window_; }
  Controller& controller() noexcept { return controller_; }
  ulvo::document::Document& document_for_change() noexcept { return document_; }

 private:
  InstallerWindow(Controller controller, ui::window::Window window);
  void flush();
  // Ends the loop at once, or when the install has ended if it runs.
  void end();

  ulvo::document::Document document_;
  ui::window::Window window_;
  Controller controller_;
  std::optional<std::string> failure_;
  bool close_after_install_ = false;
  bool closed_while_installing_ = false;
  int interruptions_ = -1;
  std::atomic<bool> signalled_{false};  // set by the watch's thread
  bool interrupted_ = false;
  // Last, so that its thread has ended before the fields it touches go.
  std::unique_ptr<core::InterruptionWatch> watch_;
};

// Runs the window face with `jobs` on the host that `host` runs (given the configuration and the
// application), then waits for an install still running. The error text of a window that could
// not be built, of the host, of a refused flush, "interrupted" when an interruption seen on
// `interruptions` (see InstallerWindow::watch_interruptions) ended the window, or the error of an
// install that failed after the window's close control was used while it ran.
using HostRun = std::function<platform::Result<void, ulvo_host::HostError>(ulvo_host::HostConfig, ulvo_host::HostApp&)>;
platform::Result<void, std::string> run_with(const core::Options& options, Jobs jobs, const HostRun& host,
                                             int interruptions = -1);

// The window face on the platform's window host, ended by the process's interruptions too.
platform::Result<void, std::string> run(core::Options options);

}  // namespace pelmoric_installer::gui
