#include "platform/sha256lanes/sha256lanes.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using platform::ByteView;
using platform::digest::Sha256Digest;

Sha256Digest reference(ByteView bytes) {
  Sha256Digest out{};
  SHA256(bytes.data(), bytes.size(), out.data());
  return out;
}

// Every digest against OpenSSL's, for inputs cut out of `pool` at the given starts and lengths.
void expect_each_matches(const std::vector<std::uint8_t>& pool, const std::vector<std::pair<std::size_t, std::size_t>>& cuts) {
  std::vector<ByteView> inputs;
  for (const auto& [start, length] : cuts) inputs.push_back(ByteView(pool).subspan(start, length));
  std::vector<Sha256Digest> out(inputs.size());
  platform::sha256lanes::digest_each(inputs, out);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(out[i], reference(inputs[i])) << "input " << i << " of " << inputs.size() << ": " << cuts[i].second
                                            << " bytes from " << cuts[i].first;
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t n, std::mt19937_64& random) {
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(Sha256Lanes, LengthsAroundThePaddingBoundaries) {
  // Lengths where the padding takes one or two blocks, and whole blocks, each alone and in every
  // lane position beside inputs of other lengths.
  std::mt19937_64 random(1);
  const auto pool = random_bytes(4096, random);
  const std::vector<std::size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
  for (const std::size_t length : lengths) expect_each_matches(pool, {{3, length}});
  for (std::size_t lanes = 2; lanes <= 9; ++lanes) {
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    for (std::size_t i = 0; i < lanes; ++i) cuts.push_back({i * 7, lengths[(i * 5 + lanes) % lengths.size()]});
    expect_each_matches(pool, cuts);
  }
}

TEST(Sha256Lanes, RandomCountsStartsAndLengths) {
  std::mt19937_64 random(2);
  const auto pool = random_bytes(1 << 16, random);
  for (int round = 0; round < 300; ++round) {
    const std::size_t count = random() % 12;
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    for (std::size_t i = 0; i < count; ++i) {
      // Mostly short inputs, some of several kilobytes, so that lanes end and are refilled at
      // different blocks.
      const std::size_t length = random() % 4 == 0 ? random() % 20000 : random() % 300;
      cuts.push_back({random() % (pool.size() - length), length});
    }
    expect_each_matches(pool, cuts);
  }
}

TEST(Sha256Lanes, ALongInputAndARangeOfIt) {
  // What validation hashes side by side: a capsule and its payload section inside it.
  std::mt19937_64 random(3);
  const auto pool = random_bytes(3 << 20, random);
  expect_each_matches(pool, {{0, pool.size()}, {317, pool.size() - 317 - 45}});
  expect_each_matches(pool, {{0, pool.size()}, {5, 10}, {100, 1 << 20}, {7, 0}, {9, 200000}});
}

TEST(Sha256Lanes, NoInputs) {
  platform::sha256lanes::digest_each({}, {});
}

}  // namespace
