#pragma once
// The window face's controller: it owns the message channel, starts the prepare and install
// workers, turns their messages into changes of the window's state, and carries the requests
// the window's buttons make.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "installer/core/flow.hpp"
#include "installer/core/install.hpp"
#include "installer/gui/msg.hpp"
#include "installer/gui/window.hpp"
#include "platform/support/result.hpp"
#include "ulvo_host/wake.hpp"

namespace pelmoric_installer::gui {

// The blocking work the workers do: the install flow's prepare and install.
struct Jobs {
  std::function<platform::Result<core::Offer, std::string>(const core::Options&)> prepare;
  std::function<platform::Result<core::Outcome, std::string>(core::Offer, bool, const core::EventSink&)> install;

  // The flow's own prepare and install, with the process's context.
  static Jobs flow();
};

// The first character of `name` in upper case (all characters of its upper-case form); empty for
// an empty name.
std::string mark_of(std::string_view name);

class Controller final : public ui::window::WindowHandlers {
 public:
  using Post = std::function<void(Msg)>;

  Controller(Sender sender, Receiver receiver, core::Options options, Jobs jobs = Jobs::flow());
  Controller(Controller&&) noexcept = default;
  Controller& operator=(Controller&&) = delete;
  // Waits for an install worker that is still running: the process never ends in the middle of
  // an install step.
  ~Controller() override;

  // One message into the window's state.
  void apply(ui::window::Window& window, Msg msg);
  // Keeps the waker and starts the prepare worker.
  void start(ulvo_host::wake::HostWaker waker);
  // Starts a detached worker running `job` with a posting function.
  void spawn(std::function<void(Post)> job);

  // WindowHandlers
  void on_install(ui::window::Window& window) override;
  void on_close() override { close_requested = true; }

  // Whether the install worker was started and its result has not arrived yet.
  bool installing() const noexcept { return install_started && !install_result; }
  // Waits until the install worker, if one was started, has ended.
  void join_install();

  Sender sender;
  Receiver receiver;
  core::Options options;
  std::optional<std::string> pending_title;
  std::unique_ptr<core::Offer> offer;
  std::optional<ulvo_host::wake::HostWaker> waker;
  std::uint64_t step_counter = 0;
  bool joining = false;
  bool close_requested = false;

  Jobs jobs;
  bool install_started = false;
  // The install's end as its Finished message said: the closing text or the error text.
  std::optional<platform::Result<std::string, std::string>> install_result;

 private:
  Post poster() const;
  std::thread install_worker_;
};

}  // namespace pelmoric_installer::gui
