#pragma once
// The capsule cache: capsules kept on disk under a root, addressed by the SHA-256 of the whole
// capsule file. An object appears only by the rename of a fully written, validated partial file,
// so a reader sees no object or a complete one. One lock file per object keeps two processes from
// populating it at once.
//
// Layout under the root, for a digest whose first two characters are the prefix:
//   sha256/<prefix>/<other 62 characters>.capsule   the object
//   sha256/<prefix>/<other 62 characters>.partial   a download in progress, resumable
//   sha256/<prefix>/<other 62 characters>.lock      the population lock
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pelmoric/package.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::cache {

// No object is larger than this (the capsule size limit).
inline constexpr std::uint64_t kObjectSizeLimit = 134217728;

struct CacheError {
  enum class Kind {
    InvalidDigest,   // "invalid Capsule cache digest {}" (the digest quoted)
    Read,            // "failed to read Capsule cache object {}: {}"
    Integrity,       // "Capsule cache object failed integrity validation: {}", then ": " and the cause
    Write,           // "failed to write Capsule cache object {}: {}"
    LockTimeout,     // "timed out waiting for Capsule cache population lock {}"
    CorruptObjects,  // "Capsule cache verification found {} corrupt object(s)"
  };

  Kind kind = Kind::Read;
  std::string digest;          // InvalidDigest
  std::filesystem::path path;  // Read, Integrity, Write, LockTimeout
  platform::fs::IoError io;    // Read, Write
  std::string cause;           // Integrity: why the bytes were refused (the package error), if known
  std::uint64_t count = 0;     // CorruptObjects

  std::string display() const;

  static CacheError invalid_digest(std::string digest);
  static CacheError read(std::filesystem::path path, platform::fs::IoError io);
  static CacheError integrity(std::filesystem::path path, std::string cause = {});
  static CacheError write(std::filesystem::path path, platform::fs::IoError io);
  static CacheError lock_timeout(std::filesystem::path path);
  static CacheError corrupt_objects(std::uint64_t count);
};

template <class T>
using CacheResult = platform::Result<T, CacheError>;

// A capsule that passed validation: its bytes, the package they hold, and the file it was read
// from, when it came from one.
struct ValidatedCapsule {
  platform::Bytes bytes;
  package::ValidatedPackage package;
  std::optional<std::filesystem::path> file;
};

// The population lock of one object, held by this process. Dropping it deletes the lock file;
// a failure of the deletion (the file already gone, say) is ignored.
class CachePopulationGuard {
 public:
  explicit CachePopulationGuard(std::filesystem::path lock) : lock_(std::move(lock)) {}
  const std::filesystem::path& path() const { return lock_.path(); }

 private:
  platform::fs::RemovedOnDrop lock_;
};

// Every operation first checks the digest (64 characters of 0-9 and a-f) and fails with
// InvalidDigest before touching the disk. Directories are made on demand, with 0777 and files
// with 0666, both reduced by the umask. The cache keeps no state in memory: several threads and
// processes may use one root at once.
class CapsuleCache {
 public:
  explicit CapsuleCache(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }

  CacheResult<std::filesystem::path> object_path(std::string_view digest) const;
  CacheResult<std::filesystem::path> partial_path(std::string_view digest) const;
  CacheResult<std::filesystem::path> lock_path(std::string_view digest) const;

  // The length of the partial file (following links); 0 when there is none.
  CacheResult<std::uint64_t> partial_len(std::string_view digest) const;
  // The partial file opened for writing, created when missing. `append`: every write goes to its
  // end; otherwise an existing file is truncated.
  CacheResult<platform::fs::UniqueFd> open_partial(std::string_view digest, bool append) const;
  // Flushes the open partial file to stable storage; its length afterwards.
  CacheResult<std::uint64_t> sync_partial(std::string_view digest, const platform::fs::UniqueFd& file) const;
  // Deletes the partial file; a missing one is no error.
  CacheResult<void> reset_partial(std::string_view digest) const;
  // Validates the partial file and renames it over the object; the bytes, so that the caller
  // need not read the object again. A partial that fails validation stays where it is.
  CacheResult<platform::Bytes> commit_partial(std::string_view digest) const;
  // The same, with the package that validation found (the file: the object).
  CacheResult<ValidatedCapsule> commit_partial_validated(std::string_view digest) const;

  // Takes the population lock of the object: exclusive creation of the lock file. A lock whose
  // modification time is 300 seconds old or more is stale and taken over at once; a younger one
  // is polled every 25 milliseconds, and after 60 seconds the wait ends with LockTimeout.
  CacheResult<CachePopulationGuard> acquire_population(std::string_view digest) const;

  // The object's bytes after validation; nothing when there is no object. An object that fails
  // validation is left in place (the caller removes it).
  CacheResult<std::optional<platform::Bytes>> load(std::string_view digest) const;
  // The same, with the package that validation found (the file: the object).
  CacheResult<std::optional<ValidatedCapsule>> load_validated(std::string_view digest) const;
  // Deletes the object; a missing one is no error.
  CacheResult<void> remove(std::string_view digest) const;

 private:
  std::filesystem::path root_;
};

// Integrity of an object's bytes: their SHA-256 is the digest and they form a valid capsule,
// whose package is the result. `path` only names the file in the error.
CacheResult<package::ValidatedPackage> validate_object(const std::filesystem::path& path, std::string_view digest,
                                                       platform::ByteView bytes);

}  // namespace pelmoric::cache
