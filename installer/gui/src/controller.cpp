/*
 * Turns the workers' results into what the window shows, and the Install button into a running
 * install. start launches prepare, whose message leads apply to store an offer; on_install takes
 * that offer and launches the install, whose events and final result come back through apply.
 * Workers get copies or moved values and talk back only by posting, so the controller's fields and
 * the window's state stay with the thread that calls apply. Each changed state field is marked,
 * since the window's update looks at marked fields.
 */
#include "installer/gui/controller.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "installer/core/label.hpp"
#include "installer/core/prepare.hpp"
#include "ulvo/style/text_transform.hpp"

namespace pelmoric_installer::gui {

using ui::types::Step;
using ui::types::StepListExt;
using ui::window::Window;
namespace field = ui::window;

namespace {

// Ends the process when no thread can be started, so the callers of start_thread have no failure
// to handle.
[[noreturn]] void spawn_failed() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

template <class F>
std::thread start_thread(F&& body) {
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error&) {
    spawn_failed();
  }
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

// The length of the UTF-8 character at the start of `text` (1 for a byte that starts none).
std::size_t first_char_length(std::string_view text) {
  // The text must not be empty, since its first byte is read unchecked.
  const auto lead = static_cast<unsigned char>(text.front());
  // The lead byte's high bits give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4 is 0xE, so
  // 3. A stray continuation byte such as 0x80 matches no pattern and counts as 1.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  // A character cut short by the end of the text falls back to one byte, which keeps the result
  // within the text.
  if (length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

Jobs Jobs::flow() {
  return Jobs{
      [](const core::Options& options) { return core::prepare(options); },
      [](core::Offer offer, bool modify_path, const core::EventSink& sink) {
        return core::install(std::move(offer), modify_path, sink);
      },
  };
}

std::string mark_of(std::string_view name) {
  if (name.empty()) return {};
  const std::string_view first = name.substr(0, first_char_length(name));
  return ulvo::style::visual::apply(ulvo::style::visual::TextTransform::Uppercase, first, std::nullopt).text;
}

Controller::Controller(Sender sender, Receiver receiver, core::Options options, Jobs jobs)
    : sender(std::move(sender)), receiver(std::move(receiver)), options(std::move(options)), jobs(std::move(jobs)) {}

// A moved-from controller holds no thread, so its destructor waits for nothing. For a running
// worker the join is required, as destroying a joinable std::thread terminates the process.
Controller::~Controller() { join_install(); }

void Controller::join_install() {
  if (install_worker_.joinable()) install_worker_.join();
}

// The function owns copies of the sender and of the waker as they are now, so a detached worker
// can go on using it after the controller is gone. The wake follows the send, so the woken thread
// finds the message, and a dropped message wakes nobody.
Controller::Post Controller::poster() const {
  return [sender = sender, waker = waker](Msg msg) {
    if (sender.send(std::move(msg)) && waker) (void)waker->wake();
  };
}

void Controller::spawn(std::function<void(Post)> job) {
  start_thread([job = std::move(job), post = poster()]() mutable { job(std::move(post)); }).detach();
}

void Controller::start(ulvo_host::wake::HostWaker new_waker) {
  // The waker is stored before spawn, because poster copies it; the other way round the prepare
  // result would arrive without a wake.
  waker = std::move(new_waker);
  spawn([options = options, prepare = jobs.prepare](const Post& post) {
    auto prepared = prepare(options);
    if (prepared) {
      post(Msg{Msg::Prepared{std::make_unique<core::Offer>(std::move(*prepared))}});
    } else {
      post(Msg{Msg::Prepared{platform::unexpected(std::move(prepared.error()))}});
    }
  });
}

void Controller::on_install(Window& window) {
  // Taking the offer out makes a second press, or one before an offer has arrived, do nothing.
  std::unique_ptr<core::Offer> taken = std::move(offer);
  if (!taken) return;
  auto& state = window.state();
  state.phase = "running";
  window.mark(field::PHASE);
  joining = taken->invitation.has_value();
  state.heading = joining ? fmt::format("Joining {}\u2026", core::invitation_host(*taken->invitation))
                          : fmt::format("Installing {}\u2026", taken->title);
  window.mark(field::HEADING);
  // path_checked starts out true, so it counts only when the checkbox was offered.
  const bool modify_path = state.path_offered && state.path_checked;
  install_started = true;
  // Kept rather than detached: a close while it runs waits for it (see the destructor).
  install_worker_ = start_thread([install = jobs.install, post = poster(), taken = std::move(taken),
                                  modify_path]() mutable {
    // The title and the invitation are copied because the offer is moved into install, while
    // ready_text needs both afterwards.
    const std::string title = taken->title;
    const std::optional<core::Invitation> invitation = taken->invitation;
    // The sink posts from the worker through the same sender as the final result, so the events it
    // reports during the install are queued ahead of Finished.
    auto outcome = install(std::move(*taken), modify_path,
                           [&post](core::Event event) { post(Msg{Msg::Progress{std::move(event)}}); });
    taken.reset();
    if (outcome) {
      post(Msg{Msg::Finished{core::ready_text(title, invitation, *outcome)}});
    } else {
      post(Msg{Msg::Finished{platform::unexpected(std::move(outcome.error()))}});
    }
  });
}

void Controller::apply(Window& window, Msg msg) {
  auto& state = window.state();
  // Replaces the rows through a diff: with three rows of which only the last became done, the
  // first two are the common prefix and one row is updated in place.
  auto write_steps = [&](const std::vector<Step>& steps) {
    window.mark(field::STEPS);
    (void)StepListExt::update_from(state.steps.edit(), steps);
  };

  if (auto* prepared = std::get_if<Msg::Prepared>(&msg.value)) {
    if (!prepared->result) {
      state.phase = "failed";
      window.mark(field::PHASE);
      state.heading = "This cannot be installed";
      window.mark(field::HEADING);
      state.error = std::move(prepared->result.error());
      window.mark(field::ERROR);
      return;
    }
    std::unique_ptr<core::Offer> o = std::move(*prepared->result);
    state.mark = mark_of(o->title);
    window.mark(field::MARK);
    if (o->description) {
      state.subtitle = *o->description;
      window.mark(field::SUBTITLE);
    }
    pending_title = fmt::format("Install {}", o->title);
    // An invitation overrides the title and any description set just above.
    if (o->invitation) {
      pending_title = o->title;
      state.action = "Join";
      window.mark(field::ACTION);
      state.subtitle = fmt::format(
          "This computer gets a login of its own to the {} package hub, which can be revoked without affecting "
          "your other computers.",
          core::invitation_host(*o->invitation));
      window.mark(field::SUBTITLE);
    }
    state.title = *pending_title;
    window.mark(field::TITLE);
    // This path returns without storing the offer, so on_install has nothing to take. With an
    // invitation the flow goes on even when the program is current, because the join is still to
    // be done.
    if (o->current && !o->invitation) {
      state.phase = "done";
      window.mark(field::PHASE);
      state.heading = fmt::format("{} {} is installed", o->title, o->version);
      window.mark(field::HEADING);
      state.outcome = "It is current: there is nothing newer to install.";
      window.mark(field::OUTCOME);
      return;
    }
    state.phase = "offer";
    window.mark(field::PHASE);
    state.heading = o->question();
    window.mark(field::HEADING);
    std::string plan;
    // The later parts bring their own leading space. For downloads "a" and "b" and manager version
    // 2, the plan reads "Downloads a, b. Pelmoric 2 is installed first, so ..." and ends with the
    // title.
    if (!o->current) {
      plan = o->invitation ? fmt::format("Installs Pelmoric {} first.", o->version)
                           : fmt::format("Downloads {}.", joined(o->downloads));
    }
    if (o->invitation && o->invitation->expires_at) {
      plan += fmt::format(" The invitation works once, until {}.", core::expiry_date(*o->invitation->expires_at));
    }
    if (o->manager_version) {
      plan += fmt::format(" Pelmoric {} is installed first, so {} stays up to date.", *o->manager_version, o->title);
    }
    state.plan = std::move(plan);
    window.mark(field::PLAN);
    if (const auto* edit = std::get_if<core::PathPlan::Edit>(&o->path.form)) {
      state.path_offered = true;
      window.mark(field::PATH_OFFERED);
      state.path_label =
          fmt::format("Add {} to PATH in {}, to run it from a terminal", edit->shown_dir, edit->shown_profile);
      window.mark(field::PATH_LABEL);
    }
    // Stored last, because the lines above still read it; from here on on_install can take it.
    offer = std::move(o);
    return;
  }

  if (auto* progress = std::get_if<Msg::Progress>(&msg.value)) {
    const auto items = state.steps.items();
    std::vector<Step> steps(items.begin(), items.end());
    if (auto* started = std::get_if<core::Event::Started>(&progress->event.value)) {
      // Keys count up from 1 and are not reused, so a row keeps its identity while others come and
      // go.
      ++step_counter;
      steps.push_back(Step{static_cast<std::int64_t>(step_counter), std::move(started->text), false});
      write_steps(steps);
    } else if (std::holds_alternative<core::Event::Finished>(progress->event.value)) {
      // The event is not matched to a key: it closes the newest row.
      if (!steps.empty()) steps.back().done = true;
      write_steps(steps);
    } else if (auto* note = std::get_if<core::Event::Note>(&progress->event.value)) {
      state.note = state.note.empty() ? std::move(note->text) : fmt::format("{} {}", state.note, note->text);
      window.mark(field::NOTE);
    }
    return;
  }

  auto& finished = std::get<Msg::Finished>(msg.value);
  // Copied, not moved, because the texts are still needed below. Setting it makes installing()
  // false, which releases a waiting close.
  install_result = finished.result;
  if (finished.result) {
    state.phase = "done";
    window.mark(field::PHASE);
    state.heading = joining ? "Joined" : "Installed";
    window.mark(field::HEADING);
    state.outcome = std::move(*finished.result);
    window.mark(field::OUTCOME);
    return;
  }
  state.phase = "failed";
  window.mark(field::PHASE);
  state.heading = "The installation stopped";
  window.mark(field::HEADING);
  // No row may go on saying "Working" once the install has ended: the step that stopped goes,
  // the error says what stopped it, and the rows marked done stay.
  std::vector<Step> kept;
  bool any_done = false;
  for (const Step& step : state.steps.items()) {
    if (!step.done) continue;
    kept.push_back(step);
    any_done = true;
  }
  // When every row was done, nothing was dropped and the list stays unmarked.
  if (kept.size() != state.steps.items().size()) write_steps(kept);
  state.error = any_done ? fmt::format("{}. The steps marked done stay installed.", finished.result.error())
                         : std::move(finished.result.error());
  window.mark(field::ERROR);
}

}  // namespace pelmoric_installer::gui
