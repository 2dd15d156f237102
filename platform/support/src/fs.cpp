/*
 * Wraps POSIX file calls so that a failure comes back as an IoError value and an opened descriptor
 * as a UniqueFd. Opens, reads, writes and fsyncs start again when a signal interrupts them. The
 * larger operations are built from the smaller: replace_file writes and syncs a temporary file,
 * renames it over the target and syncs the directory, so a reader of the path finds either the old
 * contents or the new.
 */
#include "platform/support/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace platform::fs {

std::string IoError::display() const {
  // Code 0 marks an error that has its own text and no errno value.
  if (code == 0) return detail;
  char buffer[256];
  // GNU strerror_r returns the message pointer (which may not be `buffer`).
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, code);
}

bool IoError::not_found() const { return code == ENOENT; }
bool IoError::already_exists() const { return code == EEXIST; }
IoError IoError::last() { return IoError{errno, {}}; }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Clearing the path makes a second reset do nothing. A failed unlink is ignored.
void RemovedOnDrop::reset() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

// O_CLOEXEC is added to every open, so the descriptor does not pass into a program started with
// exec. The mode counts only when the flags create a file.
IoResult<UniqueFd> open_fd(const std::filesystem::path& path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return unexpected(IoError::last());
  }
}

IoResult<UniqueFd> open_at(int dir_fd, const std::string& name, int flags, mode_t mode) {
  for (;;) {
    int fd = ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return unexpected(IoError::last());
  }
}

// write may take fewer bytes than it is given, so `done` marks where the next call resumes. After
// an error the bytes already written stay in the file.
IoResult<void> write_all(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::last());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Input longer than `limit` is cut there without an error. A caller that must tell a cut input
// from a whole one needs a limit one byte above the longest it accepts.
IoResult<Bytes> read_up_to(int fd, std::uint64_t limit) {
  // A regular file is read into room for its whole length and one byte more (to see its end in
  // the same read); anything else, or a file that grows meanwhile, into room that doubles.
  std::uint64_t room = 65536;
  struct ::stat st {};
  // A 10-byte file gets 11 bytes of room: once 10 are read, the next read finds the end with the
  // spare byte, and the buffer need not grow. A file that reports size 0, as those in /proc do,
  // starts at 1 byte and grows to 3, 7 and so on.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) room = static_cast<std::uint64_t>(st.st_size) + 1;
  Bytes out(static_cast<std::size_t>(std::min(room, limit)));
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() >= limit) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{out.size()} * 2 + 1, limit)));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::last());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

IoResult<Bytes> read_file(const std::filesystem::path& path, std::uint64_t limit) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return unexpected(fd.error());
  return read_up_to(fd->get(), limit);
}

IoResult<void> sync_fd(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return {};
    if (errno != EINTR) return unexpected(IoError::last());
  }
}

// O_EXCL makes an existing path, even a dangling symlink, fail with EEXIST. A failure after the
// open leaves the partly written file behind for the caller to remove.
IoResult<void> write_new_file(const std::filesystem::path& path, ByteView bytes, mode_t mode) {
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (!fd) return unexpected(fd.error());
  if (auto w = write_all(fd->get(), bytes); !w) return w;
  if (auto s = sync_fd(fd->get()); !s) return s;
  // Closed by hand so that its error can be returned; release gives up ownership first, or the
  // destructor would close the same number again.
  if (::close(fd->release()) != 0) return unexpected(IoError::last());
  return {};
}

// Syncing a directory makes the names created or renamed in it last through a crash. An empty path
// means the current directory: it is what parent_path gives for a bare name such as "a.txt".
IoResult<void> sync_dir(const std::filesystem::path& dir) {
  auto fd = open_fd(dir.empty() ? std::filesystem::path(".") : dir, O_RDONLY | O_DIRECTORY);
  if (!fd) return unexpected(fd.error());
  return sync_fd(fd->get());
}

// Both paths must be on one file system, or rename fails. When the directory sync is what fails,
// the new file is already in place although an error is returned.
IoResult<void> rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return unexpected(IoError::last());
  return sync_dir(to.parent_path());
}

IoResult<void> replace_file(const std::filesystem::path& path, const std::filesystem::path& temp,
                            ByteView bytes, mode_t mode) {
  if (auto w = write_new_file(temp, bytes, mode); !w) {
    // EEXIST means the temporary file was there before this call, so it is left alone.
    if (!w.error().already_exists()) ::unlink(temp.c_str());
    return w;
  }
  // If only the directory sync failed, the temporary name is already gone and the unlink finds
  // nothing.
  if (auto r = rename_into_place(temp, path); !r) {
    ::unlink(temp.c_str());
    return r;
  }
  return {};
}

// Recurses up to the nearest directory that exists and creates the rest on the way back: for a/b/c
// with only a present, b is made first, then c. Each new directory gets the same mode.
IoResult<void> create_dirs(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  struct ::stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return unexpected(IoError::from_errno(EEXIST));
  }
  if (errno != ENOENT) return unexpected(IoError::last());
  auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto p = create_dirs(parent, mode); !p) return p;
  }
  // EEXIST is accepted because another process may create the directory between the stat and the
  // mkdir.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return unexpected(IoError::last());
  return {};
}

// Describes a symlink itself, not its target. A missing path is an empty optional rather than an
// error, also when a parent in the path is not a directory (ENOTDIR).
IoResult<std::optional<struct ::stat>> lstat_path(const std::filesystem::path& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) == 0) return std::optional<struct ::stat>(st);
  if (errno == ENOENT || errno == ENOTDIR) return std::optional<struct ::stat>();
  return unexpected(IoError::last());
}

// Follows symlinks, and unlike lstat_path reports a missing path as an error.
IoResult<struct ::stat> stat_path(const std::filesystem::path& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0) return unexpected(IoError::last());
  return st;
}

IoResult<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return unexpected(IoError::last());
  return {};
}

IoResult<void> make_symlink(const std::string& target, const std::filesystem::path& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return unexpected(IoError::last());
  return {};
}

IoResult<std::string> read_link(const std::filesystem::path& path) {
  std::string out(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), out.data(), out.size());
    if (n < 0) return unexpected(IoError::last());
    // readlink cuts a long target without saying so, so a result that fills the buffer counts as
    // cut: a target of exactly 256 bytes is read again with room for 512.
    if (static_cast<std::size_t>(n) < out.size()) {
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    out.resize(out.size() * 2);
  }
}

IoResult<void> make_dir_at(int dir_fd, const std::string& name, mode_t mode) {
  if (::mkdirat(dir_fd, name.c_str(), mode) != 0) return unexpected(IoError::last());
  return {};
}

// With O_NOFOLLOW a symlink under this name is refused, even one that points to a directory.
IoResult<UniqueFd> open_dir_at(int dir_fd, const std::string& name) {
  return open_at(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

IoResult<void> symlink_at(const std::string& target, int dir_fd, const std::string& name) {
  if (::symlinkat(target.c_str(), dir_fd, name.c_str()) != 0) return unexpected(IoError::last());
  return {};
}

IoResult<void> close_fd(UniqueFd fd) {
  // The descriptor is released whatever close reports; EINTR leaves it closed on Linux.
  if (::close(fd.release()) != 0 && errno != EINTR) return unexpected(IoError::last());
  return {};
}

}  // namespace platform::fs
