// Thirty capsules of 4 MB from the test hub on loopback, fetched by the download pool with four
// transfer jobs: into a fresh capsule cache (resumable road: publication record, body streamed
// into the partial file, flushed, validated and committed), and straight into memory (validated
// there). In the same run the curl command fetches the same thirty capsule URLs with --parallel
// and four connections, writing them to files, each then flushed to storage with sync (as the
// cache flushes each capsule): the transfer alone, against which the pool's cost shows. The
// repetitions of all of them run interleaved in a random order, so compare the medians. Two parts of the pool's cost on their own: the same thirty transfers through the package
// client on four workers with the bodies dropped, and the validation of one capsule.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../interleaved_main.hpp"
#include "e2e/fixtures.hpp"
#include "e2e/hub.hpp"
#include "pelmoric/hub_storage.hpp"
#include "pelmoric/download_pool.hpp"
#include "pelmoric/package_sources.hpp"
#include "pelmoric/package_validation.hpp"
#include "pelmoric/testing/capsule_builder.hpp"

namespace {

constexpr int kCapsules = 30;
constexpr std::size_t kContentBytes = 4 * 1024 * 1024;
constexpr std::size_t kJobs = 4;

struct Environment {
  e2e::ScopedEnv env;
  e2e::Certificates certs = e2e::Certificates::make();
  std::unique_ptr<e2e::TestHub> hub;
  std::vector<pelmoric::resolver::PackageCandidate> candidates;
  std::uint64_t bytes = 0;
  std::filesystem::path curl_config;

  Environment() {
    e2e::unset_proxy_variables(env);
    e2e::HubOptions options;
    options.lifetime = std::chrono::seconds(900);
    hub = std::make_unique<e2e::TestHub>(certs, options);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::string urls;
    for (int i = 0; i < kCapsules; ++i) {
      pelmoric::testing::PackageDescription description;
      description.name = fmt::format("bench-{}", i);
      std::string content(kContentBytes, '\0');
      for (char& c : content) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        c = static_cast<char>(state);
      }
      description.files.insert(description.files.begin(), {"data.bin", std::move(content)});
      auto capsule = pelmoric::testing::build_capsule(description);
      bytes += capsule.size();
      e2e::PublicationFixture fixture;
      fixture.storage_id = description.name;
      fixture.name = description.name;
      auto json = e2e::publication_json(e2e::publish(*hub, fixture, capsule));
      auto publication = pelmoric::hub_storage::read_publication(json).value();
      candidates.push_back(pelmoric::package_client::publication_candidate(publication, hub->url()).value());
      urls += fmt::format("url = \"{}/v1/packages/{}/capsule\"\noutput = \"{}.capsule\"\n", hub->url(), fixture.storage_id,
                          fixture.storage_id);
    }
    curl_config = hub->fixtures().parent_path() / "curl.config";
    std::ofstream(curl_config) << urls;
  }

  pelmoric::package_client::PackageSources sources() const {
    auto client = pelmoric::package_client::PackageClient::anonymous_with_timeout(hub->address(), certs.hub_ca,
                                                                                  std::chrono::seconds(120));
    if (!client) std::abort();
    pelmoric::package_client::PackageSources s(std::move(*client));
    s.transfer_jobs = kJobs;
    return s;
  }
};

// Built at the first benchmark, stopped (with its hub) when the run ends.
std::unique_ptr<Environment> shared_environment;

Environment& environment() {
  if (!shared_environment) shared_environment = std::make_unique<Environment>();
  return *shared_environment;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * environment().bytes));
}

void BM_PoolIntoCache(benchmark::State& state) {
  auto& env = environment();
  auto sources = env.sources();
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = std::make_unique<e2e::TempDir>();
    sources.cache = cache->path();
    state.ResumeTiming();
    // As acquisition fetches: each capsule validated once where it is committed, its bytes
    // dropped and its contents left in the cache file.
    auto map = sources.download_validated_graph_with(env.candidates, UINT64_MAX, UINT64_MAX, [] { return false; });
    if (!map || map->size() != kCapsules) state.SkipWithError(map ? "capsules missing" : map.error().display().c_str());
    state.PauseTiming();
    map = {};
    cache.reset();
    state.ResumeTiming();
  }
  report(state);
}

void BM_PoolIntoMemory(benchmark::State& state) {
  auto& env = environment();
  auto sources = env.sources();
  for (auto _ : state) {
    auto map = sources.download_graph_with(env.candidates, UINT64_MAX, UINT64_MAX, [] { return false; });
    if (!map || map->size() != kCapsules) state.SkipWithError(map ? "capsules missing" : map.error().display().c_str());
    state.PauseTiming();
    map = {};
    state.ResumeTiming();
  }
  report(state);
}

void BM_CurlParallel(benchmark::State& state) {
  auto& env = environment();
  for (auto _ : state) {
    state.PauseTiming();
    auto out = std::make_unique<e2e::TempDir>();
    std::string command =
        fmt::format("cd '{}' && curl --silent --no-progress-meter --show-error --fail --parallel --parallel-max {} "
                    "--cacert '{}' --config '{}' && sync *.capsule",
                    out->path().string(), kJobs, env.certs.hub_ca.string(), env.curl_config.string());
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    state.PauseTiming();
    out.reset();
    state.ResumeTiming();
  }
  report(state);
}

void BM_ClientTransfersOnly(benchmark::State& state) {
  auto& env = environment();
  auto sources = env.sources();
  const auto& client = sources.primary;
  using Outcome = platform::Result<std::uint64_t, std::string>;
  pelmoric::http::BodySink drop = [](platform::ByteView) -> platform::Result<void, platform::fs::IoError> { return {}; };
  for (auto _ : state) {
    auto results = pelmoric::package_client::bounded_parallel_map(
        env.candidates, kJobs, [&](std::size_t, const pelmoric::resolver::PackageCandidate& candidate) -> Outcome {
          auto response = client.get(client.storage_url(candidate.storage_id, "/capsule").value());
          if (!response) return platform::unexpected(response.error().display());
          auto read = response->read_body(drop);
          if (!read) return platform::unexpected(std::string("body"));
          return *read;
        });
    for (const auto& [i, outcome] : results)
      if (!outcome) state.SkipWithError(outcome.error().c_str());
  }
  report(state);
}

void BM_ValidateOneCapsule(benchmark::State& state) {
  auto& env = environment();
  auto bytes = platform::fs::read_file(env.hub->fixtures() / "capsules" / "bench-0.capsule", UINT64_MAX).value();
  for (auto _ : state) {
    if (!pelmoric::package::validate_capsule(bytes)) state.SkipWithError("invalid capsule");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_PoolIntoCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5);
BENCHMARK(BM_PoolIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5);
BENCHMARK(BM_CurlParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5);
BENCHMARK(BM_ClientTransfersOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5);
BENCHMARK(BM_ValidateOneCapsule)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int rc = bench::run_interleaved(argc, argv);
  shared_environment.reset();
  return rc;
}
