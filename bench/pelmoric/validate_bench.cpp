// Validates a capsule of about 100 MB (1000 files of 100 KB that do not compress, a profile-6
// package) and, as the baseline in the same run, takes the SHA-256 of the same capsule bytes and
// zstd-decodes its compressed payload: validation does both and more.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zstd.h>

#include <cstdint>
#include <memory>

#include "pelmoric/package_records.hpp"
#include "pelmoric/package_validation.hpp"
#include "platform/cbor/writer.hpp"
#include "platform/support/digest.hpp"

namespace {

using namespace pelmoric::package;

struct Fixture {
  platform::Bytes capsule;
  platform::Bytes frames;  // the zstd frames inside the payload section
  std::size_t inflated = 0;

  Fixture() {
    constexpr int kFiles = 1000;
    constexpr std::size_t kFileSize = 100 * 1000;
    Body body;
    body.schema = 6;
    body.manifest.name = "bench";
    body.manifest.version = "1.0.0";
    body.manifest.dialect = "native/cli";
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i <= kFiles; ++i) {
      FileEntry file;
      file.path = i == kFiles ? "pelmoric.toml" : fmt::format("data/{:04}.bin", i);
      file.content.resize(i == kFiles ? 16 : kFileSize);
      for (auto& byte : file.content) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 24);
      }
      file.size = file.content.size();
      file.digest_algorithm = "sha256";
      const auto digest = platform::digest::sha256(file.content);
      file.digest.assign(digest.begin(), digest.end());
      body.files.push_back(std::move(file));
    }
    const auto encoded = encode_body(body);
    inflated = encoded.size();
    frames.resize(ZSTD_compressBound(encoded.size()));
    frames.resize(ZSTD_compress(frames.data(), frames.size(), encoded.data(), encoded.size(), 3));
    platform::Bytes payload;
    platform::cbor::write_head(2, frames.size(), payload);
    payload.insert(payload.end(), frames.begin(), frames.end());
    Header header;
    header.profile = "pelmoric/package";
    header.profile_version = 6;
    header.name = "bench";
    header.version = "1.0.0";
    header.dialect = "native/cli";
    header.payload_format = "pelmoric/package-body+cbor+zstd";
    header.payload_digest_algorithm = "sha256";
    const auto digest = platform::digest::sha256(payload);
    header.payload_digest.assign(digest.begin(), digest.end());
    const auto head = encode_header(header);
    const std::uint32_t crc = platform::digest::crc32(payload, platform::digest::crc32(head));
    capsule = platform::to_bytes(fmt::format("CAPSULE0001C{:04X}{:08X}", head.size(), crc));
    capsule.insert(capsule.end(), head.begin(), head.end());
    capsule.insert(capsule.end(), payload.begin(), payload.end());
    if (!validate_capsule(capsule)) std::abort();
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_ValidateCapsule(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto package = validate_capsule(f.capsule);
    benchmark::DoNotOptimize(package);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.capsule.size()));
}

void BM_Sha256AndZstdBaseline(benchmark::State& state) {
  const auto& f = fixture();
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[f.inflated]);
  for (auto _ : state) {
    auto digest = platform::digest::sha256(f.capsule);
    benchmark::DoNotOptimize(digest);
    const std::size_t n = ZSTD_decompress(out.get(), f.inflated, f.frames.data(), f.frames.size());
    if (n != f.inflated) std::abort();
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.capsule.size()));
}

}  // namespace

BENCHMARK(BM_ValidateCapsule)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Sha256AndZstdBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
