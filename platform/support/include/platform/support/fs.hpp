#pragma once
// POSIX file helpers shared by every library: descriptors that close themselves, bounded reads,
// exclusive creation with data flushed before it counts, and commit by rename.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace platform::fs {

// An operating-system error, displayed as the system shows it: "No such file or directory (os error 2)".
struct IoError {
  int code = 0;            // errno value; 0 for an error of our own with `detail`
  std::string detail;      // used only when code is 0
  std::string display() const;
  bool not_found() const;
  bool already_exists() const;

  static IoError from_errno(int code) { return IoError{code, {}}; }
  static IoError last();   // from errno
  static IoError other(std::string text) { return IoError{0, std::move(text)}; }
};

template <class T>
using IoResult = Result<T, IoError>;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A file this process created, deleted when its owner goes away (a lock file, say); a failure of
// the deletion, the file being gone already among them, is ignored.
class RemovedOnDrop {
 public:
  RemovedOnDrop() = default;
  explicit RemovedOnDrop(std::filesystem::path path) : path_(std::move(path)) {}
  ~RemovedOnDrop() { reset(); }
  RemovedOnDrop(RemovedOnDrop&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RemovedOnDrop& operator=(RemovedOnDrop&& other) noexcept {
    if (this != &other) {
      reset();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  RemovedOnDrop(const RemovedOnDrop&) = delete;
  RemovedOnDrop& operator=(const RemovedOnDrop&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Deletes the file now.
  void reset();

 private:
  std::filesystem::path path_;
};

// open(2) with O_CLOEXEC added, retried on EINTR.
IoResult<UniqueFd> open_fd(const std::filesystem::path& path, int flags, mode_t mode = 0);
IoResult<UniqueFd> open_at(int dir_fd, const std::string& name, int flags, mode_t mode = 0);

// Writes all bytes, retrying short writes and EINTR.
IoResult<void> write_all(int fd, ByteView bytes);
// Reads at most `limit` bytes from the descriptor (fewer at end of file).
IoResult<Bytes> read_up_to(int fd, std::uint64_t limit);

// Reads a whole file, but never more than `limit` bytes: a caller that must refuse larger files
// passes its maximum plus one and checks the size of the result.
IoResult<Bytes> read_file(const std::filesystem::path& path, std::uint64_t limit);

// Creates `path` exclusively (it must not exist) with `mode` (reduced by the umask), writes the
// bytes and flushes them to stable storage before returning.
IoResult<void> write_new_file(const std::filesystem::path& path, ByteView bytes, mode_t mode = 0644);

// Renames `from` over `to` and flushes the directory of `to`.
IoResult<void> rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` to the exclusive temporary `temp`, flushes it, then renames it over `path`.
// On failure the temporary is removed.
IoResult<void> replace_file(const std::filesystem::path& path, const std::filesystem::path& temp,
                            ByteView bytes, mode_t mode = 0644);

// fsync of a directory, so that a create or rename inside it survives a crash.
IoResult<void> sync_dir(const std::filesystem::path& dir);

// mkdir -p with `mode` (reduced by the umask) for the directories it creates.
IoResult<void> create_dirs(const std::filesystem::path& dir, mode_t mode = 0777);

// lstat; nullopt when nothing is at the path.
IoResult<std::optional<struct ::stat>> lstat_path(const std::filesystem::path& path);

// stat, following symbolic links; a missing file is an error (not_found()).
IoResult<struct ::stat> stat_path(const std::filesystem::path& path);

// unlink; a missing file is an error (not_found()).
IoResult<void> remove_file(const std::filesystem::path& path);

// A symbolic link at `link` holding `target` as its text; fails when anything is at `link`.
IoResult<void> make_symlink(const std::string& target, const std::filesystem::path& link);

// The target text of the symbolic link at `path`, byte for byte.
IoResult<std::string> read_link(const std::filesystem::path& path);

// Steps for writing below a directory descriptor, where no path given as `name` is followed
// through a symbolic link that someone else put there.
// mkdirat(2) with `mode` (reduced by the umask); an existing entry is an error (EEXIST).
IoResult<void> make_dir_at(int dir_fd, const std::string& name, mode_t mode = 0777);
// Opens the directory `name` inside `dir_fd`, refusing a symbolic link in its place.
IoResult<UniqueFd> open_dir_at(int dir_fd, const std::string& name);
// symlinkat(2): a link `name` inside `dir_fd` whose target is `target`, exactly as given.
IoResult<void> symlink_at(const std::string& target, int dir_fd, const std::string& name);
// fsync(2) of an open descriptor, and a close whose failure is reported.
IoResult<void> sync_fd(int fd);
IoResult<void> close_fd(UniqueFd fd);

}  // namespace platform::fs
