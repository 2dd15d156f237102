// The capsules of a resolved graph, fetched one after another or on a bounded set of workers,
// each checked against the per-capsule and total byte limits.
#include <atomic>
#include <limits>

#include "pelmoric/download_pool.hpp"
#include "pelmoric/package_sources.hpp"

namespace pelmoric::package_client {

Result<CapsuleMap, PackageClientError> PackageSources::download_graph_with(
    const std::vector<resolver::PackageCandidate>& candidates, std::uint64_t per_capsule_limit,
    std::uint64_t total_limit, const CancellationCheck& cancelled) const {
  PEL_ASSERT(cancelled);
  std::atomic<std::uint64_t> total{0};
  auto fetch = [&](std::size_t, const resolver::PackageCandidate& candidate) -> Result<platform::Bytes, PackageClientError> {
    if (cancelled()) return platform::unexpected(PackageClientError::Cancelled{});
    auto bytes = download_candidate(candidate, per_capsule_limit);
    if (!bytes) {
      // A transfer that the cancellation stopped fails as the cancellation.
      if (cancelled()) return platform::unexpected(PackageClientError::Cancelled{});
      return platform::unexpected(std::move(bytes.error()));
    }
    const std::uint64_t size = bytes->size();
    if (size > per_capsule_limit) {
      return platform::unexpected(PackageClientError::LimitExceeded{"per-Capsule bytes", per_capsule_limit});
    }
    // A saturating add that every worker sees whole, whatever the order of completion.
    std::uint64_t before = total.load();
    std::uint64_t after = 0;
    do {
      after = before > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max()
                                                                         : before + size;
    } while (!total.compare_exchange_weak(before, after));
    if (after > total_limit) {
      return platform::unexpected(PackageClientError::LimitExceeded{"total Capsule bytes", total_limit});
    }
    if (cancelled()) return platform::unexpected(PackageClientError::Cancelled{});
    return bytes;
  };

  CapsuleMap capsules;
  if (candidates.size() < 2 || transfer_jobs == 1) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      auto bytes = fetch(i, candidates[i]);
      if (!bytes) return platform::unexpected(std::move(bytes.error()));
      capsules.insert_or_assign(candidates[i].name, std::move(*bytes));
    }
    return capsules;
  }
  auto results = bounded_parallel_map(candidates, transfer_jobs, fetch);
  for (auto& [i, outcome] : results) {
    if (!outcome) return platform::unexpected(std::move(outcome.error()));
    capsules.insert_or_assign(candidates[i].name, std::move(*outcome));
  }
  return capsules;
}

}  // namespace pelmoric::package_client
