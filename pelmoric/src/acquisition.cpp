// Acquisition of a resolved closure: the limits checked first, every capsule downloaded (or taken
// from the cache) and validated where it was fetched, then each verified against its candidate
// one at a time, in name order; with a sink, each as soon as the workers hand it over.
#include <fmt/format.h>

#include <array>
#include <limits>
#include <optional>

#include "pelmoric/application.hpp"
#include "pelmoric/package_sources.hpp"

namespace pelmoric::application {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

ApplicationError invalid_request(std::string text) { return ApplicationError::InvalidRequest{std::move(text)}; }

// A requirement's canonical text: the text parsed and written out again; the text itself when
// it does not parse.
std::string canonical_requirement(const std::string& text) {
  auto parsed = resolver::VersionConstraint::parse(text);
  return parsed ? parsed->to_string() : text;
}

// The running totals of the files and expanded bytes acquired, in name order.
struct Tally {
  std::uint64_t files = 0;
  std::uint64_t expanded = 0;
};

// The request checked against the limits, then the selected candidates in ascending name order.
Result<std::vector<resolver::PackageCandidate>, ApplicationError> checked_candidates(
    const resolver::Resolution& resolution, const AcquisitionLimits& limits, const AcquisitionCancellation& cancellation);

// One downloaded package checked as the next one of the closure: it must have a source and be
// its candidate, and the totals with it must stay within the limits.
Result<VerifiedPackage, ApplicationError> verify_next(const std::string& name, const resolver::PackageCandidate& candidate,
                                                      package::ValidatedPackage&& validated,
                                                      const AcquisitionLimits& limits, Tally& tally);

}  // namespace

Result<void, ApplicationError> validate_acquisition_request(std::uint64_t package_count, const AcquisitionLimits& limits,
                                                            const AcquisitionCancellation& cancellation) {
  if (cancellation.is_cancelled()) return platform::unexpected(ApplicationError::Cancelled{});
  struct Limit {
    std::string_view label;
    std::uint64_t value, ceiling;
  };
  const std::array<Limit, 5> table = {{
      {"packages", limits.packages, AcquisitionLimits::kPackagesCeiling},
      {"per-Capsule bytes", limits.per_capsule_bytes, AcquisitionLimits::kPerCapsuleBytesCeiling},
      {"total Capsule bytes", limits.total_capsule_bytes, AcquisitionLimits::kTotalCapsuleBytesCeiling},
      {"files", limits.files, AcquisitionLimits::kFilesCeiling},
      {"expanded bytes", limits.expanded_bytes, AcquisitionLimits::kExpandedBytesCeiling},
  }};
  for (const Limit& limit : table) {
    if (limit.value == 0) {
      return platform::unexpected(invalid_request(fmt::format("acquisition {} limit must be positive", limit.label)));
    }
    if (limit.value > limit.ceiling) {
      return platform::unexpected(ApplicationError::LimitExceeded{std::string(limit.label), limit.ceiling});
    }
  }
  if (package_count > limits.packages) {
    return platform::unexpected(ApplicationError::LimitExceeded{"packages", limits.packages});
  }
  return {};
}

Result<void, ApplicationError> verify_candidate(const resolver::PackageCandidate& candidate,
                                                const package::ValidatedPackage& validated) {
  package::PackageIdentity expected;
  expected.name = candidate.name;
  expected.version = candidate.version.to_string();
  expected.dialect = candidate.dialect;
  expected.encoding = candidate.encoding;
  expected.target = candidate.target;
  if (!(expected == validated.identity()) || validated.capsule_sha256() != candidate.capsule_sha256) {
    return platform::unexpected(
        invalid_request(fmt::format("acquired Capsule does not match resolved package {}", candidate.name)));
  }
  const auto& declared = validated.dependencies();
  bool same = declared.size() == candidate.dependencies.size();
  for (std::size_t i = 0; same && i < declared.size(); ++i) {
    const auto& dependency = declared[i];
    const auto& spec = candidate.dependencies[i];
    same = dependency.name == spec.name && canonical_requirement(dependency.version) == spec.version.to_string() &&
           dependency.dialect == spec.dialect && dependency.encoding == spec.encoding && dependency.target == spec.target;
  }
  if (!same) {
    return platform::unexpected(
        invalid_request(fmt::format("acquired Capsule dependencies do not match resolved package {}", candidate.name)));
  }
  return {};
}

Result<VerifiedClosure, ApplicationError> PackageApplication::acquire_verified(
    const resolver::Resolution& resolution) const {
  return acquire_verified_with(resolution, AcquisitionLimits{}, NeverCancelAcquisition{});
}

Result<VerifiedClosure, ApplicationError> PackageApplication::acquire_verified_with(
    const resolver::Resolution& resolution, const AcquisitionLimits& limits,
    const AcquisitionCancellation& cancellation) const {
  auto checked = checked_candidates(resolution, limits, cancellation);
  if (!checked) return platform::unexpected(std::move(checked.error()));
  const std::vector<resolver::PackageCandidate>& candidates = *checked;

  // Every road of a download validates the capsule once (the cache's load and commit, the direct
  // download); its verdict comes along, and no capsule's bytes are kept.
  auto downloaded = sources_.download_validated_graph_with(candidates, limits.per_capsule_bytes,
                                                           limits.total_capsule_bytes,
                                                           [&cancellation] { return cancellation.is_cancelled(); });
  if (!downloaded) return platform::unexpected(ApplicationError::Client{std::move(downloaded.error())});
  for (const auto& [name, capsule] : *downloaded) {
    if (!resolution.packages.contains(name)) {
      return platform::unexpected(invalid_request(fmt::format("acquisition returned package {} outside the resolution", name)));
    }
  }

  Tally tally;
  std::map<std::string, VerifiedPackage> verified;
  for (const auto& [name, candidate] : resolution.packages) {
    if (cancellation.is_cancelled()) return platform::unexpected(ApplicationError::Cancelled{});
    auto entry = downloaded->find(name);
    if (entry == downloaded->end()) {
      return platform::unexpected(invalid_request(fmt::format("acquisition omitted resolved package {}", name)));
    }
    auto package = verify_next(name, candidate, std::move(entry->second.package), limits, tally);
    if (!package) return platform::unexpected(std::move(package.error()));
    verified.emplace(name, std::move(*package));
  }
  if (cancellation.is_cancelled()) return platform::unexpected(ApplicationError::Cancelled{});
  return VerifiedClosure{resolution, std::move(verified)};
}

Result<VerifiedClosure, ApplicationError> PackageApplication::acquire_verified_with(
    const resolver::Resolution& resolution, const AcquisitionLimits& limits,
    const AcquisitionCancellation& cancellation, VerifiedPackageSink& sink) const {
  // A resolution whose keys are not its candidates' names fails in a way that only the whole
  // download shows: it takes the road without hand-over.
  for (const auto& [name, candidate] : resolution.packages) {
    if (name != candidate.name) return acquire_verified_with(resolution, limits, cancellation);
  }
  auto checked = checked_candidates(resolution, limits, cancellation);
  if (!checked) return platform::unexpected(std::move(checked.error()));
  const std::vector<resolver::PackageCandidate>& candidates = *checked;

  // The packages are checked in name order as the download workers hand them over, each given to
  // the sink once it passed. A failure of the download wins over any failure of these checks, as
  // when every download ends before the first check; so after a failed check the downloads run
  // on and only their outcome is looked at.
  std::optional<ApplicationError> download_failure, failure;
  Tally tally;
  std::map<std::string, VerifiedPackage> verified;
  bool sinking = true;
  // While one package is handed over, the workers fetch no further ahead of it than there are
  // workers: enough to keep every transfer busy while the sink waits, and few packages waiting
  // with their contents while it works.
  const std::size_t ahead = sources_.transfer_jobs;
  sources_.download_validated_in_order(
      candidates, limits.per_capsule_bytes, limits.total_capsule_bytes,
      [&cancellation] { return cancellation.is_cancelled(); }, ahead,
      [&](std::size_t i, Result<cache::ValidatedCapsule, package_client::PackageClientError> outcome) {
        if (!outcome) {
          download_failure = ApplicationError::Client{std::move(outcome.error())};
          return;
        }
        if (failure) return;
        if (cancellation.is_cancelled()) {
          failure = ApplicationError::Cancelled{};
          return;
        }
        auto package = verify_next(candidates[i].name, candidates[i], std::move(outcome->package), limits, tally);
        if (!package) {
          failure = std::move(package.error());
          return;
        }
        const auto placed = verified.emplace(candidates[i].name, std::move(*package)).first;
        if (sinking) sinking = sink.take(placed->first, placed->second);
        // Held from here on: the package's records, and its contents only when there is no file
        // to read them from again.
        if (outcome->file) placed->second.package.leave_contents_in(*outcome->file);
      });
  if (download_failure) return platform::unexpected(std::move(*download_failure));
  if (failure) return platform::unexpected(std::move(*failure));
  if (cancellation.is_cancelled()) return platform::unexpected(ApplicationError::Cancelled{});
  return VerifiedClosure{resolution, std::move(verified)};
}

namespace {

Result<std::vector<resolver::PackageCandidate>, ApplicationError> checked_candidates(
    const resolver::Resolution& resolution, const AcquisitionLimits& limits, const AcquisitionCancellation& cancellation) {
  if (auto checked = validate_acquisition_request(resolution.packages.size(), limits, cancellation); !checked) {
    return platform::unexpected(std::move(checked.error()));
  }
  std::vector<resolver::PackageCandidate> candidates;
  candidates.reserve(resolution.packages.size());
  for (const auto& [name, candidate] : resolution.packages) candidates.push_back(candidate);
  return candidates;
}

Result<VerifiedPackage, ApplicationError> verify_next(const std::string& name, const resolver::PackageCandidate& candidate,
                                                      package::ValidatedPackage&& validated,
                                                      const AcquisitionLimits& limits, Tally& tally) {
  if (!candidate.source) {
    return platform::unexpected(invalid_request(fmt::format("resolved package {} has no source identity", name)));
  }
  VerifiedPackageSource source{*candidate.source, candidate.storage_id};
  if (auto matches = verify_candidate(candidate, validated); !matches) return platform::unexpected(std::move(matches.error()));
  tally.files = saturating_add(tally.files, validated.files().size());
  tally.expanded = saturating_add(tally.expanded, validated.expanded_size());
  if (tally.files > limits.files) return platform::unexpected(ApplicationError::LimitExceeded{"files", limits.files});
  if (tally.expanded > limits.expanded_bytes) {
    return platform::unexpected(ApplicationError::LimitExceeded{"expanded bytes", limits.expanded_bytes});
  }
  return VerifiedPackage{std::move(validated), std::move(source)};
}

}  // namespace

}  // namespace pelmoric::application
