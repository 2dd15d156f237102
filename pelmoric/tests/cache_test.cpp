/*
 * Exercises the capsule cache against real files in a scratch directory: error texts, path layout,
 * the partial file that grows until a commit renames it over the object, validation on commit and
 * load, and the lock that lets one process at a time populate an object. The lock tests call the
 * lock routine directly with a fake clock, so a sixty-second wait runs at once, while the age of a
 * lock file still comes from its real modification time. The last test forks two processes that
 * run the same fetch sequence and uses pipes to force the order in which they look, lock and
 * commit.
 */
#include "pelmoric/cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cache_lock.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "platform/support/digest.hpp"
#include "scratch_dir.hpp"

namespace {

using pelmoric::cache::CacheError;
using pelmoric::cache::CapsuleCache;
namespace fs = std::filesystem;

// Well formed, but not the hash of any content used here, so bytes stored under it can be expected
// to fail validation. Its first two characters become the directory and the other 62 the file
// stem.
const std::string kDigest = "ab" + std::string(62, '0');

// Bytes that commit and load accept when they are stored under their own SHA-256.
platform::Bytes demo_capsule() {
  return pelmoric::testing::build_capsule(pelmoric::testing::PackageDescription{});
}

// With append true the bytes go after what is already there; with false the old content is dropped
// first. The ASSERT macros need a void function, and a failure in them leaves this helper but not
// the calling test. The descriptor closes on return.
void write_partial(const CapsuleCache& cache, std::string_view digest, platform::ByteView bytes, bool append) {
  auto fd = cache.open_partial(digest, append);
  ASSERT_TRUE(fd) << fd.error().display();
  ASSERT_TRUE(platform::fs::write_all(fd->get(), bytes));
}

// Sets a file's modification time `age` before now (negative: in the future).
void age_file(const fs::path& file, std::chrono::seconds age) {
  struct ::timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  // Subtracting a negative age moves the time forward: an age of -3600 gives a file dated one hour
  // ahead.
  times[0].tv_sec -= age.count();
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The errors are built directly, so no disk is involved. The digest is shown escaped, with a quote
// and a newline turned into backslash sequences, whereas the cause of an integrity error is
// printed as it was given.
TEST(CacheError, DisplayTexts) {
  const auto enoent = platform::fs::IoError::from_errno(ENOENT);
  struct Case {
    CacheError error;
    const char* text;
  } cases[] = {
      {CacheError::invalid_digest("AB\"\n"), R"(invalid Capsule cache digest "AB\"\n")"},
      {CacheError::read("/c/x.capsule", enoent),
       "failed to read Capsule cache object /c/x.capsule: No such file or directory (os error 2)"},
      {CacheError::integrity("/c/x.partial"), "Capsule cache object failed integrity validation: /c/x.partial"},
      {CacheError::integrity("/c/x.partial", "symlink evil has unsafe target \"/etc/passwd\""),
       "Capsule cache object failed integrity validation: /c/x.partial: symlink evil has unsafe target \"/etc/passwd\""},
      {CacheError::write("/c/x.lock", enoent),
       "failed to write Capsule cache object /c/x.lock: No such file or directory (os error 2)"},
      {CacheError::lock_timeout("/c/x.lock"),
       "timed out waiting for Capsule cache population lock /c/x.lock; if no installer is running, delete it"},
      {CacheError::corrupt_objects(3), "Capsule cache verification found 3 corrupt object(s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(CapsuleCache, PathsOfADigest) {
  const CapsuleCache cache("/home/ada/cache");
  const std::string rest(62, '0');
  EXPECT_EQ(cache.object_path(kDigest).value(), fs::path("/home/ada/cache/sha256/ab") / (rest + ".capsule"));
  EXPECT_EQ(cache.partial_path(kDigest).value(), fs::path("/home/ada/cache/sha256/ab") / (rest + ".partial"));
  EXPECT_EQ(cache.lock_path(kDigest).value(), fs::path("/home/ada/cache/sha256/ab") / (rest + ".lock"));
}

// Each lambda reduces a differently typed result to an optional error, so one loop can run all
// operations over all bad digests.
TEST(CapsuleCache, EveryOperationRefusesABadDigestBeforeTouchingTheDisk) {
  ScratchDir dir;
  const CapsuleCache cache(dir.path() / "cache");
  // Holds no descriptor, so sync_partial can return the expected error only if it checks the
  // digest before using the descriptor.
  const platform::fs::UniqueFd none;
  const std::vector<std::function<std::optional<CacheError>(std::string_view)>> operations = {
      [&](std::string_view d) { auto r = cache.object_path(d); return r ? std::nullopt : std::optional(r.error()); },
      [&](std::string_view d) { auto r = cache.partial_len(d); return r ? std::nullopt : std::optional(r.error()); },
      [&](std::string_view d) { auto r = cache.open_partial(d, true); return r ? std::nullopt : std::optional(r.error()); },
      [&](std::string_view d) { auto r = cache.sync_partial(d, none); return r ? std::nullopt : std::optional(r.error()); },
      [&](std::string_view d) { auto r = cache.reset_partial(d); return r ? std::nullopt : std::optional(r.error()); },
      [&](std::string_view d) { auto r = cache.commit_partial(d); return r ? std::nullopt : std::optional(r.error()); },
      [&](std::string_view d) { auto r = cache.acquire_population(d); return r ? std::nullopt : std::optional(r.error()); },
      [&](std::string_view d) { auto r = cache.load(d); return r ? std::nullopt : std::optional(r.error()); },
      [&](std::string_view d) { auto r = cache.remove(d); return r ? std::nullopt : std::optional(r.error()); },
  };
  // One entry per way to be wrong: an uppercase letter, one character short, one too many, a
  // letter outside the hex range, and empty.
  const std::string bad[] = {"Ab" + std::string(62, '0'), std::string(63, 'a'), std::string(65, 'a'),
                             std::string(63, 'a') + "g", ""};
  for (const auto& digest : bad) {
    for (const auto& operation : operations) {
      const auto error = operation(digest);
      ASSERT_TRUE(error) << digest;
      EXPECT_EQ(error->display(), "invalid Capsule cache digest \"" + digest + "\"");
    }
  }
  // Opening a partial file or taking the lock creates missing directories, so an absent root shows
  // that the digest check came first.
  EXPECT_FALSE(fs::exists(dir.path() / "cache"));
}

TEST(CapsuleCache, PartialFileGrowsTruncatesAndResets) {
  ScratchDir dir;
  const CapsuleCache cache(dir.path() / "cache");
  EXPECT_EQ(cache.partial_len(kDigest).value(), 0u);
  EXPECT_TRUE(cache.reset_partial(kDigest));  // nothing there

  write_partial(cache, kDigest, platform::as_bytes("hello"), true);
  {
    // Reopening for append resumes the file: 5 bytes of "hello" plus 6 of " world" make the 11
    // that sync_partial returns. The block closes the descriptor before the file is read back.
    auto fd = cache.open_partial(kDigest, true);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(platform::fs::write_all(fd->get(), platform::as_bytes(" world")));
    EXPECT_EQ(cache.sync_partial(kDigest, *fd).value(), 11u);
  }
  EXPECT_EQ(file_text(cache.partial_path(kDigest).value()), "hello world");
  EXPECT_EQ(cache.partial_len(kDigest).value(), 11u);

  // Without truncation the three new bytes would leave the tail of "hello world" behind them.
  write_partial(cache, kDigest, platform::as_bytes("new"), false);
  EXPECT_EQ(file_text(cache.partial_path(kDigest).value()), "new");

  ASSERT_TRUE(cache.reset_partial(kDigest));
  EXPECT_FALSE(fs::exists(cache.partial_path(kDigest).value()));
  EXPECT_EQ(cache.partial_len(kDigest).value(), 0u);
}

// A regular file in place of the root makes every path below it fail. The operations that must
// first create the directory report a Write error naming that directory; those that go straight to
// a file report a Read error naming the file.
TEST(CapsuleCache, FailuresNameTheDirectoryOrFileTouched) {
  ScratchDir dir;
  put_file(dir.path() / "cache", "a file where the root should be");
  const CapsuleCache cache(dir.path() / "cache");
  const auto object_dir = dir.path() / "cache" / "sha256" / "ab";

  auto opened = cache.open_partial(kDigest, true);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, CacheError::Kind::Write);
  EXPECT_EQ(opened.error().path, object_dir);

  auto locked = cache.acquire_population(kDigest);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, CacheError::Kind::Write);
  EXPECT_EQ(locked.error().path, object_dir);

  auto len = cache.partial_len(kDigest);
  ASSERT_FALSE(len);  // ENOTDIR is not "not found"
  EXPECT_EQ(len.error().kind, CacheError::Kind::Read);
  EXPECT_EQ(len.error().path, cache.partial_path(kDigest).value());

  auto committed = cache.commit_partial(kDigest);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind, CacheError::Kind::Read);
  EXPECT_EQ(committed.error().path, cache.partial_path(kDigest).value());

  auto loaded = cache.load(kDigest);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, CacheError::Kind::Read);
  EXPECT_EQ(loaded.error().path, cache.object_path(kDigest).value());
}

TEST(CapsuleCache, CommitValidatesThenRenamesOverTheObject) {
  ScratchDir dir;
  const CapsuleCache cache(dir.path() / "cache");
  const auto capsule = demo_capsule();
  const auto digest = platform::digest::sha256_hex(capsule);

  // A stale object of the same name is replaced.
  put_file(cache.object_path(digest).value(), "older bytes");
  write_partial(cache, digest, capsule, false);
  auto committed = cache.commit_partial(digest);
  ASSERT_TRUE(committed) << committed.error().display();
  EXPECT_EQ(*committed, capsule);
  EXPECT_FALSE(fs::exists(cache.partial_path(digest).value()));
  EXPECT_EQ(file_text(cache.object_path(digest).value()), platform::as_text(capsule));
  EXPECT_EQ(cache.load(digest).value(), capsule);

  // Under another digest the same bytes fail, naming the partial file, which stays, and the
  // digest they have.
  write_partial(cache, kDigest, capsule, false);
  // The capsule itself is valid, so the only thing wrong is the name it would be stored under. The
  // refusal must leave no object behind, since the rename comes after validation.
  auto refused = cache.commit_partial(kDigest);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Capsule cache object failed integrity validation: " +
                                           cache.partial_path(kDigest).value().string() + ": its SHA-256 is " + digest);
  EXPECT_EQ(cache.partial_len(kDigest).value(), capsule.size());
  EXPECT_FALSE(fs::exists(cache.object_path(kDigest).value()));
}

TEST(CapsuleCache, LoadValidatesAndLeavesABadObjectInPlace) {
  ScratchDir dir;
  const CapsuleCache cache(dir.path() / "cache");
  // A missing object is a successful load holding nullopt, which callers can tell apart from a
  // failed one.
  EXPECT_EQ(cache.load(kDigest).value(), std::nullopt);

  const auto object = cache.object_path(kDigest).value();
  // Both files are also wrong for kDigest, yet the expected cause is the length or the size limit,
  // so those faults are reported ahead of a digest mismatch.
  struct Case {
    const char* name;
    std::uint64_t size;
    std::string cause;  // after the path
  } cases[] = {
      {"wrong bytes", 10, "invalid Capsule: file too short: expected at least 24 bytes, got 10"},
      {"one byte over the limit", pelmoric::cache::kObjectSizeLimit + 1, "it holds more than 134217728 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(object.parent_path());
    { std::ofstream(object, std::ios::binary | std::ios::trunc) << "x"; }
    // Extends the one-byte file with zeros to the wanted size, so the case just over the limit
    // needs no 128 MiB buffer in the test.
    fs::resize_file(object, c.size);
    auto loaded = cache.load(kDigest);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().display(),
              "Capsule cache object failed integrity validation: " + object.string() + ": " + c.cause);
    // An unchanged size shows that load neither deleted nor truncated the object it rejected.
    EXPECT_EQ(fs::file_size(object), c.size);
  }

  // The right digest over bytes that are no capsule.
  const std::string junk = "not a capsule";
  // Here the digest matches, so the refusals from load and commit can only come from the check of
  // the capsule format.
  const auto junk_digest = platform::digest::sha256_hex(platform::as_bytes(junk));
  put_file(cache.object_path(junk_digest).value(), junk);
  auto refused = cache.load(junk_digest);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CacheError::Kind::Integrity);
  write_partial(cache, junk_digest, platform::as_bytes(junk), false);
  EXPECT_EQ(cache.commit_partial(junk_digest).error().kind, CacheError::Kind::Integrity);

  ASSERT_TRUE(cache.remove(kDigest));
  EXPECT_FALSE(fs::exists(object));
  EXPECT_TRUE(cache.remove(kDigest));  // already gone
}

// A monotonic clock that only moves when the waiter sleeps; each sleep overshoots a little, as
// real sleeps do, and may run an action in between.
class FakeClock final : public pelmoric::cache::detail::LockClock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  // Records the requested duration without the overshoot, then moves time by both. The action runs
  // last and receives the number of sleeps so far, counting from 1, so it sees the advanced time
  // and takes effect before the waiter's next try.
  void sleep(std::chrono::steady_clock::duration duration) override {
    sleeps.push_back(duration);
    now_ += duration + overshoot;
    if (on_sleep) on_sleep(sleeps.size());
  }
  // Time since the clock's starting point, overshoots included, because now_ begins at the epoch
  // of steady_clock.
  std::chrono::steady_clock::duration elapsed() const { return now_ - std::chrono::steady_clock::time_point(); }

  std::chrono::steady_clock::duration overshoot{};
  std::vector<std::chrono::steady_clock::duration> sleeps;
  std::function<void(std::size_t)> on_sleep;

 private:
  std::chrono::steady_clock::time_point now_{};
};

class PopulationLock : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(lock.parent_path());
  }
  // The content is a marker: a lock taken by this process has its own pid and time in it, so a
  // test detects a takeover by the text having changed. The age that counts is the modification
  // time, since a planted file aged 299 seconds is still respected although its text says
  // created_unix=0.
  void plant(std::chrono::seconds age) {
    put_file(lock, "pid=1 created_unix=0\n");
    age_file(lock, age);
  }
  ScratchDir dir;
  // Initialised from dir, which therefore has to be declared before it.
  fs::path lock = dir.path() / "sha256" / "ab" / "x.lock";
  FakeClock clock;
};

TEST_F(PopulationLock, FreeLockIsTakenAndReleased) {
  {
    auto guard = pelmoric::cache::detail::acquire_lock(lock, clock);
    ASSERT_TRUE(guard) << guard.error().display();
    const auto content = file_text(lock);
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // timestamp open.
    EXPECT_EQ(content.rfind(fmt::format("pid={} created_unix=", ::getpid()), 0), 0u) << content;
    EXPECT_EQ(content.back(), '\n');
    // After the move two guard objects exist, but one owns the file: it must survive the move and
    // disappear when the block ends.
    auto moved = std::move(*guard);
    EXPECT_TRUE(fs::exists(lock));
  }
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(clock.sleeps.empty());

  // Releasing a lock that someone else already deleted is silent.
  auto guard = pelmoric::cache::detail::acquire_lock(lock, clock);
  ASSERT_TRUE(guard);
  fs::remove(lock);
}

// Fixes the boundary from the stale side: exactly 300 seconds is old enough, while 299 in the
// timeout test below is not.
TEST_F(PopulationLock, LockOf300SecondsIsTakenAtOnce) {
  plant(std::chrono::seconds(300));
  auto guard = pelmoric::cache::detail::acquire_lock(lock, clock);
  ASSERT_TRUE(guard);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_NE(file_text(lock), "pid=1 created_unix=0\n");
}

// The same takeover through the public call, which is given no fake clock; the lock is planted
// already stale so that no real waiting is needed.
TEST_F(PopulationLock, CacheTakesOverAStaleLockOfItsObject) {
  const CapsuleCache cache(dir.path() / "cache");
  const auto path = cache.lock_path(kDigest).value();
  put_file(path, "pid=1 created_unix=0\n");
  age_file(path, std::chrono::seconds(301));
  auto guard = cache.acquire_population(kDigest);
  ASSERT_TRUE(guard) << guard.error().display();
  EXPECT_EQ(guard->path(), path);
  EXPECT_NE(file_text(path), "pid=1 created_unix=0\n");
}

// Covers the fresh side of the boundary and a file dated in the future, which must count as fresh
// and not as stale. Fake sleeps take almost no real time, so the 299-second file does not age into
// staleness during the polling.
TEST_F(PopulationLock, FreshLockTimesOutAfterSixtySecondsWithoutOversleeping) {
  for (const auto age : {std::chrono::seconds(299), std::chrono::seconds(-3600)}) {
    SCOPED_TRACE(age.count());
    plant(age);
    clock = FakeClock();
    // Each poll now costs 31 ms. After 1935 of them the clock stands at 59985 ms, so the last
    // sleep is cut to 15 ms and ends at 60006 ms, 6 ms of which is overshoot. Without an
    // overshoot, 25 ms would divide 60 s evenly and no sleep would be shortened.
    clock.overshoot = std::chrono::milliseconds(6);
    auto guard = pelmoric::cache::detail::acquire_lock(lock, clock);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().display(), "timed out waiting for Capsule cache population lock " + lock.string() +
                                           "; if no installer is running, delete it");
    EXPECT_GE(clock.elapsed(), std::chrono::seconds(60));
    // 25 ms apart, the last one cut short at the deadline: never a sleep past 60 s.
    ASSERT_GT(clock.sleeps.size(), 1u);
    for (std::size_t i = 0; i + 1 < clock.sleeps.size(); ++i) EXPECT_EQ(clock.sleeps[i], std::chrono::milliseconds(25));
    EXPECT_LT(clock.sleeps.back(), std::chrono::milliseconds(25));
    EXPECT_LE(clock.elapsed() - clock.overshoot, std::chrono::seconds(60));
    // A waiter that gives up must leave the holder's lock alone.
    EXPECT_TRUE(fs::exists(lock));
  }
}

TEST_F(PopulationLock, WaiterTakesTheLockOnceItIsGoneOrTurnsStale) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"released", [](const fs::path& file) { fs::remove(file); }},
      {"turned stale", [](const fs::path& file) { age_file(file, std::chrono::seconds(300)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant(std::chrono::seconds(10));
    // Replacing the clock resets the time and the recorded sleeps but also clears on_sleep, so the
    // action is set afterwards.
    clock = FakeClock();
    clock.on_sleep = [&](std::size_t n) {
      if (n == 3) c.change(lock);
    };
    auto guard = pelmoric::cache::detail::acquire_lock(lock, clock);
    ASSERT_TRUE(guard);
    // The change happens during the third sleep and the next try succeeds, so a fourth sleep would
    // mean the waiter missed it.
    EXPECT_EQ(clock.sleeps.size(), 3u);
    EXPECT_NE(file_text(lock), "pid=1 created_unix=0\n");
  }
}

// Fetching as the hub client does: look, lock, look again, else download into the partial file
// and commit. Returns what this process did.
std::string populate(const CapsuleCache& cache, const std::string& digest, const platform::Bytes& capsule,
                     const std::function<void()>& after_first_look, const std::function<void()>& while_locked) {
  auto cached = cache.load(digest);
  if (!cached) return cached.error().display();
  if (*cached) return "found";
  after_first_look();
  auto guard = cache.acquire_population(digest);
  if (!guard) return guard.error().display();
  // The holder may have committed between the first look and the moment the lock was obtained.
  // Without this second look the waiter would download the object again.
  cached = cache.load(digest);
  if (!cached) return cached.error().display();
  if (*cached) return **cached == capsule ? "waited and took it" : "waited and took other bytes";
  while_locked();
  auto fd = cache.open_partial(digest, false);
  if (!fd) return fd.error().display();
  // The capsule is written in two halves with a pause between them, so for a while an incomplete
  // partial file exists. The other process must wait for the lock and not pick it up.
  const std::size_t half = capsule.size() / 2;
  if (!platform::fs::write_all(fd->get(), platform::ByteView(capsule).first(half))) return "write failed";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!platform::fs::write_all(fd->get(), platform::ByteView(capsule).subspan(half))) return "write failed";
  if (auto synced = cache.sync_partial(digest, *fd); !synced) return synced.error().display();
  // Runs while guard is still alive, so the object is in place before the lock file goes away and
  // the waiter can look again.
  auto committed = cache.commit_partial(digest);
  return committed ? "downloaded" : committed.error().display();
}

// Runs `body` in a child process; its result comes back through a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child spawn(const std::function<std::string()>& body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  // The child leaves through _exit, which skips destructors and exit handlers. Otherwise it would
  // return into the test and remove the scratch directory the parent is still using. Any lock
  // guard inside body has already been released by the time body returns.
  if (pid == 0) {
    ::close(fds[0]);
    const std::string result = body();
    (void)platform::fs::write_all(fds[1], platform::as_bytes(result));
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its write end, so reading from the pipe reaches end of file once the
  // child is gone.
  return Child{pid, fds[0]};
}

// Reads the result before reaping the child, so a child still writing to the pipe is not left
// blocked. A crash or a nonzero exit fails the test here even if some text arrived.
std::string finish(Child child) {
  auto bytes = platform::fs::read_up_to(child.out, 4096);
  ::close(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return bytes ? std::string(platform::as_text(*bytes)) : "";
}

void signal_fd(int fd) {
  (void)platform::fs::write_all(fd, platform::as_bytes("x"));
}

void wait_fd(int fd) {
  char c;
  // Blocks until one byte arrives; a read interrupted by a signal is simply tried again.
  while (::read(fd, &c, 1) < 0 && errno == EINTR) {
  }
}

TEST(CapsuleCache, TwoProcessesPopulatingOneObject) {
  ScratchDir dir;
  const CapsuleCache cache(dir.path() / "cache");
  const auto capsule = demo_capsule();
  const auto digest = platform::digest::sha256_hex(capsule);

  // Both pipes are made before the forks so that the children inherit them. One tells the parent
  // that the first process holds the lock; the other tells the first process that the second has
  // looked.
  int locked[2], looked[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(looked), 0);
  // The first process takes the lock and holds it until the second has looked and found
  // nothing; the second then waits for the lock and takes the object the first committed.
  Child first = spawn([&] {
    return populate(cache, digest, capsule, [] {}, [&] {
      signal_fd(locked[1]);
      wait_fd(looked[0]);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the second one poll
    });
  });
  // The second process starts only once the lock is held. As the first commits nothing until it is
  // signalled, the second's first look is bound to find the cache empty.
  wait_fd(locked[0]);
  Child second = spawn([&] {
    return populate(cache, digest, capsule, [&] { signal_fd(looked[1]); }, [] {});
  });
  EXPECT_EQ(finish(first), "downloaded");
  EXPECT_EQ(finish(second), "waited and took it");
  for (int fd : {locked[0], locked[1], looked[0], looked[1]}) ::close(fd);

  // The parent, a third process, reads the object back and checks that neither the lock nor the
  // partial file was left behind.
  EXPECT_EQ(cache.load(digest).value(), capsule);
  EXPECT_FALSE(fs::exists(cache.lock_path(digest).value()));
  EXPECT_FALSE(fs::exists(cache.partial_path(digest).value()));
}

}  // namespace
