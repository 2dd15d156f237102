// A round trip through a real X clipboard: Xvfb on a free display, xclip on the other side.
// Skipped when Xvfb or xclip is not installed.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "ulvo_host/services.hpp"


// SDL's X11 driver opens D-Bus (for input methods), whose memory D-Bus frees only when it is shut
// down, which SDL 2.26 never does: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace x11_clipboard_test {

using Clock = std::chrono::steady_clock;

using child_process::Child;
using child_process::ScopedEnv;

// Reads what the child writes until it ends, pumping SDL's events meanwhile: SDL answers other
// programs' requests for its selection while it handles its events.
std::optional<std::string> output_while_pumping(Child& child, Clock::time_point deadline) {
  std::string out;
  while (Clock::now() < deadline) {
    SDL_PumpEvents();
    pollfd p{child.out, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[4096];
      const ssize_t n = read(child.out, buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        for (; Clock::now() < deadline; SDL_PumpEvents())
          if (child.ended()) return out;
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

TEST(X11Clipboard, RoundTripThroughXclip) {
  if (!child_process::on_path("Xvfb") || !child_process::on_path("xclip")) GTEST_SKIP() << "Xvfb or xclip is not installed";
  const auto deadline = Clock::now() + std::chrono::seconds(20);

  Child xvfb;
  const std::optional<std::string> number = child_process::start_xvfb(xvfb, "64x64x24", deadline);
  ASSERT_TRUE(number) << "Xvfb did not report its display";

  const ScopedEnv display("DISPLAY", ":" + *number);
  const ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  auto services = ulvo_host::HostServices::create();
  ASSERT_FALSE(services.clipboard.memory()) << SDL_GetError();

  // Ours to theirs.
  const std::string copied = "caf\xC3\xA9 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  auto written = services.clipboard_write(*ulvo_host::clipboard::ClipboardContent::text(copied));
  ASSERT_TRUE(written);
  EXPECT_FALSE(written->memory);
  {
    Child xclip;
    ASSERT_TRUE(xclip.start({"xclip", "-selection", "clipboard", "-o"}, false, true));
    EXPECT_EQ(output_while_pumping(xclip, deadline), copied);
  }
  // SDL takes a C string: a text with a NUL in it is refused, not written cut short.
  const std::string with_nul("cut\0short", 9);
  written = services.clipboard_write(*ulvo_host::clipboard::ClipboardContent::text(with_nul));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), ulvo_host::clipboard::ClipboardError{ulvo_host::clipboard::ClipboardError::WriteFailed});
  {
    Child xclip;
    ASSERT_TRUE(xclip.start({"xclip", "-selection", "clipboard", "-o"}, false, true));
    EXPECT_EQ(output_while_pumping(xclip, deadline), copied);  // what was there before
  }
  // HTML is offered as text/html beside its plain-text alternative, and listed among the targets.
  const std::string html = "<p><b>rich</b> caf\xC3\xA9</p>";
  ulvo_host::clipboard::ClipboardContent rich;
  ASSERT_TRUE(rich.insert(ulvo_host::clipboard::ClipboardFormat::html(), platform::as_bytes(html)));
  ASSERT_TRUE(rich.insert(ulvo_host::clipboard::ClipboardFormat::plain_text(), platform::as_bytes("rich caf\xC3\xA9")));
  written = services.clipboard_write(rich);
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->not_written.empty());
  const auto xclip_out = [&](std::vector<std::string> args) {
    Child xclip;
    EXPECT_TRUE(xclip.start(args, false, true));
    return output_while_pumping(xclip, deadline);
  };
  EXPECT_EQ(xclip_out({"xclip", "-selection", "clipboard", "-o"}), "rich caf\xC3\xA9");
  EXPECT_EQ(xclip_out({"xclip", "-selection", "clipboard", "-o", "-t", "text/html"}), html);
  const auto targets = xclip_out({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("text/html"), std::string::npos) << *targets;
  EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos) << *targets;
  // Read back from our own offer, both forms.
  auto own = services.clipboard_read();
  ASSERT_TRUE(own && *own);
  EXPECT_EQ((*own)->plain_text(), "rich caf\xC3\xA9");
  const auto* own_html = (*own)->get(ulvo_host::clipboard::ClipboardFormat::html());
  ASSERT_NE(own_html, nullptr);
  EXPECT_EQ(std::string(own_html->begin(), own_html->end()), html);

  // Theirs to ours: xclip owns the selection until it is stopped.
  const std::string pasted = "pasted \xD7\xA9\xD7\x9C\nline two";
  Child owner;
  ASSERT_TRUE(owner.start({"xclip", "-selection", "clipboard", "-i", "-quiet"}, true, false));
  ASSERT_EQ(write(owner.in, pasted.data(), pasted.size()), static_cast<ssize_t>(pasted.size()));
  owner.close_in();
  std::optional<std::string> seen;
  while (Clock::now() < deadline && seen != pasted) {
    auto text = services.clipboard.backend().read_text();
    ASSERT_TRUE(text);
    seen = *text;
  }
  ASSERT_EQ(seen, pasted);
  auto read = services.clipboard_read();
  ASSERT_TRUE(read && *read) << (read ? "empty" : read.error().display());
  EXPECT_EQ((*read)->plain_text(), pasted);
  EXPECT_EQ((*read)->get(ulvo_host::clipboard::ClipboardFormat::html()), nullptr);

  // HTML that another program offers is read as HTML.
  const std::string theirs = "<ul><li>one</li><li>two \xD7\xA9</li></ul>";
  Child html_owner;
  ASSERT_TRUE(html_owner.start({"xclip", "-selection", "clipboard", "-t", "text/html", "-i", "-quiet"}, true, false));
  ASSERT_EQ(write(html_owner.in, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
  html_owner.close_in();
  std::optional<std::string> seen_html;
  while (Clock::now() < deadline && seen_html != theirs) {
    auto got = services.clipboard_read();  // Changed while the owner changes hands
    const auto* h = got && *got ? (*got)->get(ulvo_host::clipboard::ClipboardFormat::html()) : nullptr;
    if (h != nullptr) seen_html = std::string(h->begin(), h->end());
  }
  EXPECT_EQ(seen_html, theirs);
}

}  // namespace x11_clipboard_test
