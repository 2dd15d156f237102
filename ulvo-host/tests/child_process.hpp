#pragma once
// Child processes for the tests that drive real programs (Xvfb, xclip, xdotool, the tools).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace child_process {

using Clock = std::chrono::steady_clock;

inline bool on_path(const std::string& program) {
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

// Starts Xvfb on a display it picks itself (it writes the number to descriptor 3); the number,
// or none when it did not report one before the deadline.
inline std::optional<std::string> start_xvfb(Child& xvfb, const std::string& screen, Clock::time_point deadline) {
  int display_pipe[2];
  if (pipe2(display_pipe, O_CLOEXEC) != 0) return std::nullopt;
  if (!xvfb.start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen}, false, false,
                  display_pipe[1])) {
    close(display_pipe[0]);
    close(display_pipe[1]);
    return std::nullopt;
  }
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
  if (number.find('\n') == std::string::npos) return std::nullopt;
  number.pop_back();
  return number;
}

}  // namespace child_process
