// The application object and the face's run: building, wake-ups, the workers, closing while the
// install runs, interruptions, and a refused patch.
#include "installer/gui/app.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "gui_fixture.hpp"
#include "ulvo/document/op.hpp"

namespace app_test {

using namespace gui_fixture;
using gui::InstallerWindow;
using ulvo::document::event::Activate;
using ulvo::document::event::SemanticEvent;

// Builds a new set of services around a clipboard held in memory. Each Hand gets its own, so a
// close request or title left by one test cannot show up in another.
ulvo_host::HostServices services() {
  return ulvo_host::HostServices(
      ulvo_host::clipboard::ClipboardService(std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true));
}

// A host driven by hand: a waker that counts its posts, and the steps of a loop.
struct Hand {
  // Shared with the waker, which a worker may still hold after the test's host is gone.
  std::shared_ptr<std::atomic<int>> posts = std::make_shared<std::atomic<int>>(0);
  // Declared after posts because members are initialised in declaration order and the capture
  // copies that pointer.
  ulvo_host::wake::HostWaker waker{[posts = posts] {
    ++*posts;
    return true;
  }};
  gui_fixture::NoRenderer renderer;
  ulvo_host::HostServices host = services();

  // Waits until a wake-up is posted and runs on_wake for it.
  void wake(ulvo_host::HostApp& app) {
    while (!waker.take_pending()) std::this_thread::yield();
    (void)app.on_wake(renderer, host);
  }
};

// Makes jobs whose prepare answers with the given offer and whose install runs the given function.
gui::Jobs jobs_with(core::Offer prepared_offer, std::function<platform::Result<core::Outcome, std::string>(
                                                    const core::EventSink&)> install) {
  // Copying the prepare lambda copies only this pointer and not the offer. The interruption test
  // relies on that when it wraps prepare in a lambda of its own.
  auto shared = std::make_shared<core::Offer>(std::move(prepared_offer));
  gui::Jobs jobs;
  jobs.prepare = [shared](const core::Options&) -> platform::Result<core::Offer, std::string> {
    // Only the title, path and invitation carry over; the other fields are those of the fixture's
    // offer(). A test that needs current or manager_version has to add it here first.
    core::Offer copy = offer(shared->title);
    copy.path = shared->path;
    copy.invitation = shared->invitation;
    return copy;
  };
  // The offer and the bool are dropped, so tests built on these jobs cannot tell which offer was
  // installed or what was chosen.
  jobs.install = [install = std::move(install)](core::Offer, bool, const core::EventSink& sink) { return install(sink); };
  return jobs;
}

// Both ends of a fresh channel go into the controller, so messages from one window's workers
// cannot reach another window.
std::unique_ptr<InstallerWindow> app_with(gui::Jobs jobs) {
  auto [sender, receiver] = gui::channel();
  auto app = InstallerWindow::create(gui::Controller(std::move(sender), std::move(receiver), {}, std::move(jobs)), 0, 0);
  EXPECT_TRUE(app) << app.error();
  return std::move(*app);
}

// Activates a button at the document's current revision. When the phase shown has no such button,
// the assertion ends only this helper and the calling test runs on, so its later failures may stem
// from this one.
void press(InstallerWindow& app, std::optional<NodeId> button) {
  ASSERT_TRUE(button);
  app.dispatch(SemanticEvent{Activate{}, app.document().revision(), *button});
}

// Empty jobs are enough here: no waker is handed over, and only the freshly built document and the
// host configuration are read.
TEST(WindowFace, BuiltThemedAndConfigured) {
  auto app = app_with({});
  const auto root = app->document().root();
  ASSERT_TRUE(root);
  EXPECT_EQ(app->document().attribute(*root, "data-theme"), "cupertino");
  EXPECT_EQ(app->document().attribute(*root, "data-scheme"), "light");
  EXPECT_EQ(app->document().revision().value, 2u);  // the tree, then the theme

  const auto config = gui::host_config();
  EXPECT_EQ(config.title, "Installer");
  EXPECT_EQ(config.size, (std::pair<std::uint32_t, std::uint32_t>{560, 400}));
  EXPECT_EQ(config.min_size, (std::pair<std::uint32_t, std::uint32_t>{460, 340}));
  EXPECT_TRUE(config.fonts.empty());
  ASSERT_EQ(config.static_fonts.size(), 2u);
  // Equal data pointers, and not just equal bytes, show that the configuration refers to the
  // compiled-in font itself rather than to a copy.
  EXPECT_EQ(config.static_fonts[0].data(), gui::noto_sans_regular().data());
  EXPECT_EQ(config.static_fonts[0].size(), gui::noto_sans_regular().size());
  EXPECT_EQ(config.static_fonts[1].data(), gui::noto_sans_bold().data());
  EXPECT_EQ(config.static_fonts[1].size(), gui::noto_sans_bold().size());
  for (const auto font : config.static_fonts) {
    // Comes before the bytes are read, so that begin() + 4 stays inside the font.
    ASSERT_GT(font.size(), 100'000u);
    EXPECT_EQ((std::vector<std::uint8_t>(font.begin(), font.begin() + 4)), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  }
  // Given both ends of both ranges, std::equal also handles fonts of different lengths. This fails
  // if the same face was put in both places.
  EXPECT_FALSE(std::equal(config.static_fonts[0].begin(), config.static_fonts[0].end(),
                          config.static_fonts[1].begin(), config.static_fonts[1].end()));
  // Compared with a default HostConfig rather than with literals, so a changed default in the host
  // does not break the test.
  EXPECT_EQ(config.scale, ulvo_host::HostConfig{}.scale);
  EXPECT_EQ(config.custom_chrome, ulvo_host::HostConfig{}.custom_chrome);
}

TEST(WindowFace, FiveEventsBeforeOneWakeAreAppliedByOneOnWakeWithOneFlush) {
  auto app = app_with(jobs_with(offer(), [](const core::EventSink& sink) -> platform::Result<core::Outcome, std::string> {
    // Five steps are started and none finished. With the install's end that makes six messages.
    for (int i = 1; i <= 5; ++i) sink(core::Event{core::Event::Started{"step " + std::to_string(i)}});
    return core::Outcome{{"demo"}};
  }));
  Hand hand;
  app->on_waker_ready(hand.waker);
  // This spins until a wake-up is pending and has no time limit, so a worker that never posts
  // makes the test hang instead of fail.
  hand.wake(*app);
  EXPECT_EQ(app->window().state().phase, "offer");
  EXPECT_EQ(hand.host.pending_title, "Install Demo");
  press(*app, app->window().view()->buttons.install);
  press(*app, app->window().view()->buttons.install);  // the pending button: ignored
  // Once the worker is joined, all its messages are queued and no further post can come, which
  // makes the count below exact.
  app->controller().join_install();
  EXPECT_EQ(*hand.posts, 2);  // the prepared offer, then one for all six install messages
  const auto before = app->document().revision();
  hand.wake(*app);
  EXPECT_EQ(app->document().revision().value, before.value + 1);
  EXPECT_EQ(app->window().state().steps.size(), 5u);
  EXPECT_EQ(app->window().state().phase, "done");
  EXPECT_EQ(app->window().state().outcome, "Demo is ready: run `demo`");
  // An install that ends by itself leaves the window open to show its outcome; it takes the Close
  // button to end it.
  EXPECT_FALSE(hand.host.close_requested);
  press(*app, app->window().view()->buttons.close);
  EXPECT_TRUE(app->close_requested());
}

// Closing is refused while the install runs but is remembered, and the wake-up that brings the
// install's end carries it out. One round succeeds and one fails, since run_with has to return the
// install's own result.
TEST(WindowFace, AWindowCloseWhileInstallingWaitsForTheInstallAndReportsItsEnd) {
  for (const bool succeeds : {true, false}) {
    // A promise can be set only once, so each round needs a new one. The shared future can be
    // copied along with the lambda that captures it.
    auto gate = std::make_shared<std::promise<void>>();
    auto opened = gate->get_future().share();
    auto jobs = jobs_with(offer(), [opened, succeeds](const core::EventSink& sink)
                                       -> platform::Result<core::Outcome, std::string> {
      sink(core::Event{core::Event::Started{"Adding to PATH"}});
      // Holds the install open, so the close request below is certain to arrive while it runs.
      opened.wait();
      if (!succeeds) return platform::unexpected(std::string("the profile cannot be written"));
      return core::Outcome{};
    });
    const auto ran = gui::run_with({}, std::move(jobs), [&](ulvo_host::HostConfig, ulvo_host::HostApp& host_app) -> platform::Result<void, ulvo_host::HostError> {
      // The cast is valid only because the HostApp that run_with passes in is the InstallerWindow
      // it built.
      auto& app = static_cast<InstallerWindow&>(host_app);
      Hand hand;
      app.on_waker_ready(hand.waker);
      hand.wake(app);
      press(app, app.window().view()->buttons.install);
      hand.wake(app);  // the first step
      // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda returning
      // a Result cannot do.
      EXPECT_FALSE(app.on_close_requested());
      EXPECT_FALSE(hand.host.close_requested);
      gate->set_value();
      hand.wake(app);  // the end
      EXPECT_TRUE(hand.host.close_requested);
      EXPECT_TRUE(app.on_close_requested());  // nothing runs any more
      return platform::Result<void, ulvo_host::HostError>{};
    });
    if (succeeds) {
      EXPECT_TRUE(ran) << ran.error();
    } else {
      // The loop itself returned success in both rounds, so this error can only come from the
      // install.
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error(), "the profile cannot be written");
    }
  }
}

TEST(WindowFace, AHostFailureWhileInstallingWaitsForTheInstall) {
  // Written from the worker's thread, hence atomic. The install holds a reference to this local,
  // so it has to end before the test returns.
  std::atomic<bool> ended{false};
  auto jobs = jobs_with(offer(), [&ended](const core::EventSink&) -> platform::Result<core::Outcome, std::string> {
    ended = true;
    return core::Outcome{};
  });
  const auto ran = gui::run_with({}, std::move(jobs), [&](ulvo_host::HostConfig, ulvo_host::HostApp& host_app) -> platform::Result<void, ulvo_host::HostError> {
    auto& app = static_cast<InstallerWindow&>(host_app);
    Hand hand;
    app.on_waker_ready(hand.waker);
    hand.wake(app);
    press(app, app.window().view()->buttons.install);
    // Returned straight after the press with no further wake, so the loop never handles the
    // install's end.
    return platform::Result<void, ulvo_host::HostError>(
        platform::unexpected(ulvo_host::HostError{ulvo_host::HostError::Variant::Surface, "gone"}));
  });
  EXPECT_TRUE(ended);
  ASSERT_FALSE(ran);
  // The install succeeded, yet the host's failure is what run_with reports.
  EXPECT_EQ(ran.error(), "surface: gone");
}

// An interruption (its descriptor turned readable) wakes the loop from the watch's thread and
// closes the window in every phase where nothing is being installed; while the install runs the
// window stays until the install has stopped. Without one, the watch stops with the window.
TEST(WindowFace, AnInterruptionClosesTheWindowOnceNoInstallRuns) {
  using Installed = platform::Result<core::Outcome, std::string>;
  // The phase name also steers the jobs below, so a new case needs a phase that they know how to
  // reach.
  const struct {
    std::string phase;  // the phase the interruption comes in
    bool interrupted;
  } cases[] = {{"loading", true}, {"offer", true}, {"failed", true}, {"done", true}, {"running", true},
               {"offer", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase + (c.interrupted ? " interrupted" : " closed"));
    int latch[2];
    // The read end goes to run_with as the descriptor to watch, and a byte written to the other
    // end makes it readable. Each case has its own pipe, so one case's byte cannot interrupt the
    // next.
    ASSERT_EQ(::pipe(latch), 0);
    auto gate = std::make_shared<std::promise<void>>();
    auto opened = gate->get_future().share();
    gui::Jobs jobs = jobs_with(offer(), [opened, running = c.phase == "running"](const core::EventSink& sink) -> Installed {
      if (!running) return core::Outcome{};
      sink(core::Event{core::Event::Started{"Downloading demo 1.0"}});
      opened.wait();
      return platform::unexpected(std::string("interrupted"));
    });
    auto prepare = std::move(jobs.prepare);
    // Calls the earlier prepare, which was moved out first so that this lambda does not replace
    // it. For "failed" it gives an error, and for "loading" it waits at the gate so that no offer
    // arrives.
    jobs.prepare = [prepare, opened, phase = c.phase](const core::Options& options) -> platform::Result<core::Offer, std::string> {
      if (phase == "failed") return platform::unexpected(std::string("no hub"));
      if (phase == "loading") opened.wait();
      return prepare(options);
    };
    const auto ran = gui::run_with({}, std::move(jobs), [&](ulvo_host::HostConfig, ulvo_host::HostApp& host_app) -> platform::Result<void, ulvo_host::HostError> {
      auto& app = static_cast<InstallerWindow&>(host_app);
      Hand hand;
      app.on_waker_ready(hand.waker);
      // While loading, prepare is held at the gate and sends nothing, so waiting for a wake-up
      // here would never end.
      if (c.phase != "loading") hand.wake(app);  // prepared
      if (c.phase == "done" || c.phase == "running") {
        press(app, app.window().view()->buttons.install);
        // For "done" the join puts the end in the queue before the wake. A running install must
        // not be joined here: it waits for a gate that is opened further down, and the two would
        // block each other.
        if (c.phase == "done") app.controller().join_install();
        hand.wake(app);  // its end, or its first step
      }
      EXPECT_EQ(app.window().state().phase, c.phase);
      if (!c.interrupted) {
        press(app, app.window().view()->buttons.cancel);
        EXPECT_TRUE(app.close_requested());
        return platform::Result<void, ulvo_host::HostError>{};
      }
      EXPECT_EQ(::write(latch[1], "!", 1), 1);
      hand.wake(app);  // the watch's
      EXPECT_TRUE(app.interrupted());
      if (c.phase == "running") {
        EXPECT_FALSE(hand.host.close_requested);
        gate->set_value();
        hand.wake(app);  // the install has stopped
        EXPECT_EQ(app.window().state().phase, "failed");
      }
      EXPECT_TRUE(hand.host.close_requested);
      return platform::Result<void, ulvo_host::HostError>{};
    }, latch[0]);
    // In the loading case run_with has returned while prepare still waits. In the running case the
    // gate is already open, and setting the promise twice would throw.
    if (c.phase != "running") gate->set_value();  // a prepare worker still waiting ends
    // An interruption is reported even where the install had already succeeded, as in the "done"
    // case.
    if (c.interrupted) {
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error(), "interrupted");
    } else {
      EXPECT_TRUE(ran) << ran.error();
    }
    ::close(latch[0]);
    ::close(latch[1]);
  }
}

TEST(WindowFace, ARefusedPatchClosesTheWindowAndIsReported) {
  auto jobs = jobs_with(offer(), [](const core::EventSink&) -> platform::Result<core::Outcome, std::string> {
    return core::Outcome{};
  });
  const auto ran = gui::run_with({}, std::move(jobs), [&](ulvo_host::HostConfig, ulvo_host::HostApp& host_app) -> platform::Result<void, ulvo_host::HostError> {
    auto& app = static_cast<InstallerWindow&>(host_app);
    // Something else took the heading's text away: the window's next patch cannot apply.
    auto& document = app.document_for_change();
    const std::vector<ulvo::document::op::Op> ops{ulvo::document::op::Remove{app.window().view()->heading_text}};
    // Applied before the waker is handed over, so the patch for the prepared offer is the first to
    // meet the missing node.
    EXPECT_TRUE(document.apply(document.revision(), ops));
    Hand hand;
    app.on_waker_ready(hand.waker);
    hand.wake(app);
    EXPECT_TRUE(hand.host.close_requested);
    EXPECT_TRUE(app.failure());
    // The next call goes to on_wake directly, because hand.wake would wait for a post that nothing
    // makes.
    const auto revision = document.revision();
    (void)app.on_wake(hand.renderer, hand.host);  // not offered again
    EXPECT_EQ(document.revision(), revision);
    return platform::Result<void, ulvo_host::HostError>{};
  });
  // The loop returned success, so the error comes from the failure the window kept.
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ran.error().starts_with("patch rejected: ")) << ran.error();
}

}  // namespace app_test
