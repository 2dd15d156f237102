/*
 * Plays scripted native events through the host on a fake event loop, then checks what reached the
 * renderer, the application and the window. A Scene owns everything a run touches: it is
 * configured first, go runs the loop to its end, and the loop's log and the fixture's records are
 * read afterwards. Input tests that only need the renderer's calls go through fed, which builds a
 * Scene for each script. The last tests use a waker directly, without a loop.
 */
#include "ulvo_host/host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "host_fixture.hpp"
#include "ulvo_host/fake_native.hpp"

namespace host_test {

namespace fake = ulvo_host::native::fake;
namespace ev = ulvo_host::native::event;
using host_fixture::App;
using host_fixture::Renderer;
using ulvo::document::NodeId;
using ulvo_host::HostConfig;
using ulvo_host::HostError;
using ulvo_host::native::WindowEvent;

// Each call makes a new clipboard held in memory, so runs share no clipboard content and leave the
// system's alone.
ulvo_host::HostServices memory_services() {
  return ulvo_host::HostServices(
      ulvo_host::clipboard::ClipboardService(std::make_unique<ulvo_host::clipboard::MemoryClipboard>(), true));
}

// Counts how often the host asks for a compositor and refuses each time, so a run that succeeds
// must have drawn in software.
struct Compositors {
  int attempts = 0;
  ulvo_host::CompositorFactory factory() {
    // Captures this, so the object must outlive the factory; as a member of Scene it does.
    return [this](ulvo_host::native::Window&) -> platform::Result<std::unique_ptr<ulvo_host::Compositor>, std::string> {
      ++attempts;
      return platform::unexpected(std::string(ulvo_host::NO_METAL));
    };
  }
};

// The parts are members and not locals of go, so their state can still be read when the loop has
// ended.
struct Scene {
  fake::FakeEventLoop loop;
  App app;
  Renderer renderer;
  Compositors compositors;
  HostConfig config;

  explicit Scene(std::vector<fake::Step> script = {}) : loop(std::move(script)) {}
  // Mode 2 draws in software without asking for a compositor, which keeps that out of tests about
  // other things.
  platform::Result<void, HostError> go(std::uint8_t mode = 2) {
    return ulvo_host::run_on(loop, config, app, renderer, mode, compositors.factory(), memory_services());
  }
  const std::vector<std::string>& log() { return loop.shared()->log; }
};

TEST(HostLoop, WindowIsCreatedHiddenWithTheConfigurationAndShownBeforeItsSurface) {
  Scene run;
  run.config.title = "Setup";
  run.config.size = {640, 480};
  run.config.fonts = {{1, 2}, {3}};
  // Static storage gives the bytes one lasting address, which is compared below.
  static constexpr std::uint8_t compiled_in[] = {4, 5, 6};
  run.config.static_fonts = {compiled_in};
  ASSERT_TRUE(run.go());
  const auto& a = run.loop.window()->attributes;
  EXPECT_FALSE(a.visible);
  EXPECT_EQ(a.title, "Setup");
  // The size is the one set above; the minimum of 200 by 150 is not set by this test and so is the
  // default.
  EXPECT_EQ(std::tie(a.width, a.height, a.min_width, a.min_height), std::make_tuple(640u, 480u, 200u, 150u));
  // Two fonts from the owned list and one compiled in.
  EXPECT_EQ(run.renderer.fonts, 3);
  // The compiled-in font goes to the renderer as it lies, to be read in place.
  EXPECT_EQ(run.renderer.static_fonts, std::vector<const std::uint8_t*>{compiled_in});
  // The kit after the fonts: its four icons, then its sheet.
  EXPECT_EQ(run.renderer.resources,
            (std::vector<std::string>{"font", "font", "static font", "kit-tick-light", "kit-tick-dark", "kit-chevron-light",
                                      "kit-chevron-dark", "sheet"}));
  EXPECT_TRUE(run.loop.window()->visible);
  const auto& log = run.log();
  const auto at = [&](const char* what) { return std::find(log.begin(), log.end(), what) - log.begin(); };
  EXPECT_LT(at("create"), at("show"));
  EXPECT_LT(at("show"), at("surface"));
  EXPECT_EQ(run.renderer.frames, 1);  // the first frame is asked for at once
}

// Mode 2 never asks for a compositor, mode 0 asks and falls back to software when refused, and
// mode 1 asks and ends with the error before a frame is drawn.
TEST(HostLoop, BackendModes) {
  const struct {
    std::uint8_t mode;
    int attempts;
    std::optional<std::string> error;
  } cases[] = {{2, 0, std::nullopt}, {0, 1, std::nullopt}, {1, 1, "rendering: No Metal device available"}};
  for (const auto& c : cases) {
    Scene run;
    const auto result = run.go(c.mode);
    // The cast makes a failure print a number; a std::uint8_t would be written as a character.
    EXPECT_EQ(run.compositors.attempts, c.attempts) << int(c.mode);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().display(), *c.error);
      EXPECT_EQ(run.renderer.frames, 0);
    } else {
      EXPECT_TRUE(result) << int(c.mode);
      EXPECT_EQ(run.renderer.frames, 1) << int(c.mode);  // drawn in software
    }
  }
}

// Each scene fails at a different stage, and the error returned must name the stage that failed
// first.
TEST(HostLoop, FirstFailureIsKept) {
  Scene run;
  // Three bytes where 1 × 1 × 4 = 4 are needed. The window would fail as well, so getting the icon
  // error shows that the icon is checked earlier.
  run.config.icon = ulvo_host::WindowIcon{{1, 2, 3}, 1, 1};
  run.loop.shared()->window_error = "no display";
  const auto result = run.go();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().variant, HostError::Variant::WindowIcon);
  EXPECT_EQ(result.error().display(), "window icon: the icon's 3 bytes are not 1 × 1 pixels of 4 bytes");

  Scene window;
  window.loop.shared()->window_error = "no display";
  EXPECT_EQ(window.go().error().display(), "window: no display");

  Scene present({WindowEvent{ev::RedrawRequested{}}});
  present.loop.shared()->present_error = "lost";
  EXPECT_EQ(present.go().error().display(), "surface: lost");

  // A frame that fails, then a surface that cannot be made again: the first failure stays.
  Scene twice({fake::Batch{{WindowEvent{ev::RedrawRequested{}}, fake::Suspend{}, fake::Resume{}}}});
  twice.renderer.before_render = [&] {
    // The first frame has to succeed; the second arms both errors, so the frame fails now and the
    // surface when the loop resumes.
    if (twice.renderer.frames < 2) return;
    twice.renderer.render_error = "broken";
    twice.loop.shared()->create_surface_error = "gone";
  };
  EXPECT_EQ(twice.go().error().display(), "rendering: broken");
  // One surface at the start and one on Resume, so the second failure was really reached and did
  // not replace the first.
  EXPECT_EQ(std::count(twice.log().begin(), twice.log().end(), "surface"), 2);
}

TEST(HostLoop, WaitUntilTheNextTimerIsClamped) {
  EXPECT_EQ(ulvo_host::wait_millis(0.2), 1);
  EXPECT_EQ(ulvo_host::wait_millis(0), 1);
  EXPECT_EQ(ulvo_host::wait_millis(16.1), 17);
  EXPECT_EQ(ulvo_host::wait_millis(120'000), 60'000);
  EXPECT_EQ(ulvo_host::wait_millis(std::nan("")), 1);
  for (const double next : {0.2, 120'000.0}) {
    Scene run({fake::Advance{5}});
    run.renderer.next_timer = next;
    ASSERT_TRUE(run.go());
    const auto& flows = run.loop.shared()->flows;
    ASSERT_FALSE(flows.empty());
    ASSERT_TRUE(flows.back().wait_until);
    // wait_until is a point on the loop's clock, so the clock is subtracted to get the length of
    // the wait.
    EXPECT_DOUBLE_EQ(*flows.back().wait_until - run.loop.clock(), next < 1 ? 1 : 60'000);
  }
  // Without a timer there is no deadline at all, rather than the longest wait.
  Scene idle;
  ASSERT_TRUE(idle.go());
  EXPECT_EQ(idle.loop.shared()->flows.back().wait_until, std::nullopt);
}

// The values make each mistake visible: padded rows, a channel order unlike the renderer's, and a
// colour that is not opaque.
TEST(HostLoop, SoftwareFrameIsCopiedRowByRowHonouringPitchAndFormat) {
  Scene run;
  run.loop.shared()->row_padding = 12;
  // The numbers are bit positions for red, green, blue and alpha. Red 0x11 goes to bit 0, green
  // 0x22 to 8 and blue 0x33 to 16, and alpha is written as 0xFF whatever the source holds, which
  // makes 0xFF332211.
  run.loop.shared()->format = ulvo_host::native::PixelFormat{0, 8, 16, 24};  // ABGR in a word
  run.renderer.colour = 0x80112233;  // premultiplied, half covered
  ASSERT_TRUE(run.go());
  const auto& memory = run.loop.shared()->presented;
  // 3,212 bytes a row for the default 800 by 600 window.
  const std::size_t pitch = 800 * 4 + 12;
  ASSERT_EQ(memory.size(), pitch * 600);
  // The last row shows a wrong pitch best: leaving the padding out would put it 599 × 12 = 7,188
  // bytes off.
  for (const std::size_t row : {std::size_t{0}, std::size_t{599}}) {
    std::uint32_t first = 0, last = 0;
    // The buffer is addressed in bytes, so the word is copied out and not read through a cast
    // pointer.
    std::memcpy(&first, memory.data() + row * pitch, 4);
    std::memcpy(&last, memory.data() + row * pitch + 799 * 4, 4);
    EXPECT_EQ(first, 0xFF332211u);  // opaque, channels moved to their places
    EXPECT_EQ(last, 0xFF332211u);
    EXPECT_EQ(memory[row * pitch + 800 * 4], 0xAB);  // the padding is left alone
  }
}

TEST(HostLoop, WakesCoalesceIntoOneOnWake) {
  Scene run({fake::Advance{1}});
  // Returns false, yet the title set through the services must still reach the window.
  run.app.wake_work = [&](ulvo_host::HostServices& services) {
    services.set_title("woken");
    return false;
  };
  // The waker is handed over before the loop runs; three wakes before the host takes one.
  struct Waking final : ulvo_host::HostApp {
    // App is final and only stores its waker, so this wrapper wakes first and passes everything
    // else on.
    App& inner;
    explicit Waking(App& app) : inner(app) {}
    void on_waker_ready(ulvo_host::wake::HostWaker w) override {
      EXPECT_TRUE(w.wake());
      EXPECT_TRUE(w.wake());
      EXPECT_TRUE(w.wake());
      // Handed on last, since the wakes above need the waker before it is moved from.
      inner.on_waker_ready(std::move(w));
    }
    bool on_wake(ulvo_host::HostRenderer& r, ulvo_host::HostServices& s) override { return inner.on_wake(r, s); }
    void dispatch(const ulvo_host::SemanticEvent& e) override { inner.dispatch(e); }
    const ulvo::document::Document& document() const override { return inner.document(); }
    bool close_requested() const override { return inner.close_requested(); }
  } waking(run.app);
  // Called directly because go would pass the scene's own App and not the wrapper.
  ASSERT_TRUE(ulvo_host::run_on(run.loop, run.config, waking, run.renderer, 2, run.compositors.factory(),
                                memory_services()));
  EXPECT_EQ(run.app.wakes, 1);
  EXPECT_EQ(run.loop.window()->title, "woken");
  EXPECT_FALSE(run.app.waker->wake());  // the loop is gone
}

// Node 4 carries the close action and node 2 carries none. The host consumes the first event
// itself.
TEST(HostLoop, CustomChromeCloseButtonEndsTheLoopAndTheAppNeverSeesIt) {
  Scene run({WindowEvent{ev::PointerMoved{1, 1}}, WindowEvent{ev::PointerMoved{2, 2}}});
  run.config.custom_chrome = true;
  run.renderer.events = {{ulvo::document::event::Activate{}, {}, NodeId{4}}, {ulvo::document::event::Activate{}, {}, NodeId{2}}};
  ASSERT_TRUE(run.go());
  // The event queued behind the close is still delivered, so closing does not drop what was
  // already waiting.
  ASSERT_EQ(run.app.dispatched.size(), 1u);
  EXPECT_EQ(run.app.dispatched[0].target, NodeId{2});
  EXPECT_EQ(run.loop.clock(), 1000);  // ended before the script ran out of steps
}

TEST(HostLoop, TheApplicationMayKeepTheWindowOpenOnACloseRequest) {
  Scene run({WindowEvent{ev::CloseRequested{}}, WindowEvent{ev::PointerMoved{3, 4}}, WindowEvent{ev::CloseRequested{}},
             WindowEvent{ev::PointerMoved{5, 6}}});
  // The move after each close request shows whether the loop was still running.
  run.app.refuse_closes = 1;
  ASSERT_TRUE(run.go());
  EXPECT_EQ(run.app.close_asks, 2);
  const auto& calls = run.renderer.calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "pointer - 1 3 4"), 1);  // still open after the first
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "pointer - 1 5 6"), 0);  // ended by the second
}

// Press, release and press again at one point: the first press starts a drag, and the second
// counts as a double press and zooms instead of dragging again.
TEST(HostLoop, PressInADragRegionDragsAndADoublePressZooms) {
  Scene run({WindowEvent{ev::PointerMoved{10, 10}},
           WindowEvent{ev::MouseButton{ev::MouseButton::Kind::Left, 0, true}},
           WindowEvent{ev::MouseButton{ev::MouseButton::Kind::Left, 0, false}},
           WindowEvent{ev::MouseButton{ev::MouseButton::Kind::Left, 0, true}}, fake::Probe{10, 10}});
  run.config.custom_chrome = true;
  // The span has no drag attribute; the region is that of its parent, node 1.
  run.renderer.hit = NodeId{2};
  // Carries the document's current instance and revision, so the frame on screen matches the
  // document the regions are looked up in.
  run.renderer.marker = ulvo_host::FrameMarker{run.app.doc.instance(), run.app.doc.revision(), 1};
  ASSERT_TRUE(run.go());
  const auto& log = run.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "drag"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "maximize"), 1);
  // Neither press reached the renderer; the release did.
  const auto& calls = run.renderer.calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "pointer 0 0 10 10"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "pointer 0 2 10 10"), 1);
  EXPECT_EQ(log.back(), "hit yes");  // the library's own hit test sees the region too
  EXPECT_FALSE(run.loop.window()->hit_test);  // and is let go of with the host
}

// Runs a script in a fresh scene and returns what the renderer was fed. Any cancel at 0, 0 is
// filtered out, wherever it occurs, so a script can't use this helper to check for one there.
std::vector<std::string> fed(std::vector<fake::Step> script, float scale = 1, bool control_drag = false) {
  Scene run(std::move(script));
  run.config.scale = scale;
  run.renderer.control_drag = control_drag;
  // EXPECT and not ASSERT, which can't be used in a function that returns a value.
  EXPECT_TRUE(run.go());
  std::vector<std::string> calls;
  for (auto& c : run.renderer.calls)
    if (c != "pointer - 3 0 0") calls.push_back(c);  // the cancels of resize and focus at start
  return calls;
}

// A press that is not a repeat. Without text it can trigger shortcuts but types nothing.
WindowEvent key(ev::Key::Kind kind, std::string value, std::optional<std::string> text = std::nullopt) {
  return ev::Key{kind, std::move(value), std::move(text), true, false};
}

// With meta the arrows arrive as Home and End and lose the modifier. The "a" keeps it, selects
// all, and its text is not typed.
TEST(HostInput, KeysWithShortcutsAndText) {
  const ev::ModifiersChanged meta{{false, false, false, true}};
  EXPECT_EQ(fed({WindowEvent{meta}, key(ev::Key::Kind::Named, "ArrowLeft"), key(ev::Key::Kind::Named, "ArrowRight"),
                 key(ev::Key::Kind::Character, "a", "a")}),
            (std::vector<std::string>{"key Home 0", "key End 0", "key a 0 meta", "select_all"}));
  // Space is named " ", which explains the three blanks in "key   0". The carriage return becomes
  // Enter and its text is held back, while å is sent both as key and as text.
  EXPECT_EQ(fed({key(ev::Key::Kind::Named, "ArrowLeft"), key(ev::Key::Kind::Named, "Space", " "),
                 key(ev::Key::Kind::Character, "\r", "\r"), key(ev::Key::Kind::Character, "å", "å")}),
            (std::vector<std::string>{"key ArrowLeft 0", "key   0", "text  ", "key Enter 0", "key å 0", "text å"}));
}

// The key itself is fed before its action each time. The first paste finds an empty clipboard and
// leaves no entry, the copy fills it, and the capital V then pastes what was copied.
TEST(HostInput, EditingShortcutsGoThroughTheClipboard) {
  const ev::ModifiersChanged meta{{false, false, false, true}};
  Scene run({WindowEvent{meta}, key(ev::Key::Kind::Character, "v"), key(ev::Key::Kind::Character, "c"),
             key(ev::Key::Kind::Character, "V"), key(ev::Key::Kind::Character, "x")});
  run.renderer.selection = "picked";
  ASSERT_TRUE(run.go());
  EXPECT_EQ(run.renderer.calls,
            (std::vector<std::string>{"key v 0 meta", "key c 0 meta", "key V 0 meta",
                                      "paste picked", "key x 0 meta", "cut"}));  // nothing to paste at first
}

TEST(HostInput, ChromeTraceWhenTheVariableIsSetEvenEmpty) {
  // Set before the run and unset before the first assertion that can leave the test, so that it
  // doesn't leak into later tests.
  setenv("ULVO_CHROME_TRACE", "", 1);
  Scene run({WindowEvent{ev::DragPressed{20, 10}}, WindowEvent{ev::DragPressed{22, 10}}});
  run.config.custom_chrome = true;
  // Points are traced in logical pixels: 20, 10 becomes 10.0, 5.0 and 22 becomes 11.0. One logical
  // pixel apart, the presses still form a pair, which zooms.
  run.config.scale = 2;
  run.renderer.hit = NodeId{2};
  run.renderer.marker = ulvo_host::FrameMarker{run.app.doc.instance(), run.app.doc.revision(), 1};
  testing::internal::CaptureStderr();
  const auto result = run.go();
  const std::string trace = testing::internal::GetCapturedStderr();
  unsetenv("ULVO_CHROME_TRACE");
  ASSERT_TRUE(result);
  EXPECT_EQ(trace,
            "chrome: native_count=1 time=0.000000 published=true region=Some(NodeId(1)) point=Some((10.0, 5.0)) "
            "pair=false\n"
            "chrome: native_count=2 time=0.000000 published=true region=Some(NodeId(1)) point=Some((11.0, 5.0)) "
            "pair=true\n");
  EXPECT_EQ(std::count(run.log().begin(), run.log().end(), "maximize"), 1);
}

// The first press is dropped, as is the wheel after the pointer has left, because neither has a
// position. One line at scale 2 is 40 × 2 = 80 pixels, negated; negating the zero gives "-0".
// Leaving first cancels at the last position and is then reported.
TEST(HostInput, PointerButtonsWheelAndLeave) {
  EXPECT_EQ(fed({WindowEvent{ev::MouseButton{ev::MouseButton::Kind::Left, 0, true}},  // no position yet
                 WindowEvent{ev::PointerMoved{4, 6}},
                 WindowEvent{ev::MouseButton{ev::MouseButton::Kind::Right, 0, true}},
                 WindowEvent{ev::Wheel{true, 0, 1}}, WindowEvent{ev::PointerLeft{}},
                 WindowEvent{ev::Wheel{true, 0, 1}}},
                2),
            (std::vector<std::string>{"pointer - 1 4 6", "pointer 2 0 4 6", "scroll 4 6 -0 -80", "pointer - 3 4 6",
                                      "leave"}));
}

// A tap sends nothing for moves inside the threshold, only the press and a release where the
// finger lifted. The second finger is ignored while the first is down.
TEST(HostInput, TouchTapsAndPans) {
  using P = ev::Touch::Phase;
  // Scale 2: a move of 20 physical pixels is still a tap, 21 starts a pan.
  EXPECT_EQ(fed({WindowEvent{ev::Touch{1, P::Started, 10, 10}}, WindowEvent{ev::Touch{1, P::Moved, 30, 10}},
                 WindowEvent{ev::Touch{2, P::Started, 50, 50}}, WindowEvent{ev::Touch{1, P::Ended, 30, 10}}},
                2),
            (std::vector<std::string>{"pointer 0 0 10 10", "pointer 0 2 30 10"}));
  // Crossing the threshold cancels the press and scrolls by the whole way so far, 31 - 10 = 21,
  // negated. Later moves add only their own step, 4 and 2. The scroll stays at the point where the
  // finger went down, and lifting it sends nothing more.
  EXPECT_EQ(fed({WindowEvent{ev::Touch{1, P::Started, 10, 10}}, WindowEvent{ev::Touch{1, P::Moved, 31, 10}},
                 WindowEvent{ev::Touch{1, P::Moved, 35, 12}}, WindowEvent{ev::Touch{1, P::Ended, 35, 12}}},
                2),
            (std::vector<std::string>{"pointer 0 0 10 10", "pointer - 3 31 10", "scroll 10 10 -21 0",
                                      "scroll 10 10 -4 -2"}));
  // Where the touch starts a control drag, moves go to the control as pointer moves instead of
  // panning, and the cancel carries button 0.
  EXPECT_EQ(fed({WindowEvent{ev::Touch{1, P::Started, 10, 10}}, WindowEvent{ev::Touch{1, P::Moved, 80, 10}},
                 WindowEvent{ev::Touch{1, P::Cancelled, 80, 10}}},
                1, true),
            (std::vector<std::string>{"pointer 0 0 10 10", "pointer - 1 80 10", "pointer 0 3 80 10"}));
}

// The empty preedit comes with no composition open and changes nothing. The second is inserted at
// byte 1 and marked, so the commit replaces it and does not add to it.
TEST(HostInput, InputMethodPreeditAndCommit) {
  Scene run({WindowEvent{ev::Ime{ev::Ime::Kind::Preedit, "", std::nullopt}},
           WindowEvent{ev::Ime{ev::Ime::Kind::Preedit, "か", std::nullopt}},
           WindowEvent{ev::Ime{ev::Ime::Kind::Commit, "家", std::nullopt}}});
  ulvo::input::TextInputState state;
  state.text.assign("ab");
  state.anchor = state.caret = 1;
  run.renderer.input_state = std::move(state);
  ASSERT_TRUE(run.go());
  EXPECT_EQ(run.renderer.calls, (std::vector<std::string>{"state aかb", "state a家b"}));
  EXPECT_EQ(fed({WindowEvent{ev::Ime{ev::Ime::Kind::Commit, "x", std::nullopt}}}),
            (std::vector<std::string>{"text x"}));  // no field state: typed text
}

// Both file notifications reach the application in order with their paths. A native event of
// another kind breaks the precondition of from_native and ends the process, so that check runs as
// a death test.
TEST(HostInput, CursorAndFileDrops) {
  Scene run({WindowEvent{ev::FileHovered{"/tmp/a"}}, WindowEvent{ev::FileDropped{"/tmp/a"}},
           WindowEvent{ev::PointerMoved{1, 1}}});
  run.renderer.cursor_keyword = 2;  // none: hidden
  ASSERT_TRUE(run.go());
  EXPECT_EQ(run.app.drops, (std::vector<ulvo_host::FileDropEvent>{{ulvo_host::FileDropEvent::Kind::Hovered, "/tmp/a"},
                                                                  {ulvo_host::FileDropEvent::Kind::Dropped, "/tmp/a"}}));
  EXPECT_FALSE(run.loop.window()->cursor_visible);
  EXPECT_DEATH(ulvo_host::FileDropEvent::from_native(WindowEvent{ev::Pinch{}}),
               "file intake accepts only native file notifications");
}

// A wake posts only when none is pending; further ones succeed without posting. take_pending
// clears the mark, and the next wake posts again.
TEST(Wake, CoalescesClosesAndFailsOnceTheLoopIsGone) {
  int posts = 0;
  bool accept = true;
  ulvo_host::wake::HostWaker waker([&] {
    ++posts;
    return accept;
  });
  EXPECT_TRUE(waker.wake());
  EXPECT_TRUE(waker.wake());
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(waker.take_pending());
  EXPECT_FALSE(waker.take_pending());
  EXPECT_TRUE(waker.wake());
  EXPECT_EQ(posts, 2);
  waker.close();
  EXPECT_FALSE(waker.take_pending());  // posted before the close, taken after it
  EXPECT_FALSE(waker.wake());
  EXPECT_EQ(posts, 2);

  // Shares the counter, so the one attempt made here takes it from 2 to 3. The refusal closes the
  // waker.
  ulvo_host::wake::HostWaker refused([&] {
    ++posts;
    return false;
  });
  EXPECT_FALSE(refused.wake());
  EXPECT_FALSE(refused.wake());  // closed by the failed post: nothing more is posted
  EXPECT_EQ(posts, 3);
}

// Nothing takes the pending wake, so of 4 × 100 calls exactly one may post, and the others must
// still report success.
TEST(Wake, ConcurrentWakesPostOnce) {
  // Atomic, because the post may run on whichever thread wakes first.
  std::atomic<int> posts{0};
  ulvo_host::wake::HostWaker waker([&] {
    ++posts;
    return true;
  });
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i)
        if (!waker.wake()) ++refused;
    });
  // All threads are joined before the counts are read, and before the waker they refer to goes
  // away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(posts.load(), 1);
  EXPECT_EQ(refused.load(), 0);
}

}  // namespace host_test
