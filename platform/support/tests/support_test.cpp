/*
 * Checks the support helpers for quoting, hex, large buffers, late library opening, digests and
 * files against fixed expected results. Most tests are plain calls, but the late library test
 * needs a second thread, and the file tests share a fixture that gives each of them its own
 * temporary directory. Fallible calls return a result that is tested as a bool first, and its
 * error is read only where failure is expected.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/support/digest.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/hex.hpp"
#include "platform/support/late_library.hpp"
#include "platform/support/memory.hpp"
#include "platform/support/quote.hpp"

namespace {

using platform::as_bytes;

TEST(Quoted, EscapesAsMessagesShowThem) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "\"\""},
      {"plain name", "\"plain name\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"bell\x07", "\"bell\\u{7}\""},
      {"del\x7f", "\"del\\u{7f}\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"rtl\xe2\x80\xae", "\"rtl\\u{202e}\""},
      {"bad\xff", "\"bad\\xff\""},
      {"cut\xe2\x82", "\"cut\\xe2\\x82\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::quoted(c.in), c.out) << c.in;
}

// Unlike quoted, this adds no quotation marks and leaves newline and tab alone. A carriage return
// is escaped, since a terminal would move back and overwrite the line.
TEST(TerminalSafe, KeepsLinesAndTabsEscapesOtherControls) {
  EXPECT_EQ(platform::terminal_safe("ok\n\tline"), "ok\n\tline");
  EXPECT_EQ(platform::terminal_safe("\x1b[31mred"), "\\u{1b}[31mred");
  EXPECT_EQ(platform::terminal_safe("cr\r"), "cr\\u{d}");
}

TEST(Hex, EncodeDecodeAndShape) {
  platform::Bytes b{0x00, 0x7f, 0xab, 0xff};
  EXPECT_EQ(platform::hex::encode(b), "007fabff");
  // Decoding takes either case, while encoding gives lower case only. An odd digit count or a
  // character outside hex is a failure, not a partial result.
  EXPECT_EQ(platform::hex::decode("007FABff"), b);
  EXPECT_FALSE(platform::hex::decode("abc"));
  EXPECT_FALSE(platform::hex::decode("zz"));
  EXPECT_TRUE(platform::hex::is_lower_hex("00ff", 4));
  EXPECT_FALSE(platform::hex::is_lower_hex("00FF", 4));
  // The second argument is the exact number of digits wanted, so four good digits fail when six
  // are asked for.
  EXPECT_FALSE(platform::hex::is_lower_hex("00ff", 6));
}

TEST(LargeBuffers, WholeWritableAndLargeOnesAlignedForHugePages) {
  // 2 MiB, the huge page size that large blocks are aligned to. The sizes below straddle 512 KiB,
  // where the alignment check starts: one byte less is only checked for being writable.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  for (std::size_t bytes : {std::size_t{1}, std::size_t{4096}, (std::size_t{512} << 10) - 1, std::size_t{512} << 10,
                            std::size_t{896000}, std::size_t{3584000}, kHuge}) {
    SCOPED_TRACE(bytes);
    void* block = platform::memory::allocate_large(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, bytes);
    // Reading back the last byte shows that the block reaches its full requested size.
    EXPECT_EQ(static_cast<unsigned char*>(block)[bytes - 1], 0xA5);
#if defined(__linux__)
    if (bytes >= (std::size_t{512} << 10)) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHuge, 0u);
#endif
    // The release takes the same size that was passed to the allocation.
    platform::memory::release_large(block, bytes);
  }
  // A frame's pixels: value-initialised, and given back whole when the vector goes.
  std::vector<std::uint32_t, platform::memory::LargeBufferAllocator<std::uint32_t>> pixels(560 * 400, 0);
  EXPECT_EQ(pixels.front(), 0u);
  EXPECT_EQ(pixels.back(), 0u);
}

// Faulting a range in ahead of its writes keeps what it holds, inside and around the range,
// whatever its alignment; a null or empty range is nothing to do.
TEST(LargeBuffers, PreparedForWritingKeepsTheContents) {
  std::vector<unsigned char> block((std::size_t{64} << 10) + 8192);
  // The factor 7 makes neighbouring bytes differ, so a shifted or cleared stretch shows up in the
  // comparison.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
  const std::vector<unsigned char> before = block;
  const struct {
    std::size_t offset, bytes;
  } cases[] = {{0, 0}, {1, 1}, {3, 4095}, {100, 5000}, {0, std::size_t{64} << 10}, {4093, (std::size_t{64} << 10) + 11}};
  // The cases cover an empty range, a single byte, ranges that start or end off a page boundary,
  // and ranges of many pages. The last one ends at 4093 + 65547 = 69640, still inside the 73728
  // bytes of the block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    platform::memory::prepare_for_writing(block.data() + c.offset, c.bytes);
    EXPECT_EQ(block, before);
  }
  // A null pointer is accepted even with a non-zero size.
  platform::memory::prepare_for_writing(nullptr, 4096);
  void* large = platform::memory::allocate_large(std::size_t{896000});
  ASSERT_NE(large, nullptr);
  platform::memory::prepare_for_writing(large, 896000);
  // A fresh large block still reads as zero after being prepared, up to its last byte.
  EXPECT_EQ(static_cast<unsigned char*>(large)[895999], 0u);
  std::memset(large, 0x5A, 896000);
  EXPECT_EQ(static_cast<unsigned char*>(large)[0], 0x5A);
  platform::memory::release_large(large, 896000);
}

#if defined(__GLIBC__)
// libc.so.6 stands for a library opened late.
TEST(LateLibrary, OpeningsFromOtherThreadsWaitForTheRelease) {
  // A library that cannot be found gives an error result. This runs before hold, so it also shows
  // that opening needs no hold first.
  EXPECT_FALSE(platform::late_library::open("libnothing-here.so.0"));
  platform::late_library::hold();
  // The holder's own openings go on.
  auto own = platform::late_library::open("libc.so.6");
  ASSERT_TRUE(own) << own.error();
  EXPECT_NE(platform::late_library::symbol(*own, "strlen"), nullptr);
  // Atomic because the other thread writes it while this one reads it.
  std::atomic<bool> opened{false};
  std::thread other([&opened] {
    auto lib = platform::late_library::open("libc.so.6");
    opened.store(static_cast<bool>(lib));
  });
  // Gives the other thread time to reach its open call. The checks from here to the join are
  // EXPECTs: an ASSERT would return early and destroy a joinable thread, which ends the process.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(opened.load());
  platform::late_library::release();
  // Joining before the next check makes sure the other thread has stored its result.
  other.join();
  EXPECT_TRUE(opened.load());
  // Released: nothing waits, and another release does nothing.
  platform::late_library::release();
  EXPECT_TRUE(platform::late_library::open("libc.so.6"));
}
#endif

TEST(Digest, KnownVectors) {
  EXPECT_EQ(platform::digest::sha256_hex(as_bytes("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::digest::sha256_hex(as_bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Feeding the text in two parts must give the same digest as one call: the split is not part of
  // the hash.
  platform::digest::Sha256 h;
  h.update(as_bytes("a"));
  h.update(as_bytes("bc"));
  EXPECT_EQ(platform::hex::encode(h.finish()), platform::digest::sha256_hex(as_bytes("abc")));
  EXPECT_EQ(platform::digest::crc32(as_bytes("123456789")), 0xCBF43926u);
  // The second argument carries on from an earlier checksum, so "12345" followed by "6789" ends at
  // the value for all nine digits.
  EXPECT_EQ(platform::digest::crc32(as_bytes("6789"), platform::digest::crc32(as_bytes("12345"))), 0xCBF43926u);
}

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/pel-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(FsTest, NewFileIsExclusive) {
  auto p = dir / "f";
  ASSERT_TRUE(platform::fs::write_new_file(p, as_bytes("one")));
  // The second write must fail and leave the first content alone, which the read at the end
  // confirms.
  auto again = platform::fs::write_new_file(p, as_bytes("two"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().already_exists());
  EXPECT_EQ(again.error().display(), "File exists (os error 17)");
  auto read = platform::fs::read_file(p, 100);
  ASSERT_TRUE(read);
  EXPECT_EQ(platform::as_text(*read), "one");
}

TEST_F(FsTest, NewFileDoesNotFollowAPlantedLink) {
  auto target = dir / "target";
  // The link dangles, so an open that followed it would create the target. Checking that the
  // target is still absent catches this even if the call reported failure.
  std::filesystem::create_symlink(target, dir / "link");
  EXPECT_FALSE(platform::fs::write_new_file(dir / "link", as_bytes("x")));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(FsTest, ReadIsBounded) {
  ASSERT_TRUE(platform::fs::write_new_file(dir / "f", as_bytes("0123456789")));
  // The limit cuts the content short: ten bytes read with a limit of 4 give the first four and no
  // error.
  auto read = platform::fs::read_file(dir / "f", 4);
  ASSERT_TRUE(read);
  EXPECT_EQ(platform::as_text(*read), "0123");
  auto missing = platform::fs::read_file(dir / "none", 4);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
}

TEST_F(FsTest, ReplaceCommitsByRenameAndCleansUpOnFailure) {
  auto p = dir / "state.json";
  ASSERT_TRUE(platform::fs::write_new_file(p, as_bytes("old")));
  // The second path is the temporary: the new content goes there and is then renamed over the
  // first path, so the temporary is gone after success.
  ASSERT_TRUE(platform::fs::replace_file(p, dir / "state.tmp", as_bytes("new")));
  EXPECT_EQ(platform::as_text(*platform::fs::read_file(p, 10)), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "state.tmp"));

  // A rename onto a directory fails; the temporary does not stay behind.
  std::filesystem::create_directory(dir / "d");
  std::filesystem::create_directory(dir / "d" / "x");
  EXPECT_FALSE(platform::fs::replace_file(dir / "d", dir / "t2", as_bytes("z")));
  EXPECT_FALSE(std::filesystem::exists(dir / "t2"));
}

TEST_F(FsTest, CreateDirsMakesParentsAndRefusesAFile) {
  ASSERT_TRUE(platform::fs::create_dirs(dir / "a" / "b" / "c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
  // Directories that already exist count as success, but a regular file in the place of a parent
  // is an error.
  ASSERT_TRUE(platform::fs::create_dirs(dir / "a" / "b"));
  ASSERT_TRUE(platform::fs::write_new_file(dir / "file", as_bytes("")));
  EXPECT_FALSE(platform::fs::create_dirs(dir / "file" / "sub"));
}

TEST_F(FsTest, LstatSeesLinksAndAbsence) {
  std::filesystem::create_symlink("nowhere", dir / "l");
  auto st = platform::fs::lstat_path(dir / "l");
  ASSERT_TRUE(st && st->has_value());
  EXPECT_TRUE(S_ISLNK((*st)->st_mode));
  auto none = platform::fs::lstat_path(dir / "missing");
  // Absence is a successful result holding no value, so callers can tell it from a real failure.
  // stat_path differs: it reports a missing target as a not_found error.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(FsTest, LinksKeepTheirTargetTextOfAnyLength) {
  std::string deep;
  // 80 times 9 characters plus the final "b" makes a target of 721 bytes, which read_link must
  // return uncut.
  for (int i = 0; i < 80; ++i) deep += "abcdefgh/";
  for (const std::string& target : {std::string("../x"), deep + "b"}) {
    // Removes the link itself, not its target; on the first round there is nothing to remove.
    std::filesystem::remove(dir / "l");
    ASSERT_TRUE(platform::fs::make_symlink(target, dir / "l"));
    auto back = platform::fs::read_link(dir / "l");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, target);
    EXPECT_TRUE(platform::fs::make_symlink(target, dir / "l").error().already_exists());
  }
  EXPECT_TRUE(platform::fs::stat_path(dir / "l").error().not_found());  // dangling
  // Removing works on the link, so it succeeds although the target does not exist. A second
  // removal finds nothing and says so.
  EXPECT_TRUE(platform::fs::remove_file(dir / "l"));
  EXPECT_TRUE(platform::fs::remove_file(dir / "l").error().not_found());
}

}  // namespace
