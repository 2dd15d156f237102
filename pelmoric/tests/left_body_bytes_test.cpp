/*
 * Checks a reader that leaves large byte strings of a package body uncopied, measured against the
 * plain read of the same bytes. Bodies are built from a description, encoded as CBOR and then
 * altered: a content split into chunks, an oversized digest, a changed byte, a cut end. The first
 * tests call the decoder and the fill step directly, while the later ones wrap the body in a
 * capsule and look only at what validation returns. Whichever way the bytes are read, the contents
 * or the error text must come out the same.
 */
#include "body_reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "pelmoric/package_records.hpp"
#include "pelmoric/package_validation.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "pelmoric/testing/raw_cbor.hpp"
#include "platform/support/digest.hpp"

namespace {

using namespace pelmoric::package;
namespace testing = pelmoric::testing;

// 65536 is the smallest length whose CBOR head is 0x5A with four length bytes; 65535 still fits
// 0x59 with two. in_two_chunks looks for the longer head, so a lower value here would make it
// report a failure.
constexpr std::size_t kAtLeast = 1 << 16;

// The large files go in front of the description's own, so the tests can reach a.bin and b.bin as
// indexes 0 and 1.
testing::PackageDescription two_large_files() {
  testing::PackageDescription d;
  d.files.insert(d.files.begin(), {{"a.bin", testing::incompressible(kAtLeast, 1)},
                                   {"b.bin", testing::incompressible(kAtLeast + 5, 2)},
                                   {"c.txt", "small"}});
  return d;
}

// The encoded body with the byte string `content` (found by its bytes) given as an indefinite
// string of two chunks.
platform::Bytes in_two_chunks(platform::Bytes bytes, const platform::Bytes& content) {
  const auto at = std::search(bytes.begin(), bytes.end(), content.begin(), content.end());
  // The distance is tested before *(at - 5) is read, so a match within the first five bytes cannot
  // reach ahead of the buffer. On failure the body goes back unchanged and the test is already
  // marked as failed.
  if (at == bytes.end() || at - bytes.begin() < 5 || *(at - 5) != 0x5A) {
    ADD_FAILURE() << "the content is not a byte string with a four-byte length in the body";
    return bytes;
  }
  const auto head = at - 5;
  const std::size_t half = content.size() / 2;
  // 0x5F opens the indefinite string, each chunk carries a head of its own, and 0xFF closes it.
  // For the 65541 bytes of b.bin, half is 32770, giving 5A 00 00 80 02, and the rest is 32771,
  // giving 5A 00 00 80 03.
  platform::Bytes chunked{0x5F, 0x5A, static_cast<std::uint8_t>(half >> 24), static_cast<std::uint8_t>(half >> 16),
                          static_cast<std::uint8_t>(half >> 8), static_cast<std::uint8_t>(half)};
  chunked.insert(chunked.end(), content.begin(), content.begin() + half);
  const std::size_t rest = content.size() - half;
  chunked.insert(chunked.end(), {0x5A, static_cast<std::uint8_t>(rest >> 24), static_cast<std::uint8_t>(rest >> 16),
                                 static_cast<std::uint8_t>(rest >> 8), static_cast<std::uint8_t>(rest)});
  chunked.insert(chunked.end(), content.begin() + half, content.end());
  chunked.push_back(0xFF);
  const auto after = at + static_cast<std::ptrdiff_t>(content.size());
  // The old five-byte head is dropped together with the content. Nothing around it needs
  // adjusting, because CBOR arrays and maps count their items and not their bytes.
  platform::Bytes out(bytes.begin(), head);
  out.insert(out.end(), chunked.begin(), chunked.end());
  out.insert(out.end(), after, bytes.end());
  return out;
}

TEST(LeftBodyBytes, LeftContentsFillInToTheBodyReadInFull) {
  const Body plain = testing::body_of(two_large_files());
  const platform::Bytes encoded = encode_body(plain);
  struct Case {
    const char* what;
    platform::Bytes bytes;
    std::size_t left;  // byte strings left uncopied
    bool filled;       // whether they could all be matched to file contents
  };
  Body odd_digest = plain;
  // At 65536 bytes the digest reaches the threshold too, so three strings are left: this one and
  // the two contents. It belongs to no file content, so the fill has to report false.
  odd_digest.files[0].digest.assign(kAtLeast, 0xAB);
  // Splitting b.bin gives chunks of 32770 and 32771 bytes, both under the threshold, so they are
  // copied and only a.bin is left.
  const Case cases[] = {
      {"definite contents", encoded, 2, true},
      {"one content in chunks", in_two_chunks(encoded, plain.files[1].content), 1, true},
      {"a large byte string that is not a content", encode_body(odd_digest), 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LeftBytes> left;
    auto body = decode_body_leaving_bytes(c.bytes, kAtLeast, left);
    ASSERT_TRUE(body) << body.error().display();
    EXPECT_EQ(left.size(), c.left);
    ASSERT_EQ(fill_left_contents(body->files, left), c.filled);
    if (!c.filled) continue;
    const auto full = decode_body(c.bytes);
    ASSERT_TRUE(full);
    ASSERT_EQ(body->files.size(), full->files.size());
    for (std::size_t i = 0; i < full->files.size(); ++i) EXPECT_EQ(body->files[i].content, full->files[i].content);
  }
}

TEST(LeftBodyBytes, FailsWhereTheFullReadFails) {
  auto bytes = encode_body(testing::body_of(two_large_files()));
  bytes.erase(bytes.end() - 10, bytes.end());  // cut inside the pelmoric.toml entry
  std::vector<LeftBytes> left;
  const auto body = decode_body_leaving_bytes(bytes, kAtLeast, left);
  const auto full = decode_body(bytes);
  ASSERT_FALSE(full);
  ASSERT_FALSE(body);
  // Comparing the whole text means a caller sees the same error whichever way the body was read.
  EXPECT_EQ(body.error().display(), full.error().display());
}

TEST(LeftBodyBytes, ValidationReadsAgainWhatCannotBeFilled) {
  // A large byte string where a file's digest belongs: the contents are read again in full and
  // the digest is what is refused.
  const auto d = two_large_files();
  Body body = testing::body_of(d);
  body.files[0].digest.assign(kAtLeast, 0xAB);
  // The header is made from the unaltered description, so the digest inside the body is the only
  // thing wrong with this capsule.
  const auto refused = validate_capsule(testing::assemble(testing::header_of(d, {}), encode_body(body)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "invalid package: invalid size or digest for a.bin");
  // And the body with its large contents as written.
  const auto package = validate_capsule(testing::build_capsule(d));
  ASSERT_TRUE(package) << package.error().display();
  EXPECT_EQ(package->files()[1].content, platform::to_bytes(d.files[1].content));
}

TEST(LeftBodyBytes, LargeBodiesGetTheVerdictsOfTheirBytes) {
  // Bodies large enough that their contents are inflated apart from the rest of the body; where
  // the body is not what that way of reading expects, it is read again from its bytes in full.
  testing::PackageDescription d;
  // a.bin holds 4194307 bytes, three more than 4 MiB, and does not shrink under compression. That
  // keeps the capsule above the size asserted in the loop below.
  d.files.insert(d.files.begin(), {{"data/a.bin", testing::incompressible((1 << 22) + 3, 21)},
                                   {"data/b.bin", testing::incompressible(kAtLeast, 22)},
                                   {"data/c.txt", "small"}});
  const Body plain = testing::body_of(d);
  const platform::Bytes encoded = encode_body(plain);
  testing::PackageDescription d1 = d;
  // Profile 1 accepts a chunked byte string, while the profile d starts with demands canonical
  // CBOR and refuses the same split.
  d1.profile = 1;
  const Body plain1 = testing::body_of(d1);
  Body odd_digest = plain;
  odd_digest.files[1].digest.assign(kAtLeast, 0xAB);
  Body changed = plain;
  // Flipping one bit keeps the length, so only the digest can give this change away.
  changed.files[0].content[12345] ^= 0x10;
  Body longer = plain;
  longer.files[1].content.push_back(0);
  platform::Bytes cut = encoded;
  // Takes 32768 bytes off the end, half of data/b.bin, which is more than the small entries behind
  // it occupy.
  cut.resize(cut.size() - kAtLeast / 2);  // inside data/b.bin
  struct Case {
    const char* what;
    const testing::PackageDescription& description;
    platform::Bytes body;
    std::string outcome;  // "ok": the files of the body as its bytes give them
  };
  // Split in two, data/a.bin gives chunks of 2097153 and 2097154 bytes, and data/b.bin gives two
  // of 32768.
  const Case cases[] = {
      {"as written", d, encoded, "ok"},
      // Chunks each large enough to be inflated apart, then chunks that are not.
      {"a large content in chunks", d1, in_two_chunks(encode_body(plain1), plain1.files[0].content), "ok"},
      {"a content in small chunks", d1, in_two_chunks(encode_body(plain1), plain1.files[1].content), "ok"},
      {"a large content in chunks, in a canonical profile", d, in_two_chunks(encoded, plain.files[0].content),
       "invalid package: package header or body is not canonical CBOR"},
      {"a large byte string that is a digest", d, encode_body(odd_digest), "invalid package: invalid size or digest for data/b.bin"},
      {"a byte of a large content changed", d, encode_body(changed), "invalid package: invalid size or digest for data/a.bin"},
      {"a large content longer than its size", d, encode_body(longer), "invalid package: invalid size or digest for data/b.bin"},
      {"cut inside a large content", d, cut, "invalid package body: " + decode_body(cut).error().display()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto capsule = testing::assemble(testing::header_of(c.description, {}), c.body);
    ASSERT_GT(capsule.size(), 4u << 20);
    const auto package = validate_capsule(capsule);
    ASSERT_EQ(package ? std::string("ok") : package.error().display(), c.outcome);
    if (!package) continue;
    const auto full = decode_body(c.body);
    ASSERT_TRUE(full);
    ASSERT_EQ(package->files().size(), full->files.size());
    for (std::size_t i = 0; i < full->files.size(); ++i) EXPECT_TRUE(package->files()[i].content == full->files[i].content);
    // The hash covers the whole capsule, header included, and not just the body.
    EXPECT_EQ(package->capsule_sha256(), platform::digest::sha256_hex(capsule));
  }
}

TEST(LeftBodyBytes, ABodyWhoseFrameAsksForAWideWindowIsReadWhole) {
  // Compressed with a window of 16 MiB, wider than the contents are inflated apart with.
  testing::PackageDescription d;
  // The size lies between 8 MiB and 16 MiB, so 16 MiB is the smallest power of two that covers the
  // body.
  d.files.insert(d.files.begin(), {"data/a.bin", testing::incompressible((9 << 20) + 7, 31)});
  const Body body = testing::body_of(d);
  const auto frame = testing::zstd_compress(encode_body(body), 22);
  const auto payload = testing::RawCbor().bytes(frame).take();
  Header header = testing::header_of(d, {});
  // The digest is taken over the payload as stored, meaning the CBOR byte string around the frame
  // and not the bare frame. It must be in the header before encode_header runs.
  const auto digest = platform::digest::sha256(payload);
  header.payload_digest.assign(digest.begin(), digest.end());
  const auto package = validate_capsule(testing::container(encode_header(header), payload));
  ASSERT_TRUE(package) << package.error().display();
  ASSERT_EQ(package->files().size(), body.files.size());
  EXPECT_TRUE(package->files()[0].content == body.files[0].content);
}

}  // namespace
