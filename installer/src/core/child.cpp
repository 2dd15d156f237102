/*
 * Starts a program with posix_spawn, collects its two output streams through pipes and waits for
 * it to end. The order in run_captured matters: the parent gives up its write ends after the
 * spawn, drains both pipes to their end, and only then reaps the child. The pipe ends and the
 * spawn settings are held by owning objects, so an early return releases them. Failures of the
 * system calls come back as IoError, while a child that ran and failed is a normal result whose
 * wait status tells how it ended.
 */
#include "child.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pelmoric_installer::core {

using platform::unexpected;
using platform::fs::IoError;
using platform::fs::UniqueFd;

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Close-on-exec keeps the pipe's own descriptors out of the child. The copies that dup2 makes at 1
// and 2 do not carry the flag, so they are the ones that survive exec.
platform::fs::IoResult<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(IoError::last());
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The process's environment less the names being set, then the additions.
std::vector<std::string> child_environment(const EnvironmentAddition& additions) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : additions) {
      // The "=" right after the name makes this a match of the whole name: setting PATH drops
      // "PATH=/bin" but keeps "PATHEXT=x".
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : additions) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers lead into `texts`, which must stay alive and unchanged until the spawn has used
// them. The null at the end is the terminator that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Reads both pipes to their end, whichever the child fills first.
platform::fs::IoResult<void> drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::last());
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN, since a closed pipe may report only POLLHUP; the
      // read then returns 0 and marks the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return unexpected(IoError::last());
      }
      if (n == 0) {
        // poll skips negative descriptors, so the finished pipe no longer wakes the loop while the
        // other is still open. The descriptor itself stays with its owner.
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  return {};
}

// Pairs init with destroy. Copying is deleted because two owners would destroy the same actions
// twice.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

bool ChildResult::succeeded() const {
  // A child killed by a signal has no exit code and so does not count as a success.
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

platform::fs::IoResult<ChildResult> run_captured(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const EnvironmentAddition& environment) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return unexpected(err_pipe.error());

  SpawnActions actions;
  // The posix_spawn family returns the error number instead of setting errno, so `rc` is what
  // becomes the error here and below.
  int rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), out_pipe->write.get(), 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), err_pipe->write.get(), 2);
  if (rc != 0) return unexpected(IoError::from_errno(rc));

  std::vector<std::string> argv_texts;
  argv_texts.push_back(program.string());
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(environment);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  // The installer ignores SIGPIPE, and an ignored signal stays ignored across exec: the child gets
  // the default back.
  SpawnAttributes attributes;
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  rc = ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  // Storing the signal set has no effect alone; this flag is what makes the spawn apply it.
  if (rc == 0) rc = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) return unexpected(IoError::from_errno(rc));

  pid_t pid = 0;
  rc = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (rc != 0) return unexpected(IoError::from_errno(rc));
  // A pipe reports its end only when no write end is open. If the parent kept these two, the drain
  // below would wait forever.
  out_pipe->write.reset();
  err_pipe->write.reset();

  ChildResult result;
  // A failed drain is not returned at once: the child is waited for first, so that it does not
  // remain a zombie.
  auto drained = drain(out_pipe->read.get(), err_pipe->read.get(), result.out, result.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled by the installer can interrupt the wait, which is then simply repeated.
    if (errno != EINTR) return unexpected(IoError::last());
  }
  if (!drained) return unexpected(drained.error());
  result.wait_status = status;
  return result;
}

std::string exit_status_text(int wait_status) {
  // On Linux a status of 768 is 3 shifted left by 8 bits, an exit with code 3.
  if (WIFEXITED(wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    int sig = WTERMSIG(wait_status);
    // Gives the name without its prefix, "KILL" for 9, and null for a number it has no name for,
    // which is then shown alone.
    const char* name = ::sigabbrev_np(sig);
    if (name) return fmt::format("signal: {} (SIG{})", sig, name);
    return fmt::format("signal: {}", sig);
  }
  return fmt::format("wait status: {}", wait_status);
}

}  // namespace pelmoric_installer::core
