#pragma once
// Runs an installer executable as a separate process, the way a user would: its own environment
// (the test's, with some variables set or unset), standard input from the null device, a file or
// a pseudo-terminal (with answers typed into it), standard output captured or a pipe nobody reads
// (as `| head` leaves it), a working directory of its own if asked, and standard error captured.
// A run that outlasts its time is killed, so that a hang fails the test instead of stopping it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

enum class Stdin { DevNull, File, Terminal };

struct ProcessRun {
  int status = -1;  // the exit status, or 128 plus the signal that ended it
  std::string out, err;
};

// Variables to set (a value) or unset (nullopt) for the child, over the test's environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct ProcessInput {
  Stdin kind = Stdin::DevNull;
  std::filesystem::path file;  // for Stdin::File
  std::string typed;           // for Stdin::Terminal: what is typed into the terminal
  bool stdout_closed = false;  // standard output is a pipe whose reading end is already closed
  std::optional<std::filesystem::path> cwd;  // the working directory; the test's when absent
  std::chrono::seconds timeout{120};         // killed after this long
};

// A child started by `start_process`; `finish` collects it.
class RunningProcess {
 public:
  RunningProcess(pid_t pid, int out, int err, int pty, std::chrono::seconds timeout)
      : pid_(pid), out_(out), err_(err), pty_(pty), deadline_(std::chrono::steady_clock::now() + timeout) {}
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  ~RunningProcess() {
    if (pid_ > 0) finish();
  }

  void signal(int number) const { ::kill(pid_, number); }

  // Reads both outputs to their end (or the deadline, when the child is killed) and waits for it.
  ProcessRun finish() {
    ProcessRun run;
    struct pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {pty_, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = (out_ >= 0) + (err_ >= 0);
    if (out_ < 0) fds[0].fd = -1;
    while (open > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      // The terminal's echo of what was typed is read and dropped, so that it never fills up.
      if (left.count() <= 0 || ::poll(fds, pty_ >= 0 ? 3 : 2, static_cast<int>(left.count())) <= 0) {
        ADD_FAILURE() << "the process outlasted its time and was killed";
        // With everything it started: a helper left behind would hold the test's pipes open.
        ::kill(-pid_, SIGKILL);
        break;
      }
      char buffer[4096];
      if (pty_ >= 0 && fds[2].revents) {
        if (::read(pty_, buffer, sizeof buffer) <= 0) fds[2].fd = -1;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          fds[i].fd = -1;
          --open;
        } else {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    for (int fd : {out_, err_, pty_}) {
      if (fd >= 0) ::close(fd);
    }
    pid_ = -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
  }

 private:
  pid_t pid_;
  int out_, err_, pty_;
  std::chrono::steady_clock::time_point deadline_;
};

inline std::unique_ptr<RunningProcess> start_process(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args, const EnvChanges& env,
                                                     const ProcessInput& input = {}) {
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) env_texts.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) env_texts.push_back(name + "=" + *value);
  }
  std::vector<std::string> argv_texts = {program.string()};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in_fd = -1;
  if (input.kind == Stdin::DevNull) in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input.kind == Stdin::File) in_fd = ::open(input.file.c_str(), O_RDONLY | O_CLOEXEC);
  int pty_master = -1;
  if (input.kind == Stdin::Terminal) {
    pty_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(pty_master, 0);
    ::grantpt(pty_master);
    ::unlockpt(pty_master);
    in_fd = ::open(::ptsname(pty_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The terminal keeps typed lines until the installer reads them, one line per read.
    if (!input.typed.empty()) {
      EXPECT_EQ(::write(pty_master, input.typed.data(), input.typed.size()),
                static_cast<ssize_t>(input.typed.size()));
    }
  }
  EXPECT_GE(in_fd, 0);
  int out_pipe[2], err_pipe[2];
  EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  if (input.stdout_closed) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  pid_t pid = ::fork();
  if (pid == 0) {
    // A process group of its own, so that a run killed for its time takes its children with it.
    ::setpgid(0, 0);
    // The test runner may ignore SIGPIPE; the child starts with the default, as from a shell.
    ::signal(SIGPIPE, SIG_DFL);
    if (input.cwd && ::chdir(input.cwd->c_str()) != 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);
  ::close(in_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  return std::make_unique<RunningProcess>(pid, out_pipe[0], err_pipe[0], pty_master, input.timeout);
}

inline ProcessRun run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                              const EnvChanges& env, const ProcessInput& input = {}) {
  return start_process(program, args, env, input)->finish();
}
