// Controller::apply: what each message makes of the window's state, and the Install button.
#include "installer/gui/controller.hpp"

#include <gtest/gtest.h>

#include "gui_fixture.hpp"

namespace controller_test {

using namespace gui_fixture;

// Drives a controller with no host or loop: calling the object applies one message on the test's
// own thread. Nothing is flushed in between, so the dirty bits of successive messages add up and
// can be checked.
struct Applied {
  window::Window win{ulvo_reactor::Ids::starting_at(1)};
  gui::Controller controller = quick_controller();

  window::State& state() { return win.state(); }
  void operator()(gui::Msg msg) { controller.apply(win, std::move(msg)); }
};

// The expiry counts seconds from 1970-01-01 00:00 UTC, and nullopt leaves the expiry sentence out.
// Seconds are cut off and not rounded: -1 is 23:59:59 on the last day of 1969 and shows as 23:59.
// The package server differs from every server the tests pass in, so a text built from the wrong
// field can be told apart.
core::Invitation invitation(std::string server, std::optional<std::int64_t> expires) {
  core::Invitation i;
  i.email = "ada@example.org";
  i.server = std::move(server);
  i.package_server = "packages.example.org:8443";
  i.expires_at = expires;
  return i;
}

// Each case changes one plain offer and lists the texts that must follow. The invitation changes
// the most: it replaces the subtitle, the plan, the button's text and the window title.
TEST(ControllerPrepared, OfferFields) {
  struct Case {
    const char* what;
    std::function<void(core::Offer&)> change;
    // The mark is the title's first character in upper case by Unicode rules, not by bytes: a
    // sharp s gives the two letters SS, an accented e keeps its accent, and an empty title gives
    // an empty mark.
    std::string mark, subtitle, plan, action;
    // Optional because pending_title is, so the two compare directly and a title that was never
    // set fails even against an empty one.
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"plain", [](core::Offer&) {}, "D", "", "Downloads demo 1.0, lib 2.0.", "Install", "Install Demo"},
      {"described", [](core::Offer& o) { o.description = "A tool"; }, "D", "A tool", "Downloads demo 1.0, lib 2.0.",
       "Install", "Install Demo"},
      {"sharp s", [](core::Offer& o) { o.title = "\u00dfuper"; }, "SS", "", "Downloads demo 1.0, lib 2.0.", "Install",
       "Install \u00dfuper"},
      {"lower-case accent", [](core::Offer& o) { o.title = "\u00e9t\u00e9"; }, "\u00c9", "",
       "Downloads demo 1.0, lib 2.0.", "Install", "Install \u00e9t\u00e9"},
      {"empty name", [](core::Offer& o) { o.title = ""; }, "", "", "Downloads demo 1.0, lib 2.0.", "Install",
       "Install "},
      {"manager first",
       [](core::Offer& o) { o.manager_version = "0.9"; },
       "D", "", "Downloads demo 1.0, lib 2.0. Pelmoric 0.9 is installed first, so Demo stays up to date.", "Install",
       "Install Demo"},
      {"invitation at the epoch",
       [](core::Offer& o) { o.invitation = invitation("hub.example.org:443", 0); },
       "D",
       "This computer gets a login of its own to the hub.example.org package hub, which can be revoked without "
       "affecting your other computers.",
       "Installs Pelmoric 1.0 first. The invitation works once, until 1970-01-01 00:00 UTC.", "Join", "Demo"},
      {"invitation a second before",
       [](core::Offer& o) { o.invitation = invitation("hub", -1); },
       "D",
       "This computer gets a login of its own to the hub package hub, which can be revoked without affecting your "
       "other computers.",
       "Installs Pelmoric 1.0 first. The invitation works once, until 1969-12-31 23:59 UTC.", "Join", "Demo"},
      {"current with an invitation",
       [](core::Offer& o) {
         // A current application has no manager to install first, so only the expiry sentence is
         // left of the plan, with its leading space. The invitation still makes this an offer to
         // join; without one the window would go straight to "done".
         o.current = true;
         // One day is 86400 seconds, hence 1970-01-02 00:00. The port is cut from "h:1", so the
         // subtitle names just "h".
         o.invitation = invitation("h:1", 86400);
       },
       "D",
       "This computer gets a login of its own to the h package hub, which can be revoked without affecting your "
       "other computers.",
       " The invitation works once, until 1970-01-02 00:00 UTC.", "Join", "Demo"},
      {"current, invitation without expiry",
       [](core::Offer& o) {
         o.current = true;
         // With neither a manager to install nor an expiry to tell, the plan is empty.
         o.invitation = invitation("h", std::nullopt);
       },
       "D",
       "This computer gets a login of its own to the h package hub, which can be revoked without affecting your "
       "other computers.",
       "", "Join", "Demo"},
  };
  for (const auto& c : cases) {
    Applied a;
    core::Offer o = offer();
    c.change(o);
    // Read now because the next line moves the offer away.
    const bool invited = o.invitation.has_value();
    a(prepared(std::move(o)));
    EXPECT_EQ(a.state().phase, "offer") << c.what;
    EXPECT_EQ(a.state().mark, c.mark) << c.what;
    EXPECT_EQ(a.state().subtitle, c.subtitle) << c.what;
    EXPECT_EQ(a.state().plan, c.plan) << c.what;
    EXPECT_EQ(a.state().action, c.action) << c.what;
    EXPECT_EQ(a.controller.pending_title, c.title) << c.what;
    if (invited) {
      // The heading names the host the subtitle names: the invitation's server, not its package
      // server.
      const std::size_t from = c.subtitle.find(" to the ") + 8;
      // The 8 above is the length of " to the ", so from is where the host begins, and the text up
      // to " package hub" is the host. For "hub.example.org:443" that gives "hub.example.org",
      // without the port.
      const std::string host = c.subtitle.substr(from, c.subtitle.find(" package hub") - from);
      EXPECT_EQ(a.state().heading, "Join " + host + " as ada@example.org?") << c.what;
      EXPECT_EQ(a.state().heading.find("packages.example.org"), std::string::npos) << c.what;
    } else {
      // Without an invitation the heading is the question the kept offer asks.
      EXPECT_EQ(a.state().heading, a.controller.offer->question()) << c.what;
    }
    EXPECT_FALSE(a.state().path_offered) << c.what;
    EXPECT_TRUE(a.controller.offer) << c.what;
    EXPECT_EQ(a.win.dirty() & 1U, 1U) << c.what;
  }
}

// Goes through the forms of a path plan. The first three need no edit by the installer, so they
// must give neither a checkbox nor a label.
TEST(ControllerPrepared, OnlyAProfileEditOffersTheCheckbox) {
  const core::PathPlan plans[] = {core::PathPlan{core::PathPlan::OnPath{}},
                                  core::PathPlan{core::PathPlan::InProfile{"~/.zprofile"}},
                                  core::PathPlan{core::PathPlan::Manual{"/x/bin"}}, edit_plan()};
  for (const auto& plan : plans) {
    Applied a;
    core::Offer o = offer();
    o.path = plan;
    // Taken from the plan's form and not from its place in the list, so plans can be added or
    // reordered freely.
    const bool edit = std::holds_alternative<core::PathPlan::Edit>(plan.form);
    a(prepared(std::move(o)));
    EXPECT_EQ(a.state().path_offered, edit);
    EXPECT_EQ(a.state().path_label,
              edit ? "Add ~/.quenmoss/pelmoric/bin to PATH in ~/.zprofile, to run it from a terminal" : "");
  }
}

// With nothing newer to install and no invitation, the window skips the offer and the controller
// keeps none.
TEST(ControllerPrepared, ACurrentApplicationIsDoneAndNotKept) {
  Applied a;
  core::Offer o = offer();
  o.current = true;
  a(prepared(std::move(o)));
  EXPECT_EQ(a.state().phase, "done");
  EXPECT_EQ(a.state().heading, "Demo 1.0 is installed");
  EXPECT_EQ(a.state().outcome, "It is current: there is nothing newer to install.");
  EXPECT_FALSE(a.controller.offer);
  // A press without an offer has to leave the phase alone and start no worker.
  a.controller.on_install(a.win);  // nothing to install
  EXPECT_EQ(a.state().phase, "done");
  EXPECT_FALSE(a.controller.install_started);
}

TEST(ControllerPrepared, AFailureShowsItsText) {
  Applied a;
  a(prepare_failed("the hub cannot be reached"));
  EXPECT_EQ(a.state().phase, "failed");
  EXPECT_EQ(a.state().heading, "This cannot be installed");
  EXPECT_EQ(a.state().error, "the hub cannot be reached");
  // Compared whole and not masked, so marking a field that did not change fails too. The constants
  // are bit positions, hence the shifts.
  EXPECT_EQ(a.win.dirty(), (1U << window::PHASE) | (1U << window::HEADING) | (1U << window::ERROR));
}

TEST(ControllerInstall, HeadingsAndASecondPressDoesNothing) {
  // No server means no invitation. A port is dropped from the heading, and a name without one
  // stays whole.
  const struct {
    std::optional<std::string> server;
    const char* running;
    const char* done;
  } cases[] = {{std::nullopt, "Installing Demo\u2026", "Installed"},
               {"hub.example.org:8443", "Joining hub.example.org\u2026", "Joined"},
               {"plainhost", "Joining plainhost\u2026", "Joined"}};
  for (const auto& c : cases) {
    Applied a;
    core::Offer o = offer();
    if (c.server) o.invitation = invitation(*c.server, std::nullopt);
    a(prepared(std::move(o)));
    a.controller.on_install(a.win);
    EXPECT_EQ(a.state().phase, "running");
    EXPECT_EQ(a.state().heading, c.running);
    // The install has taken the offer, and its absence is what stops a second press.
    EXPECT_FALSE(a.controller.offer);
    // With the phase set back, only the missing offer can keep the next press from starting
    // another install.
    a.state().phase = "offer";
    a.controller.on_install(a.win);  // the offer was taken: a second press starts nothing
    EXPECT_EQ(a.state().phase, "offer");
    // The worker has to end before the message is applied by hand; its own messages stay in the
    // channel, since nothing here drains it.
    a.controller.join_install();
    a(installed("x"));
    // The offer is gone by now, so the controller must have kept whether this was a join.
    EXPECT_EQ(a.state().heading, c.done);
  }
}

TEST(ControllerProgress, StepsNotesAndTheEnd) {
  Applied a;
  a(prepared(offer()));
  // The list has no last step to mark, and handling this message must not reach for one.
  a(finished_step());  // no step listed: nothing changes but the bit
  EXPECT_TRUE(a.state().steps.empty());
  EXPECT_NE(a.win.dirty() & (1U << window::STEPS), 0u);
  a(started("Downloading demo 1.0"));
  a(started("Downloading lib 2.0"));
  // A finished message names no step and marks the one started last, so step 2 becomes done while
  // step 1 stays open.
  a(finished_step());
  a(note("one"));
  a(note("two"));
  const auto items = a.state().steps.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (window::Step{1, "Downloading demo 1.0", false}));
  EXPECT_EQ(items[1], (window::Step{2, "Downloading lib 2.0", true}));
  // Counts the steps started and numbers them from 1; the finished message that came too early
  // used up no number.
  EXPECT_EQ(a.controller.step_counter, 2u);
  EXPECT_EQ(a.state().note, "one two");

  const struct {
    bool a_step_done;
    // A function and not a message, so each case builds a fresh one to hand over.
    gui::Msg (*msg)();
    const char* phase;
    const char* heading;
    const char* error;
    const char* outcome;
    std::vector<window::Step> steps;  // left listed at the end
  } ends[] = {
      // The step that stopped goes; the steps done stay.
      {true, [] { return install_failed("no space"); }, "failed", "The installation stopped",
       "no space. The steps marked done stay installed.", "", {{1, "Downloading demo 1.0", true}}},
      {false, [] { return install_failed("no space"); }, "failed", "The installation stopped", "no space", "", {}},
      {true, [] { return installed("Demo is installed"); }, "done", "Installed", "", "Demo is installed",
       {{1, "Downloading demo 1.0", true}, {2, "Installing demo 1.0", false}}},
  };
  for (const auto& e : ends) {
    Applied b;
    b(prepared(offer()));
    b(started("Downloading demo 1.0"));
    // Without this the first step is still open when the second starts. A failure then removes
    // both, and the error says nothing of steps that stay installed.
    if (e.a_step_done) b(finished_step());
    b(started("Installing demo 1.0"));
    b(e.msg());
    EXPECT_EQ(b.state().phase, e.phase);
    EXPECT_EQ(b.state().heading, e.heading);
    EXPECT_EQ(b.state().error, e.error);
    EXPECT_EQ(b.state().outcome, e.outcome);
    const auto left = b.state().steps.items();
    // Copied into a vector to compare the whole list, its order included. After a success the list
    // is left as it was, even with step 2 not marked done.
    EXPECT_EQ(std::vector<window::Step>(left.begin(), left.end()), e.steps) << e.error;
  }
}

}  // namespace controller_test
