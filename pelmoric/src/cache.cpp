/*
 * Keeps capsules on disk under names made from their SHA-256 and hands them back only after
 * checking them again. To fill an entry, a caller takes the population lock, writes the body
 * through open_partial, calls sync_partial to flush and measure it, and then commits. The commit
 * reads the partial file back, validates it and renames it to the object's name, so unchecked
 * bytes do not appear under that name. Loading runs the same validation on the object file. The
 * methods share no state in memory: the files beside each other in one directory are the state,
 * and failures come back as CacheError values.
 */
#include "pelmoric/cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "cache_lock.hpp"
#include "pelmoric/package_validation.hpp"
#include "platform/support/hex.hpp"
#include "platform/support/quote.hpp"

namespace pelmoric::cache {

namespace fs = platform::fs;
using platform::unexpected;

std::string CacheError::display() const {
  switch (kind) {
    case Kind::InvalidDigest: return fmt::format("invalid Capsule cache digest {}", platform::quoted(digest));
    case Kind::Read: return fmt::format("failed to read Capsule cache object {}: {}", path.string(), io.display());
    case Kind::Integrity: {
      std::string text = fmt::format("Capsule cache object failed integrity validation: {}", path.string());
      // A failure without a cause ends at the path, so the message has no dangling colon.
      if (!cause.empty()) text += ": " + cause;
      return text;
    }
    case Kind::Write: return fmt::format("failed to write Capsule cache object {}: {}", path.string(), io.display());
    // A holder that was killed leaves its lock until it is stale (300 s): say what the user can do.
    case Kind::LockTimeout:
      return fmt::format("timed out waiting for Capsule cache population lock {}; if no installer is running, delete it",
                         path.string());
    case Kind::CorruptObjects: return fmt::format("Capsule cache verification found {} corrupt object(s)", count);
  }
  // Reached only if kind holds a value outside the enum, since each case above returns.
  return {};
}

namespace {
// Builds the kinds that concern one file. Fields that a kind does not use keep their defaults, and
// display() reads only those that belong to the kind.
CacheError about(CacheError::Kind kind, std::filesystem::path path, fs::IoError io = {}) {
  CacheError e;
  e.kind = kind;
  e.path = std::move(path);
  e.io = std::move(io);
  return e;
}
}  // namespace

// Carries the rejected text instead of a path, because no path is built from a bad digest.
CacheError CacheError::invalid_digest(std::string digest) {
  CacheError e;
  e.kind = Kind::InvalidDigest;
  e.digest = std::move(digest);
  return e;
}

CacheError CacheError::read(std::filesystem::path path, fs::IoError io) {
  return about(Kind::Read, std::move(path), std::move(io));
}

CacheError CacheError::integrity(std::filesystem::path path, std::string cause) {
  CacheError e = about(Kind::Integrity, std::move(path));
  e.cause = std::move(cause);
  return e;
}

// Covers more than writing: failures to create a directory, sync, rename or delete are reported
// with this kind too.
CacheError CacheError::write(std::filesystem::path path, fs::IoError io) {
  return about(Kind::Write, std::move(path), std::move(io));
}

CacheError CacheError::lock_timeout(std::filesystem::path path) {
  return about(Kind::LockTimeout, std::move(path));
}

CacheError CacheError::corrupt_objects(std::uint64_t count) {
  CacheError e;
  e.kind = Kind::CorruptObjects;
  e.count = count;
  return e;
}

namespace {

// The object's directory and file stem: root/sha256/<2>/<62>.
CacheResult<std::filesystem::path> stem_of(const std::filesystem::path& root, std::string_view digest) {
  // This check comes before any path is built. With 64 lowercase hex digits the digest can hold no
  // slash or dot, so it cannot lead out of root, and both substr calls are in range. One capsule
  // also gets one spelling of its name.
  if (!platform::hex::is_lower_hex(digest, 64)) return unexpected(CacheError::invalid_digest(std::string(digest)));
  return root / "sha256" / std::string(digest.substr(0, 2)) / std::string(digest.substr(2));
}

// The stem has no dot, so replace_extension simply adds the ending: a digest that starts with
// "ab12" gives sha256/ab/12... followed by .capsule, .partial or .lock. All three files of a
// digest therefore share a directory, which keeps the commit's rename within it.
CacheResult<std::filesystem::path> with_extension(const std::filesystem::path& root, std::string_view digest,
                                                  const char* extension) {
  auto stem = stem_of(root, digest);
  if (!stem) return stem;
  stem->replace_extension(extension);
  return stem;
}

CacheResult<void> create_parent(const std::filesystem::path& file) {
  const auto dir = file.parent_path();
  // The error names the directory, not the file that was to go into it.
  if (auto made = fs::create_dirs(dir, 0777); !made) return unexpected(CacheError::write(dir, made.error()));
  return {};
}

// Reads a capsule file, refusing one larger than an object may be without reading past the
// limit. Nothing: the file is missing (only when `missing_ok`).
CacheResult<std::optional<platform::Bytes>> read_bounded(const std::filesystem::path& path, bool missing_ok) {
  auto fd = fs::open_fd(path, O_RDONLY);
  if (!fd) {
    if (missing_ok && fd.error().not_found()) return std::optional<platform::Bytes>();
    return unexpected(CacheError::read(path, fd.error()));
  }
  // Asking for one byte more than the limit tells a file of exactly the limit, which is accepted,
  // from a longer one.
  auto bytes = fs::read_up_to(fd->get(), kObjectSizeLimit + 1);
  if (!bytes) return unexpected(CacheError::read(path, bytes.error()));
  if (bytes->size() > kObjectSizeLimit) {
    // Too large counts as damage and not as a read failure, because load_or_repair_validated
    // deletes and refetches an object only on an integrity error.
    return unexpected(CacheError::integrity(path, fmt::format("it holds more than {} bytes", kObjectSizeLimit)));
  }
  return std::optional<platform::Bytes>(std::move(*bytes));
}

CacheResult<void> remove_if_present(const std::filesystem::path& path) {
  // A file that is already gone is the result wanted, so calling this twice, or after another
  // process has deleted the file, succeeds.
  if (auto gone = fs::remove_file(path); !gone && !gone.error().not_found()) {
    return unexpected(CacheError::write(path, gone.error()));
  }
  return {};
}

// The clock for real waits. Being steady, it keeps a change of the system time from stretching or
// cutting short the wait in acquire_lock.
class SteadyClock final : public detail::LockClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::steady_clock::duration duration) override { std::this_thread::sleep_for(duration); }
};

// Whole seconds for the text of the lock file. A system clock set before 1970 gives 0 instead of a
// negative number.
std::int64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : seconds;
}

// A lock file is stale once its modification time lies 300 whole seconds or more in the past.
// One that cannot be looked at, or that was modified in the future, is fresh.
bool is_stale(const std::filesystem::path& lock) {
  auto st = fs::stat_path(lock);
  // The holder may have deleted the lock since the create failed. Calling it fresh just sends
  // acquire_lock round again, where the create can then succeed.
  if (!st) return false;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st->st_mtim.tv_sec) + std::chrono::nanoseconds(st->st_mtim.tv_nsec)));
  // File times follow the system clock, so the age is measured with that clock and not with the
  // steady one used for the wait.
  const auto age = std::chrono::system_clock::now() - modified;
  if (age < std::chrono::system_clock::duration::zero()) return false;
  // The cast drops the fraction: an age of 299.9 s becomes 299 and is fresh, while 300.0 s is
  // stale.
  return std::chrono::duration_cast<std::chrono::seconds>(age) >= detail::kLockStaleAfter;
}

}  // namespace

CacheResult<std::filesystem::path> CapsuleCache::object_path(std::string_view digest) const {
  return with_extension(root_, digest, "capsule");
}

CacheResult<std::filesystem::path> CapsuleCache::partial_path(std::string_view digest) const {
  return with_extension(root_, digest, "partial");
}

CacheResult<std::filesystem::path> CapsuleCache::lock_path(std::string_view digest) const {
  return with_extension(root_, digest, "lock");
}

// A missing partial file has length 0, so the result serves directly as the offset at which a
// download resumes.
CacheResult<std::uint64_t> CapsuleCache::partial_len(std::string_view digest) const {
  auto partial = partial_path(digest);
  if (!partial) return unexpected(partial.error());
  auto st = fs::stat_path(*partial);
  if (!st) {
    if (st.error().not_found()) return std::uint64_t{0};
    return unexpected(CacheError::read(*partial, st.error()));
  }
  return static_cast<std::uint64_t>(st->st_size);
}

// With append the new bytes follow those of an earlier run; without it the file is emptied first.
// Either way a missing file and its directories are created. No lock is taken here:
// PackageSources::download_validated holds the population lock around the whole download.
CacheResult<fs::UniqueFd> CapsuleCache::open_partial(std::string_view digest, bool append) const {
  auto partial = partial_path(digest);
  if (!partial) return unexpected(partial.error());
  if (auto made = create_parent(*partial); !made) return unexpected(made.error());
  auto fd = fs::open_fd(*partial, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
  if (!fd) return unexpected(CacheError::write(*partial, fd.error()));
  return std::move(*fd);
}

// The digest only supplies the path for error messages; the descriptor decides which file is
// synced and measured. The length is that of the whole file, including bytes kept from an earlier
// run, so write_download_response can compare it with the full capsule size.
CacheResult<std::uint64_t> CapsuleCache::sync_partial(std::string_view digest, const fs::UniqueFd& file) const {
  auto partial = partial_path(digest);
  if (!partial) return unexpected(partial.error());
  if (auto synced = fs::sync_fd(file.get()); !synced) return unexpected(CacheError::write(*partial, synced.error()));
  struct ::stat st {};
  if (::fstat(file.get(), &st) != 0) return unexpected(CacheError::write(*partial, fs::IoError::last()));
  return static_cast<std::uint64_t>(st.st_size);
}

CacheResult<void> CapsuleCache::reset_partial(std::string_view digest) const {
  auto partial = partial_path(digest);
  if (!partial) return unexpected(partial.error());
  return remove_if_present(*partial);
}

CacheResult<platform::Bytes> CapsuleCache::commit_partial(std::string_view digest) const {
  auto committed = commit_partial_validated(digest);
  if (!committed) return unexpected(std::move(committed.error()));
  return std::move(committed->bytes);
}

// On failure the partial file stays where it is, and the caller decides whether to reset it.
// download_into_cache does so after an integrity error.
CacheResult<ValidatedCapsule> CapsuleCache::commit_partial_validated(std::string_view digest) const {
  auto object = object_path(digest);
  if (!object) return unexpected(object.error());
  // Needs no check of its own: object_path has just accepted the same digest, and that is the only
  // way this can fail.
  auto partial = partial_path(digest);
  // A missing partial file is an error here, so on success the optional holds bytes and the double
  // dereference below is valid.
  auto bytes = read_bounded(*partial, false);
  if (!bytes) return unexpected(bytes.error());
  auto valid = validate_object(*partial, digest, **bytes);
  if (!valid) return unexpected(std::move(valid.error()));
  if (auto moved = fs::rename_into_place(*partial, *object); !moved) {
    return unexpected(CacheError::write(*object, moved.error()));
  }
  return ValidatedCapsule{std::move(**bytes), std::move(*valid), *object};
}

// May block for about 60 seconds while another holder works. The directory is created first
// because acquire_lock expects it to exist.
CacheResult<CachePopulationGuard> CapsuleCache::acquire_population(std::string_view digest) const {
  auto lock = lock_path(digest);
  if (!lock) return unexpected(lock.error());
  if (auto made = create_parent(*lock); !made) return unexpected(made.error());
  SteadyClock clock;
  return detail::acquire_lock(*lock, clock);
}

CacheResult<std::optional<platform::Bytes>> CapsuleCache::load(std::string_view digest) const {
  auto loaded = load_validated(digest);
  if (!loaded) return unexpected(std::move(loaded.error()));
  if (!*loaded) return std::optional<platform::Bytes>();
  return std::optional<platform::Bytes>(std::move((*loaded)->bytes));
}

// Has three outcomes: a validated capsule, an empty optional when no object file exists, or an
// error. A damaged object is an error and stays on disk; deleting it is left to the caller.
CacheResult<std::optional<ValidatedCapsule>> CapsuleCache::load_validated(std::string_view digest) const {
  auto object = object_path(digest);
  if (!object) return unexpected(object.error());
  auto bytes = read_bounded(*object, true);
  if (!bytes) return unexpected(std::move(bytes.error()));
  if (!*bytes) return std::optional<ValidatedCapsule>();
  auto valid = validate_object(*object, digest, **bytes);
  if (!valid) return unexpected(std::move(valid.error()));
  return std::optional<ValidatedCapsule>(ValidatedCapsule{std::move(**bytes), std::move(*valid), *object});
}

// Deletes only the object; a partial file or lock of the same digest stays.
CacheResult<void> CapsuleCache::remove(std::string_view digest) const {
  auto object = object_path(digest);
  if (!object) return unexpected(object.error());
  return remove_if_present(*object);
}

CacheResult<package::ValidatedPackage> validate_object(const std::filesystem::path& path, std::string_view digest,
                                                       platform::ByteView bytes) {
  // Validation takes the capsule's digest itself; the integrity failure carries why it failed.
  if (digest.size() != 64) return unexpected(CacheError::integrity(path));
  auto package = package::validate_capsule(bytes);
  if (!package) return unexpected(CacheError::integrity(path, package.error().display()));
  // The bytes can be a well-formed capsule and still be the wrong one, so their own digest must
  // match the name they are stored under.
  if (package->capsule_sha256() != digest) {
    return unexpected(CacheError::integrity(path, fmt::format("its SHA-256 is {}", package->capsule_sha256())));
  }
  return std::move(*package);
}

namespace detail {

// Holding the lock means having created the file. Each round tries the create, then looks for a
// stale lock, then checks the time, so one last attempt is made after the final sleep before the
// timeout is reported.
CacheResult<CachePopulationGuard> acquire_lock(const std::filesystem::path& lock, LockClock& clock) {
  const auto start = clock.now();
  const auto deadline = start + kLockGiveUp;
  for (;;) {
    // O_EXCL makes the check for an existing file and the create one step, so of several processes
    // that try at once only one succeeds.
    auto created = fs::open_fd(lock, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (created) {
      const auto content = fmt::format("pid={} created_unix={}\n", ::getpid(), unix_seconds_now());
      if (auto w = fs::write_all(created->get(), platform::as_bytes(content)); !w) {
        return unexpected(CacheError::write(lock, w.error()));
      }
      if (auto synced = fs::sync_fd(created->get()); !synced) return unexpected(CacheError::write(lock, synced.error()));
      return CachePopulationGuard(lock);
    }
    // Only an existing lock is worth waiting for. Anything else, such as a missing permission, is
    // reported at once.
    if (!created.error().already_exists()) return unexpected(CacheError::write(lock, created.error()));
    if (is_stale(lock)) {
      if (auto gone = remove_if_present(lock); !gone) return unexpected(gone.error());
      // Deleting the old file does not grant the lock: the exclusive create is tried again, and
      // another waiter may win it.
      continue;
    }
    const auto now = clock.now();
    if (now - start >= kLockGiveUp) return unexpected(CacheError::lock_timeout(lock));
    // Sleeps no further than the deadline: 59.990 s into the wait, 10 ms remain and are used
    // instead of 25. The check above ensures that the remainder is positive.
    clock.sleep(std::min<std::chrono::steady_clock::duration>(kLockPoll, deadline - now));
  }
}

}  // namespace detail

}  // namespace pelmoric::cache
