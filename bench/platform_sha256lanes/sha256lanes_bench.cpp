// What hashing several whole-size inputs side by side on one thread costs against one SHA-256
// stream (the baseline, OpenSSL's, as validation's serial floor takes it): the same 100 MB
// hashed in one to four lanes at once, each lane starting a few bytes further in, as a capsule
// and its payload section do. Where the processor's SHA round instruction limits both, a second
// lane is not free, and this is the price that bounds validating on two cores.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../interleaved_main.hpp"
#include "platform/sha256lanes/sha256lanes.hpp"
#include "platform/support/digest.hpp"

namespace {

constexpr std::size_t kSize = 100'000'000;

const std::vector<std::uint8_t>& bytes() {
  static const std::vector<std::uint8_t> pool = [] {
    std::vector<std::uint8_t> out(kSize);
    std::mt19937_64 random(1);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
  }();
  return pool;
}

void BM_OneStream(benchmark::State& state) {
  const platform::ByteView input(bytes());
  for (auto _ : state) benchmark::DoNotOptimize(platform::digest::sha256(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Lane l hashes all but the first 317·l and the last 45·l bytes of the pool.
void BM_Lanes(benchmark::State& state) {
  const auto lanes = static_cast<std::size_t>(state.range(0));
  std::vector<platform::ByteView> inputs;
  std::size_t total = 0;
  for (std::size_t l = 0; l < lanes; ++l) {
    inputs.push_back(platform::ByteView(bytes()).subspan(317 * l, kSize - 317 * l - 45 * l));
    total += inputs.back().size();
  }
  std::vector<platform::digest::Sha256Digest> out(lanes);
  for (auto _ : state) {
    platform::sha256lanes::digest_each(inputs, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

}  // namespace

BENCHMARK(BM_OneStream)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_Lanes)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(3);

int main(int argc, char** argv) { return bench::run_interleaved(argc, argv); }
