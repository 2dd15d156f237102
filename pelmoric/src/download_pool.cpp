// The capsules of a resolved graph, fetched one after another or on a bounded set of workers,
// each checked against the per-capsule and total byte limits.
#include <atomic>
#include <memory>
#include <limits>

#include "pelmoric/download_pool.hpp"
#include "pelmoric/package_sources.hpp"

namespace pelmoric::package_client {

namespace {

// The fetch of one candidate with the checks around it: `fetch(candidate, per_capsule_limit)`
// gives a capsule, `bytes_of(capsule)` its size, which counts against the limits, and
// `keep(capsule)` makes it what is handed on once the limits passed. `total` is the running
// total of every fetch of the call. A failure of one package (its fetch, or its size over the
// per-capsule limit) is shown behind the package's name.
template <class Capsule, class Fetch, class BytesOf, class Keep>
auto checked_fetch(std::uint64_t per_capsule_limit, std::uint64_t total_limit, const CancellationCheck& cancelled,
                   std::atomic<std::uint64_t>& total, Fetch fetch, BytesOf bytes_of, Keep keep) {
  PEL_ASSERT(cancelled);
  return [=, &cancelled, &total](std::size_t, const resolver::PackageCandidate& candidate)
             -> Result<Capsule, PackageClientError> {
    if (cancelled()) return platform::unexpected(PackageClientError::Cancelled{});
    auto capsule = fetch(candidate, per_capsule_limit);
    if (!capsule) {
      // A transfer that the cancellation stopped fails as the cancellation.
      if (cancelled()) return platform::unexpected(PackageClientError::Cancelled{});
      // Named, since the closure may hold many packages.
      return platform::unexpected(PackageClientError::Context{
          candidate.name, std::make_shared<const PackageClientError>(std::move(capsule.error()))});
    }
    const std::uint64_t size = bytes_of(*capsule);
    if (size > per_capsule_limit) {
      return platform::unexpected(PackageClientError::Context{
          candidate.name, std::make_shared<const PackageClientError>(
                              PackageClientError::LimitExceeded{"per-Capsule bytes", per_capsule_limit})});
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
}

// With fewer than two candidates or one transfer job, one after another on the calling thread.
bool one_at_a_time(const std::vector<resolver::PackageCandidate>& candidates, std::size_t transfer_jobs) {
  return candidates.size() < 2 || transfer_jobs == 1;
}

// The pool over the candidates, collected into a map by name.
template <class Capsule, class Fetch, class BytesOf, class Keep>
Result<std::map<std::string, Capsule, std::less<>>, PackageClientError> download_graph(
    const std::vector<resolver::PackageCandidate>& candidates, std::size_t transfer_jobs,
    std::uint64_t per_capsule_limit, std::uint64_t total_limit, const CancellationCheck& cancelled, Fetch fetch,
    BytesOf bytes_of, Keep keep) {
  std::atomic<std::uint64_t> total{0};
  auto fetch_and_check =
      checked_fetch<Capsule>(per_capsule_limit, total_limit, cancelled, total, fetch, bytes_of, keep);
  std::map<std::string, Capsule, std::less<>> capsules;
  if (one_at_a_time(candidates, transfer_jobs)) {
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

Result<cache::ValidatedCapsule, PackageClientError> fetch_validated(const PackageSources& sources,
                                                                    const resolver::PackageCandidate& candidate,
                                                                    std::uint64_t limit) {
  return sources.download_candidate_validated(candidate, limit);
}

std::uint64_t capsule_bytes(const cache::ValidatedCapsule& capsule) { return capsule.bytes.size(); }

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
        return fetch_validated(*this, candidate, limit);
      },
      capsule_bytes,
      // Held from here until the install: the package's records, and its contents only when
      // there is no file to read them from again.
      [](cache::ValidatedCapsule& capsule) {
        platform::Bytes().swap(capsule.bytes);
        if (capsule.file) capsule.package.leave_contents_in(*capsule.file);
      });
}

void PackageSources::download_validated_in_order(const std::vector<resolver::PackageCandidate>& candidates,
                                                 std::uint64_t per_capsule_limit, std::uint64_t total_limit,
                                                 const CancellationCheck& cancelled, std::size_t ahead,
                                                 const ValidatedCapsuleTake& take) const {
  std::atomic<std::uint64_t> total{0};
  auto fetch_and_check = checked_fetch<cache::ValidatedCapsule>(
      per_capsule_limit, total_limit, cancelled, total,
      [this](const resolver::PackageCandidate& candidate, std::uint64_t limit) {
        return fetch_validated(*this, candidate, limit);
      },
      capsule_bytes, [](cache::ValidatedCapsule& capsule) { platform::Bytes().swap(capsule.bytes); });
  if (one_at_a_time(candidates, transfer_jobs)) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      auto capsule = fetch_and_check(i, candidates[i]);
      const bool failed = !capsule;
      take(i, std::move(capsule));
      if (failed) return;
    }
    return;
  }
  bounded_parallel_in_order(candidates, transfer_jobs, ahead, fetch_and_check, take);
}

}  // namespace pelmoric::package_client
