// Which client serves a source, and the catalogue of candidates gathered for resolution.
#include "pelmoric/package_sources.hpp"

#include <deque>

#include "pelmoric/hub_storage.hpp"

namespace pelmoric::package_client {

using hub_storage::PackagePublication;

// Compares the source with each base URL as given, primary first, so a different spelling of the
// same address is not found. The caller does not own the returned client.
Result<const PackageClient*, PackageClientError> PackageSources::client_for_source(std::string_view source) const {
  if (primary.base_url() == source) return &primary;
  if (private_ && private_->base_url() == source) return &*private_;
  return platform::unexpected(PackageClientError::SourceNotConfigured{std::string(source)});
}

Result<const PackageClient*, PackageClientError> PackageSources::client_for_candidate(
    const resolver::PackageCandidate& candidate) const {
  // A candidate without a source is an error; it does not default to the primary client.
  if (!candidate.source) return platform::unexpected(PackageClientError::SourceNotConfigured{"<missing source>"});
  return client_for_source(*candidate.source);
}

// Asks the client named by the candidate's own source, so the storage id is looked up on the
// server that supplied it.
Result<PackagePublication, PackageClientError> PackageSources::metadata(const resolver::PackageCandidate& candidate) const {
  auto client = client_for_candidate(candidate);
  if (!client) return platform::unexpected(std::move(client.error()));
  return (*client)->metadata(candidate.storage_id);
}

// Drops yanked publications and keeps the others in order. The result can be empty.
std::vector<PackagePublication> publications_by_policy(std::vector<PackagePublication> publications) {
  std::vector<PackagePublication> kept;
  for (auto& publication : publications) {
    if (!publication.lifecycle.yanked_at) kept.push_back(std::move(publication));
  }
  return kept;
}

// One unreadable version or dependency fails the whole conversion. The source is stored in the
// candidate so that client_for_candidate can find the same client later.
Result<resolver::PackageCandidate, PackageClientError> publication_candidate(const PackagePublication& publication,
                                                                             std::string_view source) {
  const auto& identity = publication.identity;
  auto version = platform::semver::Version::parse(identity.version);
  if (!version) return platform::unexpected(PackageClientError::Package{package::PackageError::invalid(version.error().display())});
  resolver::PackageCandidate candidate;
  candidate.name = identity.name;
  candidate.version = std::move(*version);
  candidate.dialect = identity.dialect;
  candidate.encoding = identity.encoding;
  candidate.target = identity.target;
  candidate.storage_id = publication.storage_id;
  candidate.capsule_sha256 = publication.capsule_sha256;
  candidate.source = std::string(source);
  for (const auto& dependency : publication.dependencies) {
    auto spec = dependency.dependency_spec();
    if (!spec) return platform::unexpected(PackageClientError::Package{std::move(spec.error())});
    candidate.dependencies.push_back(std::move(*spec));
  }
  return candidate;
}

// Walks breadth-first from the roots through dependency names, choosing one server per name and
// collecting its publications as candidates. The first error ends the walk and discards what was
// gathered.
Result<RemoteCatalogue, PackageClientError> PackageSources::catalogue(
    const std::vector<std::string>& roots, const std::map<std::string, resolver::LockedSelection>& lock,
    const std::set<std::string>& update) const {
  std::deque<std::string> queue(roots.begin(), roots.end());
  std::set<std::string, std::less<>> visited;
  RemoteCatalogue catalogue;
  while (!queue.empty()) {
    std::string name = std::move(queue.front());
    queue.pop_front();
    // A name can be queued several times before its first visit, for example by two publications
    // sharing a dependency. Skipping repeats here also ends dependency cycles.
    if (!visited.insert(name).second) continue;

    auto locked = lock.find(name);
    // A locked name listed in `update` is not binding, yet a source recorded in its lock still
    // decides the server below.
    const bool binding = locked != lock.end() && !update.contains(name);
    std::vector<PackagePublication> publications;
    const PackageClient* server = nullptr;

    if (locked != lock.end() && locked->second.source) {
      auto client = client_for_source(*locked->second.source);
      if (!client) return platform::unexpected(std::move(client.error()));
      server = *client;
      auto found = server->exact_publications(name, binding);
      if (!found) return platform::unexpected(std::move(found.error()));
      // An empty answer from the locked source is an error; no other server is tried for the name.
      if (found->empty()) {
        return platform::unexpected(PackageClientError::LockedSourceWithoutRelease{name, server->base_url()});
      }
      publications = std::move(*found);
    } else {
      bool from_private = false;
      if (private_) {
        // Yanked publications are filtered only after the emptiness test. A name whose returned
        // releases are all yanked therefore stays with the private server and gets no candidates,
        // instead of moving to the primary.
        auto found = private_->exact_publications(name, true);
        if (!found) return platform::unexpected(std::move(found.error()));
        if (!found->empty()) {
          publications = binding ? std::move(*found) : publications_by_policy(std::move(*found));
          server = &*private_;
          // An empty list from an unauthenticated client stops the walk, so the primary is not
          // consulted for that name.
          from_private = true;
        } else if (!private_->authenticated()) {
          return platform::unexpected(PackageClientError::UnauthenticatedFallback{name, private_->base_url()});
        } else {
          // Even with authentication, a name reported as present but without releases ends in an
          // error and is not looked up on the primary.
          auto present = private_->package_presence(name);
          if (!present) return platform::unexpected(std::move(present.error()));
          if (present->value_or(false)) {
            return platform::unexpected(PackageClientError::PrivateNameWithoutRelease{name, private_->base_url()});
          }
        }
      }
      if (!from_private) {
        server = &primary;
        auto found = primary.exact_publications(name, binding);
        if (!found) return platform::unexpected(std::move(found.error()));
        // Empty is accepted here: the loop below then does nothing, and the name gets no catalogue
        // entry.
        publications = std::move(*found);
      }
    }

    for (const auto& publication : publications) {
      for (const auto& dependency : publication.dependencies) {
        // Follows the dependencies of every kept publication, not just one version, so the
        // catalogue covers whichever candidate is chosen.
        if (!visited.contains(dependency.name)) queue.push_back(dependency.name);
      }
      // `server` was set on each path that reaches this point. Its base URL is the string
      // client_for_source later compares.
      auto candidate = publication_candidate(publication, server->base_url());
      if (!candidate) return platform::unexpected(std::move(candidate.error()));
      catalogue[name].push_back(std::move(*candidate));
    }
  }
  return catalogue;
}

}  // namespace pelmoric::package_client
