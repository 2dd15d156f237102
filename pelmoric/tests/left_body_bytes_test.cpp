#include "body_reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "pelmoric/package_records.hpp"
#include "pelmoric/package_validation.hpp"
#include "pelmoric/testing/capsule_builder.hpp"

namespace {

using namespace pelmoric::package;
namespace testing = pelmoric::testing;

constexpr std::size_t kAtLeast = 1 << 16;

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
  if (at == bytes.end() || at - bytes.begin() < 5 || *(at - 5) != 0x5A) {
    ADD_FAILURE() << "the content is not a byte string with a four-byte length in the body";
    return bytes;
  }
  const auto head = at - 5;
  const std::size_t half = content.size() / 2;
  platform::Bytes chunked{0x5F, 0x59, static_cast<std::uint8_t>(half >> 8), static_cast<std::uint8_t>(half)};
  chunked.insert(chunked.end(), content.begin(), content.begin() + half);
  const std::size_t rest = content.size() - half;
  chunked.insert(chunked.end(), {0x5A, 0, static_cast<std::uint8_t>(rest >> 16), static_cast<std::uint8_t>(rest >> 8),
                                 static_cast<std::uint8_t>(rest)});
  chunked.insert(chunked.end(), content.begin() + half, content.end());
  chunked.push_back(0xFF);
  const auto after = at + static_cast<std::ptrdiff_t>(content.size());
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
  odd_digest.files[0].digest.assign(kAtLeast, 0xAB);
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
  EXPECT_EQ(body.error().display(), full.error().display());
}

TEST(LeftBodyBytes, ValidationReadsAgainWhatCannotBeFilled) {
  // A large byte string where a file's digest belongs: the contents are read again in full and
  // the digest is what is refused.
  const auto d = two_large_files();
  Body body = testing::body_of(d);
  body.files[0].digest.assign(kAtLeast, 0xAB);
  const auto refused = validate_capsule(testing::assemble(testing::header_of(d, {}), encode_body(body)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "invalid package: invalid size or digest for a.bin");
  // And the body with its large contents as written.
  const auto package = validate_capsule(testing::build_capsule(d));
  ASSERT_TRUE(package) << package.error().display();
  EXPECT_EQ(package->files()[1].content, platform::to_bytes(d.files[1].content));
}

}  // namespace
