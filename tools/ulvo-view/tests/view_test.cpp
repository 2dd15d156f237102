// ulvo-view in a real X server: the window shows the renderer's own frame pixel for pixel, and
// xdotool's pointer and keys reach the document. Skipped when Xvfb, xdotool or ImageMagick's
// import is not installed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.hpp"
#include "platform/support/fs.hpp"
#include "tools_support/png.hpp"

namespace view_test {

using child_process::Child;
using child_process::Clock;
using child_process::ScopedEnv;
namespace fs = std::filesystem;

constexpr const char* PAGE =
    "<div style=\"width: 400px; height: 300px; background-color: #e8ecf4; font-family: Noto Sans; font-size: 16px\">"
    "<input id=\"c\" type=\"checkbox\" style=\"display: block; width: 30px; height: 30px; margin: 20px\"/>"
    "<input id=\"t\" type=\"text\" style=\"display: block; width: 200px; height: 30px; margin: 20px\"/>"
    "<div style=\"margin: 20px; color: #203050\">Pick and type</div></div>";

// Everything a child writes to its standard output, read as it comes.
struct Output {
  Child& child;
  std::string text;

  // Reads until `what` has been written after `from`; its end, or none at the deadline.
  std::optional<std::size_t> wait_for(const std::string& what, std::size_t from, Clock::time_point deadline) {
    while (true) {
      if (const auto at = text.find(what, from); at != std::string::npos) return at + what.size();
      if (Clock::now() >= deadline) return std::nullopt;
      pollfd p{child.out, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(child.out, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
};

// A program's whole standard output.
std::optional<std::string> run(std::vector<std::string> argv, Clock::time_point deadline) {
  Child child;
  if (!child.start(std::move(argv), false, true)) return std::nullopt;
  Output out{child, {}};
  while (Clock::now() < deadline) {
    pollfd p{child.out, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(child.out, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    if (n == 0) {
      while (!child.ended() && Clock::now() < deadline) poll(nullptr, 0, 5);
      return out.text;
    }
    out.text.append(buf, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<tools_support::PngImage> image(const fs::path& path) {
  auto bytes = platform::fs::read_file(path.string(), 64 << 20);
  if (!bytes) return std::nullopt;
  auto decoded = tools_support::decode_png(*bytes);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// Pixels whose colour differs between the window and the frame the tool wrote.
std::optional<std::size_t> differing(const std::string& window, const fs::path& frame, const fs::path& shot,
                                     Clock::time_point deadline) {
  if (!run({"import", "-window", window, "png:" + shot.string()}, deadline)) return std::nullopt;
  const auto a = image(shot), b = image(frame);
  if (!a || !b || a->width != b->width || a->height != b->height) return std::nullopt;
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < a->rgba.size(); i += 4) {
    if (a->rgba[i] != b->rgba[i] || a->rgba[i + 1] != b->rgba[i + 1] || a->rgba[i + 2] != b->rgba[i + 2]) ++count;
  }
  return count;
}

// The window shows the frame: asked again until the deadline, as the window may be presented a
// moment after the frame was written.
bool shows(const std::string& window, const fs::path& frame, const fs::path& shot, Clock::time_point deadline) {
  std::optional<std::size_t> last;
  while (Clock::now() < deadline) {
    last = differing(window, frame, shot, deadline);
    if (last == 0u) return true;
  }
  ADD_FAILURE() << "pixels differing: " << (last ? std::to_string(*last) : "no image");
  return false;
}

TEST(UlvoView, WindowShowsTheRenderersFrameAndTakesPointerAndKeys) {
  for (const char* program : {"Xvfb", "xdotool", "import"}) {
    if (!child_process::on_path(program)) GTEST_SKIP() << program << " is not installed";
  }
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  const fs::path dir = fs::temp_directory_path() / ("ulvo-view-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "page.xml") << PAGE;
  const fs::path frame = dir / "frame.png", shot = dir / "shot.png";

  Child xvfb;
  const std::optional<std::string> number = child_process::start_xvfb(xvfb, "640x480x24", deadline);
  ASSERT_TRUE(number) << "Xvfb did not report its display";
  const ScopedEnv display("DISPLAY", ":" + *number);
  const ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  // No session bus, and none launched: libdbus would fork the view to launch one, and under the
  // sanitizers a fork while the host's resources thread allocates can leave the child stuck before
  // its exec, so that the window never shows.
  const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");

  Child view;
  ASSERT_TRUE(view.start({ULVO_VIEW, (dir / "page.xml").string(), "--font", ULVO_FONTS_DIR "/NotoSans-Regular.ttf",
                          "--size", "400x300", "--scale", "1", "--title", "ulvo-view-test", "--frame-out",
                          frame.string()},
                         false, true));
  Output out{view, {}};
  ASSERT_TRUE(out.wait_for("frame 1 400x300\n", 0, deadline)) << out.text;
  const auto found = run({"xdotool", "search", "--sync", "--name", "ulvo-view-test"}, deadline);
  ASSERT_TRUE(found && !found->empty());
  const std::string window = found->substr(0, found->find('\n'));
  EXPECT_TRUE(shows(window, frame, shot, deadline));

  // A click on the checkbox: the document keeps it checked, and the window shows the new frame.
  ASSERT_TRUE(run({"xdotool", "mousemove", "--window", window, "35", "35", "click", "1"}, deadline));
  const auto changed = out.wait_for("event change #c true\n", 0, deadline);
  ASSERT_TRUE(changed) << out.text;
  ASSERT_TRUE(out.wait_for("x300\n", *changed, deadline)) << out.text;
  EXPECT_TRUE(shows(window, frame, shot, deadline));

  // Keys go to the focused field.
  ASSERT_TRUE(run({"xdotool", "mousemove", "--window", window, "100", "85", "click", "1"}, deadline));
  ASSERT_TRUE(out.wait_for("event focus #t\n", *changed, deadline)) << out.text;
  ASSERT_TRUE(run({"xdotool", "type", "--window", window, "q"}, deadline));
  EXPECT_TRUE(out.wait_for("event key #t q down\n", *changed, deadline)) << out.text;

  view.stop();
  xvfb.stop();
  fs::remove_all(dir);
}

}  // namespace view_test

namespace view_test {

// A page of every kit control read by a screen reader's client library (pyatspi) over AT-SPI, on
// a desktop of its own with its accessibility bus: each control's role, name, states, text and
// value, and a checkbox ticked through the Action interface (ulvo-host/tests/atspi). Skipped
// without Xvfb, dbus-x11, at-spi2-core or python3-pyatspi.
TEST(UlvoView, AssistiveTechnologyReadsEveryKitControl) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/dbus-launch", "/usr/libexec/at-spi-bus-launcher",
                           "/usr/libexec/at-spi2-registryd", "/usr/lib/python3/dist-packages/pyatspi"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string dir = std::string(ULVO_SOURCE_DIR) + "/ulvo-host/tests/atspi";
  const ScopedEnv end("SESSION_END_PROGRAM", "1");
  const ScopedEnv leaks("ASAN_OPTIONS", "detect_leaks=0");  // SDL's and D-Bus's blocks at exit
  const ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  const std::string command = fmt::format("bash '{0}/session.sh' '{0}/kit_controls.py' -- '{1}' '{0}/kit-controls.xml' "
                                          "--font '{2}/NotoSans-Regular.ttf' --title 'Kit controls' >/dev/null",
                                          dir, ULVO_VIEW, ULVO_FONTS_DIR);
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

}  // namespace view_test
