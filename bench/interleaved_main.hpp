// The main of a benchmark whose repetitions run in a random interleaved order, so that a slower
// spell of a shared machine falls on every case alike: compare the medians.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace bench {

inline int run_interleaved(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
