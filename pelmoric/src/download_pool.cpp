// The capsules of a resolved graph, fetched one after another or on a bounded set of workers,
// each checked against the per-capsule and total byte limits.
#include <atomic>
#include <limits>

#include "pelmoric/download_pool.hpp"
#include "pelmoric/package_sources.hpp"

namespace pelmoric::package_client {

namespace {

// The pool over the candidates: `fetch(candidate, per_capsule_limit)` gives a capsule, `bytes_of(capsule)` its
// size, and `keep(capsule)` makes it what the map holds once the limits passed.
template <class Capsule, class Fetch, class BytesOf, class Keep>
Result<std::map<std::string, Capsule, std::less<>>, PackageClientError> download_graph(
    const std::vector<resolver::PackageCandidate>& candidates, std::size_t transfer_jobs,
    std::uint64_t per_capsule_limit, std::uint64_t total_limit, const CancellationCheck& cancelled, Fetch fetch,
    BytesOf bytes_of, Keep keep) {
  PEL_ASSERT(cancelled);
  std::atomic<std::uint64_t> total{0};
  auto fetch_and_check = [&](std::size_t, const resolver::PackageCandidate& candidate) -> Result<Capsule, PackageClientError> {
    if (cancelled()) return platform::unexpected(PackageClientError::Cancelled{});
    auto capsule = fetch(candidate, per_capsule_limit);
    if (!capsule) {
      // A transfer that the cancellation stopped fails as the cancellation.
      if (cancelled()) return platform::unexpected(PackageClientError::Cancelled{});
      return platform::unexpected(std::move(capsule.error()));
    }
    const std::uint64_t size = bytes_of(*capsule);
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
    keep(*capsule);
    return capsule;
  };

  std::map<std::string, Capsule, std::less<>> capsules;
  if (candidates.size() < 2 || transfer_jobs == 1) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      auto capsule = fetch_and_check(i, candidates[i]);
      if (!capsule) return platform::unexpected(std::move(capsule.error()));
      capsules.insert_or_assign(candidates[i].name, std::move(*capsule));
    }
    return capsules;
  }
  auto results = bounded_parallel_map(candidates, transfer_jobs, fetch_and_check);
  for (auto& [i, outcome] : results) {
    if (!outcome) return platform::unexpected(std::move(outcome.error()));
    capsules.insert_or_assign(candidates[i].name, std::move(*outcome));
  }
  return capsules;
}

}  // namespace

Result<CapsuleMap, PackageClientError> PackageSources::download_graph_with(
    const std::vector<resolver::PackageCandidate>& candidates, std::uint64_t per_capsule_limit,
    std::uint64_t total_limit, const CancellationCheck& cancelled) const {
  return download_graph<platform::Bytes>(
      candidates, transfer_jobs, per_capsule_limit, total_limit, cancelled,
      [this](const resolver::PackageCandidate& candidate, std::uint64_t limit) {
        return download_candidate(candidate, limit);
      },
      [](const platform::Bytes& bytes) -> std::uint64_t { return bytes.size(); }, [](platform::Bytes&) {});
}

Result<ValidatedCapsuleMap, PackageClientError> PackageSources::download_validated_graph_with(
    const std::vector<resolver::PackageCandidate>& candidates, std::uint64_t per_capsule_limit,
    std::uint64_t total_limit, const CancellationCheck& cancelled) const {
  return download_graph<cache::ValidatedCapsule>(
      candidates, transfer_jobs, per_capsule_limit, total_limit, cancelled,
      [this](const resolver::PackageCandidate& candidate, std::uint64_t limit) {
        return download_candidate_validated(candidate, limit);
      },
      [](const cache::ValidatedCapsule& capsule) -> std::uint64_t { return capsule.bytes.size(); },
      // Held from here until the install: the package's records, and its contents only when
      // there is no file to read them from again.
      [](cache::ValidatedCapsule& capsule) {
        platform::Bytes().swap(capsule.bytes);
        if (capsule.file) capsule.package.leave_contents_in(*capsule.file);
      });
}

}  // namespace pelmoric::package_client
