#include "pelmoric/package_validation.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "capsule/capsule.hpp"
#include "pelmoric/c_package.hpp"
#include "pelmoric/facets.hpp"
#include "pelmoric/file_graph.hpp"
#include "pelmoric/package_metadata.hpp"
#include "pelmoric/package_names.hpp"
#include "pelmoric/resolver.hpp"
#include "platform/semver/semver.hpp"
#include "platform/sha256lanes/sha256lanes.hpp"
#include "platform/support/cores.hpp"
#include "platform/support/digest.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/hex.hpp"
#include "body_reading.hpp"
#include "package_rules.hpp"
#include "validated_package.hpp"

namespace pelmoric::package {

namespace {

using platform::unexpected;

unexpected<PackageError> refuse(std::string reason) {
  return unexpected(PackageError::invalid(std::move(reason)));
}

bool known_profile(std::uint64_t profile) {
  return profile == 1 || (profile >= 3 && profile <= 6);
}

// Inflated bytes. The room a body declares, up to a few dozen megabytes, is taken from the
// allocator, which hands back memory that earlier bodies used and that is already faulted in:
// the installer inflates many bodies one after another, and on a busy machine faulting in fresh
// memory page by page costs far more than decoding into it. Larger room, and room that must
// grow, is a mapping of its own that grows in place where it can (mremap), made of huge pages
// where the system allows it.
// A sparse image (see inflate_sparse) is never made of huge pages, as a byte written would fault
// in two megabytes; its mapping, when it touched few pages, is kept for the thread's next image,
// so that those pages need not be faulted in again (nothing reads a byte of an image that was not
// written into it first).
class Inflated {
 public:
  Inflated() = default;
  explicit Inflated(bool sparse) : sparse_(sparse) {}
  Inflated(const Inflated&) = delete;
  Inflated& operator=(const Inflated&) = delete;
  ~Inflated() {
    if (!data_) return;
    if (mapped_ && sparse_ && keep_) {
      spare_ = Spare(data_, capacity_);
    } else if (mapped_) {
      ::munmap(data_, capacity_);
    } else {
      std::free(data_);
    }
  }

  // Whether the mapping of a sparse image may be kept for the next one: it touched few pages.
  void keep_mapping(bool keep) { keep_ = keep; }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  void set_size(std::size_t size) { size_ = size; }
  platform::ByteView view() const { return {data_, size_}; }

  // Gives the whole pages of [from, to) back to the system, when the bytes are a mapping of
  // their own: they read as zeros afterwards. A promise that nothing reads them again.
  void release(const std::uint8_t* from, const std::uint8_t* to) const {
    if (!mapped_) return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(to) / page * page;
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  }

  // The room a body declares, before anything is written.
  bool reserve(std::size_t capacity) {
    PEL_ASSERT(!data_);
    if (capacity > kFromTheAllocatorAtMost) return grow(capacity);
    data_ = static_cast<std::uint8_t*>(std::malloc(capacity));
    capacity_ = capacity;
    return data_ != nullptr;
  }

  // More room, for a body whose size was not declared or not truly: always a mapping, which
  // grows without copying what it holds.
  bool grow(std::size_t capacity) {
    if (!mapped_) {
      void* mapping = sparse_ ? spare_.take(capacity) : nullptr;
      if (mapping) {
        capacity = std::max(capacity, spare_.taken_capacity);
      } else {
        mapping = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      }
      if (mapping == MAP_FAILED) return false;
      if (capacity >= kHugePage && !sparse_) (void)::madvise(mapping, capacity, MADV_HUGEPAGE);
      if (size_ > 0) std::memcpy(mapping, data_, size_);
      std::free(data_);
      data_ = static_cast<std::uint8_t*>(mapping);
      capacity_ = capacity;
      mapped_ = true;
      return true;
    }
    void* moved = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return false;
    if (capacity >= kHugePage && !sparse_) (void)::madvise(moved, capacity, MADV_HUGEPAGE);
    data_ = static_cast<std::uint8_t*>(moved);
    capacity_ = capacity;
    return true;
  }

 private:
  static constexpr std::size_t kFromTheAllocatorAtMost = std::size_t{32} << 20;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
  bool sparse_ = false;
  bool keep_ = false;

  // The mapping a sparse image left for the next one on its thread.
  struct Spare {
    void* data = nullptr;
    std::size_t capacity = 0;
    std::size_t taken_capacity = 0;
    Spare() = default;
    Spare(void* d, std::size_t c) : data(d), capacity(c) {}
    Spare(Spare&& other) noexcept { *this = std::move(other); }
    Spare& operator=(Spare&& other) noexcept {
      if (this != &other) {
        if (data) ::munmap(data, capacity);
        data = std::exchange(other.data, nullptr);
        capacity = std::exchange(other.capacity, 0);
      }
      return *this;
    }
    ~Spare() {
      if (data) ::munmap(data, capacity);
    }
    // The mapping, grown to `wanted` bytes where it is smaller (keeping its pages), or null.
    void* take(std::size_t wanted) {
      if (!data) return nullptr;
      void* mapping = data;
      if (capacity < wanted) {
        mapping = ::mremap(data, capacity, wanted, MREMAP_MAYMOVE);
        if (mapping == MAP_FAILED) return nullptr;  // the spare is left as it was
        capacity = wanted;
      }
      taken_capacity = capacity;
      data = nullptr;
      capacity = 0;
      return mapping;
    }
  };
  static thread_local Spare spare_;
};

thread_local Inflated::Spare Inflated::spare_;

struct DCtxFree {
  void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

// zstd frames read through a cap of `limit` + 1 bytes, so that reading stops one byte past the
// limit. The output starts with the room the first frame declares, within the cap (reserved, not
// touched: a false declaration costs address space only), and grows beyond it only with what
// the decoder writes.
// `stop`, once set, ends the streaming decoder early with a failure that no one reads.
platform::Result<void, PackageError> inflate(platform::ByteView frames, std::uint64_t limit, Inflated& out,
                                             const std::atomic<bool>& stop) {
  const std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  PEL_ASSERT(dctx);
  const std::size_t cap = static_cast<std::size_t>(limit) + 1;
  const unsigned long long declared = ZSTD_getFrameContentSize(frames.data(), frames.size());
  const bool sized = declared != ZSTD_CONTENTSIZE_ERROR && declared != ZSTD_CONTENTSIZE_UNKNOWN && declared > 0;
  if (sized) PEL_ASSERT(out.reserve(static_cast<std::size_t>(std::min<unsigned long long>(declared, cap))));
  // One frame that fills the input and declares a size within the limit is decoded in one call
  // straight into the output, which the streaming decoder would copy through its window. It gives
  // the same bytes when it succeeds; anything else is left to the streaming decoder, whose
  // verdict is the one that counts.
  if (sized && declared <= limit && ZSTD_findFrameCompressedSize(frames.data(), frames.size()) == frames.size()) {
    const std::size_t got = ZSTD_decompressDCtx(dctx.get(), out.data(), out.capacity(), frames.data(), frames.size());
    if (!ZSTD_isError(got) && got == declared) {
      out.set_size(got);
      return {};
    }
    PEL_ASSERT(!ZSTD_isError(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_and_parameters)));
  }
  ZSTD_inBuffer in{frames.data(), frames.size(), 0};
  std::size_t pending = 1;  // nonzero while a frame is open or none has begun
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return unexpected(PackageError::decompression("stopped"));
    if (out.size() == out.capacity()) {
      if (out.capacity() == cap) break;
      const std::size_t wanted = std::min(cap, std::max<std::size_t>(out.capacity() * 2, 1 << 20));
      PEL_ASSERT(out.grow(wanted));
    }
    ZSTD_outBuffer buffer{out.data(), out.capacity(), out.size()};
    const std::size_t before_in = in.pos;
    const std::size_t before_out = buffer.pos;
    pending = ZSTD_decompressStream(dctx.get(), &buffer, &in);
    if (ZSTD_isError(pending)) return unexpected(PackageError::decompression(ZSTD_getErrorName(pending)));
    out.set_size(buffer.pos);
    if (pending == 0 && in.pos == in.size) break;  // the last frame is complete and flushed
    // All input taken and room left over: the decoder holds nothing back, the frame is unfinished.
    if (in.pos == in.size && buffer.pos < buffer.size) break;
    if (in.pos == before_in && buffer.pos == before_out && buffer.pos < buffer.size) break;
  }
  if (out.size() > limit) return {};
  if (pending != 0) return unexpected(PackageError::decompression("incomplete frame"));
  return {};
}

// Work on bytes large enough to be worth a thread of its own runs beside the caller; smaller
// work runs when its result is asked for. Either way the result is the same.
constexpr std::size_t kWorthAThread = std::size_t{1} << 22;

bool runs_aside(std::size_t bytes) { return bytes >= kWorthAThread; }

template <class F>
auto beside(std::size_t bytes, F&& f) {
  return std::async(runs_aside(bytes) ? std::launch::async : std::launch::deferred, std::forward<F>(f));
}

// How many threads share `tasks` pieces of work on `bytes` in all: one for each share of work
// worth a thread, never more than one for each core the process may use, eight, or the pieces
// there are.
std::size_t workers_for(std::size_t bytes, std::size_t tasks) {
  const std::size_t most = std::clamp<std::size_t>(platform::usable_cores(), 1, std::clamp<std::size_t>(tasks, 1, 8));
  return std::clamp<std::size_t>(bytes / kWorthAThread, 1, most);
}

// Runs `work(i)` for each i below `tasks`, pieces of `bytes` in all, on the threads workers_for
// gives (the caller's among them), each taking the next piece not yet taken, so that a thread that
// is held up delays no one.
template <class F>
void share_out(std::size_t bytes, std::size_t tasks, const F& work) {
  const std::size_t threads = workers_for(bytes, tasks);
  std::atomic<std::size_t> next = 0;
  const auto take = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < tasks;) work(i);
  };
  std::vector<std::future<void>> workers;
  for (std::size_t t = 1; t < threads; ++t) workers.push_back(std::async(std::launch::async, take));
  take();
  for (auto& worker : workers) worker.get();
}

// Byte strings from this size up are copied out of the inflated body after it was read.
constexpr std::size_t kLeftAtLeast = std::size_t{1} << 16;

// Where each file's left content lies in the input (an empty view for a file with none), or
// nothing when the left strings are not each the room of exactly one empty file content.
std::optional<std::vector<platform::ByteView>> left_sources(const std::vector<FileEntry>& files,
                                                            const std::vector<LeftBytes>& left) {
  std::vector<platform::ByteView> sources(files.size());
  if (left.empty()) return sources;
  std::vector<const LeftBytes*> by_target;
  by_target.reserve(left.size());
  for (const auto& piece : left) by_target.push_back(&piece);
  std::sort(by_target.begin(), by_target.end(), [](const LeftBytes* a, const LeftBytes* b) { return a->target < b->target; });
  for (std::size_t i = 1; i < by_target.size(); ++i) {
    if (by_target[i - 1]->target == by_target[i]->target) return std::nullopt;  // a room freed and given again
  }
  std::size_t matched = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const platform::Bytes& content = files[i].content;
    if (!content.empty() || content.capacity() == 0) continue;
    const auto found = std::lower_bound(by_target.begin(), by_target.end(), content.data(),
                                        [](const LeftBytes* piece, const std::uint8_t* target) { return piece->target < target; });
    if (found == by_target.end() || (*found)->target != content.data()) continue;
    if (content.capacity() < (*found)->source.size()) return std::nullopt;
    sources[i] = (*found)->source;
    ++matched;
  }
  if (matched != left.size()) return std::nullopt;
  return sources;
}

// Copies each file's left content into it and then runs `each(i)` on file i, file by file on the
// threads share_out gives, so that what `each` reads of a content is still in the cache.
template <class F>
void fill_then(std::vector<FileEntry>& files, const std::vector<platform::ByteView>& sources, const F& each) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) total += std::max(sources[i].size(), files[i].content.size());
  share_out(total, files.size(), [&](std::size_t i) {
    if (!sources[i].empty()) files[i].content.assign(sources[i].begin(), sources[i].end());
    each(i);
  });
}

using Digests = std::vector<platform::digest::Sha256Digest>;

// The piece of a large content copied at a time while the inflated bytes it came from are given
// back behind it.
constexpr std::size_t kReleaseStep = std::size_t{1} << 20;

// Consecutive files are copied out by one thread at a time in runs of at least this many bytes:
// the inflated bytes behind a run are given back in one call (each call makes every core that ran
// one of the process's threads drop its cached address translations, which costs far more on a
// virtual or busy machine than the call itself), and the run's contents are hashed side by side
// while they are still in the cache.
constexpr std::size_t kRunAtLeast = std::size_t{1} << 22;

// fill_then for the last reading of an inflated body: each left content is copied out, a large
// one a piece at a time, and the pages of `inflated` that the contents copied so far cover are
// given back as it goes, so that a large body is not held twice, once inflated and once as
// contents. With `digests`, each file's SHA-256 is taken along.
void fill_releasing(std::vector<FileEntry>& files, const std::vector<platform::ByteView>& sources,
                    const Inflated& inflated, Digests* digests) {
  std::vector<std::size_t> runs;  // the first file of each run, then files.size()
  std::size_t total = 0;
  std::size_t in_run = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (in_run == 0) runs.push_back(i);
    const std::size_t bytes = std::max(sources[i].size(), files[i].content.size());
    total += bytes;
    in_run += bytes;
    if (in_run >= kRunAtLeast) in_run = 0;
  }
  runs.push_back(files.size());
  share_out(total, runs.size() - 1, [&](std::size_t run) {
    const std::size_t first = runs[run];
    const std::size_t end = runs[run + 1];
    const std::uint8_t* released_from = nullptr;
    const std::uint8_t* copied_to = nullptr;
    for (std::size_t i = first; i < end; ++i) {
      const platform::ByteView source = sources[i];
      if (source.empty()) continue;
      if (!released_from) released_from = source.data();
      platform::Bytes& content = files[i].content;
      for (std::size_t at = 0; at < source.size(); at += kReleaseStep) {
        const platform::ByteView piece = source.subspan(at, std::min(kReleaseStep, source.size() - at));
        content.insert(content.end(), piece.begin(), piece.end());
        copied_to = piece.data() + piece.size();
        // A large content gives its bytes back piece by piece, as it is copied, so that the
        // body is held twice by no more than a piece for each thread.
        if (source.size() > kReleaseStep || copied_to - released_from >= static_cast<std::ptrdiff_t>(kRunAtLeast)) {
          inflated.release(released_from, copied_to);
          released_from = copied_to;
        }
      }
    }
    if (copied_to) inflated.release(released_from, copied_to);
    if (!digests) return;
    std::vector<platform::ByteView> contents;
    contents.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) contents.push_back(files[i].content);
    platform::sha256lanes::digest_each(contents, std::span(*digests).subspan(first, end - first));
  });
}

}  // namespace

bool fill_left_contents(std::vector<FileEntry>& files, const std::vector<LeftBytes>& left) {
  if (left.empty()) return true;
  const auto sources = left_sources(files, left);
  if (!sources) return false;
  fill_then(files, *sources, [](std::size_t) {});
  return true;
}

namespace {

const FileEntry* first_entry(const std::vector<FileEntry>& files, std::string_view path) {
  for (const auto& entry : files) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

}  // namespace

platform::Result<void, PackageError> validate_identity(const PackageIdentity& identity) {
  if (auto name = PackageName::parse(identity.name); !name) return unexpected(std::move(name.error()));
  if (auto version = platform::semver::Version::parse(identity.version); !version) {
    return refuse(fmt::format("invalid package version: {}", version.error().display()));
  }
  if (auto ok = validate_token("dialect", identity.dialect); !ok) return ok;
  if (identity.dialect.find('/') == std::string::npos) return refuse("dialect must use family/variant form");
  if (identity.encoding) {
    if (auto ok = validate_token("encoding", *identity.encoding); !ok) return ok;
  }
  if (identity.target) {
    if (auto ok = validate_token("target", *identity.target); !ok) return ok;
  }
  return {};
}

namespace {

// The SHA-256 of every file's content, large inventories hashed on a few threads at once.
Digests content_digests(const std::vector<FileEntry>& files) {
  Digests digests(files.size());
  std::vector<platform::ByteView> contents;
  contents.reserve(files.size());
  std::size_t total = 0;
  for (const auto& file : files) {
    contents.push_back(file.content);
    total += file.content.size();
  }
  // Runs of consecutive files, each run hashed side by side on one thread.
  constexpr std::size_t kRuns = 64;
  const std::size_t runs = std::clamp<std::size_t>(total / kRunAtLeast, 1, std::min(kRuns, std::max<std::size_t>(files.size(), 1)));
  share_out(total, runs, [&](std::size_t run) {
    const std::size_t first = files.size() * run / runs;
    const std::size_t end = files.size() * (run + 1) / runs;
    platform::sha256lanes::digest_each(std::span(contents).subspan(first, end - first),
                                       std::span(digests).subspan(first, end - first));
  });
  return digests;
}

// The body rules with the SHA-256 of each file's content already taken.
platform::Result<void, PackageError> check_body(const Header& header, const Body& body, const Digests& digests) {
  const Manifest& manifest = body.manifest;
  const std::uint64_t profile = header.profile_version;
  if (body.schema != profile || !known_profile(body.schema)) {
    return refuse(fmt::format("unsupported package-body schema {}", body.schema));
  }
  if (!(manifest.identity() == header.identity())) return refuse("header and packaged-manifest identities differ");
  if (auto ok = validate_manifest_metadata(manifest); !ok) return ok;

  if (manifest.readme) {
    const FileEntry* readme = first_entry(body.files, manifest.readme->path);
    if (!readme) return refuse("README is not in the package inventory");
    if (readme->kind == PackageFileKind::Symlink || platform::as_text(readme->content) != manifest.readme->markdown) {
      return refuse("README metadata does not match its packaged regular file");
    }
  }
  for (const auto& path : manifest.license_files) {
    const FileEntry* file = first_entry(body.files, path);
    if (!file) return refuse(fmt::format("license file {} is not in the package inventory", path));
    if (file->kind == PackageFileKind::Symlink) return refuse(fmt::format("license file {} must be a regular file", path));
  }

  if (profile != 6) {
    if (manifest.readme || manifest.license || !manifest.license_files.empty()) {
      return refuse("only package profile 6 may contain presentation metadata");
    }
    if (profile != 5) {
      if (profile == 1 && !manifest.facets.empty()) return refuse("profile-1 package must not contain facets");
      if (!manifest.entrypoints.empty()) return refuse("only package profiles 5 and 6 may contain entrypoints");
    }
  }
  if (auto ok = facets::validate_facets(manifest.facets); !ok) {
    return refuse(fmt::format("facets: {}", ok.error().display()));
  }
  if (body.files.size() > kMaxFiles) return refuse(fmt::format("package contains more than {} files", kMaxFiles));

  for (std::size_t i = 0; i < manifest.dependencies.size(); ++i) {
    const PackageDependency& dependency = manifest.dependencies[i];
    if (auto name = PackageName::parse(dependency.name); !name) return unexpected(std::move(name.error()));
    if (auto constraint = resolver::VersionConstraint::parse(dependency.version); !constraint) {
      return refuse(fmt::format("dependency {} has invalid version requirement: {}", dependency.name,
                                constraint.error().display()));
    }
    if (dependency.dialect) {
      if (auto ok = validate_token("dependency dialect", *dependency.dialect); !ok) return ok;
    }
    if (dependency.encoding) {
      if (auto ok = validate_token("dependency encoding", *dependency.encoding); !ok) return ok;
    }
    if (dependency.target) {
      if (auto ok = validate_token("dependency target", *dependency.target); !ok) return ok;
    }
    if (i > 0 && !(manifest.dependencies[i - 1].name < dependency.name)) {
      return refuse("dependencies must be uniquely sorted by name");
    }
  }

  PEL_ASSERT(digests.size() == body.files.size());
  // Strictly increasing paths are also unseen ones.
  for (std::size_t i = 0; i < body.files.size(); ++i) {
    const FileEntry& entry = body.files[i];
    if (auto ok = validate_package_path(entry.path); !ok) return ok;
    if (i > 0 && !(body.files[i - 1].path < entry.path)) return refuse("files must be uniquely sorted by path");
    if (entry.kind == PackageFileKind::Symlink) {
      if (profile == 1 || profile == 3) {
        return refuse(fmt::format("package profile {} cannot contain a symlink entry", profile));
      }
      if (entry.executable) return refuse(fmt::format("symlink {} must not carry an executable mode", entry.path));
    }
    const bool digest_ok = entry.digest_algorithm == "sha256" && entry.digest.size() == 32 &&
                           entry.content.size() == entry.size &&
                           std::memcmp(digests[i].data(), entry.digest.data(), 32) == 0;
    if (!digest_ok) return refuse(fmt::format("invalid size or digest for {}", entry.path));
  }

  if (!first_entry(body.files, "pelmoric.toml")) return refuse("file inventory must contain pelmoric.toml");
  if (auto ok = validate_entrypoints(manifest.entrypoints, body.files); !ok) return ok;
  return validate_file_graph(body.files);
}

}  // namespace

platform::Result<void, PackageError> validate_body(const Header& header, const Body& body) {
  return check_body(header, body, content_digests(body.files));
}

namespace {

// The bytes inflate_sparse decodes at a time: small enough that what it does with them finds them
// in the cache.
constexpr std::size_t kSparseChunk = std::size_t{1} << 18;

// The largest window (as a power of two) of a frame that inflate_sparse decodes: the streaming
// decoder holds a window's bytes besides the output, so a frame that asks for more (one that
// declares its whole content as its window among them) is read the other way, straight into
// its output.
constexpr int kSparseWindowLogAtMost = 23;

// The pages an image may have written into for its mapping to be kept for the next one (pages
// of the usual size; counted as if they were, where they are larger).
constexpr std::size_t kPage = 4096;
constexpr std::size_t kKeptImagePagesAtMost = (std::size_t{8} << 20) / kPage;

// The pieces whose digests are taken together, once each of them is whole: with their bytes
// written moments before, still in the cache.
constexpr std::size_t kPiecesHashedTogether = 4;

// Where the heads of CBOR items fall in bytes given in order, so that the payload of a
// definite-length byte string of at least kLeftAtLeast bytes is known as such before it comes.
// It follows heads only, not nesting (a well-formed body is a sequence of heads, each followed by
// its string's payload if it has one); at a head it cannot read it stops looking, and what comes
// after is all taken as it is.
class HeadScanner {
 public:
  // How many of `bytes` are heads or small payloads before the next large payload begins (all of
  // them when none does); `large` is set to that payload's size when one begins right after.
  std::size_t until_large(const std::uint8_t* bytes, std::size_t size, std::size_t room, std::size_t& large) {
    large = 0;
    std::size_t i = 0;
    while (i < size) {
      if (lost_) return size;
      if (skip_ > 0) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, size - i));
        skip_ -= k;
        i += k;
        continue;
      }
      const std::uint8_t byte = bytes[i++];
      if (need_ == 0) {
        first_ = byte;
        argument_ = 0;
        const std::uint8_t info = byte & 0x1F;
        if (info < 24) {
          argument_ = info;
        } else if (info <= 27) {
          need_ = std::size_t{1} << (info - 24);
          continue;
        } else if (info != 31) {
          lost_ = true;
          return size;
        }
      } else {
        argument_ = argument_ << 8 | byte;
        if (--need_ > 0) continue;
      }
      // A whole head.
      const std::uint8_t major = first_ >> 5;
      if ((major == 2 || major == 3) && (first_ & 0x1F) != 31) {
        // A string's payload: a large byte string's is taken apart when it fits in what may still
        // be inflated after it; any other is skipped over with the heads.
        if (major == 2 && argument_ >= kLeftAtLeast && argument_ <= room - i) {
          large = static_cast<std::size_t>(argument_);
          return i;
        }
        skip_ = argument_;
      }
    }
    return size;
  }

 private:
  std::uint8_t first_ = 0;
  std::uint64_t argument_ = 0;
  std::size_t need_ = 0;  // argument bytes of the current head still to come
  std::uint64_t skip_ = 0;
  bool lost_ = false;
};

// inflate with the same verdict, for a body whose large byte strings become pieces: the body's
// bytes go into `image` at their places, but for the payload of each definite-length byte string
// of at least kLeftAtLeast bytes, which goes into a piece of its own and is never written into the
// image (a mapping that is never touched there). Everything is decoded a chunk at a time into a
// buffer that stays in the cache, so the contents of a large body are copied once, into their
// own memory, and no inflated copy of them is ever held; with `digests`, each piece's SHA-256 is
// taken there once it is whole, a few pieces together. The image reads like the body where the body
// reader reads it, as long as the pieces' payloads are what it leaves (decode_body_leaving_bytes)
// for the files' contents; whoever reads it checks that. False, with nothing else said, for frames
// whose window is wider than it decodes.
platform::Result<bool, PackageError> inflate_sparse(platform::ByteView frames, std::uint64_t limit, Inflated& image,
                                                    std::vector<ReadyBytes>& pieces, Digests* digests,
                                                    const std::atomic<bool>& stop) {
  const std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  PEL_ASSERT(dctx);
  PEL_ASSERT(!ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kSparseWindowLogAtMost)));
  const std::size_t cap = static_cast<std::size_t>(limit) + 1;
  const unsigned long long declared = ZSTD_getFrameContentSize(frames.data(), frames.size());
  const bool sized = declared != ZSTD_CONTENTSIZE_ERROR && declared != ZSTD_CONTENTSIZE_UNKNOWN && declared > 0;
  if (sized) PEL_ASSERT(image.reserve(static_cast<std::size_t>(std::min<unsigned long long>(declared, cap))));
  const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kSparseChunk]);
  HeadScanner scanner;
  std::size_t total = 0;           // bytes inflated
  std::size_t piece_left = 0;      // of the last piece, still to come
  std::size_t unhashed = 0;        // the first whole piece whose digest is not taken yet
  std::size_t touched = 0;         // pages of the image written into
  std::size_t last_touched = SIZE_MAX;
  const auto hash_whole = [&](std::size_t end) {
    if (!digests || end <= unhashed) return;
    std::vector<platform::ByteView> inputs;
    inputs.reserve(end - unhashed);
    for (std::size_t p = unhashed; p < end; ++p) inputs.push_back(pieces[p].bytes);
    digests->resize(end);
    platform::sha256lanes::digest_each(inputs, std::span(*digests).subspan(unhashed, end - unhashed));
    unhashed = end;
  };
  // The chunk's `n` bytes, which follow the `total` inflated before them.
  const auto take = [&](const std::uint8_t* bytes, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
      if (piece_left > 0) {
        const std::size_t k = std::min(piece_left, n - i);
        platform::Bytes& into = pieces.back().bytes;
        into.insert(into.end(), bytes + i, bytes + i + k);
        piece_left -= k;
        i += k;
        if (piece_left == 0 && pieces.size() - unhashed >= kPiecesHashedTogether) hash_whole(pieces.size());
        continue;
      }
      std::size_t large = 0;
      const std::size_t k = scanner.until_large(bytes + i, n - i, cap - (total + i), large);
      const std::size_t end = total + i + k;
      if (end > image.capacity()) {
        image.set_size(total + i);  // what a move to a mapping of its own keeps
        PEL_ASSERT(image.grow(std::min(cap, std::max({image.capacity() * 2, end, std::size_t{1} << 20}))));
      }
      if (k > 0) {
        std::memcpy(image.data() + total + i, bytes + i, k);
        const std::size_t first_page = (total + i) / kPage;
        const std::size_t last_page = (total + i + k - 1) / kPage;
        touched += last_page - first_page + 1 - (first_page == last_touched ? 1 : 0);
        last_touched = last_page;
      }
      i += k;
      if (large > 0) {
        pieces.push_back(ReadyBytes{total + i, {}, nullptr});
        pieces.back().bytes.reserve(large);
        piece_left = large;
      }
    }
    total += n;
  };
  ZSTD_inBuffer in{frames.data(), frames.size(), 0};
  std::size_t pending = 1;  // nonzero while a frame is open or none has begun
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return unexpected(PackageError::decompression("stopped"));
    if (total == cap) break;
    ZSTD_outBuffer buffer{chunk.get(), std::min(kSparseChunk, cap - total), 0};
    const std::size_t before_in = in.pos;
    pending = ZSTD_decompressStream(dctx.get(), &buffer, &in);
    if (ZSTD_isError(pending) && ZSTD_getErrorCode(pending) == ZSTD_error_frameParameter_windowTooLarge) return false;
    if (ZSTD_isError(pending)) return unexpected(PackageError::decompression(ZSTD_getErrorName(pending)));
    take(chunk.get(), buffer.pos);
    if (pending == 0 && in.pos == in.size) break;  // the last frame is complete and flushed
    // All input taken and room left over: the decoder holds nothing back, the frame is unfinished.
    if (in.pos == in.size && buffer.pos < buffer.size) break;
    if (in.pos == before_in && buffer.pos == 0) break;
  }
  image.set_size(total);
  image.keep_mapping(touched <= kKeptImagePagesAtMost);
  if (piece_left == 0) hash_whole(pieces.size());
  if (total > limit) return true;
  if (pending != 0) return unexpected(PackageError::decompression("incomplete frame"));
  return true;
}

// The payload section read through to its body, as validation takes it: the wrapper, inflating
// under the size limit, the body read with its files' contents in place, and for validation also
// the SHA-256 of every content and whether the body is written canonically. It is a pure
// function of the section's bytes, so it can run while the digest of the section is still being
// taken; its outcome counts only once that digest matched, and its first failure is the one the
// fixed order of the checks gives.
struct PayloadReading {
  bool given_up = false;  // it would inflate more than it was allowed to
  std::optional<PackageError> failure;
  std::unique_ptr<Inflated> inflated = std::make_unique<Inflated>();
  Body body;
  Digests digests;              // validation only
  bool canonical_body = false;  // validation only
};

// read_payload's reading of a large body through inflate_sparse. Nothing when its frames ask for
// a wider window than it decodes, or when its image cannot stand for the body, so that the body
// must be read from its bytes in full: the body reader
// refused the image, or the pieces are not exactly the contents of files (each piece one file's
// whole content, and every large byte string the reader met a piece).
std::optional<PayloadReading> read_sparse(platform::ByteView compressed, bool validating, const std::atomic<bool>& stop,
                                          std::uint64_t allowed) {
  PayloadReading out;
  out.inflated = std::make_unique<Inflated>(true);
  Inflated& image = *out.inflated;
  ReadyStrings ready;
  std::vector<ReadyBytes>& pieces = ready.pieces;
  Digests piece_digests;
  auto read = inflate_sparse(compressed, allowed, image, pieces, validating ? &piece_digests : nullptr, stop);
  if (!read) {
    out.failure = std::move(read.error());
    return out;
  }
  if (!*read) return std::nullopt;
  if (image.size() > allowed) {
    if (allowed < kExpandedSizeLimit) {
      out.given_up = true;
    } else {
      out.failure = PackageError::body_too_large();
    }
    return out;
  }
  if (stop.load()) return out;
  std::vector<LeftBytes> left;
  auto body = decode_body_leaving_bytes(image.view(), kLeftAtLeast, left, &ready);
  // Every large byte string the reader met must be a piece: then each large content is a piece's
  // buffer, and none can stand where a piece was that its member dropped again.
  if (!body || !left.empty() || ready.copied) return std::nullopt;
  if (validating && piece_digests.size() != pieces.size()) return std::nullopt;
  // Which piece each file's content is, by where its bytes went.
  std::vector<std::size_t> by_taken(pieces.size());
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (!pieces[p].taken) return std::nullopt;
    by_taken[p] = p;
  }
  std::sort(by_taken.begin(), by_taken.end(), [&](std::size_t a, std::size_t b) { return pieces[a].taken < pieces[b].taken; });
  std::vector<FileEntry>& files = body->files;
  constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::size_t> piece_of(files.size(), kNone);
  std::vector<platform::ByteView> sources(files.size());
  std::size_t matched = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const platform::Bytes& content = files[i].content;
    if (content.size() < kLeftAtLeast) continue;
    const auto found = std::lower_bound(by_taken.begin(), by_taken.end(), content.data(),
                                        [&](std::size_t p, const std::uint8_t* at) { return pieces[p].taken < at; });
    if (found == by_taken.end() || pieces[*found].taken != content.data()) return std::nullopt;
    piece_of[i] = *found;
    sources[i] = image.view().subspan(pieces[*found].offset, content.size());
    ++matched;
  }
  // A piece that no file holds went into a member that was replaced or is not a content.
  if (matched != pieces.size()) return std::nullopt;
  out.body = std::move(*body);
  if (stop.load()) return out;
  if (!validating) return out;
  // The pieces' places in the image match themselves, unread.
  out.canonical_body = encodes_to_with_contents(out.body, sources, image.view());
  out.digests.resize(out.body.files.size());
  std::vector<platform::ByteView> rest;
  std::vector<std::size_t> rest_at;
  for (std::size_t i = 0; i < out.body.files.size(); ++i) {
    if (piece_of[i] != kNone) {
      out.digests[i] = piece_digests[piece_of[i]];
    } else {
      rest.push_back(out.body.files[i].content);
      rest_at.push_back(i);
    }
  }
  Digests rest_digests(rest.size());
  platform::sha256lanes::digest_each(rest, rest_digests);
  for (std::size_t r = 0; r < rest.size(); ++r) out.digests[rest_at[r]] = rest_digests[r];
  return out;
}

// `validating`: take the digests and the canonical comparison too. `stop`, once set, ends the
// reading between its steps (its outcome is then thrown away). `allowed`: the most it may
// inflate; when that is below the size limit and the body is larger, it gives up (and the
// reading must be done again with the size limit).
PayloadReading read_payload(platform::ByteView section, bool validating, const std::atomic<bool>& stop,
                            std::uint64_t allowed = kExpandedSizeLimit) {
  PayloadReading out;
  const auto failed = [&out](PackageError error) {
    out.failure = std::move(error);
    return std::move(out);
  };
  platform::Bytes gathered;  // the wrapper's bytes, where they are not one piece of the section
  auto compressed = payload_wrapper_view(section, gathered);
  if (!compressed) return failed(PackageError::invalid_payload_wrapper(std::move(compressed.error())));
  allowed = std::min(allowed, kExpandedSizeLimit);
  // A large body with its large contents inflated apart from the rest, unless that reading cannot
  // stand for it; a small one (whose decoder's window would cost more than its contents) and that
  // body are inflated whole below.
  if (compressed->size() >= kWorthAThread) {
    if (auto sparse = read_sparse(*compressed, validating, stop, allowed)) return std::move(*sparse);
  }
  Inflated& inflated = *out.inflated;
  if (auto ok = inflate(*compressed, allowed, inflated, stop); !ok) return failed(std::move(ok.error()));
  if (inflated.size() > allowed) {
    if (allowed < kExpandedSizeLimit) {
      out.given_up = true;
      return out;
    }
    return failed(PackageError::body_too_large());
  }
  platform::Bytes().swap(gathered);
  if (stop.load()) return out;

  // The files' contents are copied out of the inflated bytes on a few threads once the body has
  // been read, each hashed right after it was copied; in the rare body where what was left cannot
  // be matched to the files, it is read again in full.
  std::vector<LeftBytes> left;
  auto body = decode_body_leaving_bytes(inflated.view(), kLeftAtLeast, left);
  if (!body) return failed(PackageError::invalid_body(std::move(body.error())));
  auto sources = left_sources(body->files, left);
  if (!sources) {
    body = decode_body(inflated.view());
    if (!body) return failed(PackageError::invalid_body(std::move(body.error())));
    sources.emplace(body->files.size());
  }
  out.body = std::move(*body);
  if (stop.load()) return out;
  // The inflated bytes are read for the last time here: the comparison with the canonical
  // encoding reads the left contents where they lie, and the copying gives the pages back.
  if (validating) out.canonical_body = encodes_to_with_contents(out.body, *sources, inflated.view());
  if (stop.load()) return out;
  if (validating) out.digests.resize(out.body.files.size());
  fill_releasing(out.body.files, *sources, inflated, validating ? &out.digests : nullptr);
  return out;
}

// What the payload may inflate to while its digest is still being taken: a few times its own
// size, so that a payload that turns out not to be the one the header names (a decompression
// bomb among them) has cost little. A body that inflates further is read once the digest
// matched.
// (Work that does not run aside runs once the digest matched, and may inflate it all.)
std::uint64_t before_the_digest(std::size_t section) {
  return runs_aside(section) ? 4 * std::uint64_t{section} + (std::uint64_t{1} << 20) : kExpandedSizeLimit;
}

// The SHA-256 of a capsule and of its payload section, a range of it, side by side.
std::array<platform::digest::Sha256Digest, 2> capsule_and_section_digests(platform::ByteView capsule,
                                                                         platform::ByteView section) {
  const platform::ByteView inputs[2] = {capsule, section};
  std::array<platform::digest::Sha256Digest, 2> out;
  platform::sha256lanes::digest_each(inputs, out);
  return out;
}

// Sets the flag when it goes, so that work still running beside stops early.
struct StopOnExit {
  std::atomic<bool>& flag;
  ~StopOnExit() { flag.store(true); }
};

}  // namespace

namespace {

// The checks of the container and the header, through the payload digest, for a capsule whose
// payload section is `payload_section` and whose section's digest `payload_digest` gives.
struct Checked {
  capsule_lib::capsule::CapsuleView parsed;
  Header header;
  platform::digest::Sha256Digest payload_digest;
};

// `digests` holds the capsule's and the payload section's SHA-256, in that order, once taken.
using CapsuleDigests = std::shared_future<std::array<platform::digest::Sha256Digest, 2>>;

platform::Result<Checked, PackageError> check_container_and_header(platform::ByteView capsule,
                                                                   platform::ByteView payload_section,
                                                                   const CapsuleDigests& digests) {
  using capsule_lib::capsule::Capsule;
  auto parsed = Capsule::parse_view(capsule);
  if (!parsed) return unexpected(PackageError::invalid_capsule(std::move(parsed.error())));
  PEL_ASSERT(parsed->payload_raw.data() == payload_section.data() && parsed->payload_raw.size() == payload_section.size());
  if (parsed->version != 1 || parsed->encoding != capsule_lib::capsule::CapsuleEncoding::Cbor) {
    return refuse("expected Capsule version 1 with CBOR encoding");
  }
  auto header = decode_header(parsed->header());
  if (!header) return unexpected(PackageError::invalid_header(std::move(header.error())));
  if (header->profile != "pelmoric/package" || !known_profile(header->profile_version) ||
      header->payload_format != "pelmoric/package-body+cbor+zstd" || header->payload_digest_algorithm != "sha256" ||
      header->payload_digest.size() != 32) {
    return refuse("unsupported Pelmoric package profile");
  }
  if (auto ok = validate_identity(header->identity()); !ok) return unexpected(std::move(ok.error()));
  const auto payload_digest = digests.get()[1];
  if (std::memcmp(payload_digest.data(), header->payload_digest.data(), 32) != 0) return refuse("payload digest mismatch");
  return Checked{*parsed, std::move(*header), payload_digest};
}

}  // namespace

platform::Result<ValidatedPackage, PackageError> validate_capsule(platform::ByteView capsule) {
  if (capsule.size() > kCapsuleSizeLimit) return unexpected(PackageError::capsule_too_large());
  // The digests of the whole capsule and of its payload section are taken side by side over the
  // same bytes on one thread, beside everything else: the payload's is needed once the header has
  // been read, the capsule's only at the end. The prefix alone says where the payload section
  // lies; a prefix fault is the same error either way, since the container checks the prefix
  // first.
  const auto located = capsule_lib::capsule::Capsule::parse_view_with_options(capsule, false, false);
  if (!located) return unexpected(PackageError::invalid_capsule(std::move(located.error())));
  const platform::ByteView payload_section = located->payload_raw;
  const CapsuleDigests digests =
      beside(capsule.size(), [capsule, payload_section] { return capsule_and_section_digests(capsule, payload_section); }).share();

  // A large payload is read through to its body on this thread while the checks run beside
  // (here, where what it allocates is taken from memory this thread used before), and stops
  // early when they fail; nothing of that reading is looked at unless every check before it
  // passed and the digest matched, so a faulty capsule gets the same error as when each step
  // waits for the one before. A small one is read once they passed.
  std::atomic<bool> stop = false;
  auto checks = beside(payload_section.size(), [capsule, payload_section, &digests, &stop] {
    auto checked = check_container_and_header(capsule, payload_section, digests);
    if (!checked) stop.store(true);
    return checked;
  });
  const StopOnExit stopper{stop};
  std::optional<PayloadReading> early;
  if (runs_aside(payload_section.size())) {
    early.emplace(read_payload(payload_section, true, stop, before_the_digest(payload_section.size())));
  }
  auto checked = checks.get();
  if (!checked) return unexpected(std::move(checked.error()));
  PayloadReading read = early && !early->given_up ? std::move(*early) : read_payload(payload_section, true, stop);
  early.reset();
  if (read.failure) return unexpected(std::move(*read.failure));
  const Header& header = checked->header;
  if (auto ok = check_body(header, read.body, read.digests); !ok) return unexpected(std::move(ok.error()));
  if (header.profile_version != 1 && !(read.canonical_body && encodes_to(header, checked->parsed.header()))) {
    return refuse("package header or body is not canonical CBOR");
  }
  read.inflated.reset();

  ValidatedPackage package = ValidatedPackageFactory::make(header, std::move(read.body),
                                                           platform::hex::encode(checked->payload_digest),
                                                           platform::hex::encode(digests.get()[0]), capsule.size());
  if (auto inspected = c_package::inspect_package(package); !inspected) {
    return refuse(fmt::format("C/C++ descriptor: {}", inspected.error().display()));
  }
  return package;
}

platform::Result<ValidatedPackage, PackageError> ValidatedPackage::with_contents() const {
  ValidatedPackage copy = *this;
  if (holds_contents()) return copy;
  const std::string path = contents_file_->string();
  const auto changed = [&] { return refuse(fmt::format("{} no longer holds the capsule that was validated", path)); };
  auto bytes = platform::fs::read_file(*contents_file_, kCapsuleSizeLimit + 1);
  if (!bytes) return unexpected(PackageError::materialize(path, std::move(bytes.error())));
  if (bytes->size() != capsule_size_) return changed();
  const platform::ByteView capsule = *bytes;
  auto digest = beside(capsule.size(), [capsule] { return platform::digest::sha256_hex(capsule); });

  // The same bytes as validated: every step below succeeds as it did then, and is taken while
  // the digest that says so is computed.
  const auto located = capsule_lib::capsule::Capsule::parse_view_with_options(capsule, false, false);
  if (!located) return changed();
  const std::atomic<bool> never = false;
  const platform::ByteView section = located->payload_raw;
  std::optional<PayloadReading> early;
  if (runs_aside(section.size())) early.emplace(read_payload(section, false, never, before_the_digest(section.size())));
  if (digest.get() != capsule_sha256_) return changed();
  PayloadReading read = early && !early->given_up ? std::move(*early) : read_payload(section, false, never);
  early.reset();
  if (read.failure || read.body.files.size() != copy.files_.size()) return changed();
  for (std::size_t i = 0; i < copy.files_.size(); ++i) copy.files_[i].content = std::move(read.body.files[i].content);
  copy.contents_file_.reset();
  return copy;
}

}  // namespace pelmoric::package
