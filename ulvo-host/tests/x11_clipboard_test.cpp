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

#include "ulvo_host/services.hpp"

extern char** environ;

// SDL's X11 driver opens D-Bus (for input methods), whose memory D-Bus frees only when it is shut
// down, which SDL 2.26 never does: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace x11_clipboard_test {

using Clock = std::chrono::steady_clock;

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const auto dir = rest.substr(0, colon);
    if (!dir.empty() && access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// A child process with some of its standard streams connected to pipes.
struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input, when asked for
  int out = -1;  // its standard output, when asked for

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // `extra_fd`: a descriptor to hand over as the child's descriptor 3.
  bool start(std::vector<std::string> argv, bool pipe_in, bool pipe_out, int extra_fd = -1) {
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
    if (pipe_in && pipe2(in_pipe, O_CLOEXEC) != 0) return false;
    if (pipe_out && pipe2(out_pipe, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe_in) {
      posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (pipe_out) {
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_in) {
      close(in_pipe[0]);
      in = in_pipe[1];
    }
    if (pipe_out) {
      close(out_pipe[1]);
      out = out_pipe[0];
    }
    if (rc != 0) pid = -1;
    return rc == 0;
  }

  // Whether it has ended (reaped), without waiting.
  bool ended() {
    if (pid < 0) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return true;
    }
    return false;
  }

  void close_in() {
    if (in >= 0) close(in);
    in = -1;
  }

  void stop() {
    close_in();
    if (out >= 0) close(out);
    out = -1;
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    pid = -1;
  }
};

// Sets an environment variable for as long as it lives.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> saved;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) saved = v;
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved) {
      setenv(name.c_str(), saved->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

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
  if (!on_path("Xvfb") || !on_path("xclip")) GTEST_SKIP() << "Xvfb or xclip is not installed";
  const auto deadline = Clock::now() + std::chrono::seconds(20);

  // Xvfb picks a free display itself and writes its number to descriptor 3.
  int display_pipe[2];
  ASSERT_EQ(pipe2(display_pipe, O_CLOEXEC), 0);
  Child xvfb;
  ASSERT_TRUE(xvfb.start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "64x64x24"}, false, false,
                         display_pipe[1]));
  close(display_pipe[1]);
  std::string number;
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{display_pipe[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = read(display_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(display_pipe[0]);
  ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not report its display";
  number.pop_back();

  const ScopedEnv display("DISPLAY", ":" + number);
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
  // HTML goes as its plain-text alternative: SDL's clipboard holds no HTML.
  ulvo_host::clipboard::ClipboardContent rich;
  ASSERT_TRUE(rich.insert(ulvo_host::clipboard::ClipboardFormat::html(), platform::as_bytes("<b>rich</b>")));
  ASSERT_TRUE(rich.insert(ulvo_host::clipboard::ClipboardFormat::plain_text(), platform::as_bytes("rich")));
  written = services.clipboard_write(rich);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->not_written, std::vector{ulvo_host::clipboard::ClipboardFormat::html()});
  {
    Child xclip;
    ASSERT_TRUE(xclip.start({"xclip", "-selection", "clipboard", "-o"}, false, true));
    EXPECT_EQ(output_while_pumping(xclip, deadline), "rich");
  }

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
}

}  // namespace x11_clipboard_test
