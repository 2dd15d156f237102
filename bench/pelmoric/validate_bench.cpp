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
#include "pelmoric/testing/capsule_builder.hpp"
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
    pelmoric::testing::PackageDescription description;
    description.name = "bench";
    description.files.clear();
    for (int i = 0; i < kFiles; ++i) {
      description.files.push_back({fmt::format("data/{:04}.bin", i), pelmoric::testing::incompressible(kFileSize, i + 1)});
    }
    description.files.push_back({"pelmoric.toml", pelmoric::testing::incompressible(16, kFiles + 1)});
    const auto encoded = encode_body(pelmoric::testing::body_of(description));
    inflated = encoded.size();
    const auto payload = pelmoric::testing::payload_section(encoded);
    frames = decode_payload_wrapper(payload).value();
    capsule = pelmoric::testing::container(encode_header(pelmoric::testing::header_of(description, payload)), payload);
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
