#pragma once
// The values that pass between the hub's catalogue, the resolver and acquisition, and the
// resolver itself: one candidate per package name such that every requirement is met.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/semver/semver.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::resolver {

using platform::Result;
using platform::semver::Version;
using platform::semver::VersionReq;

struct PackageCandidate;
struct LockedSelection;

// An exact version (a bare full version pins exactly, build metadata included) or a requirement.
class VersionConstraint {
 public:
  // The whole text as a version first, else as a requirement; the requirement parser's error
  // when neither parses.
  static Result<VersionConstraint, platform::semver::Error> parse(std::string_view text);

  static VersionConstraint exact(Version v) { return VersionConstraint(std::move(v)); }
  static VersionConstraint requirement(VersionReq r) { return VersionConstraint(std::move(r)); }

  bool is_exact() const { return std::holds_alternative<Version>(value_); }
  const Version* exact_version() const { return std::get_if<Version>(&value_); }
  const VersionReq* requirement() const { return std::get_if<VersionReq>(&value_); }

  bool matches(const Version& v) const;
  // The canonical text: the version's for an exact pin, the requirement's otherwise.
  std::string to_string() const;

  friend bool operator==(const VersionConstraint&, const VersionConstraint&) = default;

 private:
  explicit VersionConstraint(Version v) : value_(std::move(v)) {}
  explicit VersionConstraint(VersionReq r) : value_(std::move(r)) {}
  std::variant<Version, VersionReq> value_;
};

struct DependencySpec {
  std::string name;
  std::optional<std::string> dialect;
  std::optional<std::string> encoding;
  std::optional<std::string> target;
  VersionConstraint version = VersionConstraint::requirement({});

  // Name, version, then dialect, encoding and target when the spec names them.
  bool matches(const PackageCandidate& candidate) const;
  friend bool operator==(const DependencySpec&, const DependencySpec&) = default;
};

struct PackageCandidate {
  std::string name;
  std::string dialect;
  std::string storage_id;
  std::string capsule_sha256;
  std::vector<DependencySpec> dependencies;
  std::optional<std::string> encoding;
  std::optional<std::string> target;
  std::optional<std::string> source;
  Version version;

  bool same_locked_artifact(const LockedSelection& lock) const;
  friend bool operator==(const PackageCandidate&, const PackageCandidate&) = default;
};

struct Constraint {
  DependencySpec spec;
  std::string origin;  // "root", or "<name> <version>" of the requiring candidate
};

struct LockedSelection {
  std::string name;
  std::string dialect;
  std::string storage_id;
  std::string capsule_sha256;
  std::optional<std::string> encoding;
  std::optional<std::string> target;
  std::optional<std::string> source;
  Version version;
};

struct Resolution {
  std::set<std::string> roots;
  std::map<std::string, PackageCandidate> packages;
};

struct ResolveError {
  enum class Kind { Unsatisfied, Ambiguous, LockedUnavailable, FrozenLockExtra, Cycle };
  Kind kind;
  std::string package;  // Unsatisfied, Ambiguous, LockedUnavailable
  std::string version;  // Ambiguous
  std::string list;     // the constraint list, variant list, name list or cycle path

  std::string display() const;
  friend bool operator==(const ResolveError&, const ResolveError&) = default;
};

}  // namespace pelmoric::resolver

namespace pelmoric::package_client {
// Every candidate of every package name the request can reach, each list in collection order.
using RemoteCatalogue = std::map<std::string, std::vector<resolver::PackageCandidate>, std::less<>>;
}  // namespace pelmoric::package_client

namespace pelmoric::application {
struct ResolutionRequest {
  std::vector<resolver::DependencySpec> roots;
  std::map<std::string, resolver::LockedSelection> locked;
  std::set<std::string> update;
  bool allow_updates = true;  // false: frozen, every package must come from the lock
};
}  // namespace pelmoric::application

namespace pelmoric::resolver {

// Depth-first search with backtracking over one name at a time (the smallest unselected name),
// candidates in a fixed order; refuses an ambiguous best version and a dependency cycle.
Result<Resolution, ResolveError> resolve(const application::ResolutionRequest& request,
                                         const package_client::RemoteCatalogue& catalogue);

}  // namespace pelmoric::resolver
