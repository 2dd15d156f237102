#pragma once
// The hub clients of one package application and what they answer: which client serves a source,
// the catalogue of candidates gathered from the hubs' searches for resolution, and the capsules of
// resolved candidates, fetched into the capsule cache (resumably) or straight into memory, one
// after another or on a bounded set of download workers.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pelmoric/package_client.hpp"
#include "pelmoric/resolver.hpp"
#include "platform/support/bytes.hpp"

namespace pelmoric::package_client {

// The capsules of one download call, by package name.
using CapsuleMap = std::map<std::string, platform::Bytes, std::less<>>;
// The validated capsules of one download call, by package name: each package as validation
// found it, without the capsule's bytes; a package read from the capsule cache leaves its
// contents in the cached file.
using ValidatedCapsuleMap = std::map<std::string, cache::ValidatedCapsule, std::less<>>;

// Answers whether the operation is cancelled; called from several download workers at once.
using CancellationCheck = std::function<bool()>;

struct PackageSources {
  explicit PackageSources(PackageClient primary_client) : primary(std::move(primary_client)) {}

  PackageClient primary;                      // the public hub
  std::optional<PackageClient> private_;      // a private registry, asked first
  std::optional<std::filesystem::path> cache;  // root of the capsule cache
  std::size_t transfer_jobs = 4;              // parallel capsule downloads

  // The client whose base URL is `source`, byte for byte (`primary` first); otherwise
  // `SourceNotConfigured` with the text.
  Result<const PackageClient*, PackageClientError> client_for_source(std::string_view source) const;
  // `client_for_source` of the candidate's source ("<missing source>" when it has none).
  Result<const PackageClient*, PackageClientError> client_for_candidate(const resolver::PackageCandidate& candidate) const;
  // The candidate's publication record, from its source's client by its storage id.
  Result<hub_storage::PackagePublication, PackageClientError> metadata(const resolver::PackageCandidate& candidate) const;

  // The candidates of every name reachable from `roots`, walked breadth first over the
  // dependencies of what each hub publishes. A name comes from the source its lock entry names,
  // else from the private registry when there is one (with refusals that keep a name it owns from
  // coming from the public hub), else from the public hub. The first failure ends the walk.
  Result<RemoteCatalogue, PackageClientError> catalogue(const std::vector<std::string>& roots,
                                                        const std::map<std::string, resolver::LockedSelection>& lock,
                                                        const std::set<std::string>& update) const;

  // ---- Downloads ----------------------------------------------------------------------------

  // Fetches the candidate's publication record, requires it to describe the candidate (name,
  // version, dialect, encoding, target, capsule digest; `DigestMismatch` otherwise) and returns
  // the capsule's bytes (`download`). A record whose capsule size is over `size_limit` (or the
  // capsule size limit) is refused before anything else is fetched, with `LimitExceeded`
  // "per-Capsule bytes", and a partial file of that capsule is deleted.
  Result<platform::Bytes, PackageClientError> download_candidate(
      const resolver::PackageCandidate& candidate, std::uint64_t size_limit = package::kCapsuleSizeLimit) const;
  // The same, with the package that validation found (every road validates the capsule once).
  Result<cache::ValidatedCapsule, PackageClientError> download_candidate_validated(
      const resolver::PackageCandidate& candidate, std::uint64_t size_limit = package::kCapsuleSizeLimit) const;
  // Without a cache, the direct download. With one: the cached object when it is there and
  // valid; otherwise, under the object's population lock, a second look and then the resumable
  // download into the cache.
  Result<platform::Bytes, PackageClientError> download(const resolver::PackageCandidate& candidate,
                                                      const hub_storage::PackagePublication& publication) const;
  Result<cache::ValidatedCapsule, PackageClientError> download_validated(
      const resolver::PackageCandidate& candidate, const hub_storage::PackagePublication& publication) const;

  // The capsules of every candidate by name. Each is fetched (`download_candidate`) and checked
  // against the per-capsule limit and the running total against the total limit; `cancelled` is
  // asked before and after each fetch. With fewer than two candidates or one transfer job they
  // go one after another; otherwise on up to `transfer_jobs` (1..64) workers that stop taking
  // candidates after the first failure. The failure returned is the one of the lowest index.
  Result<CapsuleMap, PackageClientError> download_graph_with(const std::vector<resolver::PackageCandidate>& candidates,
                                                             std::uint64_t per_capsule_limit,
                                                             std::uint64_t total_limit,
                                                             const CancellationCheck& cancelled) const;
  // The same with `download_candidate_validated`: the packages as validation found them, each
  // capsule's bytes dropped once its size passed the limits.
  Result<ValidatedCapsuleMap, PackageClientError> download_validated_graph_with(
      const std::vector<resolver::PackageCandidate>& candidates, std::uint64_t per_capsule_limit,
      std::uint64_t total_limit, const CancellationCheck& cancelled) const;
  // The same fetches, checks and workers, each outcome handed to `take(index, outcome)` on the
  // calling thread in candidate order as soon as it and every one before it are there; the
  // hand-over ends with the first failure, the one of the lowest index. The packages keep their
  // contents (the capsules' bytes are dropped), and with `ahead` above 0 no more than that many
  // candidates past the last one handed over are fetched at once.
  using ValidatedCapsuleTake =
      std::function<void(std::size_t, Result<cache::ValidatedCapsule, PackageClientError>)>;
  void download_validated_in_order(const std::vector<resolver::PackageCandidate>& candidates,
                                   std::uint64_t per_capsule_limit, std::uint64_t total_limit,
                                   const CancellationCheck& cancelled, std::size_t ahead,
                                   const ValidatedCapsuleTake& take) const;
};

// The publications that are not yanked, in order.
std::vector<hub_storage::PackagePublication> publications_by_policy(std::vector<hub_storage::PackagePublication> publications);

// The resolver's candidate of one publication served by the client at `source`: identity,
// version parsed as a semantic version, storage id, capsule digest and each dependency as a
// requirement. A version or requirement that does not parse is a `Package` error.
Result<resolver::PackageCandidate, PackageClientError> publication_candidate(
    const hub_storage::PackagePublication& publication, std::string_view source);

// The cached capsule of `digest`; nothing when there is none, or when the object there failed
// its integrity check and was removed.
Result<std::optional<platform::Bytes>, PackageClientError> load_or_repair(const cache::CapsuleCache& cache,
                                                                        std::string_view digest);
Result<std::optional<cache::ValidatedCapsule>, PackageClientError> load_or_repair_validated(
    const cache::CapsuleCache& cache, std::string_view digest);

}  // namespace pelmoric::package_client
