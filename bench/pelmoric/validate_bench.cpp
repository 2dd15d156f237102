// Validates a capsule of about 100 MB (1000 files of 100 KB that do not compress, a profile-6
// package) and, as the baselines in the same run: the serial floor, one SHA-256 stream over the
// capsule, which validation must take and no threading can shorten; and the SHA-256 of the
// capsule beside the zstd decoding of its payload on a second thread (the most threads those two
// can use). Validation does both and more. Each reports its wall time and, as "cpu_ms", the
// process's CPU time per iteration on all threads.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zstd.h>

#include <sys/resource.h>

#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "../interleaved_main.hpp"
#include "pelmoric/package_records.hpp"
#include "pelmoric/package_validation.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "platform/support/digest.hpp"
#include "platform/support/memory.hpp"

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

// CPU seconds of the whole process so far, every thread's.
double process_cpu_seconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <class F>
void measure(benchmark::State& state, F&& work) {
  const auto& f = fixture();
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) work(f);
  state.counters["cpu_ms"] = (process_cpu_seconds() - cpu_before) * 1e3 / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.capsule.size()));
}

void BM_ValidateCapsule(benchmark::State& state) {
  measure(state, [](const Fixture& f) {
    auto package = validate_capsule(f.capsule);
    if (!package) std::abort();
    benchmark::DoNotOptimize(package);
  });
}

void BM_Sha256SerialFloor(benchmark::State& state) {
  measure(state, [](const Fixture& f) { benchmark::DoNotOptimize(platform::digest::sha256(f.capsule)); });
}

void BM_Sha256BesideZstd(benchmark::State& state) {
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[fixture().inflated]);
  measure(state, [&out](const Fixture& f) {
    auto digest = std::async(std::launch::async, [&f] { return platform::digest::sha256(f.capsule); });
    const std::size_t n = ZSTD_decompress(out.get(), f.inflated, f.frames.data(), f.frames.size());
    if (n != f.inflated) std::abort();
    benchmark::DoNotOptimize(out.get());
    benchmark::DoNotOptimize(digest.get());
  });
}

}  // namespace

// Repeated with the repetitions of the three interleaved (see main); compare the medians.
BENCHMARK(BM_ValidateCapsule)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_Sha256SerialFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_Sha256BesideZstd)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(3);
int main(int argc, char** argv) {
  // The allocator setting of the installer, which validates its capsules with it.
  platform::memory::keep_freed_blocks_for_reuse();
  return bench::run_interleaved(argc, argv);
}
